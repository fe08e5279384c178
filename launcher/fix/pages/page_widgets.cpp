#include "fix/pages/page_widgets.h"

#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

void DrawPageNote(const std::string& text, const ImVec4& colour) {
  PushInterfaceFont(SmallFont);
  ImGui::SetCursorPosX(LabelColumn());
  ImGui::PushTextWrapPos(0.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
}

std::string FormatNote(const char* format) {
  char text[512];
  FormatText(text, sizeof text, "%s", TranslateFormatHook(format));
  // "%%" of the format is one percent sign.
  std::string out;
  for (const char* p = text; *p; ++p) {
    out += *p;
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  return out;
}

bool KeptSliderInt(const char* id, int* value, int low, int high, const char* format) {
  int shown = *value;
  // The library clamps only what the user drags or types, never the value it is handed.
  if (!ImGui::SliderInt(id, &shown, low, high, format)) return false;
  *value = shown;
  return true;
}
