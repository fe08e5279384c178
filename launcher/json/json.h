// The launcher's JSON reader: a recursive-descent parser over a byte range that builds a tree of
// JsonValue, with a failure flag in place of exceptions and a nesting limit. It reads the settings
// description a port prints for --describe-settings; it knows nothing of that format itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct JsonReader;
struct JsonMember;

struct JsonValue {
  enum Kind : int { kNull = 0, kBoolean = 1, kNumber = 2, kString = 3, kArray = 4, kObject = 5 };

  int kind = kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in input order; a key that occurs twice is here twice

  // Parses one value at the reader's position and leaves the position just after it. On any error
  // the reader's failed flag is set (it is never cleared) and what was built so far is returned.
  // The top-level call passes depth 0; values nested more than 32 levels below it fail.
  static JsonValue Parse(JsonReader& reader, int depth);

  // The first member with this key, or null (only meaningful for objects).
  const JsonValue* Find(const std::string& key) const;
};

// One member of an object.
struct JsonMember {
  std::string key;
  JsonValue value;
};

struct JsonReader {
  const char* position = nullptr;  // the next byte
  const char* end = nullptr;       // one past the last byte
  bool failed = false;

  JsonReader() = default;
  JsonReader(const char* begin, const char* finish) : position(begin), end(finish) {}
  explicit JsonReader(const std::string& text) : position(text.data()), end(text.data() + text.size()) {}

  // Called with the position on an opening double quote: returns the decoded string (UTF-8) and
  // leaves the position after the closing quote; a string without one sets failed.
  std::string ParseString();

  void SkipWhitespace();
  bool AtEnd() const { return position >= end; }
};

// Appends a Unicode code point (at most 0x10FFFF) as UTF-8.
void AppendUtf8(std::string& out, unsigned long code);

// Nesting limit: the top-level value is depth 0; a value at depth kJsonMaxDepth + 1 fails.
constexpr int kJsonMaxDepth = 32;
