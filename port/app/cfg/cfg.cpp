/*
 * Moves settings between TOML text and the variables that Desc rows point at. Loading runs Parse,
 * which checks the text and rewrites it as ASCII for the library, then Apply, which converts the
 * node of each row into its bound variable. Saving runs Store, which updates an existing table in
 * place, then FormatChecked, which renders the table and parses the result back. Edits not yet in
 * the variables travel as a Value, and Bound lets the same row helpers work on them. Describe
 * writes rows and presets as JSON from what the variables hold at that moment.
 */
#include "app/cfg/cfg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "app/log.h"
#include "text/text.h"

namespace cfg {
namespace {

using logx::Level;

// Takes "-5" but not "+5", "-" or an empty text. It says nothing about size, so WholeNumber limits
// the length before it converts.
bool IsDecimal(const char* t) {
  if (!t || !*t) return false;
  if (*t == '-') ++t;
  if (!*t) return false;
  for (; *t; ++t)
    if (*t < '0' || *t > '9') return false;
  return true;
}

// Which choice a text names: exact first, then ignoring letter case.
int FindChoice(const Desc& d, const std::string& word) {
  // Two passes, so that an exact match late in the list beats an earlier choice that differs only
  // in letter case.
  for (size_t k = 0; k < d.choices.size(); ++k)
    if (word == d.choices[k]) return static_cast<int>(k);
  for (size_t k = 0; k < d.choices.size(); ++k)
    if (text::SameLetters(d.choices[k], word)) return static_cast<int>(k);
  return -1;
}

// A plain scalar as text: 12, 0.5, true; empty for anything else.
std::string Scalar(const toml::node& n) {
  // The stream writes six significant digits by default, so 0.1234567 reads as 0.123457.
  std::ostringstream os;
  if (auto* i = n.as_integer()) os << i->get();
  else if (auto* f = n.as_floating_point()) os << f->get();
  else if (auto* b = n.as_boolean()) os << (b->get() ? "true" : "false");
  else if (n.is_date() || n.is_time() || n.is_date_time()) os << "a date";
  return os.str();
}

// A short quoted form of a node's value for log lines.
std::string Shown(const toml::node& n) {
  std::ostringstream os;
  if (auto* s = n.as_string()) {
    std::string t = s->get();
    if (t.size() > 60) t = t.substr(0, 60) + "...";
    return "\"" + t + "\"";
  }
  if (n.is_table()) return "a table";
  if (n.is_array()) return "a list";
  return Scalar(n);
}

// A whole number from an integer, a float with no fraction, or a decimal string.
bool WholeNumber(const toml::node& n, int64_t& out) {
  if (auto* i = n.as_integer()) {
    out = i->get();
    return true;
  }
  if (auto* f = n.as_floating_point()) {
    double v = f->get();
    // 9e15 lies just below 2^53, so whole numbers in this range are exact as a double and the cast
    // cannot overflow. 3.0 gives 3; 3.5 is refused.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15) {
      out = static_cast<int64_t>(v);
      return true;
    }
    return false;
  }
  if (auto* s = n.as_string()) {
    const std::string& t = s->get();
    // At most 18 characters, sign included, always fit in 64 bits, so strtoll cannot overflow.
    if (!IsDecimal(t.c_str()) || t.size() > 18) return false;
    out = std::strtoll(t.c_str(), nullptr, 10);
    return true;
  }
  return false;
}

// A finite number from a float, an integer or a string that strtod reads to its end: "1.5" passes,
// "1.5x" stops at the x and fails. TOML's inf and nan are refused. out may have changed even when
// the result is false, so use it only on true.
bool Number(const toml::node& n, double& out) {
  if (auto* f = n.as_floating_point()) {
    out = f->get();
    return std::isfinite(out);
  }
  if (auto* i = n.as_integer()) {
    out = static_cast<double>(i->get());
    return true;
  }
  if (auto* s = n.as_string()) {
    const std::string& t = s->get();
    if (t.empty() || t.size() > 32) return false;
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    return end && *end == 0 && std::isfinite(out);
  }
  return false;
}

// Reads one node into a row; false when the node could not be used (logged).
bool ApplyNode(const Desc& d, const toml::node& n, const std::string& where) {
  // The failing paths return before the bound variable is written, so the value it had is the
  // fallback. A number moved to its limit still counts as used. A bool, number or string row
  // without its pointer fails with no log line.
  switch (d.type) {
    case kBool: {
      if (!d.b) return false;
      if (auto* v = n.as_boolean()) {
        *d.b = v->get();
        return true;
      }
      if (auto* i = n.as_integer(); i && (i->get() == 0 || i->get() == 1)) {
        *d.b = i->get() == 1;
        return true;
      }
      if (auto* s = n.as_string(); s && (s->get() == "true" || s->get() == "false")) {
        *d.b = s->get() == "true";
        return true;
      }
      logx::Write(Level::Info, "settings: %s should be true or false, not %s; keeping %s", where.c_str(),
                  Shown(n).c_str(), *d.b ? "true" : "false");
      return false;
    }
    case kInt: {
      if (!d.i) return false;
      int64_t v;
      if (!WholeNumber(n, v)) {
        logx::Write(Level::Info, "settings: %s should be a whole number, not %s; keeping %d", where.c_str(),
                    Shown(n).c_str(), *d.i);
        return false;
      }
      // Equal limits mean the row has no range. The range comes before the 32-bit test, so with
      // limits 0..100 a value of 5000000000 becomes 100, while without a range it is refused
      // below.
      if (d.min < d.max && (v < d.min || v > d.max)) {
        int64_t c = v < d.min ? d.min : d.max;
        logx::Write(Level::Info, "settings: %s = %lld is outside %lld..%lld; using %lld", where.c_str(),
                    static_cast<long long>(v), static_cast<long long>(d.min), static_cast<long long>(d.max),
                    static_cast<long long>(c));
        v = c;
      }
      if (v < INT32_MIN || v > INT32_MAX) {
        logx::Write(Level::Info, "settings: %s = %lld is too large; keeping %d", where.c_str(),
                    static_cast<long long>(v), *d.i);
        return false;
      }
      *d.i = static_cast<int>(v);
      return true;
    }
    case kFloat: {
      if (!d.f) return false;
      double v;
      if (!Number(n, v)) {
        logx::Write(Level::Info, "settings: %s should be a number, not %s; keeping %.2f", where.c_str(),
                    Shown(n).c_str(), *d.f);
        return false;
      }
      if (d.min < d.max) {
        // The limits of a float row are held in hundredths: 50 and 200 allow 0.5 to 2.0.
        double lo = d.min / 100.0, hi = d.max / 100.0;
        if (v < lo || v > hi) {
          double c = v < lo ? lo : hi;
          logx::Write(Level::Info, "settings: %s = %g is outside %.2f..%.2f; using %.2f", where.c_str(), v, lo,
                      hi, c);
          v = c;
        }
      }
      *d.f = static_cast<float>(v);
      return true;
    }
    case kChoice: {
      std::string text;
      int64_t whole;
      if (auto* s = n.as_string()) {
        text = s->get();
      } else if (WholeNumber(n, whole)) {
        // The number is first looked up by its own text, so 100 picks the choice "100". An int row
        // of words can fall back to the index: with low and high, 1 picks high. Rows of numbers
        // get no such fallback, as a 1 there could be meant as a value or as a position.
        text = std::to_string(whole);
        // A word choice written as its index (an older file, or a hand edit).
        if (d.i && !NumericChoices(d) && whole >= 0 && whole < static_cast<int64_t>(d.choices.size()) &&
            FindChoice(d, text) < 0) {
          *d.i = static_cast<int>(whole);
          return true;
        }
      } else {
        text.clear();
      }
      // An empty string may be a listed choice, so it is looked up; a node that is neither text
      // nor a whole number, such as 0.5 or a table, goes straight to -1.
      int k = text.empty() && !n.is_string() ? -1 : FindChoice(d, text);
      if (k < 0) {
        std::string list;
        for (size_t c = 0; c < d.choices.size() && c < 12; ++c) {
          if (c) list += ", ";
          list += d.choices[c];
        }
        if (d.choices.size() > 12) list += ", ...";
        logx::Write(Level::Info, "settings: %s = %s is not one of %s; keeping \"%s\"", where.c_str(),
                    Shown(n).c_str(), list.c_str(), ChoiceText(d).c_str());
        return false;
      }
      SelectChoice(d, k);
      return true;
    }
    case kString: {
      if (!d.s) return false;
      if (auto* s = n.as_string()) {
        *d.s = s->get();
        return true;
      }
      if (n.is_integer() || n.is_floating_point() || n.is_boolean()) {  // a bare number or word
        *d.s = Scalar(n);
        return true;
      }
      logx::Write(Level::Info, "settings: %s should be text, not %s; keeping it as it was", where.c_str(),
                  Shown(n).c_str());
      return false;
    }
  }
  return false;
}

// Whole values are written without a fraction, 2.0 as 2, and others with six significant digits. v
// must be finite, since JSON has no way to write infinity or NaN.
void JsonNumber(std::string& out, double v) {
  char buf[64];
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    snprintf(buf, sizeof buf, "%.0f", v);
  else
    snprintf(buf, sizeof buf, "%.6g", v);
  out += buf;
}

// A TOML value text ("true", "0.5", "\"100\"") as a JSON value; false when it is none.
bool JsonOfTomlText(const char* text, std::string& out) {
  if (!text) return false;
  try {
    // The text becomes the value of a one-key document, so the TOML parser decides what it is, and
    // text that is no value throws. It goes to the library directly, not through AsciiForParser,
    // so keep preset texts ASCII.
    toml::table t = toml::parse(std::string("v = ") + text);
    const toml::node* n = t.get("v");
    if (!n) return false;
    if (auto* s = n->as_string()) {
      out += JsonString(s->get());
    } else if (auto* b = n->as_boolean()) {
      out += b->get() ? "true" : "false";
    } else if (auto* i = n->as_integer()) {
      out += std::to_string(i->get());
    } else if (auto* f = n->as_floating_point()) {
      if (!std::isfinite(f->get())) return false;
      JsonNumber(out, f->get());
    } else {
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// toml++ 3.4 reaches an "unreachable" branch (undefined behaviour) when it tests some non-ASCII
// characters for whitespace, which happens on malformed values and in strings. So the library
// is given pure ASCII: letters in strings become \u escapes (a literal string holding any becomes
// the equal basic string), letters in comments become "?", and letters anywhere else, where TOML
// allows none, are refused with their line.
bool NextCodePoint(std::string_view t, size_t& k, uint32_t& cp) {
  // On success k ends on the last byte of the sequence, not after it, because the loop in
  // AsciiForParser adds the final step itself. On failure k is unchanged. An ASCII byte fails too,
  // so test for 0x80 first.
  unsigned char c = static_cast<unsigned char>(t[k]);
  // Bytes 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only spell ASCII in two
  // bytes, so none of them may start one.
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (!len || c > 0xF4 || k + len > t.size()) return false;
  // The lead byte gives the top bits and each further byte adds six. E2 82 AC starts as 2, becomes
  // 0x82, then 0x20AC.
  cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
  for (size_t j = 1; j < len; ++j) {
    unsigned char n = static_cast<unsigned char>(t[k + j]);
    if ((n & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (n & 0x3Fu);
  }
  // Refuses values spelled longer than needed, surrogate halves and values past the end of
  // Unicode. Two-byte forms need no test here, as their lead byte starts at 0xC2.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return false;
  k += len - 1;
  return true;
}

void Escape(std::string& out, uint32_t cp) {
  char buf[16];
  if (cp <= 0xFFFF)
    snprintf(buf, sizeof buf, "\\u%04X", cp);
  else
    snprintf(buf, sizeof buf, "\\U%08X", cp);
  out += buf;
}

// How deeply the text nests tables, keys and values, followed outside strings and comments: the
// library recurses once per level (a dotted key of 50,000 parts overflows the stack), so a file
// nested deeper than any real one is refused before it sees it. A level is a part of a table
// header or a dotted key, or an open array or inline table; keys in an inline table continue the
// depth of the key that holds it.
class Nesting {
 public:
  // Takes one character outside strings and comments; false when the text nests too deep.
  bool Take(unsigned char c, unsigned char prev) {
    // A line end starts a new key of the current table, but only with no bracket open: a list may
    // run over several lines, and its line ends change nothing.
    if (c == '\n') {
      if (header_) header_ = false;
      if (open_.empty()) StartKey(table_);
      return true;
    }
    if (header_) {
      if (c == '.') return ++header_parts_ <= kMaxSettingsDepth;
      // The parts of the header become the depth its keys start from: [a.b] sets 2. For [[a.b]]
      // the second "[" is passed over as header text, and the second "]" finds no open bracket and
      // does nothing.
      if (c == ']') header_ = false, table_ = header_parts_;
      return true;
    }
    // prev skips blanks, so an indented header is recognised too. Anywhere else a "[" opens a
    // list.
    if (c == '[' && prev == '\n' && open_.empty()) {
      header_ = true, header_parts_ = 1, in_key_ = false;
      return true;
    }
    if (in_key_) {
      // Under [t], the key a.b starts at base 1 and reaches 1 + 2 = 3 at the "=", which is then
      // the depth of its value.
      if (c == '.') return key_base_ + ++key_parts_ <= kMaxSettingsDepth;
      if (c == '=') {
        in_key_ = false, value_depth_ = key_base_ + key_parts_;
        return value_depth_ <= kMaxSettingsDepth;
      }
      if (c == '}' && !open_.empty()) Close();  // an empty inline table
      return true;
    }
    if (c == '[' || c == '{') {
      // A bracket lies one level below the value it starts. For x = [[1]] at the top the value has
      // depth 1 and the two lists have 2 and 3. Testing before the push also bounds the size of
      // open_.
      uint32_t depth = value_depth_ + 1;
      if (depth > kMaxSettingsDepth) return false;
      open_.push_back({static_cast<char>(c), depth});
      value_depth_ = depth;
      if (c == '{') StartKey(depth);
    } else if ((c == ']' || c == '}') && !open_.empty()) {
      Close();
    } else if (c == ',' && !open_.empty() && open_.back().kind == '{') {
      StartKey(open_.back().depth);
    }
    return true;
  }

 private:
  struct Open {
    char kind;
    uint32_t depth;
  };
  void StartKey(uint32_t base) { in_key_ = true, key_base_ = base, key_parts_ = 1; }
  // The depth goes back to that of the enclosing bracket, so neighbours do not add up: in [[1],
  // [2]] the second inner list is as deep as the first. With no bracket left it falls back to the
  // table.
  void Close() {
    open_.pop_back();
    in_key_ = false;
    value_depth_ = open_.empty() ? table_ : open_.back().depth;
  }

  std::vector<Open> open_;
  uint32_t table_ = 0;  // parts of the current table's header
  bool header_ = false;
  uint32_t header_parts_ = 0;
  // The text begins with a key of the root table, at depth 0, unless a header comes first.
  bool in_key_ = true;
  uint32_t key_base_ = 0, key_parts_ = 1;
  uint32_t value_depth_ = 0;
};

// Copies t to out while tracking which kind of string or comment it is in. Line ends are kept one
// for one, so line numbers in the library's errors fit the file; columns can move, since an escape
// is longer than its letter. On false, why holds the reason and out is incomplete.
bool AsciiForParser(std::string_view t, std::string& out, std::string& why) {
  enum { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral } state = Normal;
  size_t line = 1;
  Nesting nesting;
  auto refuse = [&](const char* what) {
    why = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  const std::string too_deep =
      "keys, tables and values are nested more than " + std::to_string(kMaxSettingsDepth) + " deep";
  auto starts = [&](size_t k, const char* s) { return t.substr(k, strlen(s)) == s; };
  out.clear();
  out.reserve(t.size() + 16);
  // A quote opens a string only where TOML has one (after "=", "[", ",", "{", "." or at the start
  // of a line); inside a malformed value the library scans on over quotes.
  unsigned char prev = '\n';
  for (size_t k = 0; k < t.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(t[k]);
    if (c == '\n') ++line;
    uint32_t cp = 0;
    // From here k may stand on the last byte of a longer character while c is still its first
    // byte; the states test c and write cp.
    if (c >= 0x80 && !NextCodePoint(t, k, cp)) return refuse("the text is not UTF-8");
    switch (state) {
      case Normal: {
        bool opens = prev == '\n' || prev == '=' || prev == '[' || prev == ',' || prev == '{' || prev == '.';
        if (c >= 0x80) return refuse("a letter outside quotes or a comment");
        if (c == '#') {
          state = Comment;
        } else if (opens && (starts(k, "\"\"\"") || starts(k, "'''"))) {
          state = c == '"' ? MultiBasic : MultiLiteral;
          out += "\"\"";  // the third quote is added below; a literal string becomes a basic one
          k += 2;
          c = '"';
        } else if (opens && (c == '"' || c == '\'')) {
          state = c == '"' ? Basic : Literal;
          c = '"';
        } else if (c != ' ' && c != '\t' && c != '\r' && !nesting.Take(c, prev)) {
          return refuse(too_deep.c_str());
        }
        // Blanks are not remembered, so in key = "x" the quote still sees the "=" before it.
        if (c != ' ' && c != '\t' && c != '\r') prev = c;
        out += static_cast<char>(c);
        break;
      }
      case Comment:
        // Nesting sees nothing of the comment but must see its line end, or the next key would be
        // counted as part of this line.
        if (c == '\n') state = Normal, prev = '\n', nesting.Take(c, prev);
        out += c >= 0x80 ? '?' : static_cast<char>(c);
        break;
      case Basic:
      case MultiBasic:
        if (c >= 0x80) {
          Escape(out, cp);
        } else if (c == '\\' && k + 1 < t.size()) {
          // The escaped character is copied as it is (a letter there is refused by the library).
          unsigned char n = static_cast<unsigned char>(t[k + 1]);
          if (n >= 0x80) return refuse("a backslash before a letter");
          if (n == '\n') ++line;
          // The pair is taken together, so an escaped quote does not end the string and an escaped
          // backslash does not act on what follows. A line end after the backslash was counted
          // above because this step skips it.
          out += '\\';
          out += static_cast<char>(n);
          ++k;
        } else if (state == MultiBasic && starts(k, "\"\"\"")) {
          // Moves to the third quote of the run, and any quotes after it are treated as text. A
          // run of four is written as \" followed by the closing three.
          k += 2;
          while (k + 1 < t.size() && t[k + 1] == '"') ++k, out += "\\\"";  // quotes just before the end are text
          out += "\"\"\"";
          state = Normal;
          prev = '"';
        } else {
          out += static_cast<char>(c);
          // A line end leaves a one-line string as well. TOML allows none there, so it is copied
          // for the library to refuse, while this scan starts the next line afresh.
          if (state == Basic && (c == '"' || c == '\n')) state = Normal, prev = c;
          if (state == Normal && c == '\n') nesting.Take(c, prev);
        }
        break;
      case Literal:
      case MultiLiteral:
        if (state == MultiLiteral && starts(k, "'''")) {
          // The same run rule as for double quotes, but the extra single quotes need no escape,
          // since the string now ends in double ones.
          k += 2;
          while (k + 1 < t.size() && t[k + 1] == '\'') ++k, out += '\'';
          out += "\"\"\"";
          state = Normal;
          prev = '"';
        } else if (state == Literal && (c == '\'' || c == '\n')) {
          out += c == '\'' ? '"' : '\n';
          state = Normal;
          prev = c == '\'' ? '"' : '\n';
          if (c == '\n') nesting.Take(c, prev);
        } else if (c >= 0x80) {
          Escape(out, cp);
        } else if (c == '\\' || c == '"') {
          // Both are plain text in a literal string but special in the basic one it becomes: 'a\b'
          // turns into "a\\b".
          out += '\\';
          out += static_cast<char>(c);
        } else {
          out += static_cast<char>(c);  // control characters stay: the library refuses them
        }
        break;
    }
  }
  // A string still open at the end passes here; the TOML parser reports it.
  return true;
}

// Null for a missing section, a section that is no table or a missing key, so one test is enough
// for the caller. A dot in section is part of the name, unlike in the legacy path that Apply
// resolves. The node belongs to root.
const toml::node* Lookup(const toml::table& root, const char* section, const char* key) {
  const toml::node* sec = root.get(section);
  if (!sec || !sec->is_table()) return nullptr;
  return sec->as_table()->get(key);
}

}  // namespace

// Null parts count as empty, since a std::string must not be built from a null pointer.
std::string Id(const Desc& d) { return std::string(d.section ? d.section : "") + "." + (d.key ? d.key : ""); }

// Decides what an int row stores: the number itself when all choices are decimal, else the index.
// With 50, 100 and 200, picking the second stores 100; with low and high it stores 1. The other
// choice helpers rely on the same answer, so adding one word to a list of numbers changes the
// meaning of ints already stored.
bool NumericChoices(const Desc& d) {
  if (d.choices.empty()) return false;
  for (const char* c : d.choices)
    if (!IsDecimal(c)) return false;
  return true;
}

// A string binding goes before an int one. The result is -1 when the value is not in the list,
// such as 75 among 50 and 100, or an index past the end.
int ChoiceIndex(const Desc& d) {
  if (d.s) return FindChoice(d, *d.s);
  if (!d.i) return -1;
  if (NumericChoices(d)) {
    for (size_t k = 0; k < d.choices.size(); ++k)
      if (std::atoi(d.choices[k]) == *d.i) return static_cast<int>(k);
    return -1;
  }
  return *d.i >= 0 && *d.i < static_cast<int>(d.choices.size()) ? *d.i : -1;
}

// A string row gives its text even when it is not a listed choice, and a row of numbers gives a
// number outside the list, so Store can write both back. A row of words with a bad index gives an
// empty text.
std::string ChoiceText(const Desc& d) {
  if (d.s) return *d.s;
  int k = ChoiceIndex(d);
  if (k >= 0) return d.choices[static_cast<size_t>(k)];
  if (d.i && NumericChoices(d)) return std::to_string(*d.i);
  return {};
}

// An index outside the list changes nothing. What is stored here is what ChoiceIndex turns back
// into n, as long as no two choices read the same.
void SelectChoice(const Desc& d, int n) {
  if (n < 0 || n >= static_cast<int>(d.choices.size())) return;
  const char* c = d.choices[static_cast<size_t>(n)];
  if (d.s)
    *d.s = c;
  else if (d.i)
    *d.i = NumericChoices(d) ? std::atoi(c) : n;
}

// Labels pair with choices by position, so they are used only when both lists are equally long.
// Otherwise, or for a null label, the choice text itself is shown.
const char* ChoiceLabel(const Desc& d, int n) {
  if (n < 0 || n >= static_cast<int>(d.choices.size())) return "";
  if (d.choice_labels.size() == d.choices.size() && d.choice_labels[static_cast<size_t>(n)])
    return d.choice_labels[static_cast<size_t>(n)];
  return d.choices[static_cast<size_t>(n)];
}

// Goes by the pointers that are set, not by the type, so a choice row fills i or s depending on
// its binding.
Value Get(const Desc& d) {
  Value v;
  if (d.b) v.b = *d.b;
  if (d.i) v.i = *d.i;
  if (d.f) v.f = *d.f;
  if (d.s) v.s = *d.s;
  return v;
}

// v must be filled for a row with the same binding: a field that was never set would still be
// written over the variable.
void Put(const Desc& d, const Value& v) {
  if (d.b) *d.b = v.b;
  if (d.i) *d.i = v.i;
  if (d.f) *d.f = v.f;
  if (d.s) *d.s = v.s;
}

// A copy of the row that reads and writes v in place of the real variable. Null pointers stay
// null, because the helpers tell an int choice from a string choice by them. v must outlive the
// returned row.
Desc Bound(const Desc& d, Value& v) {
  Desc b = d;
  b.b = d.b ? &v.b : nullptr;
  b.i = d.i ? &v.i : nullptr;
  b.f = d.f ? &v.f : nullptr;
  b.s = d.s ? &v.s : nullptr;
  return b;
}

// Returns how many rows took a value. A row with no entry in the file is passed over and its
// variable keeps what it held, so set the defaults before the call.
int Apply(const toml::table& root, const Rows& rows) {
  int taken = 0;
  for (const Desc* d : rows) {
    if (!d || !d->section || !d->key) continue;
    const toml::node* n = Lookup(root, d->section, d->key);
    std::string where = Id(*d);
    // The old path is tried only when the current key is absent: if both are present the current
    // one is used, even when its value turns out to be bad. Log lines then name the old path,
    // which is what the user will find in the file.
    if (!n && d->legacy) {
      n = root.at_path(d->legacy).node();
      where = d->legacy;
    }
    if (!n) continue;
    if (ApplyNode(*d, *n, where)) ++taken;
  }
  return taken;
}

// Entries of root that no row names stay as they are, so unknown settings survive a save.
void Store(toml::table& root, const Rows& rows, const Override& pending) {
  for (const Desc* d : rows) {
    if (!d || !d->section || !d->key) continue;
    toml::node* sec = root.get(d->section);
    if (!sec) {
      root.insert(d->section, toml::table{});
      sec = root.get(d->section);
    }
    if (!sec->is_table()) {
      logx::Write(Level::Info, "settings: %s is not a table in the file; %s is not saved", d->section,
                  Id(*d).c_str());
      continue;
    }
    toml::table& t = *sec->as_table();
    // A row holds a single value, so a table or list under its key is kept and not written over.
    if (const toml::node* old = t.get(d->key); old && (old->is_table() || old->is_array())) {
      logx::Write(Level::Info, "settings: %s holds a %s in the file; it is not saved", Id(*d).c_str(),
                  old->is_table() ? "table" : "list");
      continue;
    }
    // The value to write: the pending one when given, else the bound variable's.
    Value held;
    const Value* p = pending ? pending(*d) : nullptr;
    if (p) held = *p;
    // Bound needs a Value it may write to, hence the copy in held. After this the cases below need
    // not know whether the value is pending.
    Desc shadow = p ? Bound(*d, held) : *d;
    switch (d->type) {
      case kBool:
        if (shadow.b) t.insert_or_assign(d->key, *shadow.b);
        break;
      case kInt:
        if (shadow.i) t.insert_or_assign(d->key, static_cast<int64_t>(*shadow.i));
        break;
      case kFloat:
        // Two decimals match the hundredths of the limits. Widening 0.1f to double gives about
        // 0.1000000015; rounding brings back 0.1 for the file.
        if (shadow.f) t.insert_or_assign(d->key, std::round(static_cast<double>(*shadow.f) * 100.0) / 100.0);
        break;
      case kChoice: {
        std::string text = ChoiceText(shadow);
        // An empty text is not enough to reject the value, since a list may contain an empty
        // choice; the index settles it.
        if (text.empty() && ChoiceIndex(shadow) < 0) {
          logx::Write(Level::Info, "settings: %s holds no valid choice; it is not saved", Id(*d).c_str());
          break;
        }
        t.insert_or_assign(d->key, text);
        break;
      }
      case kString:
        if (shadow.s) t.insert_or_assign(d->key, *shadow.s);
        break;
    }
  }
}

// Size and encoding are tested before the library gets the text. out is replaced only on success;
// on false, why is a message for the user.
bool Parse(const std::string& text, toml::table& out, std::string& why) {
  if (text.size() > kMaxSettingsBytes) {
    why = "the file is larger than " + std::to_string(kMaxSettingsBytes >> 20) + " MiB";
    return false;
  }
  // In UTF-16 an "a" is 61 00 or 00 61, so exactly one zero among the first two bytes gives it
  // away even without a mark. The view lets the UTF-8 mark be cut off without copying the text.
  std::string_view body = text;
  // Notepad's "Unicode": a byte-order mark of UTF-16, or zero bytes beside the first letter.
  if (body.size() >= 2 && ((static_cast<unsigned char>(body[0]) == 0xFF && static_cast<unsigned char>(body[1]) == 0xFE) ||
                           (static_cast<unsigned char>(body[0]) == 0xFE && static_cast<unsigned char>(body[1]) == 0xFF) ||
                           (body[0] == 0) != (body[1] == 0))) {
    why = "line 1: the text is UTF-16; a settings file is UTF-8 text";
    return false;
  }
  if (body.size() >= 3 && static_cast<unsigned char>(body[0]) == 0xEF && static_cast<unsigned char>(body[1]) == 0xBB &&
      static_cast<unsigned char>(body[2]) == 0xBF)
    body.remove_prefix(3);
  std::string ascii;
  if (!AsciiForParser(body, ascii, why)) return false;
  try {
    out = toml::parse(ascii);
    return true;
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    why = "line " + std::to_string(where.line) + ", column " + std::to_string(where.column) + ": " +
          std::string(e.description());
    return false;
  }
}

std::string Format(const toml::table& root) {
  std::ostringstream os;
  // Multi-line strings are not among the flags, so a line break inside a value is written as an
  // escape and the CRLF pass below cannot alter it. Literal strings are left out too, so text
  // comes in double quotes.
  constexpr auto flags = toml::format_flags::allow_unicode_strings | toml::format_flags::allow_binary_integers |
                         toml::format_flags::allow_octal_integers | toml::format_flags::allow_hexadecimal_integers |
                         toml::format_flags::indent_array_elements;
  os << toml::toml_formatter{root, flags};
  std::string lf = os.str(), out;
  out.reserve(lf.size() + lf.size() / 16 + 2);
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

// Uses the same Parse as loading, so text that is too large or nested too deep is found before a
// caller writes it to disk. It tests that the text can be read, not that the values are equal. On
// false, out still holds the refused text.
bool FormatChecked(const toml::table& root, std::string& out, std::string& why) {
  out = Format(root);
  toml::table back;
  std::string reason;
  if (Parse(out, back, reason)) return true;
  why = "the settings would not read back (" + reason + ")";
  return false;
}

// Valid JSON text for any input bytes: quotes, backslashes and control characters are escaped, and
// well-formed UTF-8 is copied unchanged.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t k = 0; k < n;) {
    unsigned char c = p[k];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++k;
    } else if (c < 0x20) {
      char buf[8];
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
      }
      ++k;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++k;
    } else {
      // Copy one well-formed UTF-8 sequence, or write U+FFFD for a bad byte.
      size_t last = k;
      uint32_t cp = 0;
      // last ends on the final byte of the sequence: for two bytes at k = 4 it is 5, and 5 + 1 - 4
      // = 2 bytes are copied.
      if (NextCodePoint(text, last, cp)) {
        out.append(text, k, last + 1 - k);
        k = last + 1;
      } else {
        out += "\xEF\xBF\xBD";
        // One byte only, so good text after a bad byte is kept: C3 followed by "A" gives U+FFFD
        // and then "A".
        ++k;
      }
    }
  }
  out += '"';
  return out;
}

std::string Describe(const std::string& version, const Rows& rows, const std::vector<const Preset*>& presets) {
  // Indexed by d->type, so the order must follow the type values from kBool to kString. The test
  // at the top of the loop keeps other values away from it.
  static const char* const kTypes[] = {"bool", "int", "float", "choice", "string"};
  std::string out = "{\n  \"version\": " + JsonString(version) + ",\n  \"settings\": [";
  bool first = true;
  for (const Desc* d : rows) {
    if (!d || !d->section || !d->key || d->type < kBool || d->type > kString) continue;
    out += first ? "\n    {" : ",\n    {";
    first = false;
    out += "\"section\": " + JsonString(d->section) + ", \"key\": " + JsonString(d->key) +
           ", \"type\": \"" + kTypes[d->type] + "\", \"label\": " + JsonString(d->label ? d->label : "") +
           ", \"help\": " + JsonString(d->help ? d->help : "") + ", \"default\": ";
    switch (d->type) {
      case kBool: out += d->b && *d->b ? "true" : "false"; break;
      case kInt: out += std::to_string(d->i ? *d->i : 0); break;
      // Rounded as in Store, so the value shown here equals the one a save would write.
      case kFloat: JsonNumber(out, d->f ? std::round(*d->f * 100.0) / 100.0 : 0.0); break;
      case kChoice: out += JsonString(ChoiceText(*d)); break;
      case kString: out += JsonString(d->s ? *d->s : std::string()); break;
    }
    // The same test for a range as in ApplyNode. Float limits are divided by 100, so a reader sees
    // 0.5 and not 50.
    if ((d->type == kInt || d->type == kFloat) && d->min < d->max) {
      out += ", \"min\": ";
      if (d->type == kInt)
        out += std::to_string(d->min);
      else
        JsonNumber(out, d->min / 100.0);
      out += ", \"max\": ";
      if (d->type == kInt)
        out += std::to_string(d->max);
      else
        JsonNumber(out, d->max / 100.0);
    }
    if (d->type == kChoice) {
      out += ", \"choices\": [";
      for (size_t k = 0; k < d->choices.size(); ++k) out += (k ? ", " : "") + JsonString(d->choices[k]);
      out += "]";
      // The same length rule as in ChoiceLabel, so a reader can pair the two lists by position.
      if (!d->choice_labels.empty() && d->choice_labels.size() == d->choices.size()) {
        out += ", \"choice_labels\": [";
        for (size_t k = 0; k < d->choice_labels.size(); ++k)
          out += (k ? ", " : "") + JsonString(d->choice_labels[k] ? d->choice_labels[k] : "");
        out += "]";
      }
    }
    out += "}";
  }
  out += "\n  ],\n  \"presets\": {";
  bool first_preset = true;
  for (const Preset* p : presets) {
    if (!p || !p->name) continue;
    out += first_preset ? "\n    " : ",\n    ";
    first_preset = false;
    out += JsonString(p->name) + ": {";
    bool first_value = true;
    for (const auto& [id, text] : p->values) {
      std::string value;
      if (!id || !JsonOfTomlText(text, value)) {
        logx::Write(Level::Detail, "settings: preset %s: %s = %s is not a TOML value; left out", p->name,
                    id ? id : "?", text ? text : "(none)");
        continue;
      }
      // The comma depends on what was written, not on the position: if the first value was left
      // out, going by position would put a comma right after the brace.
      out += (first_value ? "" : ", ") + JsonString(id) + ": " + value;
      first_value = false;
    }
    out += "}";
  }
  // With no preset written the brace closes on the same line as an empty object.
  out += first_preset ? "}\n}\n" : "\n  }\n}\n";
  return out;
}

}  // namespace cfg
