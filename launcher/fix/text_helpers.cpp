#include "fix/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>


bool MatchesGameTitle(const std::string& text) { return ToLowerString(text).find("quennet") != std::string::npos; }

namespace {

// Tabs from column `column` to `target` with a tab stop every 4 columns (at least one tab).
std::string TabsTo(size_t column, size_t target) {
  std::string tabs;
  do {
    tabs += '\t';
    column = (column / 4 + 1) * 4;
  } while (column < target);
  return tabs;
}

std::string AliasLine(const char* button, int number) {
  std::string key = std::string("QuennetFixPad_") + button;
  return key + TabsTo(key.size(), 40) + "= JSBUTTON_" + std::to_string(number) + "\r\n";
}

std::string MapLine(const char* key, const char* value) {
  return "\t" + std::string(key) + TabsTo(4 + std::strlen(key), 36) + "= " + value + "\r\n";
}

std::string BuildPadText() {
  std::string t = ";" + std::string(63, '-') + "\r\n";
  t += "; Quennet Fix Gamepad (virtual controller provided by Quennet Fix; any modern pad)\r\n";
  t += "; Layout follows the original Xbox version: A speed, B physical, X parry, Y fierce,\r\n";
  t += "; LT ranged (hold, A to fire), RT killing move, LT+RT special, LB jump back (White), RB action (Black)\r\n";
  static const char* kButtons[] = {"A",      "B",      "X",  "Y",  "LB",     "RB",       "Back",     "Start",
                                   "LStick", "RStick", "LT", "RT", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
  for (int i = 0; i < 16; ++i) t += AliasLine(kButtons[i], i + 1);
  const std::string joystick = "JOYSTICK_ID = \"Quennet Fix Gamepad\"\r\n";
  t += "[inputmap_QuennetFixPad_BASE]\r\n" + joystick;
  static const char* kActions[][2] = {
      {"Player_SpeedAttack", "QuennetFixPad_A"},
      {"Player_FierceAttack", "QuennetFixPad_Y"},
      {"Player_Kick_PhysicalAttack", "QuennetFixPad_B"},
      {"Player_Parry", "QuennetFixPad_X"},
      {"Player_KillingMove", "QuennetFixPad_RT"},
      {"Player_Action", "QuennetFixPad_RB"},
      {"Player_RangedAttack", "QuennetFixPad_LT"},
      {"Player_JumpBack", "QuennetFixPad_LB"},
      {"Player_SpecialAbilityViaKbd", "QuennetFixPad_LStick"},
      {"Player_TurnHoriz", "JOYSTICK(JSPOSX),0"},
      {"Player_TurnVert", "JOYSTICK(JSPOSY),0"},
      {"Player_Select", "QuennetFixPad_Back"},
      {"Player_MenuEnable", "QuennetFixPad_Start"},
      {"Player_MenuEnable", "KEYID_ESC"},
  };
  for (const auto& a : kActions) t += MapLine(a[0], a[1]);
  t += "[inputmap_QuennetFixPad_UISCREENS]\r\n" + joystick;
  static const char* kScreens[][2] = {
      {"UIScreen_Start", "QuennetFixPad_Start"},
      {"UIScreen_MenuMoveDown", "QuennetFixPad_DpadDown"},
      {"UIScreen_MenuMoveUp", "QuennetFixPad_DpadUp"},
      {"UIScreen_ScrollLeft", "QuennetFixPad_DpadLeft"},
      {"UIScreen_ScrollRight", "QuennetFixPad_DpadRight"},
      {"UIScreen_MenuMoveDown", "JSPOSY(500)"},
      {"UIScreen_MenuMoveUp", "JSPOSY(-500)"},
      {"UIScreen_ScrollLeft", "JSPOSX(-500)"},
      {"UIScreen_ScrollRight", "JSPOSX(500)"},
      {"UIScreen_MenuSelect", "QuennetFixPad_A"},
      {"UIScreen_Back", "QuennetFixPad_B"},
      {"UIScreen_LevelInfo", "QuennetFixPad_Y"},
      {"UIScreen_Help", "QuennetFixPad_LStick"},
      {"UIScreen_Start", "KEYID_SPACE"},
      {"UIScreen_MenuMoveDown", "KEYID_DOWN"},
      {"UIScreen_MenuMoveUp", "KEYID_UP"},
      {"UIScreen_ScrollLeft", "KEYID_LEFT"},
      {"UIScreen_ScrollRight", "KEYID_RIGHT"},
      {"UIScreen_MenuSelect", "KEYID_RETURN"},
      {"UIScreen_MenuSelect", "KEYID_NUMPADENTER"},
      {"UIScreen_MenuSelect", "MOUSEID_LEFT_BUTTON"},
      {"UIScreen_Back", "KEYID_ESC"},
      {"UIScreen_Help", "KEYID_F1"},
      {"UIScreen_LevelInfo", "KEYID_F2"},
      {"UIScreen_MoveCursorH", "MOUSE(200),0"},
      {"UIScreen_MoveCursorV", "MOUSE(200),0"},
  };
  for (const auto& s : kScreens) t += MapLine(s[0], s[1]);
  t += "\tQUERY_ALL_DEVICES = 1\r\n";
  return t;
}

}  // namespace

const std::string kInputIniPadText = BuildPadText();

std::string SecondPadInputText() {
  std::string result;
  for (std::string line : SplitLinesKeepingEnds(kInputIniPadText)) {
    if (line.find("KEYID_") != std::string::npos || line.find("MOUSE") != std::string::npos) continue;
    for (size_t at = line.find("QuennetFixPad"); at != std::string::npos; at = line.find("QuennetFixPad", at)) {
      line.insert(at + 13, "2");
      at += 14;
    }
    size_t quoted = line.find("\"Quennet Fix Gamepad\"");
    if (quoted != std::string::npos) line.replace(quoted, 21, "\"Quennet Fix Gamepad 2\"");
    if (line.find("; Quennet Fix Gamepad (") != std::string::npos)
      line = "; Quennet Fix Gamepad 2: player 2 in co-op, same layout as player 1\r\n";
    result += line;
  }
  return result;
}

void SplitAtInputMap(const std::string& text, std::string* head, std::string* tail) {
  size_t at = text.find("[inputmap_");
  if (at == std::string::npos) {
    *head = text;
    tail->clear();
    return;
  }
  *head = text.substr(0, at);
  *tail = text.substr(at);
}

namespace {
uint32_t U32(const std::string& f, uint64_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(f[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(f[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(f[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(f[at + 3])) << 24;
}
uint32_t U16(const std::string& f, uint64_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(f[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(f[at + 1])) << 8;
}
}  // namespace

bool PeBytesAtAddress(const std::string& file, uint32_t virtualAddress, const char* bytes, size_t length) {
  // All positions in 64 bits and every structure checked against the file's size, so a crafted
  // header cannot make a read run past the bytes.
  const uint64_t size = file.size();
  if (size < 1024 || file[0] != 'M' || file[1] != 'Z') return false;
  const uint64_t pe = U32(file, 0x3C);
  if (size < pe + 512) return false;
  if (std::memcmp(file.data() + pe, "PE\0\0", 4) != 0) return false;
  const uint64_t sections = U16(file, pe + 6);
  const uint64_t optionalSize = U16(file, pe + 20);
  const uint32_t imageBase = U32(file, pe + 52);
  const uint64_t table = pe + 24 + optionalSize;
  if (table + sections * 40 > size) return false;
  if (virtualAddress < imageBase) return false;
  const uint64_t rva = virtualAddress - imageBase;
  for (uint64_t i = 0; i < sections; ++i) {
    const uint64_t s = table + i * 40;
    const uint64_t vsize = U32(file, s + 8), va = U32(file, s + 12), rawSize = U32(file, s + 16),
                   rawOffset = U32(file, s + 20);
    if (va <= rva && rva < va + std::max(vsize, rawSize)) {
      const uint64_t offset = rva - va + rawOffset;
      if (offset + length > size) return false;
      return std::memcmp(file.data() + offset, bytes, length) == 0;
    }
  }
  return false;
}

const DisplayMode* DisplayInfo::FindMode(int modeWidth, int modeHeight) const {
  for (const DisplayMode& m : modes) {
    if (m.width == modeWidth && m.height == modeHeight) return &m;
  }
  return nullptr;
}

void SortRefreshRates(std::vector<int>& rates) { std::sort(rates.begin(), rates.end()); }

void SortDisplayModes(std::vector<DisplayMode>& modes) {
  std::sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
}

void OrderDisplays(std::vector<DisplayInfo>& displays) {
  std::stable_partition(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.primary; });
}

void FilterDisplayModes(std::vector<DisplayMode>& modes, int currentWidth, int currentHeight, int currentRefresh) {
  modes.erase(std::remove_if(modes.begin(), modes.end(),
                             [&](const DisplayMode& m) {
                               if (m.refreshRates.empty()) return false;
                               bool larger = m.width > currentWidth || m.height > currentHeight;
                               return larger && m.refreshRates.back() < currentRefresh;
                             }),
              modes.end());
}
