/*
 * Holds the interface texts of the current language in one table and answers the look-ups from it;
 * it also finds a font file for the three languages that need CJK glyphs. LoadTranslations swaps
 * the table, reads the language file into it and installs the GUI library's hooks, which call back
 * into the functions here. A replaced table moves to a retired list, so the frame loop has to call
 * TrimTranslationCache after rendering to release it. The codes in LanguageList,
 * WindowsLanguageCode and FindCjkFontFile have to stay in step.
 */
#include "ui/translations.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "common/text_util.h"
#include "imgui.h"
#include "shell/console_out.h"
#include "shell/shell_services.h"
#include "ui/translation_table.h"

namespace {

std::unique_ptr<TranslationTable> g_table = std::make_unique<TranslationTable>();
// Tables replaced during a frame: kept until the frame is on screen, since texts handed out from
// them may still be drawn.
std::vector<std::unique_ptr<TranslationTable>> g_retired;
std::string g_language;

// A language code names a file in the lang folder, nothing else: letters, digits, '-' and '_'.
bool IsFileCode(const std::string& code) {
  // "pt-BR" passes; "..\x" fails at its first character, as dots, slashes and colons are refused.
  // An empty code fails too.
  if (code.empty() || code.size() > 31) return false;
  for (char c : code) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The file in pieces of 64 KiB; no further piece once more than the limit has been read.
bool ReadLangFile(const std::string& path, std::string* text) {
  // Binary mode keeps the bytes as they are in the file, so the size compared with the limit is
  // the real one.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::unique_ptr<char[]> piece(new char[65536]);
  size_t got;
  // The text may end up to one piece over the limit, and that excess is how LoadTranslations
  // notices a file that is too large. A file of exactly the limit gets one more read, which
  // returns 0, and is not reported. A read error ends the loop like the end of the file does.
  while (text->size() <= kTranslationFileMaxBytes && (got = std::fread(piece.get(), 1, 65536, f)) > 0)
    text->append(piece.get(), got);
  std::fclose(f);
  return true;
}

}  // namespace

const std::vector<InterfaceLanguage>& LanguageList() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference and its pointers.
  static const std::vector<InterfaceLanguage> list = {
      {"en", "English"},          {"es", "Español"},
      {"fr", "Français"},         {"de", "Deutsch"},
      {"it", "Italiano"},         {"pt-BR", "Português (Brasil)"},
      {"pl", "Polski"},           {"ru", "Русский"},
      {"ja", "日本語"},           {"zh-Hans", "简体中文"},
      {"ko", "한국어"},
  };
  return list;
}

std::string WindowsLanguageCode() {
  // The low ten bits of a Windows language id are the primary language, the rest is the region.
  // 0x0407 and 0x0807 both give 0x07, German; likewise 0x0816 gives 0x16, so Portuguese of any
  // region becomes "pt-BR".
  switch (GetUserDefaultUILanguage() & 0x3FF) {
    case 0x04: return "zh-Hans";
    case 0x07: return "de";
    case 0x0A: return "es";
    case 0x0C: return "fr";
    case 0x10: return "it";
    case 0x11: return "ja";
    case 0x12: return "ko";
    case 0x15: return "pl";
    case 0x16: return "pt-BR";
    case 0x19: return "ru";
    default: return "en";
  }
}

void LoadTranslations(const std::string& language) {
  // The hooks go first: each early return below then leaves the GUI library drawing its texts
  // untranslated, with an empty table behind the other look-ups.
  ImGui::SetTextHooks(nullptr, nullptr);
  if (!g_table->empty()) g_retired.push_back(std::move(g_table));
  g_table = std::make_unique<TranslationTable>();
  std::string code = (language.empty() || language == "auto") ? WindowsLanguageCode() : language;
  // Set before the checks, so CurrentLanguage reports this code even when its file is missing or
  // the code is refused.
  g_language = code;
  // The program's own texts are English, so "en" needs no file.
  if (code == "en" || !IsFileCode(code)) return;
  std::string name = "lang\\" + code + ".txt";
  std::string text;
  if (!ReadLangFile(LauncherFolder() + "\\" + name, &text)) return;
  if (text.size() > kTranslationFileMaxBytes)
    WriteStandardError("Lanthorn: " + name + " is larger than 16 MiB; only its first 16 MiB were read.\n");
  std::vector<std::string> dropped;
  g_table->Load(text, &dropped);
  // At most 20 entries are listed one by one. With 23 dropped, 20 lines are written and then one
  // that speaks of 3 more.
  for (size_t i = 0; i < dropped.size() && i < 20; ++i)
    WriteStandardError("Lanthorn: " + name + " line " + dropped[i] +
                       ": the translation changes the text's printf conversions, so it is not used.\n");
  if (dropped.size() > 20)
    WriteStandardError("Lanthorn: " + name + ": " + std::to_string(dropped.size() - 20) +
                       " more entries that change their printf conversions are not used.\n");
  if (!g_table->empty()) ImGui::SetTextHooks(TranslateFormatHook, TranslateTextHook);
}

std::string CurrentLanguage() { return g_language; }

const char* Translate(const char* text) { return g_table->Translate(text); }

std::string TranslateString(const std::string& text) {
  // Lookup gives null for a text without an entry, and the text itself is returned. Either way the
  // caller owns a copy that does not depend on the table's life.
  const std::string* r = g_table->Lookup(text);
  return r ? *r : text;
}

std::string TranslateAroundPaths(const std::string& text) { return g_table->TranslateAroundPaths(text); }

const char* TranslateFormatHook(const char* format) { return g_table->TranslateFormat(format); }

void TranslateTextHook(const char** begin, const char** end) { g_table->TranslateRange(begin, end); }

