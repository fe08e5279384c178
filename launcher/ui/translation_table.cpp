/*
 * Reads a language's entries from text and answers look-ups for whole texts, for texts padded with
 * blanks, and for phrases inside longer texts. Load fills the table and then an index of phrases
 * that points into it. Lookup serves the other calls, except TranslateFormat, and caches its
 * answers as pointers to table entries or to composed texts. Addresses handed to callers are
 * remembered, so that the text hook doesn't translate a translation again. Composed texts live
 * only until Trim empties the store or Clear runs, so callers must not keep those pointers longer.
 */
#include "ui/translation_table.h"

#include <algorithm>
#include <cstring>

namespace {

// printf's grammar after a '%': flags, width, precision and length come before the conversion
// letter. A blank and an apostrophe are flags too, so they never end a conversion.
constexpr std::string_view kFlags = "-+ #0'";
// The scan takes these letters repeatedly, which covers doubled ones such as "ll" and "hh".
constexpr std::string_view kLengthLetters = "hlLqjztIw";
constexpr std::string_view kDigits = "0123456789";

struct Conversions {
  std::vector<std::string_view> runs;
  bool unsafe = false;  // a "%n" or a positional argument
};

// Every run that printf would consume from '%' on, whole; "%%" is none. A run whose conversion letter
// is unknown, or that the text ends inside (a last '%' too), is kept as it is, so that a translation
// may repeat such a run of its source but never add one.
Conversions ScanConversions(std::string_view text) {
  // The runs are views into the given text and must not outlive it. In "100% sure" the blank
  // counts as a flag, so the run is "% s"; a translation reading "100% de" would give "% d" and
  // not match.
  Conversions c;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 < n && text[i + 1] == '%') {
      i += 2;
      continue;
    }
    size_t j = i + 1;
    // Finds a position such as the "1$" in "%1$s": at least one digit and then a dollar sign. It
    // only looks ahead and doesn't move j.
    auto digitsThenDollar = [&](size_t k) {
      size_t m = k;
      while (m < n && kDigits.find(text[m]) != std::string_view::npos) ++m;
      return m > k && m < n && text[m] == '$';
    };
    if (digitsThenDollar(j)) c.unsafe = true;
    while (j < n && kFlags.find(text[j]) != std::string_view::npos) ++j;
    if (j < n && text[j] == '*') {
      if (digitsThenDollar(j + 1)) c.unsafe = true;
      ++j;
    }
    while (j < n && kDigits.find(text[j]) != std::string_view::npos) ++j;
    if (j < n && text[j] == '.') {
      ++j;
      if (j < n && text[j] == '*') {
        if (digitsThenDollar(j + 1)) c.unsafe = true;
        ++j;
      }
      while (j < n && kDigits.find(text[j]) != std::string_view::npos) ++j;
    }
    for (;;) {
      // Tested before the single letters, because 'I' alone is one of them: "%I64d" would
      // otherwise end at the '6'. Here j is at most n, so substr gives an empty view at the end
      // and doesn't throw.
      if (text.substr(j, 3) == "I64" || text.substr(j, 3) == "I32") {
        j += 3;
      } else if (j < n && kLengthLetters.find(text[j]) != std::string_view::npos) {
        ++j;
      } else {
        break;
      }
    }
    if (j < n) {
      if (text[j] == 'n') c.unsafe = true;
      if (text[j] == '$') c.unsafe = true;
      ++j;
    }
    c.runs.push_back(text.substr(i, j - i));
    i = j;
  }
  return c;
}

// Bytes from 0x80 up count as parts of words, so accented letters in UTF-8 don't look like word
// ends.
bool IsWordByte(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80;
}

// Packs three bytes into one number, the first one lowest: "Pla" gives 0x616C50. The caller must
// make sure that three bytes can be read.
uint32_t PrefixKey(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16;
}

