/*
 * Turns key lists from the settings into virtual-key codes, decides which codes count as down, and
 * folds them with mouse motion into a pad. ParseList yields each action's codes, ScanKeys asks
 * KeySets::Down about them, and Apply turns the Scan into sticks, pressure buttons and digital
 * bits. KeySets keeps latched bits, so a tap between two polls still counts, and swallowed bits,
 * which mute a key until it is seen up. Latches must be cleared after the whole scan, since
 * several actions may share a key.
 */
#include "input/keys_logic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace keys {

// F3, F9 and F10 are absent, so ParseList reports them as unknown. Swallow walks this table too: a
// key added here can be both bound and swallowed.
const Key kKeys[kKeyCount] = {
    {"A", 0x41}, {"B", 0x42}, {"C", 0x43}, {"D", 0x44}, {"E", 0x45}, {"F", 0x46}, {"G", 0x47},
    {"H", 0x48}, {"I", 0x49}, {"J", 0x4A}, {"K", 0x4B}, {"L", 0x4C}, {"M", 0x4D}, {"N", 0x4E},
    {"O", 0x4F}, {"P", 0x50}, {"Q", 0x51}, {"R", 0x52}, {"S", 0x53}, {"T", 0x54}, {"U", 0x55},
    {"V", 0x56}, {"W", 0x57}, {"X", 0x58}, {"Y", 0x59}, {"Z", 0x5A},
    {"0", 0x30}, {"1", 0x31}, {"2", 0x32}, {"3", 0x33}, {"4", 0x34}, {"5", 0x35}, {"6", 0x36},
    {"7", 0x37}, {"8", 0x38}, {"9", 0x39},
    {"F1", 0x70}, {"F2", 0x71}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75}, {"F7", 0x76}, {"F8", 0x77},
    {"F11", 0x7A}, {"F12", 0x7B},
    {"Space", 0x20}, {"Enter", 0x0D}, {"Esc", 0x1B}, {"Tab", 0x09}, {"Backspace", 0x08}, {"CapsLock", 0x14},
    {"LShift", 0xA0}, {"RShift", 0xA1}, {"LCtrl", 0xA2}, {"RCtrl", 0xA3}, {"LAlt", 0xA4}, {"RAlt", 0xA5},
    {"Up", 0x26}, {"Down", 0x28}, {"Left", 0x25}, {"Right", 0x27}, {"Insert", 0x2D}, {"Delete", 0x2E},
    {"Home", 0x24}, {"End", 0x23}, {"PageUp", 0x21}, {"PageDown", 0x22},
    {"Numpad0", 0x60}, {"Numpad1", 0x61}, {"Numpad2", 0x62}, {"Numpad3", 0x63}, {"Numpad4", 0x64},
    {"Numpad5", 0x65}, {"Numpad6", 0x66}, {"Numpad7", 0x67}, {"Numpad8", 0x68}, {"Numpad9", 0x69},
    {"NumpadStar", 0x6A}, {"NumpadPlus", 0x6B}, {"NumpadMinus", 0x6D}, {"NumpadDot", 0x6E}, {"NumpadSlash", 0x6F},
    {"Minus", 0xBD}, {"Equals", 0xBB}, {"Comma", 0xBC}, {"Period", 0xBE}, {"Slash", 0xBF}, {"Semicolon", 0xBA},
    {"Apostrophe", 0xDE}, {"Grave", 0xC0},
    {"Mouse1", 0x01}, {"Mouse2", 0x02}, {"Mouse3", 0x04}, {"Mouse4", 0x05}, {"Mouse5", 0x06},
};