void TrimTranslationCache() {
  // Frees the tables that LoadTranslations replaced. Called before the frame is rendered, this
  // would leave pointers from Translate dangling.
  g_retired.clear();
  g_table->Trim();
}

namespace {

// Free CJK fonts as their packages name the files, best first, for the systems that lack Windows'
// own CJK fonts (trimmed systems, Wine, whose font list holds the Unix fonts it maps).
const char* const kFreeJapanese[] = {
    "NotoSansCJK-Regular.ttc", "NotoSansCJKjp-Regular.otf", "NotoSansJP-Regular.otf", "NotoSansJP-Regular.ttf",
    "SourceHanSans-Regular.ttc", "SourceHanSansJP-Regular.otf", "NotoSerifCJK-Regular.ttc", "ipaexg.ttf",
    "ipag.ttf", "ipagp.ttf", "TakaoPGothic.ttf", "TakaoGothic.ttf", "VL-PGothic-Regular.ttf",
    "VL-Gothic-Regular.ttf", "DroidSansFallbackFull.ttf", "DroidSansFallback.ttf", "wqy-microhei.ttc",
    "wqy-zenhei.ttc", nullptr};
// The null at the end stops the search in FindCjkFontFile; a new name goes before it, at its place
// in the order of preference.
const char* const kFreeChinese[] = {
    "NotoSansCJK-Regular.ttc", "NotoSansCJKsc-Regular.otf", "NotoSansSC-Regular.otf", "NotoSansSC-Regular.ttf",
    "SourceHanSans-Regular.ttc", "SourceHanSansSC-Regular.otf", "NotoSerifCJK-Regular.ttc", "wqy-microhei.ttc",
    "wqy-zenhei.ttc", "DroidSansFallbackFull.ttf", "DroidSansFallback.ttf", "uming.ttc", "ukai.ttc", nullptr};
const char* const kFreeKorean[] = {
    "NotoSansCJK-Regular.ttc", "NotoSansCJKkr-Regular.otf", "NotoSansKR-Regular.otf", "NotoSansKR-Regular.ttf",
    "SourceHanSans-Regular.ttc", "SourceHanSansK-Regular.otf", "NotoSerifCJK-Regular.ttc", "NanumGothic.ttf",
    "NanumBarunGothic.ttf", "UnDotum.ttf", "DroidSansFallback.ttf", "wqy-microhei.ttc", "wqy-zenhei.ttc", nullptr};

// The files of the system's font list (the machine's and the user's own fonts), as paths; a bare
// file name lies in the Windows Fonts folder.
std::vector<std::string> RegisteredFontFiles(const std::string& fontsFolder) {
  std::vector<std::string> files;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY key;
    // The list is the system's own also for a 32-bit program on 64-bit Windows.
    if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
      continue;
    DWORD count = 0, nameMax = 0, dataMax = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &nameMax, &dataMax,
                         nullptr, nullptr) == ERROR_SUCCESS) {
      // The longest name is reported without its terminator, hence one more character.
      std::wstring name(nameMax + 1, L'\0');
      std::vector<BYTE> data(dataMax + sizeof(wchar_t));
      for (DWORD i = 0; i < count; ++i) {
        // RegEnumValueW overwrites both lengths with those of the value it read, so they are set
        // anew for each value.
        DWORD nameLength = nameMax + 1, size = dataMax, type = 0;
        if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
          continue;
        std::wstring file(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
        // A registry string may be stored with or without its terminator. "arial.ttf" with one is
        // 20 bytes, thus 10 characters, and is cut to 9 here.
        file.resize(wcsnlen(file.c_str(), file.size()));
        if (file.empty()) continue;
        std::string path = WideToAnsiPath(file);
        if (path.find_first_of("\\/") == std::string::npos) path = fontsFolder + "\\" + path;
        files.push_back(path);
      }
    }
    RegCloseKey(key);
  }
  return files;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string FindCjkFontFile(const std::string& language) {
  static const char* kJapanese[] = {"YuGothM.ttc", "meiryo.ttc", "msgothic.ttc", nullptr};
  static const char* kKorean[] = {"malgun.ttf", "gulim.ttc", nullptr};
  static const char* kChinese[] = {"msyh.ttc", "simsun.ttc", "simhei.ttf", nullptr};
  const char* const* files = language == "ja"        ? kJapanese
                             : language == "ko"      ? kKorean
                             : language == "zh-Hans" ? kChinese
                                                     : nullptr;
  if (!files) return {};
  char folder[261];
  // On success the result is the length without the terminator; when the buffer is too small it is
  // the size needed. So 261 or more counts as failure, like 0.
  UINT n = GetWindowsDirectoryA(folder, 261);
  std::string windows = (n > 0 && n < 261) ? std::string(folder, n) : std::string("C:\\Windows");
  const std::string fonts = windows + "\\Fonts";
  for (; *files; ++files) {
    std::string path = fonts + "\\" + *files;
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
  }
  // Other codes have returned by now, so the last case is "zh-Hans".
  const char* const* free = language == "ja" ? kFreeJapanese : language == "ko" ? kFreeKorean : kFreeChinese;
  const std::vector<std::string> registered = RegisteredFontFiles(fonts);
  // The names form the outer loop: a preferred font wins wherever it lies, and the list's order
  // matters only between files of the same name.
  for (; *free; ++free) {
    for (const std::string& path : registered) {
      // A font list entry can outlive its file, so the file is checked as well.
      if (EqualsIgnoreAsciiCase(FileNameOf(path), *free) && IsFile(path)) return path;
    }
    if (std::string path = fonts + "\\" + *free; IsFile(path)) return path;
  }
  return {};
}
