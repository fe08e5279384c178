/*
 * Holds the built-in texts of five languages and turns a key, a language code and a few values
 * into finished text. The key's number is the index into both the names table and each language's
 * texts, so those tables have to follow the order of TextKey. A lookup fetches a template, and
 * LangFill then puts the values in. Recognising a language and renumbering a player text work on
 * the game's own text and need no table of templates. Nothing here changes shared state.
 */
#include "lang_table.h"

#include <cstring>

namespace {

// Position is the link to TextKey: a new key needs its name at the same place here. A missing
// entry at the end still compiles and leaves a null pointer.
const char* const kKeyNames[kTextKeys] = {
    "Coop",        "Pvp",       "Players",  "Player",   "Winner",        "Draw",      "Teams",     "HeroesOnly",
    "TeamWinner",  "Team",      "And",      "TeamSun",  "TeamMoon",      "KnockDown", "Fell",      "Out",
    "RoundWinner", "RoundDraw", "Round",    "CupWinner", "OutShort",     "TimeUp",    "TeamCupWinner", "Elim",
    "LifeOne",     "Lives",     "PointOne", "Points",   "SuddenDeath"};

struct LanguageRow {
  const char* code;
  const char* texts[kTextKeys];
};

// English has to stay the first row, because LangBuiltInText falls back to it by position. Each
// row lists its texts in the order of TextKey; swapping two of them shows the wrong text without a
// compile error.
const LanguageRow kRows[] = {
    {"en",
     {"Co-op", "Versus", "{label}: {n} players", "Player {n}", "Player {n} wins: {hero}", "Draw", "{label}: 2 vs 2",
      "{label}, heroes only", "{label} wins", "{label}: {hero}", "{label} and {hero}", "Team of the Sun",
      "Team of the Moon", "{label} downs {hero}", "{label} falls", "{label} is out", "Round {n}: {label} wins",
      "Round {n}: draw", "Round {n}", "{label} wins the Cup!", "out", "Time is up", "{label} wins the Cup!",
      "{label} knocks out {hero}", "1 life", "{n} lives", "1 point", "{n} points",
      "Sudden death: the next knock-down wins!"}},
    {"it",
     {"Cooperativo", "Sfida", "{label}: {n} giocatori", "Giocatore {n}", "Vince il giocatore {n}: {hero}", "Pareggio",
      "{label}: 2 contro 2", "{label}, solo eroi", "Vince la {label}", "{label}: {hero}", "{label} e {hero}",
      "Squadra del Sole", "Squadra della Luna", "{label} abbatte {hero}", "{label} cade", "{label} e' fuori",
      "Round {n}: vince {label}", "Round {n}: pareggio", "Round {n}", "{label} vince la Coppa!", "fuori",
      "Tempo scaduto", "La {label} vince la Coppa!", "{label} elimina {hero}", "1 vita", "{n} vite", "1 punto",
      "{n} punti", "Spareggio: il prossimo abbattimento vince!"}},
    {"fr",
     {"Cooperatif", "Defi", "{label} : {n} joueurs", "Joueur {n}", "Le joueur {n} gagne : {hero}", "Egalite",
      "{label} : 2 contre 2", "{label}, heros seuls", "L'{label} gagne", "{label} : {hero}", "{label} et {hero}",
      "Equipe du Soleil", "Equipe de la Lune", "{label} abat {hero}", "{label} tombe", "{label} est elimine",
      "Manche {n} : {label} gagne", "Manche {n} : egalite", "Manche {n}", "{label} gagne la Coupe !", "elimine",
      "Temps ecoule", "L'{label} gagne la Coupe !", "{label} elimine {hero}", "1 vie", "{n} vies", "1 point",
      "{n} points", "Mort subite : la prochaine mise a terre gagne !"}},
    {"de",
     {"Koop", "Duell", "{label}: {n} Spieler", "Spieler {n}", "Spieler {n} gewinnt: {hero}", "Unentschieden",
      "{label}: 2 gegen 2", "{label}, nur Helden", "{label} gewinnt", "{label}: {hero}", "{label} und {hero}",
      "Team der Sonne", "Team des Mondes", "{label} streckt {hero} nieder", "{label} faellt", "{label} ist raus",
      "Runde {n}: {label} gewinnt", "Runde {n}: unentschieden", "Runde {n}", "{label} gewinnt den Pokal!", "raus",
      "Zeit abgelaufen", "{label} gewinnt den Pokal!", "{label} schaltet {hero} aus", "1 Leben", "{n} Leben",
      "1 Punkt", "{n} Punkte", "Sudden Death: der naechste Niederschlag gewinnt!"}},
    {"es",
     {"Cooperativo", "Desafio", "{label}: {n} jugadores", "Jugador {n}", "Gana el jugador {n}: {hero}", "Empate",
      "{label}: 2 contra 2", "{label}, solo heroes", "Gana el {label}", "{label}: {hero}", "{label} y {hero}",
      "Equipo del Sol", "Equipo de la Luna", "{label} derriba a {hero}", "{label} cae", "{label} queda fuera",
      "Ronda {n}: gana {label}", "Ronda {n}: empate", "Ronda {n}", "{label} gana la Copa!", "fuera",
      "Tiempo agotado", "El {label} gana la Copa!", "{label} elimina a {hero}", "1 vida", "{n} vidas", "1 punto",
      "{n} puntos", "Muerte subita: el proximo derribo gana!"}},
};

// Count itself is out of range, since it equals kTextKeys, one past the last index.
bool InRange(TextKey key) { return static_cast<int>(key) >= 0 && static_cast<int>(key) < kTextKeys; }

}  // namespace

