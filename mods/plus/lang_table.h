// The code mod's 29 short texts of co-op and versus in its five languages, the recognition of a
// language from the game's own text, and the filling of placeholders. Plain C++, tested on
// Linux.
#pragma once

#include <string>

enum class TextKey : int {
  Coop, Pvp, Players, Player, Winner, Draw, Teams, HeroesOnly, TeamWinner, Team, And, TeamSun, TeamMoon, KnockDown,
  Fell, Out, RoundWinner, RoundDraw, Round, CupWinner, OutShort, TimeUp, TeamCupWinner, Elim, LifeOne, Lives,
  PointOne, Points, SuddenDeath,
  Count
};
constexpr int kTextKeys = static_cast<int>(TextKey::Count);

// The key's name, as QuennetPlus.lang.ini names it; null for a key out of range.
const char* LangKeyName(TextKey key);

// The built-in text of the row whose code is exactly `code`, else of the English row.
const char* LangBuiltInText(const char* code, TextKey key);

// The language of a game text ("iocator" it, "oueur" fr, "pieler" de, "ugador" es, else en).
const char* LangRecognise(const char* gameText);

// The template with "{label}", "{n}" (decimal, "-" when negative) and "{hero}" filled (null
// texts as empty). The template is read once from left to right, so a text put in is never
// read for placeholders again.
std::string LangFill(const char* text, int n, const char* hero, const char* label);

// The game's "player 1" text with its last "1" made the digit of player n; false when it holds
// no "1".
bool LangPlayerFromGameText(const char* gameText, int n, std::string* out);
