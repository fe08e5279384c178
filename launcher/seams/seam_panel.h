// The panel a page of a later part of the launcher shows until that part is built.
#pragma once

#include "imgui.h"
#include "ui/widgets.h"

// A heading and a line saying what this Lanthorn can't do yet.
inline void DrawNotBuiltPanel(const char* title, const char* text) {
  DrawSectionHeading(title);
  ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}