namespace {

struct Short {
  const char* name;
  const char* label;
};
// Names without an entry are shown as they are.
constexpr Short kShort[] = {
    {"Mouse1", "LMB"},       {"Mouse2", "RMB"},         {"Mouse3", "MMB"},        {"Mouse4", "M4"},
    {"Mouse5", "M5"},        {"LCtrl", "Ctrl"},         {"RCtrl", "Ctrl"},        {"LShift", "Shift"},
    {"RShift", "Shift"},     {"LAlt", "Alt"},           {"RAlt", "Alt"},          {"Backspace", "Bksp"},
    {"CapsLock", "Caps"},    {"Grave", "`"},            {"Minus", "-"},           {"Equals", "="},
    {"Comma", ","},          {"Period", "."},           {"Slash", "/"},           {"Semicolon", ";"},
    {"Apostrophe", "'"},     {"PageUp", "PgUp"},        {"PageDown", "PgDn"},     {"Insert", "Ins"},
    {"Delete", "Del"},       {"Numpad0", "Num0"},       {"Numpad1", "Num1"},      {"Numpad2", "Num2"},
    {"Numpad3", "Num3"},     {"Numpad4", "Num4"},       {"Numpad5", "Num5"},      {"Numpad6", "Num6"},
    {"Numpad7", "Num7"},     {"Numpad8", "Num8"},       {"Numpad9", "Num9"},      {"NumpadStar", "Num*"},
    {"NumpadPlus", "Num+"},  {"NumpadMinus", "Num-"},   {"NumpadDot", "Num."},    {"NumpadSlash", "Num/"},
};
static_assert(sizeof kShort / sizeof kShort[0] == 40);

// The result points into the caller's text; a blank piece gives an empty view.
std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Folds ASCII letters only, whatever the locale.
bool SameNoCase(std::string_view a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Halves go away from zero: 16383.5 becomes 16384.
long Round(float v) { return std::lround(v); }

// One axis of mouse aiming: the new deflection from the motion, or the old one decaying.
float AimAxis(float old, float motion) {
  // Without motion a full deflection falls to 0.6, then 0.36, and reaches zero at the eighth poll.
  float v = motion != 0 ? motion : old * 0.6f;
  // The cut-off ends the decay, so that Apply can report no input again.
  if (std::fabs(v) < 0.02f) return 0;
  return std::clamp(v, -1.0f, 1.0f);
}

}  // namespace

// Returns either a static label or the caller's own pointer, so the name must outlive its use.
const char* ShortName(const char* name) {
  if (!name) return name;
  for (const Short& s : kShort) {
    // Setting bit 0x20 folds letter case; digits have it already.
    const char* a = name;
    const char* b = s.name;
    while (*a && *b && ((*a | 0x20) == (*b | 0x20))) ++a, ++b;
    // Both must end together, or a mere prefix would match.
    if (!*a && !*b) return s.label;
  }
  return name;
}

// With no comma the whole list is taken. The name is not checked against kKeys.
std::string FirstName(std::string_view list) { return std::string(Trim(list.substr(0, list.find(',')))); }

// Keeps order and duplicates and skips empty pieces: "W, ,Up" gives 0x57, 0x26.
std::vector<uint8_t> ParseList(std::string_view list, std::vector<std::string>* unknown) {
  std::vector<uint8_t> codes;
  while (true) {
    size_t comma = list.find(',');
    std::string_view piece = Trim(list.substr(0, comma));
    if (!piece.empty()) {
      const Key* found = nullptr;
      for (const Key& k : kKeys)
        if (SameNoCase(piece, k.name)) found = &k;
      if (found) codes.push_back(found->vk);
      else if (unknown) unknown->emplace_back(piece);
    }
    // Must come before remove_prefix: npos + 1 wraps to 0 and the loop would never end.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return codes;
}

// --- Key sets --------------------------------------------------------------------------------------

void KeySets::Latch(unsigned vk) {
  // Word k >> 6, bit k & 63: 0xA0 is bit 32 of word 2.
  auto set = [this](unsigned k) { latched_[k >> 6].fetch_or(uint64_t{1} << (k & 63), std::memory_order_relaxed); };
  switch (vk) {
    // The generic code does not tell the side, and kKeys holds only the sided codes.
    case 0x10:  // Shift: both sides
      set(0xA0), set(0xA1);
      break;
    case 0x11:  // Control
      set(0xA2), set(0xA3);
      break;
    case 0x12:  // Alt
      set(0xA4), set(0xA5);
      break;
    default:
      // Larger codes would index past the bit sets.
      if (vk < 256) set(vk);
  }
}

void KeySets::ClearLatched() {
  for (auto& w : latched_) w.store(0, std::memory_order_relaxed);
}

// Earlier taps are dropped first, so none counts after the hand-over. Bits are only added here;
// Down removes them.
void KeySets::Swallow(HeldFn held) {
  ClearLatched();
  for (const Key& k : kKeys)
    if (held(k.vk)) swallowed_[k.vk >> 6].fetch_or(uint64_t{1} << (k.vk & 63), std::memory_order_relaxed);
}

bool KeySets::Down(unsigned vk, bool over, HeldFn held) {
  if (vk >= 256) return false;
  // Code 3 is no mouse button. Leaving here also keeps a swallowed button muted until it is polled
  // over the game.
  if (vk <= 6 && vk != 3 && !over) return false;  // mouse buttons only over the game
  bool swallowed = Test(swallowed_, vk);
  // A swallowed key stays muted for as long as it is held.
  if (held(vk)) return !swallowed;
  bool latched = Test(latched_, vk);
  if (latched) return !swallowed;
  // Up and not latched: the release has been seen, so the next press counts.
  if (swallowed) swallowed_[vk >> 6].fetch_and(~(uint64_t{1} << (vk & 63)), std::memory_order_relaxed);
  return false;
}

Scan ScanKeys(const std::vector<uint8_t> (&bindings)[kActionCount], KeySets& sets, bool over, bool menus_mouse,
              HeldFn held) {
  Scan s;
  for (int a = 0; a < kActionCount; ++a) {
    for (uint8_t vk : bindings[a]) {
      bool down = sets.Down(vk, over, held);
      // In menus the right button is kept from its bound actions and handed to Apply, which makes
      // it B.
      if (menus_mouse && vk == 0x02) s.right_button |= down;
      else s.down[a] |= down;
    }
  }
  return s;
}

// --- Merging -----------------------------------------------------------------------------------------

bool Apply(const Scan& scan, const Motion& motion, const MergeOptions& o, Aim& aim, input::Pad& pad) {
  // Keys only add to the pad: an action that is not pressed leaves the gamepad's value alone.
  const bool* d = scan.down;
  bool b_extra = false, wheel_up = false, wheel_down = false;
  if (o.menus) {
    if (o.mouse_menus) {
      b_extra = scan.right_button;
      wheel_up = motion.wheel > 0;
      wheel_down = motion.wheel < 0;
    }
    // No deflection from play carries over into or out of a menu.
    aim = Aim{};
  } else if (o.mouse_aim && d[kLeftTrigger]) {
    // At sensitivity 100, 40 counts of motion in one poll are full deflection and 10 counts are
    // 0.25.
    float k = static_cast<float>(o.mouse_sensitivity) / 100.0f / 40.0f;
    aim.x = AimAxis(aim.x, static_cast<float>(motion.dx) * k);
    // Mouse motion grows downwards and the stick upwards, hence the minus sign.
    aim.y = AimAxis(aim.y, static_cast<float>(o.mouse_invert_y ? motion.dy : -motion.dy) * k);
  } else {
    // Letting go of the left trigger stops aiming at once, without the decay.
    aim = Aim{};
  }
  bool any = b_extra || wheel_up || wheel_down;
  for (int a = 0; a < kActionCount; ++a) any |= d[a];
  bool aiming = aim.x != 0 || aim.y != 0;
  // The pad is still untouched here.
  if (!any && !aiming) return false;

  bool a_button = d[kA], start = d[kStart];
  if (o.menus) {
    // Both branches below overwrite start, so in menus these keys never send Start themselves.
    bool start_keys = d[kStart];
    if (o.menu_a_is_start) {
      start = d[kA];
      a_button = false;
    } else {
      // The A button is still sent as well here, unlike in the branch above.
      start = o.title_a_is_start && d[kA] && o.title_screen;
    }
    if (start_keys) b_extra = true;  // in a game's menus Esc goes back
  }

  bool up = d[kMoveUp], down = d[kMoveDown], left = d[kMoveLeft], right = d[kMoveRight];
  // Opposite keys cancel out. Movement keys win over mouse aim, which shares this stick.
  if (up != down || left != right) {
    float h = d[kWalk] ? 0.5f : 1.0f;
    // Diagonals are scaled by 1/√2 to keep the stick's length at one: each axis gets 23170 instead
    // of 32767.
    float f = (up != down && left != right) ? 0.70710677f * h : h;
    pad.lx = static_cast<int16_t>(Round(static_cast<float>(int(right) - int(left)) * f * 32767.0f));
    pad.ly = static_cast<int16_t>(Round(static_cast<float>(int(up) - int(down)) * f * 32767.0f));
  } else if (aiming) {
    pad.lx = static_cast<int16_t>(Round(aim.x * 32767.0f));
    pad.ly = static_cast<int16_t>(Round(aim.y * 32767.0f));
  }

  // The order is the index into pad.analog; a key presses fully, 255.
  const bool pressure[8] = {a_button, d[kB] || b_extra, d[kX], d[kY], d[kBlack], d[kWhite], d[kLeftTrigger],
                            d[kRightTrigger]};
  for (int k = 0; k < 8; ++k)
    if (pressure[k]) pad.analog[k] = 255;
  // The order is the bit number in pad.buttons: start is bit 4, 0x10. A wheel step acts as a D-pad
  // press for this poll.
  const bool bits[8] = {d[kDpadUp] || wheel_up, d[kDpadDown] || wheel_down, d[kDpadLeft], d[kDpadRight], start,
                        d[kBack], d[kLeftStickClick], d[kRightStickClick]};
  for (int k = 0; k < 8; ++k)
    if (bits[k]) pad.buttons = static_cast<uint16_t>(pad.buttons | (1u << k));
  return true;
}

}  // namespace keys
