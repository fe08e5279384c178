#pragma once
// The platform-free part of the keyboard and mouse as a pad: the key names, key lists, the
// latched and swallowed key sets, the scan of the bindings and the merge of the pressed actions
// and the mouse into a pad. The Windows side (key state, raw mouse input, the window) is keys.cpp.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/pad.h"

namespace keys {

// The 21 keyboard actions, in the order of the keyboard.<name> settings (app::kKeyActions).
enum Action : int {
  kMoveUp,
  kMoveDown,
  kMoveLeft,
  kMoveRight,
  kWalk,
  kA,
  kB,
  kX,
  kY,
  kBlack,
  kWhite,
  kLeftTrigger,
  kRightTrigger,
  kStart,
  kBack,
  kLeftStickClick,
  kRightStickClick,
  kDpadUp,
  kDpadDown,
  kDpadLeft,
  kDpadRight,
  kActionCount
};

// The bindable key names and their virtual-key codes.
struct Key {
  const char* name;
  uint8_t vk;
};
inline constexpr int kKeyCount = 95;
extern const Key kKeys[kKeyCount];

// The label of a key name on a key picture ("LShift" -> "Shift"); the name itself when it has none.
const char* ShortName(const char* name);
// The first name of a key list: the text before the first comma, trimmed of spaces and tabs.
std::string FirstName(std::string_view list);
// The codes of a key list (names separated by commas, any case); names not in the table go to
// `unknown`.
std::vector<uint8_t> ParseList(std::string_view list, std::vector<std::string>* unknown);

// Whether a key is held right now (GetAsyncKeyState in the port).
using HeldFn = bool (*)(unsigned vk);

// The keys seen going down by the window since the last merge, and the keys that were held when
// input changed hands and must be released before they count again. Updated with atomic
// operations: the window's thread and the polling thread both touch them.
class KeySets {
 public:
  void Latch(unsigned vk);
  void ClearLatched();
  // Input changes hands: forget the latched keys; every key of the table held now is swallowed.
  void Swallow(HeldFn held);
  // A key counts as down: held now or latched, and not swallowed. Mouse buttons count only
  // while `over` the game. A swallowed key that is neither held nor latched has been released.
  bool Down(unsigned vk, bool over, HeldFn held);

 private:
  static bool Test(const std::atomic<uint64_t>* set, unsigned vk) {
    return (set[vk >> 6].load(std::memory_order_relaxed) >> (vk & 63)) & 1;
  }
  std::atomic<uint64_t> latched_[4] = {}, swallowed_[4] = {};
};

// The actions down in one scan of the bindings.
struct Scan {
  bool down[kActionCount] = {};
  bool right_button = false;  // menus with mouse_menus: Mouse2, set aside from its action
};
// Scans the bindings (per action, its codes). In menus with `mouse_menus`, Mouse2 does not count
// for its action; its state goes to right_button instead.
Scan ScanKeys(const std::vector<uint8_t> (&bindings)[kActionCount], KeySets& sets, bool over, bool menus_mouse,
              HeldFn held);

// The settings and the game's state one merge uses.
struct MergeOptions {
  bool menus = false;            // the game's in_menus hook answered true
  bool mouse_aim = true;         // keyboard.mouse_aim
  bool mouse_invert_y = false;   // keyboard.mouse_invert_y
  bool mouse_menus = true;       // keyboard.mouse_menus
  int mouse_sensitivity = 100;   // keyboard.mouse_sensitivity, percent
  bool menu_a_is_start = false;  // GameInfo::menu_a_is_start
  bool title_a_is_start = false; // GameInfo::title_a_is_start
  bool title_screen = true;      // the title_screen hook (true when the game has none)
};

// Mouse motion and wheel notches since the last merge (0 when the cursor is not over the game).
struct Motion {
  int dx = 0, dy = 0, wheel = 0;
};

// The mouse-aim deflection, kept between merges.
struct Aim {
  float x = 0, y = 0;
};

// Merges one scan and the mouse into the pad (the keyboard only adds to it). False when nothing
// was pressed and the aim is 0: the pad is unchanged.
bool Apply(const Scan& scan, const Motion& motion, const MergeOptions& o, Aim& aim, input::Pad& pad);

}  // namespace keys
