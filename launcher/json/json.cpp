#include "json/json.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at p (which the caller has checked lie inside the range), or -1.
long ReadHex4(const char* p) {
  long code = 0;
  for (int i = 0; i < 4; ++i) {
    int d = HexDigit(p[i]);
    if (d < 0) return -1;
    code = code * 16 + d;
  }
  return code;
}


constexpr unsigned long kReplacement = 0xFFFD;

// Bytes that can continue a number as strtod reads it (digits, signs, the decimal point, exponent
// and hexadecimal letters, and the letters of "inf", "infinity" and "nan(...)").
bool MayContinueNumber(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
         c == '.' || c == '(' || c == ')' || c == '_';
}

bool StartsWith(const JsonReader& r, const char* word) {
  size_t n = std::strlen(word);
  return static_cast<size_t>(r.end - r.position) >= n && std::memcmp(r.position, word, n) == 0;
}

}  // namespace

void AppendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void JsonReader::SkipWhitespace() {
  while (position < end && IsWhitespace(*position)) ++position;
}

std::string JsonReader::ParseString() {
  std::string out;
  ++position;  // the opening quote
  while (position < end) {
    char c = *position;
    if (c == '"') {
      ++position;
      return out;
    }
    if (c == '\\' && position + 1 < end) {
      char e = position[1];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'b': case 'f': case 'r': break;
        case 'u': {
          if (end - (position + 2) < 4) {
            // Too short for the four digits: the string cannot end well.
            out += '?';
            position = end;
            failed = true;
            return out;
          }
          long code = ReadHex4(position + 2);
          if (code < 0) {
            failed = true;
            position = end;
            return out;
          }
          position += 4;  // now on the last digit minus one; the common step below passes the letter
          if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate combines with a following escaped low surrogate into one code point.
            const char* next = position + 2;
            long low = -1;
            if (end - next >= 6 && next[0] == '\\' && next[1] == 'u') low = ReadHex4(next + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              AppendUtf8(out, 0x10000 + ((static_cast<unsigned long>(code) - 0xD800) << 10) +
                                  (static_cast<unsigned long>(low) - 0xDC00));
              position += 6;
            } else {
              AppendUtf8(out, kReplacement);
            }
          } else if ((code >= 0xDC00 && code <= 0xDFFF) || code == 0) {
            // A lone low surrogate is no character; U+0000 would cut the text short in every C-string API.
            AppendUtf8(out, kReplacement);
          } else {
            AppendUtf8(out, static_cast<unsigned long>(code));
          }
          break;
        }
        default: out += e; break;
      }
      position += 2;
      continue;
    }
    out += c;
    ++position;
  }
  failed = true;
  return out;
}

JsonValue JsonValue::Parse(JsonReader& r, int depth) {
  JsonValue v;
  r.SkipWhitespace();
  if (r.AtEnd() || depth > kJsonMaxDepth) {
    r.failed = true;
    return v;
  }
  char c = *r.position;
  if (c == '{' || c == '[') {
    // Objects and arrays share their walk: items separated by commas up to the closing bracket.
    const bool object = c == '{';
    const char close = object ? '}' : ']';
    v.kind = object ? kObject : kArray;
    ++r.position;
    r.SkipWhitespace();
    if (!r.AtEnd() && *r.position == close) {
      ++r.position;
      return v;
    }
    for (;;) {
      if (object) {
        r.SkipWhitespace();
        if (r.AtEnd() || *r.position != '"') {
          r.failed = true;
          return v;
        }
        std::string key = r.ParseString();
        if (r.failed) return v;
        r.SkipWhitespace();
        if (r.AtEnd() || *r.position != ':') {
          r.failed = true;
          return v;
        }
        ++r.position;
        JsonValue member = Parse(r, depth + 1);
        v.members.push_back(JsonMember{std::move(key), std::move(member)});
      } else {
        v.items.push_back(Parse(r, depth + 1));
      }
      r.SkipWhitespace();
      if (!r.AtEnd() && *r.position == ',') {
        ++r.position;
        if (r.failed) return v;
        continue;
      }
      if (!r.AtEnd() && *r.position == close) {
        ++r.position;
        return v;
      }
      r.failed = true;
      return v;
    }
  }
  if (c == '"') {
    v.kind = kString;
    v.text = r.ParseString();
    return v;
  }
  if (StartsWith(r, "true")) {
    v.kind = kBoolean;
    v.boolean = true;
    r.position += 4;
    return v;
  }
  if (StartsWith(r, "false")) {
    v.kind = kBoolean;
    r.position += 5;
    return v;
  }
  if (StartsWith(r, "null")) {
    r.position += 4;
    return v;
  }
  // A number, read by strtod from a terminated copy of the bytes that could belong to it, so that
  // nothing at or past the end of the range is looked at.
  const char* run = r.position;
  while (run < r.end && MayContinueNumber(*run)) ++run;
  std::string digits(r.position, run);
  char* stop = nullptr;
  double number = std::strtod(digits.c_str(), &stop);
  size_t used = static_cast<size_t>(stop - digits.c_str());
  if (used == 0) {
    r.failed = true;
    return v;
  }
  v.kind = kNumber;
  v.number = number;
  r.position += used;
  return v;
}

const JsonValue* JsonValue::Find(const std::string& key) const {
  for (const JsonMember& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}
