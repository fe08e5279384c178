// QuennetFix.ini, the game's Quennet.ini and Input.ini as they may lie on a user's disk, on
// arbitrary bytes: a rewrite of QuennetFix.ini reads back as itself, a value set reads back as
// set, and the virtual pads put into Input.ini come out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fix/fix_ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FixSettings settings;
  bool dropped = false;
  const std::string once = ComposeFixIni(bytes, settings, size % 2 == 0, &dropped);
  bool droppedAgain = true;
  if (ComposeFixIni(once, settings, size % 2 == 0, &droppedAgain) != once || droppedAgain) std::abort();

  std::string game = bytes;
  if (game.find('\0') == std::string::npos) {
    IniTextSet(game, "Video", "AdapterNumber", "3");
    std::string v;
    if (!IniTextGet(game, "Video", "AdapterNumber", &v) || v != "3") std::abort();
    EditQuennetIniText(game, settings, size % 3 == 0);
    IniTextSectionNames(game);
  }

  std::string inserted;
  if (InsertPadProfiles(bytes, &inserted) && bytes.find("[inputmap_QuennetFixPad") == std::string::npos &&
      bytes.find("; Quennet Fix Gamepad") == std::string::npos && bytes.find("QuennetFixPad") == std::string::npos) {
    if (!InputIniHasPads(inserted) || !CutPadProfiles(inserted) || inserted != bytes) std::abort();
  }
  return 0;
}
