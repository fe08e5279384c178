#include "ui/fonts.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "ports/ports.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "ui/translations.h"

extern const unsigned char kEbGaramondTtf[];
extern const size_t kEbGaramondTtfSize;
extern const unsigned char kCinzelTtf[];
extern const size_t kCinzelTtfSize;
extern const unsigned char kUncialAntiquaTtf[];
extern const size_t kUncialAntiquaTtfSize;
extern const unsigned char kLanguageNamesTtf[];
extern const size_t kLanguageNamesTtfSize;

ImFont* BodyFont = nullptr;
ImFont* SmallFont = nullptr;
ImFont* HeadingFont = nullptr;
ImFont* SmallHeadingFont = nullptr;
ImFont* TitleFont = nullptr;
ImFont* LargeHeadingFont = nullptr;

EmbeddedFont EbGaramondFont() { return {kEbGaramondTtf, kEbGaramondTtfSize}; }
EmbeddedFont CinzelFont() { return {kCinzelTtf, kCinzelTtfSize}; }
EmbeddedFont UncialAntiquaFont() { return {kUncialAntiquaTtf, kUncialAntiquaTtfSize}; }
EmbeddedFont LanguageNamesFont() { return {kLanguageNamesTtf, kLanguageNamesTtfSize}; }

namespace {

// Latin up to Latin Extended-B, Cyrillic, General Punctuation, the euro and trade mark signs.
const ImWchar kBookRanges[] = {0x0020, 0x024F, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2122, 0x2122, 0};

// The English names of the languages that have a translation file, in the list's order; a label
// shows them in the current language.
struct LanguageName {
  const char* code;
  const char* english;
};
const LanguageName kLanguages[] = {
    {"es", "Spanish"}, {"fr", "French"},  {"de", "German"},   {"it", "Italian"},  {"pt-BR", "Brazilian Portuguese"},
    {"pl", "Polish"},  {"ru", "Russian"}, {"ja", "Japanese"}, {"zh-Hans", "Chinese"}, {"ko", "Korean"},
};

// A CJK font file read for the process: its bytes stay for as long as it runs, shared by the six
// fonts of every atlas that merged it.
struct CjkFile {
  std::string path;
  void* data = nullptr;
  size_t size = 0;
};
std::vector<CjkFile> g_cjkFiles;
// Each set of interface fonts (LoadInterfaceFonts) has a number of its own; the languages whose CJK
// font was looked for are counted per set.
int g_fontSet = 0;
std::vector<std::pair<std::string, int>> g_cjkTried;
std::vector<std::pair<std::string, int>> g_cjkMerged;

bool Recorded(const std::vector<std::pair<std::string, int>>& list, const std::string& key) {
  for (const auto& [k, set] : list) {
    if (k == key && set == g_fontSet) return true;
  }
  return false;
}

// Adds a face that the atlas reads in place: one copy of its bytes serves every font. The atlas
// copies the bytes of a face it does not own, so the face is handed over as its own, which it takes
// as it is, and taken back at once, so that it never frees them either. Should the face be refused,
// the atlas has freed the bytes (only a buffer of IM_ALLOC may be given).
ImFont* AddSharedFace(const void* data, size_t size, float pixels, const ImWchar* ranges, bool merge,
                      int oversample = 2) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = true;
  cfg.OversampleH = oversample;
  cfg.MergeMode = merge;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFont* font = atlas->AddFontFromMemoryTTF(const_cast<void*>(data), static_cast<int>(size), pixels, &cfg, ranges);
  if (font) atlas->Sources.back().FontDataOwnedByAtlas = false;
  return font;
}

ImFont* AddFace(EmbeddedFont face, float size, const ImWchar* ranges, bool merge) {
  return AddSharedFace(face.data, face.size, size, ranges, merge);
}

// A font with the glyphs of the CJK language names as its last fall-back.
ImFont* WithLanguageNames(ImFont* font, float size) {
  AddFace(LanguageNamesFont(), size, nullptr, true);
  return font;
}

// A display face with the book face's glyphs as fall-back for what it lacks.
ImFont* AddDisplayFace(EmbeddedFont face, float size) {
  ImFont* font = AddFace(face, size, nullptr, false);
  AddFace(EbGaramondFont(), size, kBookRanges, true);
  return WithLanguageNames(font, size);
}

// The glyphs of the language names stay each font's last source, behind a CJK font merged later,
// so that the names are drawn in the system's CJK face where it has one.
void KeepLanguageNamesLast(ImFontAtlas* atlas) {
  const void* names = kLanguageNamesTtf;
  std::stable_partition(atlas->Sources.begin(), atlas->Sources.end(),
                        [names](const ImFontConfig& c) { return c.FontData != names; });
  ImFontAtlasBuildUpdatePointers(atlas);
}

