#include "lang.h"

#include <windows.h>

#include <cstring>

#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "plus.h"

namespace {

constexpr uintptr_t kGameLanguage = 0x47EF50;    // (0) -> the language value the text lookup takes
constexpr uintptr_t kGameTextLookup = 0x4E3F00;  // (key, language) -> text
constexpr char kPlayerOneKey[] = "charSelPlayer1Sel";
constexpr size_t kOverrideLength = 160;          // 159 characters

struct Language {
  char code[32];
  bool chosenInFile;
  char gameText[96];  // the game's text for kPlayerOneKey as recognition found it
};
Language g_lang;

struct TextLookup {
  const char* key;
  char text[96];
};

// The game's text into the record; empty when it has none or it can't be read.
void LookUpGameText(void* data) {
  auto* lookup = static_cast<TextLookup*>(data);
  uint32_t language = ModCallGame(kGameLanguage, 0, 0);
  auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(
      ModCallGame(kGameTextLookup, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lookup->key)), language)));
  if (text && !IsBadStringPtrA(text, 64)) lstrcpynA(lookup->text, text, sizeof lookup->text);
}

void Choose() {
  char value[32];
  ModIniGetString("General", "Language", "auto", value, sizeof value);
  for (char* c = value; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  // An empty value says nothing: the choice goes on as for "auto".
  if (value[0] && std::strcmp(value, "auto") != 0) {
    std::strcpy(g_lang.code, value);
    g_lang.chosenInFile = true;
    ModLog("language: %s (from QuennetPlus.ini)", g_lang.code);
    return;
  }
  std::string text = LangGameText(kPlayerOneKey);
  // The game answers with the key itself while it has no text for it.
  if (text.empty() || text == kPlayerOneKey) return;
  lstrcpynA(g_lang.gameText, text.c_str(), sizeof g_lang.gameText);
  lstrcpynA(g_lang.code, LangRecognise(text.c_str()), sizeof g_lang.code);
  ModLog("language: %s (recognised from the game's text \"%s\")", g_lang.code, g_lang.gameText);
}

}  // namespace

const char* LangCode() {
  if (!g_lang.code[0]) Choose();
  return g_lang.code[0] ? g_lang.code : "en";
}

std::string LangGameText(const char* key) {
  // The game's functions are called only in the release they belong to.
  if (!key || !ModGameSupported()) return {};
  TextLookup lookup = {key, ""};
  if (!CallGuarded(&LookUpGameText, &lookup)) return {};
  return lookup.text;
}

std::string LangText(TextKey key, int n, const char* hero, const char* label) {
  const char* name = LangKeyName(key);
  if (!name) return {};
  const char* code = LangCode();
  std::string player;
  if (key == TextKey::Player && g_lang.gameText[0] && !g_lang.chosenInFile &&
      LangPlayerFromGameText(g_lang.gameText, n, &player))
    return player;
  char ini[MAX_PATH], value[kOverrideLength] = "";
  if (ModGamePath(ini, sizeof ini, "QuennetPlus.lang.ini"))
    GetPrivateProfileStringA(code, name, "", value, sizeof value, ini);
  return LangFill(value[0] ? value : LangBuiltInText(code, key), n, hero, label);
}