std::string_view TrimLine(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Only a backslash followed by 'n' is turned into a line break; any other backslash stays as it
// is, also one at the end.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

bool FormatsCompatible(std::string_view source, std::string_view translation) {
  Conversions a = ScanConversions(source);
  Conversions b = ScanConversions(translation);
  // Order counts too: "%d of %s" does not match "%s: %d", since printf would read its arguments as
  // the wrong types.
  return !b.unsafe && a.runs == b.runs;
}

// The containers that hold pointers are emptied before the entries they point to. Pointers given
// out earlier are invalid after this.
void TranslationTable::Clear() {
  cache_.clear();
  handedOut_.clear();
  composed_.clear();
  phrases_.clear();
  entries_.clear();
}

size_t TranslationTable::Load(std::string_view text, std::vector<std::string>* dropped) {
  Clear();
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t stop = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, stop - start);
    start = lf == std::string_view::npos ? text.size() : lf + 1;
    ++lineNumber;
    if (line.size() > 2 && static_cast<unsigned char>(line[0]) == 0xEF &&
        static_cast<unsigned char>(line[1]) == 0xBB)
      line.remove_prefix(3);
    line = TrimLine(line);
    if (line.empty() || line[0] == '#') continue;
    // The last " = " divides the line: "a = b = c" has the source "a = b" and the translation "c".
    // So a source may contain the separator, but a translation can't.
    size_t split = line.rfind(" = ");
    if (split == std::string_view::npos) continue;
    std::string source = Unescape(TrimLine(line.substr(0, split)));
    std::string translation = Unescape(TrimLine(line.substr(split + 3)));
    if (source.empty() || translation.empty()) continue;
    if (!FormatsCompatible(source, translation)) {
      if (dropped) dropped->push_back(std::to_string(lineNumber) + ": " + source);
      continue;
    }
    // When a source text appears twice, the later line wins.
    entries_.insert_or_assign(std::move(source), std::move(translation));
  }
  for (const Entry& e : entries_) {
    // Texts with conversions are left out, so they are found only whole. The stored addresses stay
    // good because an unordered_map doesn't move its elements.
    if (e.first.size() > 3 && e.first.find('%') == std::string::npos)
      phrases_[PrefixKey(e.first.data())].push_back(&e);
  }
  for (auto& [key, list] : phrases_) {
    // Longest first, so the first phrase that fits is the most specific: "Play game" is tried
    // before "Play".
    std::sort(list.begin(), list.end(),
              [](const Entry* a, const Entry* b) { return a->first.size() > b->first.size(); });
  }
  return entries_.size();
}

// Goes through the text once from left to right and copies what no phrase covers. Replaced words
// are not searched again. Null means that nothing changed or that the result was refused.
const std::string* TranslationTable::PhraseReplace(std::string_view text) {
  const size_t n = text.size();
  std::string out;
  bool changed = false;
  size_t i = 0;
  while (i < n) {
    // A phrase may not begin in the middle of a word, and the key needs three bytes. Since UTF-8
    // continuation bytes count as word bytes, a match can't begin inside a character either.
    if (i + 3 > n ||
        (i > 0 && IsWordByte(static_cast<unsigned char>(text[i - 1])) &&
         IsWordByte(static_cast<unsigned char>(text[i])))) {
      out += text[i++];
      continue;
    }
    const Entry* match = nullptr;
    auto list = phrases_.find(PrefixKey(text.data() + i));
    if (list != phrases_.end()) {
      for (const Entry* e : list->second) {
        const std::string& s = e->first;
        if (s.size() > n - i || text.compare(i, s.size(), s) != 0) continue;
        size_t after = i + s.size();
        // The phrase must end where a word ends, so "Open" is not replaced in "Opener". A phrase
        // ending in punctuation, such as "Games:", may be followed by anything.
        if (after == n || !IsWordByte(static_cast<unsigned char>(text[after])) ||
            !IsWordByte(static_cast<unsigned char>(s.back()))) {
          match = e;
          break;
        }
      }
    }
    if (match) {
      out += match->second;
      changed = true;
      i += match->first.size();
    } else {
      out += text[i++];
    }
  }
  // A phrase that follows a '%' could make a conversion of its first letters ("100%Open" gives
  // "100%Ouvrir"): a text whose conversions would change keeps its own words.
  if (!changed || !FormatsCompatible(text, out)) return nullptr;
  composed_.push_back(std::move(out));
  return &composed_.back();
}

