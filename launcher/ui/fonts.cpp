#include "ui/fonts.h"

#include <windows.h>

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

ImFont* BodyFont = nullptr;
ImFont* SmallFont = nullptr;
ImFont* HeadingFont = nullptr;
ImFont* SmallHeadingFont = nullptr;
ImFont* TitleFont = nullptr;
ImFont* LargeHeadingFont = nullptr;

EmbeddedFont EbGaramondFont() { return {kEbGaramondTtf, kEbGaramondTtfSize}; }
EmbeddedFont CinzelFont() { return {kCinzelTtf, kCinzelTtfSize}; }
EmbeddedFont UncialAntiquaFont() { return {kUncialAntiquaTtf, kUncialAntiquaTtfSize}; }

namespace {

// Latin up to Latin Extended-B, Cyrillic, General Punctuation, the euro and trade mark signs.
const ImWchar kBookRanges[] = {0x0020, 0x024F, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2122, 0x2122, 0};

// The English names of the languages that have a translation file, in the list's order.
struct LanguageName {
  const char* code;
  const char* english;
};
const LanguageName kLanguages[] = {
    {"es", "Spanish"}, {"fr", "French"},  {"de", "German"},   {"it", "Italian"},  {"pt-BR", "Portuguese"},
    {"pl", "Polish"},  {"ru", "Russian"}, {"ja", "Japanese"}, {"zh-Hans", "Chinese"}, {"ko", "Korean"},
};

std::vector<std::string> g_mergedCjkFiles;

ImFont* AddFace(EmbeddedFont face, float size, const ImWchar* ranges, bool merge) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;
  cfg.OversampleH = 2;
  cfg.MergeMode = merge;
  return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(face.data),
                                                    static_cast<int>(face.size), size, &cfg, ranges);
}

// A display face with the book face's glyphs as fall-back for what it lacks.
ImFont* AddDisplayFace(EmbeddedFont face, float size) {
  ImFont* font = AddFace(face, size, nullptr, false);
  AddFace(EbGaramondFont(), size, kBookRanges, true);
  return font;
}

std::string StoredLanguage() { return ReadLauncherString("Language", 31); }

}  // namespace

void LoadInterfaceFonts() {
  const float s = StartScale;
  BodyFont = AddFace(EbGaramondFont(), 21 * s, kBookRanges, false);
  ImGui::GetIO().FontDefault = BodyFont;
  SmallFont = AddFace(EbGaramondFont(), 18 * s, kBookRanges, false);
  HeadingFont = AddDisplayFace(CinzelFont(), 19 * s);
  SmallHeadingFont = AddDisplayFace(CinzelFont(), 16.5f * s);
  TitleFont = AddDisplayFace(UncialAntiquaFont(), 64 * s);
  LargeHeadingFont = AddDisplayFace(CinzelFont(), 34 * s);
}

float BodyFontSize() { return BodyFont ? BodyFont->LegacySize : 21 * StartScale; }

void PushInterfaceFont(ImFont* font) { ImGui::PushFont(font, font ? font->LegacySize : 0.0f); }

void MergeCjkFont(const std::string& language) {
  std::string path = FindCjkFontFile(language);
  if (path.empty()) return;
  for (const std::string& merged : g_mergedCjkFiles) {
    if (merged == path) return;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  long long size = -1;
  if (_fseeki64(f, 0, SEEK_END) == 0) size = _ftelli64(f);
  if (size <= 0 || size > 0x4000000 || _fseeki64(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return;
  }
  void* data = IM_ALLOC(static_cast<size_t>(size));
  bool read = data && std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
  std::fclose(f);
  if (!read) {
    if (data) IM_FREE(data);
    return;
  }
  g_mergedCjkFiles.push_back(path);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (ImFont* target : {BodyFont, SmallFont, HeadingFont, SmallHeadingFont, TitleFont, LargeHeadingFont}) {
    int at = -1;
    for (int i = 0; i < atlas->Fonts.Size; ++i) {
      if (atlas->Fonts[i] == target) at = i;
    }
    if (at < 0) continue;
    // The atlas merges into its last font: the target is moved there for the merge and back after.
    std::swap(atlas->Fonts[at], atlas->Fonts.back());
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.FontDataOwnedByAtlas = false;
    atlas->AddFontFromMemoryTTF(data, static_cast<int>(size), target->LegacySize, &cfg, nullptr);
    std::swap(atlas->Fonts[at], atlas->Fonts.back());
    // Glyphs looked up before the merge were baked as missing.
    ImFontAtlasFontDiscardBakes(atlas, target, 0);
  }
  // This version of the GUI library copies the data of every face it is given, so the file's bytes
  // need not be kept.
  IM_FREE(data);
}

std::string LanguageLabel(const std::string& language) {
  const char* native = language.c_str();
  for (const InterfaceLanguage& l : LanguageList()) {
    if (language == l.code) native = l.name;
  }
  for (const LanguageName& l : kLanguages) {
    if (language == l.code) return std::string(native) + "  (" + l.english + ")##" + language;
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
