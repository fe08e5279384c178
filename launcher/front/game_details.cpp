// What the launcher window draws around its pages: the details of a games-list entry whose page
// has nothing else to show, the maker and version lines at the top right, and the display names of
// the journey records' level ids.
#include <SDL3/SDL.h>

#include <cstring>
#include <string>

#include "common/text_util.h"
#include "fix/fix_install.h"
#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "front/front.h"
#include "imgui.h"
#include "ports/port_run.h"
#include "ports/ports.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

// Draws text straight from LauncherState each frame, with buttons that act in the same call.
// DrawGameDetails splits by kind: a PC copy shows its inspected version and either a way to its
// settings or the setup button, while other entries show region, form and title ID, then the
// port's notices. The folder inspection is kept in state between frames and redone when the
// location changes or setup has run. DrawAboutCredits works apart from this, painting on the
// window's draw list and returning the height below its lines.
void WrappedText(const ImVec4& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

}  // namespace

void DrawGameDetails(LauncherState& state) {
  const GameEntry* selected = SelectedGame(state);
  if (!selected) return;
  // A copy, because the button handlers below receive the state to change and the selected entry
  // may not stay where the pointer leads.
  const GameEntry entry = *selected;
  const float s = InterfaceScale;
  DrawSectionHeading(GameKindTitle(entry.kind));
  BeginSettingRow("Location", nullptr);
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(AnsiToUtf8(entry.location).c_str());
  ImGui::PopTextWrapPos();
  EndSettingRow();
  if (entry.kind == kKindQuennetPc) {
    // Inspecting a folder on every frame would be wasteful, so the result is kept until another
    // location is shown.
    if (state.detailsFolder != entry.location) {
      state.detailsStatus = InspectGameFolder(entry.location);
      state.detailsFolder = entry.location;
    }
    BeginSettingRow("Version", nullptr);
    ImGui::TextUnformatted(state.detailsStatus.versionText.c_str());
    EndSettingRow();
    ImGui::Spacing();
    if (IsFixInstalled(state.detailsStatus)) {
      if (StyledSmallButton("Show its settings")) UsePcGameFolder(state, entry.location);
      return;
    }
    ImGui::TextWrapped("%s", Translate("Quennet Fix isn't set up for this copy yet. Setting it up puts Quennet Fix's "
                                       "files in the game's folder, next to quennet.exe (the game's own files aren't "
                                       "changed). Remove Quennet Fix on the About tab takes them out again."));
    if (PrimaryButton("Set up Quennet Fix there", 240 * s, 36 * s, BodyFont)) {
      SetUpFix(state, entry.location);
      // Forgetting the folder makes the next frame inspect it again, so the version and the
      // installed check reflect the setup.
      state.detailsFolder.clear();
    }
    if (!state.setupError.empty()) WrappedText(StatusRed, AnsiToUtf8(state.setupError).c_str());
    DrawAdminSetupPrompt(state);
    return;
  }
  BeginSettingRow("Version", nullptr);
  const float column = ImGui::GetCursorPosX();
  ImGui::Text("Xbox, %s copy, %s", Translate(RegionName(entry)),
              Translate(entry.isDiscImage ? "disc image" : "extracted files"));
  // A title ID of 0 counts as none and is left out. Others are padded to eight hex digits: 0x1234
  // shows as 00001234.
  if (entry.titleId != 0) {
    char id[64];
    FormatText(id, sizeof(id), Translate("(title ID %08X)"), static_cast<unsigned>(entry.titleId));
    // On the same line where it fits, else below.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(id).x) {
      // NewLine undoes the SameLine above, and the saved column puts the ID under the row's value
      // instead of at the window's left edge.
      ImGui::NewLine();
      ImGui::SetCursorPosX(column);
    }
    ImGui::TextColored(ThemeDimText, "%s", id);
  }
  EndSettingRow();
  ImGui::Spacing();
  if (IsPortKind(entry.kind)) {
    const std::string folder = kPorts[PortIndexForKind(entry.kind)].portFolder;
    // A tested release shows nothing here. An untested one gets a dim note once marked as working,
    // and until then an orange warning with the two feedback buttons.
    if (IsUntestedRelease(folder, entry)) {
      char text[512];
      if (IsReleaseMarkedWorking(folder, entry)) {
        FormatText(text, sizeof(text), Translate("An untested version (%s copy) you said works."),
                   Translate(RegionName(entry)));
        WrappedText(ThemeDimText, text);
      } else {
        FormatText(text, sizeof(text),
                   Translate("This is an untested and unsupported version (%s copy). Proceed with caution: it may "
                             "not start, or may have problems."),
                   Translate(RegionName(entry)));
        WrappedText(StatusOrange, text);
        ImGui::TextWrapped("%s", Translate("Did it work? Let us know:"));
        if (StyledSmallButton("It worked")) SendVersionFeedback(state, folder, GameKindTitle(entry.kind), entry, true);
        ImGui::SameLine();
        if (StyledSmallButton("It didn't work"))
          SendVersionFeedback(state, folder, GameKindTitle(entry.kind), entry, false);
      }
      ImGui::Spacing();
    }
  }
  DrawPortMissing(state, entry);
}

float DrawAboutCredits(float W) {
  const float s = InterfaceScale;
  ImFont* font = BodyFont;
  // AddText with an explicit size doesn't apply the style's font scale by itself, so it is
  // multiplied in here.
  const float size = font->LegacySize * 0.85f * ImGui::GetStyle().FontScaleMain;
  const ImVec2 origin = ImGui::GetWindowPos();
  float top = origin.y + 34 * s;
  // A borderless window that isn't fullscreen moves the lines down by 26 units: at scale 1 they
  // start 60 pixels below the window's top instead of 34.
  if (BorderlessWindow && LauncherWindow && !(SDL_GetWindowFlags(LauncherWindow) & SDL_WINDOW_FULLSCREEN)) top += 26 * s;
  const float right = origin.x + W - 48 * s;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const char* maker = Translate("Made by the Lanthorn project");
  const char* version = "v1.8.2";
  auto line = [&](const char* text, float y, ImU32 colour) {
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, text);
    // The dark copy, one pixel right and down, must come first so that the coloured text lies over
    // it.
    dl->AddText(font, size, ImVec2(right - ts.x + 1, y + 1), IM_COL32(0, 0, 0, 170), text);
    dl->AddText(font, size, ImVec2(right - ts.x, y), colour, text);
    return ts.y;
  };
  const float makerHeight = line(maker, top, IM_COL32(206, 166, 78, 255));
  const float versionHeight = line(version, top + makerHeight, IM_COL32(168, 152, 124, 255));
  return top + makerHeight + versionHeight + 8 * s;
}
