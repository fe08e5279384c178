/*
 * Holds the built-in text table and the text rules that need neither Windows nor the game: choice
 * of language, placeholders, numbers, times, columns and level names. The functions keep no state
 * and return new strings or pointers into constant tables. PagesReplaceAll and PagesNumberText are
 * the building blocks of PagesSummaryLineFrom.
 */
#include "page_text_rules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Row {
  const char *key, *en, *it, *fr, *de, *es;
  const char* Text(int language) const {
    switch (language) {
      case 1: return it;
      case 2: return fr;
      case 3: return de;
      case 4: return es;
      default: return en;
    }
  }
};

// Rows are found by position, so their order must be that of PageRow. A missing row would still
// compile and leave null texts at the end.
const Row kRows[kPageRows] = {
#include "page_text_table.inc"
};

// The positions must agree with the cases of Row::Text: "it" is 1, "es" is 4.
const char* const kLanguages[kPageLanguages] = {"en", "it", "fr", "de", "es"};

const char* const kLevelCodes[kPageLevels] = {"had01", "cor01", "cit00", "cit04", "hol01", "hol02", "cit02", "amb02",
                                              "vel01", "vre01", "crn00", "irn01", "emb01", "far01", "far02"};

// Bytes from 192 up count as letters because the accented ones lie there in Latin-1; the signs at
// 215 and 247 pass as well.
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c > 191; }

}  // namespace

const char* PageRowKey(int row) { return row >= 0 && row < kPageRows ? kRows[row].key : nullptr; }

// An unknown or null language code falls back to English.
const char* PageBuiltInText(const char* code, int row) {
  if (row < 0 || row >= kPageRows) return "";
  int language = 0;
  if (code && std::strlen(code) == 2)
    for (int i = 1; i < kPageLanguages; ++i)
      if (std::strcmp(code, kLanguages[i]) == 0) language = i;
  return kRows[row].Text(language);
}

std::string PagesReplaceAll(const std::string& text, const std::string& placeholder, const std::string& value) {
  // An empty placeholder would be found at every position without moving on, and the loop would
  // never end.
  if (placeholder.empty()) return text;
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t hit = text.find(placeholder, at);
    if (hit == std::string::npos) break;
    out.append(text, at, hit - at);
    out += value;
    // The search goes on behind the inserted value, so a value that contains the placeholder isn't
    // replaced again.
    at = hit + placeholder.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

std::string PagesNumberText(long long n, const std::string& separator) {
  // Negated as unsigned, because the lowest long long has no positive counterpart.
  unsigned long long magnitude = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  std::string digits = std::to_string(magnitude);
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever the digits left are a multiple of three: -1234567 with "." gets
    // one before the 2 and one before the 5, giving -1.234.567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// 3599 gives "59m 59s" and 3725 gives "1h 02m"; from one hour on the seconds are dropped, not
// rounded. Negative times show as zero.
std::string PagesTimeText(long long seconds) {
  if (seconds < 0) seconds = 0;
  char text[48];
  if (seconds < 3600)
    std::snprintf(text, sizeof text, "%lldm %02llds", seconds / 60, seconds % 60);
  else
    std::snprintf(text, sizeof text, "%lldh %02lldm", seconds / 3600, seconds % 3600 / 60);
  return text;
}

// Two or more blanks part the columns and a single one belongs to the text: "Anna Lee   12  3"
// gives "Anna Lee", "12" and "3". A gap at the start yields an empty first column, one at the end
// adds nothing.
std::vector<std::string> PagesSplitColumns(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < text.size()) {
    size_t gap = text.find("  ", at);
    if (gap == std::string::npos) {
      parts.push_back(text.substr(at));
      break;
    }
    parts.push_back(text.substr(at, gap - at));
    at = text.find_first_not_of(' ', gap);
    if (at == std::string::npos) break;
  }
  return parts;
}

std::string PagesSummaryLineFrom(const std::string& templ, const std::string& name, const char* const heroes[9],
                                 int hero, long long k, long long a, long long d, const std::string& separator) {
  // The numbers first and the name last, so that a name holding a placeholder shows as typed.
  std::string text = PagesReplaceAll(templ, "{k}", PagesNumberText(k, separator));
  text = PagesReplaceAll(text, "{a}", PagesNumberText(a, separator));
  text = PagesReplaceAll(text, "{d}", PagesNumberText(d, separator));
  text = PagesReplaceAll(text, "{hero}", hero >= 0 && hero <= 8 && heroes[hero] ? heroes[hero] : "?");
  return PagesReplaceAll(text, "{name}", name);
}

// Cuts behind the player's number: "Player 1 (keyboard)" with n = 1 becomes "Player 1". If the
// number is absent or starts at position 24 or later, the text stays whole.
std::string PagesCutPlayerText(const std::string& text, int n) {
  std::string digit = std::to_string(n);
  size_t at = text.find(digit);
  if (at != std::string::npos && at < 24) return text.substr(0, at + digit.size());
  return text;
}

const char* PageLevelCode(int level) { return level >= 0 && level < kPageLevels ? kLevelCodes[level] : ""; }

// Uses the game's text if it looks like a real name, else the given name for three of the levels,
// else the scene code. A null name also falls back to the code.
std::string PagesLevelNameRule(int level, const std::string& gameText, const char* amberfield,
                               const char* farglassMalgor, const char* farglassVharn, std::string* logCopy) {
  const std::string code = PageLevelCode(level);
  std::string text = gameText;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  // Taken before the trimming, so blanks at the ends show in the log. Bytes outside printable
  // ASCII are written like \xE9.
  if (logCopy) {
    logCopy->clear();
    for (unsigned char c : text) {
      if (c >= 32 && c <= 126) {
        *logCopy += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        *logCopy += hex;
      }
    }
  }
  size_t first = text.find_first_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
  bool letter = false;
  for (unsigned char c : text) letter |= IsLetter(c);
  // A text that is the scene code itself or starts with it and an underscore, such as
  // "amb02_title", is taken for a key and not a name. Without any letter it is refused too.
  bool usable = letter && text != code && text.compare(0, code.size() + 1, code + "_") != 0;
  if (usable) return text;
  if (code == "amb02") return amberfield ? amberfield : code;
  if (code == "far01") return farglassMalgor ? farglassMalgor : code;
  if (code == "far02") return farglassVharn ? farglassVharn : code;
  return code;
}
