// The pure half of a port's settings: its description, its settings.toml lines and the typed
// values of the live port.
#include <charconv>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/ini_text.h"
#include "common/text_util.h"
#include "fix/displays.h"
#include "json/json.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "shell/state.h"

namespace {

// Turns a port's JSON description into the catalog, edits settings.toml as a list of lines, and
// works out current values from the two together. Values travel as TOML text, so choices and
// strings keep their quotes in defaults and lines and lose them where a plain value is needed. A
// typed read finds the described setting first, then its line, then falls back to the described
// default. Edits touch single lines, which is how the user's comments and unknown keys survive a
// save.
bool ChoiceOrString(const std::string& type) { return type == "choice" || type == "string"; }

std::string StringMember(const JsonValue& object, const char* name) {
  const JsonValue* v = object.Find(name);
  return v && v->kind == JsonValue::kString ? v->text : std::string();
}

double NumberMember(const JsonValue& object, const char* name) {
  const JsonValue* v = object.Find(name);
  return v && v->kind == JsonValue::kNumber ? v->number : 0.0;
}

// An item that is neither text nor number becomes the text of 0 instead of being dropped, so the
// later items keep their index and choices stay paired with their labels.
std::vector<std::string> TextList(const JsonValue& object, const char* name) {
  std::vector<std::string> out;
  const JsonValue* v = object.Find(name);
  if (!v) return out;
  for (const JsonValue& item : v->items) {
    out.push_back(item.kind == JsonValue::kString ? item.text
                                                  : NumberText(item.kind == JsonValue::kNumber ? item.number : 0.0));
  }
  return out;
}

// Gives the default as it would stand in settings.toml, ready to be written to a line: the number
// 2 becomes "2" in quotes for a choice and a bare 2 for an int. A null, list or object gives a
// neutral value of the type.
std::string DefaultText(const JsonValue& v, const std::string& type) {
  switch (v.kind) {
    case JsonValue::kNumber: return ChoiceOrString(type) ? QuoteTomlString(NumberText(v.number)) : NumberText(v.number);
    case JsonValue::kString:
      return (type == "int" || type == "float" || type == "bool") ? v.text : QuoteTomlString(v.text);
    case JsonValue::kBoolean: return v.boolean ? "true" : "false";
    default:
      if (type == "bool") return "false";
      if (type == "int" || type == "float") return "0";
      return "\"\"";
  }
}

// A preset's value text; false for a value that is skipped.
bool PresetText(const JsonValue& v, const std::string& type, std::string* text) {
  switch (v.kind) {
    case JsonValue::kNumber:
      *text = ChoiceOrString(type) ? QuoteTomlString(NumberText(v.number)) : NumberText(v.number);
      return true;
    case JsonValue::kString: *text = ChoiceOrString(type) ? QuoteTomlString(v.text) : v.text; return true;
    case JsonValue::kBoolean: *text = v.boolean ? "true" : "false"; return true;
    // A default needs some text, but a preset can do without a value, so a null, list or object is
    // left out.
    default: return false;
  }
}

bool IsHeaderLine(const std::string& trimmed) {
  return trimmed.size() >= 2 && trimmed[0] == '[' && trimmed[1] != '[' && trimmed.find(']') != std::string::npos;
}

}  // namespace

