// Fuzzes a port's settings file as the fourth game's port reads and saves it: the framework's rows
// and the game record's own, the record's load hook, and the overlay's save. Whatever the file
// holds, reading never crashes; what a save writes reads back to the same values, and saving
// that again changes nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ach/ach.h"
#include "app/cfg/cfg.h"
#include "app/game_info.h"
#include "app/settings.h"

// What the port's build and its Windows files give the record and the rows.
namespace app {
const char* const kBuildReleaseSha1 = nullptr;
std::vector<std::string> AttachedDisplays() { return {"DISPLAY1", "DISPLAY2"}; }
}  // namespace app
namespace input {
struct Pad;
}  // namespace input
namespace quennet {
// The record's hooks, which reading and saving never call: the overlay's, the start's, the game's
// guest hooks and the presence texts; the deeds' list is not read either.
void SettingChanged(const cfg::Desc&) {}
void Init() {}
void Loaded() {}
void Pad(int, input::Pad&) {}
void FileOpened(const char*) {}
bool InMenus() { return false; }
bool Message(HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; }
std::vector<ach::Def> Achievements() { return {}; }
std::string Activity() { return {}; }
std::string ActivityState() { return {}; }
}  // namespace quennet

namespace {

std::vector<cfg::Value> Values() {
  std::vector<cfg::Value> v;
  for (const cfg::Desc* d : app::StoredRows()) v.push_back(cfg::Get(*d));
  return v;
}

// The record's values as they were before any file was read (the display.screen row's choices too,
// which a file naming another display widens for the rest of the run).
void BackToDefaults() {
  static const std::vector<cfg::Value> defaults = Values();
  static cfg::Desc* screen = const_cast<cfg::Desc*>(app::FindRow("display", "screen"));
  static const size_t screens = screen->choices.size();
  const auto& rows = app::StoredRows();
  for (size_t k = 0; k < rows.size(); ++k) cfg::Put(*rows[k], defaults[k]);
  screen->choices.resize(screens);
}

bool SameValues(const std::vector<cfg::Value>& a, const std::vector<cfg::Value>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    // A number is saved to two places.
    if (a[k].b != b[k].b || a[k].i != b[k].i || a[k].s != b[k].s || !(std::fabs(a[k].f - b[k].f) <= 0.006f))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BackToDefaults();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  if (!app::ApplySettingsText(text, why)) return 0;  // refused: the port ends with exit 5
  const std::vector<cfg::Value> read = Values();
  std::string saved;
  if (!app::ComposeSettingsText(text, nullptr, saved, why)) return 0;  // the file is left as it was

  BackToDefaults();
  if (!app::ApplySettingsText(saved, why)) __builtin_trap();
  if (!SameValues(read, Values())) __builtin_trap();
  std::string again;
  if (!app::ComposeSettingsText(saved, nullptr, again, why) || again != saved) __builtin_trap();

  std::vector<const cfg::Preset*> presets;
  for (const cfg::Preset& p : app::kGame.presets) presets.push_back(&p);
  (void)cfg::Describe("v", app::Rows(), presets);
  return 0;
}
