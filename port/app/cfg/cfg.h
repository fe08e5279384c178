#pragma once
// Reading, writing and describing settings from cfg::Desc rows. Portable (no windows.h): the
// same code is built natively for tests and fuzzing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <toml++/toml.hpp>

#include "app/cfg/desc.h"

namespace cfg {

// A setting's value held apart from its bound variable (a change the overlay keeps for the next
// start). Only the member of the row's type is used: b, i (int and int-bound choices), f, s
// (strings and string-bound choices).
struct Value {
  bool b = false;
  int i = 0;
  float f = 0;
  std::string s;
  bool operator==(const Value&) const = default;
};

using Rows = std::vector<const Desc*>;
// Gives a value to write instead of the bound variable's, or null.
using Override = std::function<const Value*(const Desc&)>;

// "section.key"
std::string Id(const Desc& d);

// True when every choice is a decimal number: an int-bound choice then holds the number itself.
bool NumericChoices(const Desc& d);
// The index of the current choice, -1 when the bound value matches none.
int ChoiceIndex(const Desc& d);
// The value text of the current choice ("" when none).
std::string ChoiceText(const Desc& d);
// Selects choice n (0-based) in the bound variable.
void SelectChoice(const Desc& d, int n);
// The shown text of choice n: its label, else its value.
const char* ChoiceLabel(const Desc& d, int n);

Value Get(const Desc& d);
void Put(const Desc& d, const Value& v);
// The row bound to v's members instead of its own variables (for a value held apart).
Desc Bound(const Desc& d, Value& v);

// Fills the rows' variables from a parsed settings table. A key that is missing keeps the
// variable's value; a value of the wrong kind or out of range is logged ("settings: ...") and
// kept or clamped. The legacy key of a row is read when its own key is absent. Returns the
// number of rows whose value came from the table.
int Apply(const toml::table& root, const Rows& rows);

// Writes the rows' values into the table, adding tables and keys as needed and leaving every
// other key and table as it is. A row whose table name is taken by a plain value is skipped
// with a log line rather than replacing what the user wrote.
void Store(toml::table& root, const Rows& rows, const Override& pending = nullptr);

// A settings file larger than this, or nested deeper (table header parts, dotted key parts and
// open arrays and inline tables together), is refused before the TOML library reads it.
constexpr size_t kMaxSettingsBytes = 16u << 20;
constexpr uint32_t kMaxSettingsDepth = 100;

// Parses settings text (a UTF-8 byte-order mark is allowed). On failure why holds
// "line L, column C: reason" or "line L: reason".
bool Parse(const std::string& text, toml::table& out, std::string& why);
// The table as settings text, with CR LF line ends and plain double-quoted strings.
std::string Format(const toml::table& root);
// Format, and false (with why) when the text would not read back, as for tables nested deeper
// than the library reads; such text must not replace a settings file.
bool FormatChecked(const toml::table& root, std::string& out, std::string& why);

// The JSON settings description of --describe-settings: {"version", "settings": [...],
// "presets": {...}}. Each row gives its current value as the default.
std::string Describe(const std::string& version, const Rows& rows, const std::vector<const Preset*>& presets);

// JSON string literal of UTF-8 text (quotes included); invalid UTF-8 bytes become U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace cfg