bool ParsePortDescription(const std::string& output, PortCatalog& catalog) {
  catalog.settings.clear();
  catalog.presets.clear();
  const char* kUnreadable = "The port's settings list couldn't be read.";
  size_t brace = output.find('{');
  if (brace == std::string::npos) {
    catalog.error = kUnreadable;
    return false;
  }
  JsonReader reader(output.data() + brace, output.data() + output.size());
  JsonValue document;
  try {
    document = JsonValue::Parse(reader, 0);
  } catch (const std::bad_alloc&) {
    reader.failed = true;  // more than this 32-bit process can hold
  }
  // After a failed read the document is not looked at, whether the JSON was broken or memory ran
  // out.
  const JsonValue* list = reader.failed ? nullptr : document.Find("settings");
  if (!list || list->kind != JsonValue::kArray) {
    catalog.error = kUnreadable;
    return false;
  }
  for (const JsonValue& item : list->items) {
    PortSettingDesc d;
    d.key = StringMember(item, "key");
    // Without a key the setting could be neither looked up nor written as a line; the others still
    // count.
    if (d.key.empty()) continue;
    d.section = StringMember(item, "section");
    d.type = StringMember(item, "type");
    d.label = StringMember(item, "label");
    if (d.label.empty()) d.label = d.key;
    d.help = StringMember(item, "help");
    d.minimum = NumberMember(item, "min");
    d.maximum = NumberMember(item, "max");
    d.choices = TextList(item, "choices");
    d.choiceLabels = TextList(item, "choice_labels");
    // Labels belong to choices by index, so two labels for three choices can't be matched and all
    // are dropped.
    if (!d.choiceLabels.empty() && d.choiceLabels.size() != d.choices.size()) d.choiceLabels.clear();
    if (const JsonValue* def = item.Find("default")) d.defaultValue = DefaultText(*def, d.type);
    catalog.settings.push_back(std::move(d));
  }
  if (catalog.settings.empty()) {
    catalog.error = "The port listed no settings.";
    return false;
  }
  const JsonValue* presets = document.Find("presets");
  // Presets are optional: when they are missing or of another kind, the description is still
  // usable.
  if (presets && presets->kind == JsonValue::kObject) {
    for (const JsonMember& member : presets->members) {
      if (member.value.kind != JsonValue::kObject) continue;
      PortPreset preset;
      preset.name = member.key;
      for (const JsonMember& value : member.value.members) {
        const PortSettingDesc* setting = nullptr;
        for (const PortSettingDesc& d : catalog.settings) {
          if (d.section + "." + d.key == value.key) setting = &d;  // the last of several
        }
        std::string text;
        // A value for an undescribed setting is dropped, because CurrentPortPreset could never
        // match a preset that holds one.
        if (setting && PresetText(value.value, setting->type, &text)) preset.values.emplace_back(value.key, text);
      }
      // A preset without values would match whatever the settings are, as CurrentPortPreset would
      // find nothing in it that differs.
      if (!preset.values.empty()) catalog.presets.push_back(std::move(preset));
    }
  }
  return true;
}

void AdjustOpenedCatalog(PortCatalog& catalog) {
  for (PortSettingDesc& d : catalog.settings) {
    // The default is TOML text, so it carries its quotes. A value in the file still goes before
    // it.
    if (d.section == "graphics" && d.key == "movie_display") d.defaultValue = "\"fit\"";
  }
  for (PortPreset& p : catalog.presets) {
    if (p.name == "Original") continue;
    // Without this value the preset stays the current one whichever frame rate the user picks.
    std::erase_if(p.values, [](const auto& v) { return v.first == "graphics.fps"; });
  }
}

const PortSettingDesc* FindPortSetting(const PortCatalog& catalog, const std::string& table, const std::string& key) {
  for (const PortSettingDesc& d : catalog.settings) {
    if (d.section == table && d.key == key) return &d;
  }
  return nullptr;
}

std::vector<std::string> SplitTextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = bytes.size() > 2 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // "a\r\nb\n" gives "a" and "b": after the last line feed start equals the size, so no empty line
  // is added.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // The last line had no line feed. Going on would add 1 to npos, which wraps to 0, and the text
    // would be read again from the top.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Not an exact inverse of SplitTextLines: the byte-order mark stays away, bare line feeds become
// CR LF, and a last line without an end gets one.
std::string JoinTextLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The table name is left untouched when this returns false, so callers can pass the same string
// for line after line and keep the table they are in. Text after the bracket is ignored:
// "[display] # main" gives "display".
bool TomlSectionOfLine(const std::string& line, std::string* table) {
  std::string t = TrimWhitespace(line);
  if (!IsHeaderLine(t)) return false;
  *table = TrimWhitespace(t.substr(1, t.find(']') - 1));
  return true;
}

