// The PC edition's Audio tab: the 3D sound mode and the game's own volumes.
#include <windows.h>

#include <string>

#include "fix/pages.h"
#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {
// The 3D sound needs the 32-bit C++ runtime; looked for once per process.
bool RuntimePresent() {
  static int present = -1;
  if (present < 0) {
    char folder[260] = {};
    UINT n = GetSystemWow64DirectoryA(folder, sizeof folder);
    if (n == 0 || n >= sizeof folder) n = GetSystemDirectoryA(folder, sizeof folder);
    std::string path = n > 0 && n < sizeof folder ? std::string(folder, n) : std::string();
    path += "\\msvcp140.dll";
    const DWORD attributes = GetFileAttributesA(path.c_str());
    present = n > 0 && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  }
  return present == 1;
}
}  // namespace

void DrawFixAudioTab(LauncherState& state) {
  FixSettings& fix = state.fix;
  DrawSectionHeading("Sound");
  BeginSettingRow("3D sound and reverb",
                  "Brings back the game's 3D sound and EAX reverb (echoes in caves and halls), which Windows stopped "
                  "supporting after XP. Uses DSOAL and OpenAL Soft.\nHeadphones adds virtual surround (HRTF): you can "
                  "hear sounds above, behind and around you.");
  static const char* const kModes[3] = {"Off (game's original)", "Speakers", "Headphones (3D surround)"};
  ChoiceCombo("s3d", &fix.soundMode, kModes, 3, nullptr);
  EndSettingRow();
  if (fix.soundMode != 0 && !RuntimePresent())
    DrawPageNote("Needs the Microsoft Visual C++ Redistributable (x86) from Microsoft's website. Without it the game "
                 "uses its original sound.",
                 StatusOrange);
  DrawSectionHeading("Volume");
  BeginSettingRow("Music", nullptr);
  KeptSliderInt("##vm", &fix.gameVolumeMusic, 0, 100, "%d%%");
  EndSettingRow();
  BeginSettingRow("Voices", nullptr);
  KeptSliderInt("##vv", &fix.gameVolumeVoice, 0, 100, "%d%%");
  EndSettingRow();
  BeginSettingRow("Effects", nullptr);
  KeptSliderInt("##vs", &fix.gameVolumeSfx, 0, 100, "%d%%");
  EndSettingRow();
}