const char* LangKeyName(TextKey key) { return InRange(key) ? kKeyNames[static_cast<int>(key)] : nullptr; }

// The search starts on English and moves only on an exact, case-sensitive match: "de" gives the
// German row, while "DE", "pt" or null stay on English. LangCode lower-cases the value from the
// settings file for this reason.
const char* LangBuiltInText(const char* code, TextKey key) {
  if (!InRange(key)) return "";
  const LanguageRow* row = &kRows[0];
  for (const LanguageRow& r : kRows)
    if (code && std::strcmp(r.code, code) == 0) row = &r;
  return row->texts[static_cast<int>(key)];
}

const char* LangRecognise(const char* gameText) {
  struct Mark {
    const char* part;
    const char* code;
  };
  // The parts leave out the first letter of the word, so "Giocatore 1" and "giocatore 1" both
  // match "iocator". Text all in capitals matches none and counts as English.
  static const Mark kMarks[] = {{"iocator", "it"}, {"oueur", "fr"}, {"pieler", "de"}, {"ugador", "es"}};
  for (const Mark& m : kMarks)
    if (gameText && std::strstr(gameText, m.part)) return m.code;
  return "en";
}

// With n = 2 and hero "Korrin", "Player {n} wins: {hero}" becomes "Player 2 wins: Korrin".
std::string LangFill(const char* text, int n, const char* hero, const char* label) {
  struct Placeholder {
    const char* name;
    std::string value;
  };
  const Placeholder placeholders[] = {
      {"{label}", label ? label : ""}, {"{n}", std::to_string(n)}, {"{hero}", hero ? hero : ""}};
  std::string out;
  // Only `p` walks the template, and values go straight to `out`; that is why a label holding
  // "{n}" comes out unchanged.
  for (const char* p = text ? text : ""; *p;) {
    bool replaced = false;
    for (const Placeholder& ph : placeholders) {
      size_t length = std::strlen(ph.name);
      if (std::strncmp(p, ph.name, length) == 0) {
        out += ph.value;
        p += length;
        replaced = true;
        break;
      }
    }
    // No placeholder starts here, so one byte is copied. An unknown "{x}" or a lone "{" therefore
    // stays in the text as written.
    if (!replaced) out += *p++;
  }
  return out;
}

// "Player 1" with n = 3 gives "Player 3". When there is no "1", `out` keeps what it held and the
// caller uses its own text.
bool LangPlayerFromGameText(const char* gameText, int n, std::string* out) {
  const char* one = gameText ? std::strrchr(gameText, '1') : nullptr;
  if (!one) return false;
  *out = gameText;
  // The offset found in `gameText` also holds in the copy, as both have the same characters up to
  // this point.
  out->replace(static_cast<size_t>(one - gameText), 1, std::to_string(n));
  return true;
}