bool ParseTomlKeyLine(const std::string& line, std::string* key, std::string* value) {
  std::string t = TrimWhitespace(line);
  if (t.empty() || t[0] == '#' || t[0] == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  std::string k = TrimWhitespace(t.substr(0, eq));
  std::string v = TrimWhitespace(t.substr(eq + 1));
  if (!v.empty() && (v[0] == '"' || v[0] == '\'')) {
    char q = v[0];
    for (size_t i = 1; i < v.size(); ++i) {
      if (v[i] != q) continue;
      // Counts the backslashes right before this quote, stopping short of the opening one. In
      // single quotes a backslash is an ordinary character, so nothing is counted there.
      size_t slashes = 0;
      while (q == '"' && slashes < i - 1 && v[i - 1 - slashes] == '\\') ++slashes;
      // An odd count means the quote is escaped. In "a\"b" the inner quote has one backslash and
      // is passed over; in "a\\" the two backslashes are one escaped backslash, so the quote after
      // them closes the value.
      if (slashes % 2 == 1) continue;
      // Cuts a comment behind the closing quote while a "#" inside the quotes stays. Without a
      // closing quote the whole rest of the line is the value.
      v.resize(i + 1);
      break;
    }
  } else if (size_t hash = v.find('#'); hash != std::string::npos) {
    v = TrimWhitespace(v.substr(0, hash));
  }
  if (k.empty()) return false;
  *key = k;
  *value = v;
  return true;
}

// The first match counts, and its text is returned raw, with its quotes. Keys above the first
// header belong to the table with the empty name, which is what the current table starts as.
std::string GetTomlValue(const std::vector<std::string>& lines, const std::string& table, const std::string& key,
                         const std::string& defaultValue) {
  std::string current, k, v;
  for (const std::string& line : lines) {
    if (TomlSectionOfLine(line, &current)) continue;
    if (ParseTomlKeyLine(line, &k, &v) && current == table && k == key) return v;
  }
  return defaultValue;
}

// Takes out the first match, the same line GetTomlValue would read.
void RemoveTomlKey(std::vector<std::string>& lines, const std::string& table, const std::string& key) {
  std::string current, k, v;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (TomlSectionOfLine(lines[i], &current)) continue;
    if (ParseTomlKeyLine(lines[i], &k, &v) && current == table && k == key) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// The value must already be TOML text, as no quotes are added here. An existing line is replaced
// whole, so a comment at its end goes with it.
void SetTomlValue(std::vector<std::string>& lines, const std::string& table, const std::string& key,
                  const std::string& value) {
  const std::string newLine = key + " = " + value;
  bool inside = false;
  size_t insertAfter = std::string::npos;
  std::string name, k, v;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (TomlSectionOfLine(lines[i], &name)) {
      inside = name == table;
      if (inside) insertAfter = i;
    } else if (inside && ParseTomlKeyLine(lines[i], &k, &v)) {
      // Remembers the table's last key line, or its header while it has no keys. With "[display]",
      // "width = 1280", an empty line and "[graphics]", a new height goes right under width and
      // not below the empty line.
      insertAfter = i;
      if (k == key) {
        lines[i] = newLine;
        return;
      }
    }
  }
  if (insertAfter != std::string::npos) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAfter + 1), newLine);
    return;
  }
  // Sets a new table off with an empty line, unless the file is empty or already ends with one.
  if (!lines.empty() && !TrimWhitespace(lines.back()).empty()) lines.emplace_back();
  lines.push_back("[" + table + "]");
  lines.push_back(newLine);
}

// Choices are compared without quotes, so 'high' and "high" both match an offered high, and the
// text is returned as the file has it. Other types are returned unchecked; the minimum and maximum
// are not applied here.
std::string PortSettingText(const std::vector<std::string>& lines, const PortSettingDesc& setting) {
  std::string v = GetTomlValue(lines, setting.section, setting.key, setting.defaultValue);
  if (setting.type == "choice" && !setting.choices.empty()) {
    std::string plain = UnquoteTomlValue(v);
    for (const std::string& c : setting.choices) {
      if (c == plain) return v;
    }
    return setting.defaultValue;
  }
  return v;
}

