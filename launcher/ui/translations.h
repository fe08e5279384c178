// Interface texts in the user's language: lang\<code>.txt beside the launcher, the look-ups behind
// the GUI library's two text hooks, Windows' interface language and the system's CJK font files.
#pragma once

#include <string>
#include <vector>

// One interface language: its code (the lang file's name) and its own name (UTF-8).
struct InterfaceLanguage {
  const char* code;
  const char* name;
};

// Makes the language current ("auto" or empty: Windows' language) and loads its file, replacing
// what was loaded before; translation is on when the file held at least one entry. Texts handed
// out before stay valid until the frame is on screen.
void LoadTranslations(const std::string& language);
// The current language's code ("en" when none was loaded yet is never "auto").
std::string CurrentLanguage();
// The launcher's eleven interface languages, English first.
const std::vector<InterfaceLanguage>& LanguageList();
// The code of the user's Windows display language ("en" for any other language).
std::string WindowsLanguageCode();
// The text in the current language, or the pointer itself; valid until the frame is on screen.
const char* Translate(const char* text);
// A copy of Translate's result, not recorded as handed out.
std::string TranslateString(const std::string& text);
// A message with file or folder paths in it: the parts between the paths translated, the paths
// as they are (a copy).
std::string TranslateAroundPaths(const std::string& text);
// The GUI library's two hooks (installed while translations are loaded).
const char* TranslateFormatHook(const char* format);
void TranslateTextHook(const char** begin, const char** end);
// Trims the look-up caches; the frame loop calls it after a frame was rendered.
void TrimTranslationCache();
// The system's font file for "ja", "ko" or "zh-Hans": Windows' own CJK font, else a free CJK font
// of the system's font list or its Fonts folder; empty for other codes or when none exists.
std::string FindCjkFontFile(const std::string& language);
