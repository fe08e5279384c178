// The players pages' texts in the game's font: styles borrowed from the main menu's Co-op
// labels, widths from the game's font routines, texts drawn as one of the mod's own elements, the
// headings and the help line. Game rendering thread only.
#pragma once

#include <cstdint>
#include <string>

// Text kinds: 0 normal, 1 secondary, 2 headings and table labels, 3 selected, 4 page title,
// 5 dimmed, 6 the menu label's colour.
enum PagesTextKind { kTextNormal, kTextSecondary, kTextHeading, kTextSelected, kTextTitle, kTextDimmed, kTextLabel };

// The live style element of the kind, or its cached copy while the last game is shown over the
// map; 0 when there is none.
uintptr_t PagesTextStyle(int kind);
float PagesTextWidth(int kind, const std::string& text, float scale);
// align 0 left, 1 right (x is the right end), 2 centred on x; maxWidth 0 or less: no limit.
void PagesDrawText(const std::string& text, int kind, int align, float x, float y, float scale, float maxWidth);
void PagesDrawHeading(const std::string& text, float x0, float y, float x1);
void PagesDrawHelpLine(const std::string& text);
// [Players] TextScale, TableScale, SummaryScale, SummaryY and ScoreSummary.
struct PagesScales {
  float text, table, summary, summaryY;
  bool summaryOn;
};
const PagesScales& PagesScaleSettings();
// The next reader reads the scales again.
void PagesForgetScales();