// Takes the value without quotes and changes only the lines in memory; SavePortSettings puts them
// on disk.
void SetPortSetting(LauncherState& state, const std::string& table, const std::string& key, const std::string& value) {
  const PortSettingDesc* d = FindPortSetting(state.port, table, key);
  if (!d) return;
  SetTomlValue(state.portLines, table, key, ChoiceOrString(d->type) ? QuoteTomlString(value) : value);
}

namespace {
// The unquoted current value of a described setting, or null when it is not described.
bool PlainValue(const LauncherState& state, const std::string& table, const std::string& key, std::string* out) {
  const PortSettingDesc* d = FindPortSetting(state.port, table, key);
  if (!d) return false;
  *out = UnquoteTomlValue(PortSettingText(state.portLines, *d));
  return true;
}
}  // namespace

// The given default is only for a setting the port doesn't describe; one that is merely absent
// from the file gives its described default. Text that doesn't start with a number reads as 0.
int IntPortSetting(const LauncherState& state, const std::string& table, const std::string& key, int defaultValue) {
  std::string v;
  return PlainValue(state, table, key, &v) ? std::atoi(v.c_str()) : defaultValue;
}

std::string DisplaySettingText(const LauncherState& state, const std::string& key, const std::string& defaultText) {
  std::string v;
  return PlainValue(state, "display", key, &v) ? v : defaultText;
}

int PortDisplayMode(const LauncherState& state) {
  std::string t = DisplaySettingText(state, "mode", "borderless");
  // An empty or unknown mode counts as borderless.
  return t == "fullscreen" ? 1 : t == "windowed" ? 2 : 0;
}

// The reference usually points into the state's display list, so it must not be kept across a
// change of that list.
const DisplayInfo& SelectedPortDisplay(const LauncherState& state) {
  static const DisplayInfo kNone;  // the list is never empty once the displays were enumerated
  if (state.displays.empty()) return kNone;
  std::string screen;
  if (!PlainValue(state, "display", "screen", &screen)) screen = "main";
  // The first display stands in when none is marked as primary.
  const DisplayInfo* primary = &state.displays.front();
  for (const DisplayInfo& d : state.displays) {
    if (d.primary) {
      primary = &d;
      break;
    }
  }
  if (EqualsIgnoreAsciiCase(screen, "main")) return *primary;
  for (const DisplayInfo& d : state.displays) {
    // Windows names a display like "\\.\DISPLAY1"; without the first four characters it matches a
    // setting of DISPLAY1. The size check keeps substr within the name.
    if (d.deviceName.size() > 4 && EqualsIgnoreAsciiCase(std::string_view(d.deviceName).substr(4), screen)) return d;
  }
  // The named screen isn't in the list, for example because it was unplugged.
  return *primary;
}

bool SameSettingValue(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // Read whole and without regard to the C locale.
  auto number = [](const std::string& s, double* out) {
    const char* end = s.data() + s.size();
    auto [stop, error] = std::from_chars(s.data(), end, *out);
    // The number must fill the whole text: "60" and "60.0" are the same value, but "60 fps" is no
    // number and can only match as text.
    return !s.empty() && error == std::errc() && stop == end;
  };
  double x = 0, y = 0;
  if (!number(a, &x) || !number(b, &y)) return false;
  double d = x - y;
  return d < 0.000001 && d > -0.000001;
}

int CurrentPortPreset(const LauncherState& state) {
  for (size_t i = 0; i < state.port.presets.size(); ++i) {
    bool all = true;
    for (const auto& [id, text] : state.port.presets[i].values) {
      // An id such as "graphics.fps" is cut at its first dot into table and key.
      size_t dot = id.find('.');
      std::string table = dot == std::string::npos ? id : id.substr(0, dot);
      std::string key = dot == std::string::npos ? std::string() : id.substr(dot + 1);
      const PortSettingDesc* d = FindPortSetting(state.port, table, key);
      // Compares the value in force, defaults included, so a preset can be current even when the
      // file has no lines yet.
      if (!d || !SameSettingValue(PortSettingText(state.portLines, *d), text)) {
        all = false;
        break;
      }
    }
    if (all) return static_cast<int>(i);
  }
  return -1;
}