// The file's bytes, read once for the process; null when it can't be read whole or is larger than
// 64 MiB.
const CjkFile* ReadCjkFile(const std::string& path) {
  for (const CjkFile& f : g_cjkFiles) {
    if (f.path == path) return &f;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  long long size = -1;
  if (_fseeki64(f, 0, SEEK_END) == 0) size = _ftelli64(f);
  if (size <= 0 || size > 0x4000000 || _fseeki64(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  void* data = IM_ALLOC(static_cast<size_t>(size));
  bool read = data && std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
  std::fclose(f);
  if (!read) {
    if (data) IM_FREE(data);
    return nullptr;
  }
  g_cjkFiles.push_back({path, data, static_cast<size_t>(size)});
  return &g_cjkFiles.back();
}

std::string StoredLanguage() { return ReadLauncherString("Language", 31); }

}  // namespace

void LoadInterfaceFonts() {
  ++g_fontSet;
  const float s = StartScale;
  BodyFont = WithLanguageNames(AddFace(EbGaramondFont(), 21 * s, kBookRanges, false), 21 * s);
  ImGui::GetIO().FontDefault = BodyFont;
  SmallFont = WithLanguageNames(AddFace(EbGaramondFont(), 18 * s, kBookRanges, false), 18 * s);
  HeadingFont = AddDisplayFace(CinzelFont(), 19 * s);
  SmallHeadingFont = AddDisplayFace(CinzelFont(), 16.5f * s);
  TitleFont = AddDisplayFace(UncialAntiquaFont(), 64 * s);
  LargeHeadingFont = AddDisplayFace(CinzelFont(), 34 * s);
}

float BodyFontSize() { return BodyFont ? BodyFont->LegacySize : 21 * StartScale; }

void PushInterfaceFont(ImFont* font) { ImGui::PushFont(font, font ? font->LegacySize : 0.0f); }

bool MergeCjkFont(const std::string& language) {
  // Looked for once per set of fonts: the language list asks every frame while it is open.
  if (Recorded(g_cjkTried, language)) return false;
  g_cjkTried.emplace_back(language, g_fontSet);
  std::string path = FindCjkFontFile(language);
  if (path.empty() || Recorded(g_cjkMerged, path)) return false;
  const CjkFile* file = ReadCjkFile(path);
  if (!file) return false;
  g_cjkMerged.emplace_back(path, g_fontSet);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  bool merged = false;
  for (ImFont* target : {BodyFont, SmallFont, HeadingFont, SmallHeadingFont, TitleFont, LargeHeadingFont}) {
    int at = -1;
    for (int i = 0; i < atlas->Fonts.Size; ++i) {
      if (atlas->Fonts[i] == target) at = i;
    }
    if (at < 0) continue;
    // The atlas merges into its last font: the target is moved there for the merge and back after.
    std::swap(atlas->Fonts[at], atlas->Fonts.back());
    bool added = AddSharedFace(file->data, file->size, target->LegacySize, nullptr, true, 0) != nullptr;
    std::swap(atlas->Fonts[at], atlas->Fonts.back());
    if (!added) {
      // A face the atlas refuses is refused for every font; the atlas has freed its bytes.
      if (!merged) g_cjkFiles.erase(g_cjkFiles.begin() + (file - g_cjkFiles.data()));
      break;
    }
    merged = true;
  }
  if (!merged) return false;
  KeepLanguageNamesLast(atlas);
  // Glyphs looked up before the merge were baked from the sources as they stood.
  for (ImFont* target : {BodyFont, SmallFont, HeadingFont, SmallHeadingFont, TitleFont, LargeHeadingFont}) {
    if (target) ImFontAtlasFontDiscardBakes(atlas, target, 0);
  }
  return true;
}

std::string LanguageLabel(const std::string& language) {
  const char* native = language.c_str();
  for (const InterfaceLanguage& l : LanguageList()) {
    if (language == l.code) native = l.name;
  }
  for (const LanguageName& l : kLanguages) {
    if (language != l.code || language == CurrentLanguage()) continue;
    // The name's own brackets ("Português (Brasil)") give way to the one pair of the label: the
    // English name says the country.
    std::string shown = native;
    if (size_t bracket = shown.find(" ("); bracket != std::string::npos && shown.back() == ')') shown.resize(bracket);
    return shown + "  (" + TranslateString(l.english) + ")##" + language;
  }
  return std::string(native) + "##" + language;
}

void DrawLanguageChoice() {
  const float s = InterfaceScale;
  std::string stored = StoredLanguage();
  if (stored.empty()) stored = "auto";
  std::string automatic = std::string(Translate("Automatic")) + " (" + Translate("Windows' language") + ")";
  std::string preview = automatic;
  for (const InterfaceLanguage& l : LanguageList()) {
    if (stored == l.code) preview = l.name;
  }
  ImGui::SetNextItemWidth(320 * s);
  if (ImGui::BeginCombo("##lang", preview.c_str())) {
    RequestMergeAllCjk();
    if (ImGui::Selectable(automatic.c_str(), stored == "auto")) SetLanguage("auto");
    for (const InterfaceLanguage& l : LanguageList()) {
      if (ImGui::Selectable(LanguageLabel(l.code).c_str(), stored == l.code)) SetLanguage(l.code);
    }
    ImGui::EndCombo();
  }
}

void SetLanguage(const std::string& language) {
  WriteLauncherIniValue("Launcher", "Language", language.c_str());
  LoadTranslations(language);
  RequestCjkMerge(CurrentLanguage());
  FirstRunLanguage = false;
}