// Tries the cheapest and most exact way first: cache, whole text, text without outer blanks, then
// phrases.
const std::string* TranslationTable::Lookup(std::string_view text) {
  if (entries_.empty()) return nullptr;
  auto cached = cache_.find(text);
  if (cached != cache_.end()) return cached->second;
  const std::string* result = nullptr;
  if (auto e = entries_.find(text); e != entries_.end()) {
    result = &e->second;
  } else {
    size_t a = text.find_first_not_of(' ');
    size_t b = text.find_last_not_of(' ');
    std::string_view core = a == std::string_view::npos ? std::string_view() : text.substr(a, b - a + 1);
    if (a != std::string_view::npos && core.size() != text.size()) {
      if (auto c = entries_.find(core); c != entries_.end()) {
        // The outer blanks are put back, so "  Play " keeps its two leading blanks and one
        // trailing blank around the translation.
        composed_.push_back(std::string(text.substr(0, a)) + c->second + std::string(text.substr(b + 1)));
        result = &composed_.back();
      }
    }
    // No indexed phrase is shorter than 4 bytes. Texts that hold a path are kept from phrase
    // replacement, which could change words in file names.
    if (!result && text.size() >= 4 && text.find('\\') == std::string_view::npos &&
        text.find(":/") == std::string_view::npos)
      result = PhraseReplace(text);
  }
  // Misses are stored as null too, so a text without a translation is searched for only once until
  // the cache is emptied.
  cache_.emplace(std::string(text), result);
  return result;
}

// Splits at blanks and looks up the stretch between two paths in one piece. "Can't open C:\a.txt,
// try again." gives the look-ups "Can't open " and ", try again.".
std::string TranslationTable::TranslateAroundPaths(std::string_view text) {
  if (entries_.empty()) return std::string(text);
  auto isPath = [](std::string_view word) {
    return word.find('\\') != std::string_view::npos || word.find(":/") != std::string_view::npos;
  };
  std::string out;
  size_t runStart = 0, i = 0;
  auto flush = [&](size_t end) {
    std::string_view run = text.substr(runStart, end - runStart);
    const std::string* r = run.empty() ? nullptr : Lookup(run);
    out.append(r ? std::string_view(*r) : run);
  };
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    if (isPath(text.substr(i, end - i))) {
      // Punctuation after a path belongs to the sentence around it.
      size_t pathEnd = end;
      // At least one byte is left to the path, even if the whole word were punctuation.
      while (pathEnd > i + 1 && std::string_view(",.;:!?)").find(text[pathEnd - 1]) != std::string_view::npos)
        --pathEnd;
      flush(i);
      out.append(text.substr(i, pathEnd - i));
      runStart = pathEnd;
    }
    i = end;
  }
  flush(text.size());
  return out;
}

const char* TranslationTable::Translate(const char* text) {
  if (entries_.empty() || !text) return text;
  const std::string* r = Lookup(text);
  if (!r) return text;
  handedOut_.insert(r->c_str());
  return r->c_str();
}

// Uses neither phrases nor the cache, so a format is replaced only by an entry whose conversions
// Load has checked. The result points into the table and so outlives Trim.
const char* TranslationTable::TranslateFormat(const char* format) const {
  if (entries_.empty() || !format || !std::strchr(format, '%')) return format;
  auto e = entries_.find(std::string_view(format));
  return e == entries_.end() ? format : e->second.c_str();
}

void TranslationTable::TranslateRange(const char** begin, const char** end) {
  if (entries_.empty() || !*begin) return;
  // Compares addresses, not contents: a text that Translate or this hook already returned is left
  // alone, while an equal text stored elsewhere is looked up.
  if (handedOut_.count(*begin)) return;
  const char* stop = *end ? *end : *begin + std::strlen(*begin);
  size_t length = static_cast<size_t>(stop - *begin);
  if (length < 2 || length > 4000) return;
  const std::string* r = Lookup(std::string_view(*begin, length));
  if (!r) return;
  *begin = r->c_str();
  *end = r->c_str() + r->size();
  handedOut_.insert(r->c_str());
}

// All three go together, because the cache points into the composed texts, and a handed-out
// address could later belong to a different, untranslated text. The entries and the phrase index
// stay, so later look-ups just fill the cache again.
void TranslationTable::Trim() {
  if (cache_.size() <= kTranslationCacheLimit && composed_.size() <= kTranslationCacheLimit) return;
  cache_.clear();
  composed_.clear();
  handedOut_.clear();
}