int PortRefreshRate(const LauncherState& state) {
  const DisplayInfo& screen = SelectedPortDisplay(state);
  if (PortDisplayMode(state) != 1) return screen.refreshRate;
  int fps = IntPortSetting(state, "graphics", "fps", 30);
  int w = IntPortSetting(state, "display", "width", 0), h = IntPortSetting(state, "display", "height", 0);
  // One missing side makes both come from the screen, so the size is never half chosen and half
  // the screen's.
  if (w < 1 || h < 1) {
    w = screen.width;
    h = screen.height;
  }
  const DisplayMode* mode = screen.FindMode(w, h);
  // When the screen lists no mode or no rates for this size, its own rate is the only candidate.
  return FittingRefreshRate(mode && !mode->refreshRates.empty() ? mode->refreshRates
                                                                 : std::vector<int>{screen.refreshRate},
                            fps);
}

void SyncPortRefreshSetting(LauncherState& state) {
  // Leaves early so the rate isn't worked out for a setting SetPortSetting would ignore anyway.
  if (!FindPortSetting(state.port, "display", "refresh")) return;
  SetPortSetting(state, "display", "refresh", PortDisplayMode(state) == 1 ? std::to_string(PortRefreshRate(state)) : "0");
}

// The refresh rate is set before the loop, which then writes it back with the rest. The loop also
// adds a line for each described setting the file lacks, and replaces a choice that isn't offered
// with the default.
void PreparePortLinesToSave(LauncherState& state) {
  SyncPortRefreshSetting(state);
  if (!FindPortSetting(state.port, "display", "fps_cap")) RemoveTomlKey(state.portLines, "display", "fps_cap");
  for (const PortSettingDesc& d : state.port.settings)
    SetTomlValue(state.portLines, d.section, d.key, PortSettingText(state.portLines, d));
}

// The three checks go together: a program was found, its last query left no error, and it
// described at least one setting.
bool PortSettingsReady(const LauncherState& state) {
  return !state.port.exePath.empty() && state.port.error.empty() && !state.port.settings.empty();
}

std::string PortSettingsSummary(const LauncherState& state) {
  if (!PortSettingsReady(state)) return std::string(SelectedPort().title) + "  |  port not found";
  // The setting must not be null, so each use comes after a check that the port describes it.
  auto intText = [&](const PortSettingDesc* d) { return std::atoi(UnquoteTomlValue(PortSettingText(state.portLines, *d)).c_str()); };
  const DisplayInfo& display = SelectedPortDisplay(state);
  const PortSettingDesc* width = FindPortSetting(state.port, "display", "width");
  const PortSettingDesc* height = FindPortSetting(state.port, "display", "height");
  int w = width ? intText(width) : 0, h = 0;
  if (height) {
    h = intText(height);
    // A size of 0 stands for the display's own: width 1280 with height 0 on a 1920 x 1080 display
    // shows 1920 x 1080.
    if (w <= 0 || h <= 0) {
      w = display.width;
      h = display.height;
    }
  } else {
    w = display.width;
    h = display.height;
  }
  // The parts below are added only when the port describes them, as in "1280 x 720  |  Windowed  |
  // 60 fps  |  Custom".
  std::string text = std::to_string(w) + " x " + std::to_string(h);
  if (const PortSettingDesc* mode = FindPortSetting(state.port, "display", "mode")) {
    std::string m = UnquoteTomlValue(PortSettingText(state.portLines, *mode));
    if (!m.empty() && m[0] >= 'a' && m[0] <= 'z') m[0] = static_cast<char>(m[0] - 'a' + 'A');
    text += "  |  " + m;
  }
  if (const PortSettingDesc* fps = FindPortSetting(state.port, "graphics", "fps"))
    text += "  |  " + std::to_string(intText(fps)) + " fps";
  // Without this check a port that has no presets would be shown as "Custom", since the index is
  // -1 then too.
  if (!state.port.presets.empty()) {
    int preset = CurrentPortPreset(state);
    text += "  |  " + (preset < 0 ? std::string("Custom") : state.port.presets[static_cast<size_t>(preset)].name);
  }
  return text;
}
