// The interface fonts and the choice of language.
#pragma once

#include <string>

struct ImFont;

// The six interface fonts (EB Garamond 21 and 18, Cinzel 19 and 16.5, Uncial Antiqua 64, Cinzel 34 at
// scale 1); the display faces draw the letters they lack from EB Garamond. Each embedded face is one
// copy for the process, read in place by every font that uses it.
extern ImFont* BodyFont;
extern ImFont* SmallFont;
extern ImFont* HeadingFont;
extern ImFont* SmallHeadingFont;
extern ImFont* TitleFont;
extern ImFont* LargeHeadingFont;

// Loads the six interface fonts into the GUI library's atlas (at StartScale), before the first frame.
void LoadInterfaceFonts();
// The pixel size BodyFont was loaded at.
float BodyFontSize();
// Makes the font current at its own size (times the window zoom); PopFont ends it.
void PushInterfaceFont(ImFont* font);
// Merges the system's CJK font of "ja", "ko" or "zh-Hans" into the six fonts, each file once per
// set of fonts and read once for the process, its bytes shared by the six; between frames only.
// True when glyphs were added (the next frame draws them).
bool MergeCjkFont(const std::string& language);
// The label of a language in the language list: native name, English name, "##" and the code.
std::string LanguageLabel(const std::string& language);
// The language combo of the launcher's settings.
void DrawLanguageChoice();
// Chooses the interface language ("auto" for Windows' own): writes [Launcher] Language, loads the
// translations, asks for the language's CJK font before the next frame and ends the first-run question.
void SetLanguage(const std::string& language);

// The embedded typefaces (read-only, used in place).
struct EmbeddedFont {
  const unsigned char* data;
  size_t size;
};
EmbeddedFont EbGaramondFont();
EmbeddedFont CinzelFont();
EmbeddedFont UncialAntiquaFont();
// The glyphs of the Japanese, Chinese and Korean language names, from a free CJK font; every font
// falls back on them after the system's CJK fonts.
EmbeddedFont LanguageNamesFont();
