/*
 * Builds and edits the configuration texts in memory: strings come in, strings go out, and no file
 * is opened. The fix's own ini takes one path: it is parsed into sections, merged with the
 * launcher's values and written afresh in the schema's order. The game's ini takes another: a line
 * table of byte offsets finds the spot, and only that stretch of text is replaced, so the rest
 * keeps its bytes. Because an edit shifts the offsets behind it, each of those functions builds
 * its line table anew. The remaining functions insert or cut whole text pieces and check version,
 * folder and path strings.
 */
#include "fix/fix_ini_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/text_util.h"
#include "fix/text_helpers.h"

namespace {

// ParseFixIni skips lines equal to these two, and ComposeFixIni writes them again, so they do not
// pile up. If the wording changes, the old lines in existing files count as ordinary comments and
// are kept.
constexpr const char* kHeader1 = "; Quennet Fix settings - easiest to change with Lanthorn.exe.";
constexpr const char* kHeader2 = "; Edits made here are kept. README.txt explains every setting.";

std::string Decimal(int value) { return std::to_string(value); }
std::string Flag(bool value) { return value ? "1" : "0"; }

std::string TwoDecimals(float value) {
  // Large enough for the longest float: 39 digits, a sign, the point and two decimals come to 43
  // characters. A value of 0.5 gives "0.50".
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

// An index outside the table gives the fallback word, so a damaged setting still yields a valid
// choice: with count 3, index 7 and fallback 1 the result is words[1]. The fallback itself is not
// checked and must lie within the table.
const char* Choice(const char* const* words, int count, int index, int fallback) {
  return words[index >= 0 && index < count ? index : fallback];
}

// A value goes into one line: control characters (line breaks among them) are left out.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters where char is signed: without it the bytes of UTF-8 letters, 0x80 and up,
    // would be negative, compare below 0x20 and be lost.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  }
  return out;
}

// Section names are kept unique, so the section written last, the one most often asked for
// again, is looked at first.
IniSection& SectionFor(IniSections& sections, std::string_view name) {
  if (!sections.empty() && EqualsIgnoreAsciiCase(sections.back().name, name)) return sections.back();
  for (IniSection& s : sections) {
    if (EqualsIgnoreAsciiCase(s.name, name)) return s;
  }
  // Growing the vector may move its elements, so a reference returned by an earlier call must not
  // be used after this one.
  sections.push_back(IniSection{std::string(name), {}, {}, {}});
  return sections.back();
}

// Appends without looking for the key, so a caller must give each key once per section;
// FindUniqueEntry relies on that. The section is created on first use.
void Put(IniSections& sections, const char* section, const char* key, const std::string& value) {
  std::vector<IniEntry>& entries = SectionFor(sections, section).entries;
  if (entries.empty()) entries.reserve(16);
  entries.push_back(IniEntry{key, OneLine(value), {}});
}

// ComposeFixIni asks this about keys of the file that have no schema row: a retired key loses its
// line, while the comments above it are kept.
bool IsRetired(std::string_view key) {
  for (const char* r : kRetiredFixKeys) {
    if (EqualsIgnoreAsciiCase(key, r)) return true;
  }
  return false;
}

// The entry of that key in a section whose keys are unique (as read and as the launcher writes
// them), looking from `*next` on (and round to it): files list their keys in the schema's order, so a composition
// walks each section once instead of once per row. `*next` moves past the entry found.
const IniEntry* FindUniqueEntry(const IniSection& section, std::string_view key, size_t* next) {
  const std::vector<IniEntry>& entries = section.entries;
  const size_t n = entries.size();
  // k counts the visits and i is the position, so the walk goes round once and stops. With four
  // entries and *next at 2 the order is 2, 3, 0, 1. A *next equal to n, left by a hit on the last
  // entry, starts again at 0. A miss leaves *next where it was.
  for (size_t k = 0, i = *next < n ? *next : 0; k < n; ++k, i = i + 1 < n ? i + 1 : 0) {
    if (EqualsIgnoreAsciiCase(entries[i].key, key)) {
      *next = i + 1;
      return &entries[i];
    }
  }
  return nullptr;
}

// The same for the schema's rows, whose keys are unique too.
const FixSettingRow* FindSchemaRow(const FixSection& section, std::string_view key, size_t* next) {
  const std::vector<FixSettingRow>& rows = section.rows;
  const size_t n = rows.size();
  for (size_t k = 0, i = *next < n ? *next : 0; k < n; ++k, i = i + 1 < n ? i + 1 : 0) {
    if (EqualsIgnoreAsciiCase(key, rows[i].key)) {
      *next = i + 1;
      return &rows[i];
    }
  }
  return nullptr;
}

const FixSection* SchemaSection(std::string_view name) {
  for (const FixSection& s : FixSettingsSchema()) {
    if (EqualsIgnoreAsciiCase(name, s.name)) return &s;
  }
  return nullptr;
}

// Borrows its texts instead of copying them: the schema, the parsed sections and the launcher's
// sections must stay alive and unchanged until AppendSectionLines has run. `comments` is null for
// a line filled in from the schema's default.
struct PendingLine {
  std::string_view key;
  std::string_view value;
  const std::vector<std::string>* comments;
};

// The section's lines with their comments, every "=" in the column one past the longest key.
void AppendSectionLines(const std::vector<PendingLine>& lines, std::string& out) {
  // Widths are counted in bytes. With the keys "MSAA" (4) and "Renderer" (8) the width becomes 9,
  // so "MSAA" gets five spaces and "Renderer" one before the "=".
  size_t width = 0;
  for (const PendingLine& l : lines) width = std::max(width, l.key.size());
  width += 1;
  for (const PendingLine& l : lines) {
    if (l.comments) {
      for (const std::string& c : *l.comments) out.append(c).append("\r\n");
    }
    out += l.key;
    out.append(width - l.key.size(), ' ');
    out.append("= ").append(l.value).append("\r\n");
  }
}

void AppendComments(const std::vector<std::string>& comments, std::string& out) {
  for (const std::string& c : comments) out.append(c).append("\r\n");
}

// The result points into the caller's buffer and lives no longer than that. Treating CR as blank
// lets the parser split at LF alone and still read CR LF files.
std::string_view TrimmedView(std::string_view t) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}

}  // namespace

// The header's extern declaration gives this const array external linkage and must carry the same
// size. IsRetired walks all nine slots, so a slot without a word would hand it a null pointer.
const char* const kRetiredFixKeys[9] = {"KeepHUDProportions", "DrawDistanceHotkey", "FoliageEdgeCutoff",
                                        "FoliageEdgeCutoffDXT3", "ShadowResolution", "ButtonPictures",
                                        "SharperHUD", "AlphaEdgeSmoothing", "AlphaEdgeMethod"};

const IniSection* FindIniSection(const IniSections& sections, std::string_view name) {
  for (const IniSection& s : sections) {
    if (EqualsIgnoreAsciiCase(s.name, name)) return &s;
  }
  return nullptr;
}

const IniEntry* FindIniEntry(const IniSection& section, std::string_view key) {
  for (const IniEntry& e : section.entries) {
    if (EqualsIgnoreAsciiCase(e.key, key)) return &e;
  }
  return nullptr;
}

// Turns the settings record into sections of text values. The order here does not decide the
// file's order: ComposeFixIni looks these values up row by row from the schema, so a key added
// here also needs a schema row to be written. Keeping a section's keys in the schema's order makes
// those lookups short.
IniSections FixLauncherValues(const FixSettings& s, bool setCreatedGameSettings) {
  IniSections v;
  v.reserve(FixSettingsSchema().size());
  Put(v, "Graphics", "Screen", s.screen);
  Put(v, "Graphics", "DisplayMode", Choice(kDisplayModeChoices, 3, s.displayMode, 0));
  Put(v, "Graphics", "Width", Decimal(s.width));
  Put(v, "Graphics", "Height", Decimal(s.height));
  Put(v, "Graphics", "RefreshRate", Decimal(s.refreshRate));
  Put(v, "Graphics", "VSync", Flag(s.vsync));
  Put(v, "Graphics", "Renderer", s.nativeRenderer ? "native" : "dxvk");
  Put(v, "Graphics", "MSAA", Decimal(s.msaa));
  Put(v, "Graphics", "AnisotropicFiltering", Decimal(s.anisotropicFiltering));
  Put(v, "Graphics", "TextureLODBias", TwoDecimals(s.textureLodBias));
  Put(v, "Graphics", "Sharpening", Decimal(s.sharpening));
  Put(v, "Graphics", "Brightness", TwoDecimals(s.brightness));
  Put(v, "Graphics", "ColourLook", Choice(kColourLookChoices, 4, s.colourLook, 0));
  Put(v, "Graphics", "ColourLookStrength", Decimal(s.colourLookStrength));
  Put(v, "Graphics", "WidescreenFix", Flag(s.widescreenFix));
  Put(v, "Graphics", "RenderScale", Decimal(s.renderScale));
  Put(v, "Graphics", "HUDEdges", Flag(s.hudEdges));
  Put(v, "System", "OneCore", Flag(s.oneCore));
  Put(v, "Graphics", "SharperText", Flag(s.sharperText));
  Put(v, "Graphics", "FieldOfView", Decimal(s.fieldOfView));
  Put(v, "Frame", "TargetFPS", Decimal(s.targetFps));
  // Written as a constant, so a different value in an existing file is replaced at the next
  // rewrite.
  Put(v, "Frame", "Limiter", "1");
  Put(v, "Frame", "ShowFPS", Flag(s.showFps));
  // The table is read for 1 to 3; 0 and values out of range both become "auto".
  Put(v, "Video", "MovieDisplay", s.movieDisplay >= 1 && s.movieDisplay <= 3 ? kMovieDisplayChoices[s.movieDisplay] : "auto");
  Put(v, "Video", "SharperMovies", Decimal(s.sharperMovies));
  Put(v, "Video", "CutsceneAudioDelay", Decimal(s.cutsceneAudioDelay));
  Put(v, "Video", "AllowSkippingAllVideos", Flag(s.allowSkippingAllVideos));
  Put(v, "Textures", "Replace", Flag(s.texturesReplace));
  Put(v, "Textures", "Dump", Flag(s.texturesDump));
  Put(v, "Video", "SkipOpeningLogos", Flag(s.skipOpeningLogos));
  // The fallback is the second word here, unlike the other choices with a fixed fallback, which
  // use the first.
  Put(v, "Sound", "Mode", Choice(kSoundModeChoices, 3, s.soundMode, 1));
  Put(v, "Gamepad", "Enabled", Flag(s.gamepadEnabled));
  Put(v, "Gamepad", "SecondController", Flag(s.secondController));
  Put(v, "Gameplay", "DamageTaken", Decimal(s.damageTaken));
  Put(v, "Gameplay", "EnemyDamage", Decimal(s.enemyDamage));
  Put(v, "Gameplay", "UnlockAll", Flag(s.unlockAll));
  Put(v, "Gameplay", "AllHeroes", Flag(s.allHeroes));
  Put(v, "Gameplay", "Selvane", Flag(s.selvane));
  Put(v, "Language", "Subtitles", Choice(kSubtitleLanguages, 10, s.subtitles, 0));
  Put(v, "Achievements", "Notify", Flag(s.notify));
  Put(v, "Window", "PauseInBackground", Flag(s.pauseInBackground));
  Put(v, "Window", "MuteInBackground", Flag(s.muteInBackground));
  Put(v, "Window", "BackgroundController", Flag(s.backgroundController));
  Put(v, "Keyboard", "Enabled", Flag(s.keyboardEnabled));
  Put(v, "Keyboard", "MouseAim", Flag(s.mouseAim));
  Put(v, "Keyboard", "MouseSensitivity", Decimal(s.mouseSensitivity));
  Put(v, "Keyboard", "MouseInvertY", Flag(s.mouseInvertY));
  Put(v, "Keyboard", "MouseMenus", Flag(s.mouseMenus));
  Put(v, "Cheats", "Invulnerable", Flag(s.invulnerable));
  Put(v, "Cheats", "InfiniteMissiles", Flag(s.infiniteMissiles));
  Put(v, "Cheats", "AlwaysDevastating", Flag(s.alwaysDevastating));
  Put(v, "Cheats", "PerfectMode", Flag(s.perfectMode));
  Put(v, "Keyboard", "Player", Decimal(s.keyboardPlayer));
  // These values are free text from the record, so the control character filter in Put is what
  // keeps each of them on one line.
  for (int i = 0; i < kKeyboardMoveCount; ++i) Put(v, "Keyboard", kKeyboardMoves[i].key, s.keyboardKeys[i]);
  Put(v, "Gamepad", "ButtonNames", Choice(kButtonNameChoices, 6, s.buttonNames, 0));
  Put(v, "Gamepad", "Vibration", Decimal(s.vibration));
  Put(v, "Gamepad", "StickDeadzone", Decimal(s.stickDeadzone));
  Put(v, "Gamepad", "TriggerThreshold", Decimal(s.triggerThreshold));
  Put(v, "Gamepad", "HideRealControllers", Flag(s.hideRealControllers));
  // Indexes into kPadButtonNames, one per move, used for both pads when the stored button is out
  // of range: a bad value for move 6 gives the name at index 8. If kPadMoveCount grows, slots
  // without a number here become 0.
  static const int kDefaultButtons[kPadMoveCount] = {0, 1, 2, 3, 4, 5, 8, 10, 11};
  for (int i = 0; i < kPadMoveCount; ++i)
    Put(v, "GamepadButtons", kPadMoves[i], Choice(kPadButtonNames, kPadButtons, s.padButtons[i], kDefaultButtons[i]));
  for (int i = 0; i < kPadMoveCount; ++i)
    Put(v, "GamepadButtons2", kPadMoves[i],
        Choice(kPadButtonNames, kPadButtons, s.padButtons2[i], kDefaultButtons[i]));
  Put(v, "Launcher", "Monitor", Decimal(s.monitor));
  // When not asked for, the key is left out rather than written as 0, so ComposeFixIni falls back
  // to the file's own value and a mark set earlier stays.
  if (setCreatedGameSettings) Put(v, "Launcher", "CreatedGameSettings", "1");
  return v;
}

// Reads line by line, holding comments in `pending` until the next header, entry or blank line
// shows where they belong. Sections of the same name are merged. Both pointers may be null;
// comments at the top of the file are then lost without being reported.
IniSections ParseFixIni(const std::string& raw, std::vector<std::string>* headComments, bool* droppedLines) {
  bool dropped = false;
  std::string text = raw;
  // The UTF-8 byte order mark would otherwise stand before the first character, and a "[" on the
  // first line would not be seen as a header.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (text.find('\0') != std::string::npos) {
    // A file saved as UTF-16, or damaged: its ASCII text is still read, and it is kept aside.
    dropped = true;
    if (text.compare(0, 2, "\xFF\xFE") == 0) text.erase(0, 2);
    // In little-endian UTF-16 an ASCII letter is its byte followed by a NUL, so taking the NULs
    // out leaves plain text that the loop below can read.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  }
  IniSections sections;
  // Points into `sections`. It stays valid because the vector grows only through SectionFor, and
  // the result of that call replaces this pointer at once.
  IniSection* current = nullptr;
  // Comments stand above the line they belong to; a block that a blank line ends belongs to the
  // text above it (the section's end, or the file's top).
  std::vector<std::string> pending;
  auto flush = [&] {
    std::vector<std::string>* target = current ? &current->trailComments : headComments;
    if (target) target->insert(target->end(), pending.begin(), pending.end());
    pending.clear();
  };
  size_t start = 0;
  // The bound includes text.size(), so a text ending in LF yields one last empty line. For "a=1\n"
  // the lines start at 0 and 4; then start becomes 5 and the loop ends. Without a final LF, end is
  // set to the size and start passes it likewise.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = TrimmedView(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#' || line[0] == ';') {
      if (line != kHeader1 && line != kHeader2) pending.emplace_back(line);
      continue;
    }
    if (line[0] == '[') {
      size_t close = line.find(']');
      // The second argument is a count: in "[Video]" the bracket closes at 6 and five characters
      // are taken. A header without "]" uses the rest of the line as its name, and text after "]"
      // is ignored.
      std::string name(TrimmedView(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1)));
      // A header seen before continues the earlier section, so later keys join or replace the
      // earlier ones and the comments of both are kept.
      current = &SectionFor(sections, name);
      current->leadComments.insert(current->leadComments.end(), pending.begin(), pending.end());
      pending.clear();
      continue;
    }
    size_t equals = line.find('=');
    std::string_view key = equals == std::string_view::npos ? std::string_view() : TrimmedView(line.substr(0, equals));
    // Catches entries before the first header, lines without "=" and lines such as "=5". The
    // pending comments are not cleared here, so they move on to the next line that is kept.
    if (!current || key.empty()) {
      dropped = true;
      continue;
    }
    // The line is split at its first "=", so a value may contain further ones. `equals` is a real
    // position here, since a line without "=" has an empty key and was turned away above.
    std::string_view value = TrimmedView(line.substr(equals + 1));
    // Keys are unique within a section: a repeated key takes the place of the first.
    IniEntry* found = nullptr;
    for (IniEntry& e : current->entries) {
      if (EqualsIgnoreAsciiCase(e.key, key)) {
        found = &e;
        break;
      }
    }
    if (found) {
      // The last value wins but keeps the first one's position: "A=1", "B=2", "A=3" gives A=3 and
      // then B=2. Comments of both lines are joined in file order.
      found->value = value;
      found->comments.insert(found->comments.end(), pending.begin(), pending.end());
    } else {
      current->entries.push_back(IniEntry{std::string(key), std::string(value), pending});
    }
    pending.clear();
  }
  // Comments at the very end have no line below them, so they go to the last section, or to the
  // head comments when there was no header at all.
  flush();
  if (droppedLines) *droppedLines = dropped;
  return sections;
}

std::string ComposeFixIni(const std::string& oldText, const FixSettings& settings, bool setCreatedGameSettings,
                          bool* droppedLines) {
  std::vector<std::string> head;
  // `file` and `launcher` own the strings that the pending lines point to, so both must outlive
  // the loops below.
  const IniSections file = ParseFixIni(oldText, &head, droppedLines);
  const IniSections launcher = FixLauncherValues(settings, setCreatedGameSettings);
  std::string out = std::string(kHeader1) + "\r\n" + kHeader2 + "\r\n";
  AppendComments(head, out);
  for (const FixSection& schema : FixSettingsSchema()) {
    const IniSection* fromFile = FindIniSection(file, schema.name);
    const IniSection* fromLauncher = FindIniSection(launcher, schema.name);
    // The first section's own comments join the file's, above the blank line, where a later
    // reading finds them again.
    const bool first = &schema == &FixSettingsSchema().front();
    if (first && fromFile) AppendComments(fromFile->leadComments, out);
    // The blank line is also a mark for the next reading: it closes the comment block above it, so
    // the previous section's trailing comments come back as trailing ones and do not drift to the
    // header below.
    out += "\r\n";
    if (!first && fromFile) AppendComments(fromFile->leadComments, out);
    out.append("[").append(schema.name).append("]\r\n");
    std::vector<PendingLine> lines;
    std::vector<std::string> trailing;
    // One cursor per list: the launcher's entries, the file's entries and the schema's rows. They
    // start afresh for each section because they index that section's lists.
    size_t nextOwn = 0, nextOld = 0, nextRow = 0;
    for (const FixSettingRow& row : schema.rows) {
      const IniEntry* own = fromLauncher ? FindUniqueEntry(*fromLauncher, row.key, &nextOwn) : nullptr;
      const IniEntry* old = fromFile ? FindUniqueEntry(*fromFile, row.key, &nextOld) : nullptr;
      const std::vector<std::string>* comments = old ? &old->comments : nullptr;
      if (own) {
        // The launcher's value wins, yet the comments come from the file's entry. The key takes
        // the schema's spelling whatever case the file used.
        lines.push_back({row.key, own->value, comments});
      } else if (old) {
        lines.push_back({row.key, old->value, comments});
      } else if (row.defaultText) {
        // A row with neither a value nor a default text leaves no line at all.
        lines.push_back({row.key, row.defaultText, nullptr});
      }
    }
    if (fromFile) {
      for (const IniEntry& e : fromFile->entries) {
        // Keys with a schema row were written by the loop above; without this test they would
        // appear twice.
        if (FindSchemaRow(schema, e.key, &nextRow)) continue;
        if (IsRetired(e.key)) {
          trailing.insert(trailing.end(), e.comments.begin(), e.comments.end());
          continue;
        }
        lines.push_back({e.key, e.value, &e.comments});
      }
      trailing.insert(trailing.end(), fromFile->trailComments.begin(), fromFile->trailComments.end());
    }
    AppendSectionLines(lines, out);
    AppendComments(trailing, out);
  }
  // Sections the schema does not know are carried over with all their entries, since the retired
  // keys are looked for only inside the schema's sections.
  for (const IniSection& s : file) {
    if (SchemaSection(s.name)) continue;
    out += "\r\n";
    AppendComments(s.leadComments, out);
    out.append("[").append(s.name).append("]\r\n");
    std::vector<PendingLine> lines;
    for (const IniEntry& e : s.entries) lines.push_back({e.key, e.value, &e.comments});
    AppendSectionLines(lines, out);
    AppendComments(s.trailComments, out);
  }
  return out;
}

// --- Layout-keeping edits ------------------------------------------------------------------------

namespace {

// Byte offsets into one state of the text; after an insertion or removal, those behind the change
// are wrong. For "ab\r\ncd" the two lines are {0, 2, 4} and {4, 6, 6}.
struct TextLine {
  size_t start;  // of the line
  size_t end;    // past its text, before the line end
  size_t next;   // of the next line
};

// A line end at the end of the text does not open another, empty line, and an empty text has no
// lines. Each line covers at least one byte, so `next` is greater than `start`; IniTextSet needs
// this when it looks at the byte before `next`.
std::vector<TextLine> LinesOf(const std::string& text) {
  std::vector<TextLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t next = lf == std::string::npos ? text.size() : lf + 1;
    size_t end = lf == std::string::npos ? text.size() : lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back({start, end, next});
    start = next;
  }
  return lines;
}

std::string_view LineText(const std::string& text, const TextLine& l) {
  return std::string_view(text).substr(l.start, l.end - l.start);
}

// The section name of a header line, else false. The lines are looked at without copying them:
// every edit walks the whole file.
bool HeaderName(std::string_view line, std::string_view* name) {
  std::string_view t = TrimmedView(line);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  *name = TrimmedView(close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1));
  return true;
}

// The key of an entry line (not a comment), else false; `equals` is the position of its "=".
bool EntryKey(std::string_view line, std::string_view* key, size_t* equals) {
  std::string_view t = TrimmedView(line);
  if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return false;
  // Searched in the untrimmed line, so that callers can add the position to the line's start. In
  // `t` it would be short by the number of leading blanks.
  size_t e = line.find('=');
  if (e == std::string_view::npos) return false;
  *key = TrimmedView(line.substr(0, e));
  *equals = e;
  return !key->empty();
}

// The range of lines of the first section of that name: [header, end).
bool FindSectionLines(const std::vector<TextLine>& lines, const std::string& text, const std::string& section,
                      size_t* header, size_t* end) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (!HeaderName(LineText(text, lines[i]), &name)) continue;
    if (!EqualsIgnoreAsciiCase(name, section)) continue;
    // The section runs to the next header of whatever name, or to the end of the text. Comments
    // and blank lines above that next header therefore count as part of this section.
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      std::string_view other;
      if (HeaderName(LineText(text, lines[j]), &other)) break;
    }
    *header = i;
    *end = j;
    return true;
  }
  return false;
}

// The line ending the text uses (CR LF unless it has only LF).
std::string LineEnd(const std::string& text) {
  // The first line end decides for the whole text. A text without one, an empty text included,
  // gets CR LF.
  size_t lf = text.find('\n');
  return lf != std::string::npos && (lf == 0 || text[lf - 1] != '\r') ? "\n" : "\r\n";
}

}  // namespace

// When the key is absent, *value is left untouched, so a caller that ignores the result must set
// it beforehand. Where a key is repeated, the first one counts, unlike in ParseFixIni.
bool IniTextGet(const std::string& text, const std::string& section, const std::string& key, std::string* value) {
  std::vector<TextLine> lines = LinesOf(text);
  size_t header = 0, end = 0;
  if (!FindSectionLines(lines, text, section, &header, &end)) return false;
  for (size_t i = header + 1; i < end; ++i) {
    std::string_view line = LineText(text, lines[i]);
    std::string_view k;
    size_t equals = 0;
    if (EntryKey(line, &k, &equals) && EqualsIgnoreAsciiCase(k, key)) {
      *value = std::string(TrimmedView(line.substr(equals + 1)));
      return true;
    }
  }
  return false;
}

int IniTextGetInt(const std::string& text, const std::string& section, const std::string& key, int fallback) {
  std::string v;
  if (!IniTextGet(text, section, key, &v)) return fallback;
  // strtol stops at the first character that is not part of the number: "12abc" gives 12, while
  // "abc" or an empty value gives 0 and not the fallback.
  return static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
}

// The edit is done on the first match, and the function returns right after changing the text
// because the line table no longer fits it. The value is written as given, so it must not hold a
// line break.
void IniTextSet(std::string& text, const std::string& section, const std::string& key, const std::string& value) {
  std::vector<TextLine> lines = LinesOf(text);
  const std::string eol = LineEnd(text);
  size_t header = 0, end = 0;
  if (!FindSectionLines(lines, text, section, &header, &end)) {
    // Without this the new header would be glued to an unfinished last line.
    if (!text.empty() && text.back() != '\n') text += eol;
    text += "[" + section + "]" + eol + key + "=" + value + eol;
    return;
  }
  // The last line of the section that is not blank, comments included. New keys go right after it,
  // so blank lines that separate the section from the next stay below. In an empty section it
  // remains the header.
  size_t lastEntry = header;
  for (size_t i = header + 1; i < end; ++i) {
    std::string_view line = LineText(text, lines[i]);
    std::string_view k;
    size_t equals = 0;
    if (!TrimmedView(line).empty()) lastEntry = i;
    if (EntryKey(line, &k, &equals) && EqualsIgnoreAsciiCase(k, key)) {
      // Starts at the old value's first character and so keeps the blanks after "=": "Width =
      // 1920" set to 1280 becomes "Width = 1280". Everything from there to the line's end is
      // replaced, trailing blanks too, but the line end stays.
      size_t from = lines[i].start + equals + 1;
      while (from < lines[i].end && (text[from] == ' ' || text[from] == '\t')) ++from;
      text.replace(from, lines[i].end - from, value);
      return;
    }
  }
  const TextLine& after = lines[lastEntry];
  std::string insert = key + "=" + value + eol;
  if (text[after.next - 1] != '\n') insert = eol + insert;  // the last line had no line end
  text.insert(after.next, insert);
}

// Returns copies, so a caller may change or delete sections of the text while walking the names. A
// name that occurs twice is listed twice.
std::vector<std::string> IniTextSectionNames(const std::string& text) {
  std::vector<std::string> names;
  for (const TextLine& l : LinesOf(text)) {
    std::string_view name;
    if (HeaderName(LineText(text, l), &name)) names.emplace_back(name);
  }
  return names;
}

void IniTextDeleteSection(std::string& text, const std::string& section) {
  std::vector<TextLine> lines = LinesOf(text);
  size_t header = 0, end = 0;
  if (!FindSectionLines(lines, text, section, &header, &end)) return;
  size_t from = lines[header].start;
  // `end` equals the number of lines when the section is the last one; there is no next header to
  // stop at, so the text is cut to its end.
  size_t to = end < lines.size() ? lines[end].start : text.size();
  text.erase(from, to - from);
}

namespace {

// A list of pairs and not a map, because a control may have several inputs:
// CTRL_BUTTON_RIGHT_BOTTOM takes both the space key and a mouse button. The profile therefore
// repeats such keys, and IniTextGet and IniTextSet reach the first of them only.
const char* const kKeyboardProfile[][2] = {
    {"CTRL_BUTTON_RIGHT_TOP", "KEYID_E"},
    {"CTRL_BUTTON_RIGHT_DPAD_UP", "MOUSEID_BUTTON_2"},
    {"CTRL_BUTTON_RIGHT_DPAD_UP", "KEYID_NUMPAD8"},
    {"CTRL_BUTTON_RIGHT_BOTTOM", "KEYID_SPACE"},
    {"CTRL_BUTTON_RIGHT_BOTTOM", "MOUSEID_BUTTON_3"},
    {"CTRL_BUTTON_RIGHT_DPAD_LEFT", "KEYID_Q"},
    {"CTRL_BUTTON_RIGHT_DPAD_LEFT", "KEYID_NUMPAD4"},
    {"CTRL_BUTTON_RIGHT_DPAD_RIGHT", "KEYID_LCONTROL"},
    {"CTRL_BUTTON_RIGHT_DPAD_RIGHT", "KEYID_NUMPAD6"},
    {"CTRL_BUTTON_LEFT_TOP", "KEYID_LSHIFT"},
    {"CTRL_BUTTON_RIGHT_DPAD_DOWN", "MOUSEID_BUTTON_1"},
    {"CTRL_BUTTON_RIGHT_DPAD_DOWN", "KEYID_NUMPAD2"},
    {"CTRL_BUTTON_START", "KEYID_ESC"},
    {"CTRL_BUTTON_LEFT_BOTTOM", "KEYID_TAB"},
    {"CTRL_BUTTON_SELECT", "KEYID_BACK"},
    {"CTRL_BUTTON_LEFT_STICK", "KEYID_F5"},
    {"LEFT_ANALOG_X", "MOUSE(200),0"},
    {"LEFT_ANALOG_Y", "MOUSE(200),0"},
    {"LEFT_ANALOG_EX_AUTO_NORTH", "KEYID_W"},
    {"LEFT_ANALOG_EX_AUTO_WEST", "KEYID_A"},
    {"LEFT_ANALOG_EX_AUTO_SOUTH", "KEYID_S"},
    {"LEFT_ANALOG_EX_AUTO_EAST", "KEYID_D"},
    {"MOUSE_CLAMP_POS", "0,0,0,0,1,200"},
};

const char* const kPadProfile[][2] = {
    {"CTRL_BUTTON_RIGHT_DPAD_DOWN", "JSBUTTON_1"},
    {"CTRL_BUTTON_RIGHT_DPAD_RIGHT", "JSBUTTON_2"},
    {"CTRL_BUTTON_RIGHT_DPAD_LEFT", "JSBUTTON_3"},
    {"CTRL_BUTTON_RIGHT_DPAD_UP", "JSBUTTON_4"},
    {"CTRL_BUTTON_LEFT_TOP", "JSBUTTON_11"},
    {"CTRL_BUTTON_RIGHT_BOTTOM", "JSBUTTON_12"},
    {"CTRL_BUTTON_LEFT_BOTTOM", "JSBUTTON_5"},
    {"CTRL_BUTTON_RIGHT_TOP", "JSBUTTON_6"},
    {"CTRL_BUTTON_START", "KEYID_ESC"},
    {"CTRL_BUTTON_START", "JSBUTTON_8"},
    {"CTRL_BUTTON_SELECT", "JSBUTTON_7"},
    {"CTRL_BUTTON_LEFT_STICK", "JSBUTTON_9"},
    {"LEFT_ANALOG_X", "JOYSTICK(JSPOSX),0"},
    {"LEFT_ANALOG_Y", "JOYSTICK(JSPOSY),0"},
};

std::string KeyboardProfile(const char* section) {
  std::string out = "[" + std::string(section) + "]\r\nROOT_MAP = QuennetDefault\r\n";
  for (const auto& row : kKeyboardProfile) out += std::string(row[0]) + " = " + row[1] + "\r\n";
  return out;
}

// EditQuennetIniText recognises a profile by this JOYSTICK_ID and checks it against this ROOT_MAP.
// If either name changes here alone, that function no longer recognises the profile or takes a
// fresh one for stale.
std::string PadProfile(const char* section) {
  std::string out = "[" + std::string(section) + "]\r\nROOT_MAP = QuennetFixPad\r\nJOYSTICK_ID = Quennet Fix Gamepad\r\n";
  for (const auto& row : kPadProfile) out += std::string(row[0]) + " = " + row[1] + "\r\n";
  return out;
}

// The lines add up to 112: 7 for the two inputs, twice 25 for the keyboard profiles, twice 17 for
// the pad profiles and 21 for the three game sections. All end in CR LF, so LineEnd picks the same
// for later edits.
std::string BuildTemplate() {
  std::string t = "[input0]\r\nmap=QuennetFixPad\r\nmode=JS\r\nInputPolling=1\r\n";
  t += "[input1]\r\nmap=QuennetDefault\r\nmode=KB\r\n";
  t += KeyboardProfile("input_KB_BASE_0");
  t += PadProfile("input_JS_BASE_1");
  t += "[GamePlay]\r\nDifficulty=0\r\nSubtitles=1\r\nPlayer1Indicator=0\r\nPlayer2Indicator=0\r\n";
  t += "[Video]\r\nAdapterNumber=0\r\nWidth=1920\r\nGamma=0.850000\r\nEnable32Bit=1\r\nEnableShadows=1\r\n"
       "EnableSimpleShadows=0\r\nAlternateCameras=0\r\nLowResTexture=0\r\nSfxMode=2\r\n";
  t += "[Audio]\r\nVolume_Music=100\r\nVolume_Voice=100\r\nVolume_Sfx=100\r\nAudioMode=0\r\nSoftware_Stream_Buffers=0\r\n";
  t += PadProfile("input_JS_BASE_0");
  t += KeyboardProfile("input_KB_BASE_1");
  return t;
}

// Tests the beginning of the value, so the second pad's map, QuennetFixPad2, matches as well. An
// absent key gives false.
bool BeginsWithPadName(const std::string& text, const std::string& section, const char* key) {
  std::string v;
  return IniTextGet(text, section, key, &v) && StartsWithIgnoreAsciiCase(v, "QuennetFixPad");
}

}  // namespace

const std::string& QuennetIniTemplate() {
  // Built at the first call and shared afterwards; a caller that wants to edit the text works on a
  // copy.
  static const std::string text = BuildTemplate();
  return text;
}

void EditQuennetIniText(std::string& text, const FixSettings& s, bool padUsable) {
  IniTextSet(text, "Video", "AdapterNumber", Decimal(s.monitor));
  // One setting feeds two keys: 0 writes EnableShadows=0 and EnableSimpleShadows=0, 1 writes 1 and
  // 1, and 2 writes 1 and 0.
  IniTextSet(text, "Video", "EnableShadows", Flag(s.gameShadows > 0));
  IniTextSet(text, "Video", "EnableSimpleShadows", Flag(s.gameShadows == 1));
  IniTextSet(text, "Video", "LowResTexture", Flag(!s.gameHighResTextures));
  IniTextSet(text, "Video", "SfxMode", Decimal(s.gameSfxMode));
  IniTextSet(text, "Video", "AlternateCameras", Flag(s.gameAlternateCameras));
  IniTextSet(text, "Video", "Enable32Bit", "1");
  int subtitles = IniTextGetInt(text, "GamePlay", "Subtitles", -1);
  // Rewrites the key when it is absent or negative, when it is 2, or when on and off disagree with
  // the setting. Another non-zero number, such as 3, is left as it stands while subtitles are on.
  if (subtitles < 0 || subtitles == 2 || (subtitles != 0) != s.gameSubtitles)
    IniTextSet(text, "GamePlay", "Subtitles", Flag(s.gameSubtitles));
  IniTextSet(text, "Audio", "Volume_Music", Decimal(s.gameVolumeMusic));
  IniTextSet(text, "Audio", "Volume_Voice", Decimal(s.gameVolumeVoice));
  IniTextSet(text, "Audio", "Volume_Sfx", Decimal(s.gameVolumeSfx));
  auto setMap = [&](const char* section, const char* map, const char* mode) {
    IniTextSet(text, section, "map", map);
    IniTextSet(text, section, "mode", mode);
  };
  // With the gamepad off, an input goes back to the keyboard only if it names one of the fix's
  // pads; a map for another controller stays. The profile sections are not touched on this path.
  if (!s.gamepadEnabled) {
    for (const char* section : {"input0", "input1"}) {
      if (BeginsWithPadName(text, section, "map")) setMap(section, "QuennetDefault", "KB");
    }
    return;
  }
  if (padUsable) {
    setMap("input0", "QuennetFixPad", "JS");
  } else {
    setMap("input0", "QuennetDefault", "KB");
  }
  if (s.secondController) {
    setMap("input1", "QuennetFixPad2", "JS");
  } else {
    setMap("input1", "QuennetDefault", "KB");
  }
  // A profile of the fix's own virtual pads that no longer names their maps is stale; the profiles
  // of the player's other controllers are theirs and stay as they are.
  for (const std::string& name : IniTextSectionNames(text)) {
    if (!StartsWithIgnoreAsciiCase(name, "input_JS_BASE_")) continue;
    // Declared inside the loop so that they start empty for each profile: IniTextGet leaves them
    // alone when the key is absent. A fix pad's profile without a ROOT_MAP therefore counts as
    // stale.
    std::string root, id;
    IniTextGet(text, name, "ROOT_MAP", &root);
    IniTextGet(text, name, "JOYSTICK_ID", &id);
    // A value may stand in quotes. The length test keeps a single quote character from counting as
    // a pair, which would make size() - 2 wrap round.
    if (id.size() >= 2 && id.front() == '"' && id.back() == '"') id = id.substr(1, id.size() - 2);
    bool fixPad = EqualsIgnoreAsciiCase(id, "Quennet Fix Gamepad") || EqualsIgnoreAsciiCase(id, "Quennet Fix Gamepad 2");
    if (fixPad && !EqualsIgnoreAsciiCase(root, "QuennetFixPad") && !EqualsIgnoreAsciiCase(root, "QuennetFixPad2"))
      IniTextDeleteSection(text, name);
  }
}

// --- Input.ini -----------------------------------------------------------------------------------

namespace {

// Each pad's text in the two parts SplitAtInputMap makes of it. InsertPadProfiles places the heads
// of both pads before the sections of both, and CutPadProfiles looks for the same parts.
struct PadPieces {
  std::string firstHead, firstSections, secondHead, secondSections;
};

const PadPieces& Pieces() {
  static const PadPieces pieces = [] {
    PadPieces p;
    SplitAtInputMap(kInputIniPadText, &p.firstHead, &p.firstSections);
    SplitAtInputMap(SecondPadInputText(), &p.secondHead, &p.secondSections);
    return p;
  }();
  return pieces;
}

bool CutFirst(std::string& text, const std::string& piece) {
  // find() reports an empty piece at position 0, which would count as a cut though nothing was
  // removed.
  if (piece.empty()) return false;
  size_t at = text.find(piece);
  if (at == std::string::npos) return false;
  text.erase(at, piece.size());
  return true;
}

}  // namespace

bool InputIniHasPads(const std::string& text) {
  // A plain search that minds case. The first pad's name does not match inside the second's,
  // because "_BASE]" must follow "QuennetFixPad" directly.
  return text.find(kFirstPadSection) != std::string::npos && text.find(kSecondPadSection) != std::string::npos;
}

bool InsertPadProfiles(const std::string& text, std::string* out) {
  bool hasFirst = text.find(kFirstPadSection) != std::string::npos;
  bool hasSecond = text.find(kSecondPadSection) != std::string::npos;
  if (hasFirst && hasSecond) {
    *out = text;
    return true;
  }
  // The leading line break ties the match to the start of a line. The insertion goes to at + 1,
  // behind that break, so the new text begins a line and the found section follows it.
  size_t at = text.find("\n[inputmap_");
  if (at == std::string::npos) return false;
  const PadPieces& p = Pieces();
  std::string insert;
  // Only what is missing is added, heads first. With both pads missing the order is first head,
  // second head, first sections, second sections; with one missing its two parts stand side by
  // side.
  if (!hasFirst) insert += p.firstHead;
  if (!hasSecond) insert += p.secondHead;
  if (!hasFirst) insert += p.firstSections;
  if (!hasSecond) insert += p.secondSections;
  *out = text;
  out->insert(at + 1, insert);
  return true;
}

bool CutPadProfiles(std::string& text) {
  const PadPieces& p = Pieces();
  // The first pad's text may stand in one stretch, so it is tried whole before its parts. The
  // comparison is byte for byte: a piece that was edited is not found and stays in the text.
  bool cut = CutFirst(text, kInputIniPadText);
  // In the loop's statement the call stands before `|| cut`; the other way round, the first
  // success would skip the remaining pieces.
  for (const std::string* piece : {&p.firstHead, &p.firstSections, &p.secondHead, &p.secondSections})
    cut = CutFirst(text, *piece) || cut;
  return cut;
}

// --- Installation and search ---------------------------------------------------------------------

std::string FindFixVersion(const std::string& bytes) {
  static const std::string kStart = "Quennet Fix ";
  // The same words also begin other texts, such as the pad's name "Quennet Fix Gamepad", so a hit
  // counts only if " loaded" follows after 1 to 23 characters. Otherwise the search goes on from
  // the next byte. "Quennet Fix 1.2 loaded" gives "1.2".
  for (size_t at = bytes.find(kStart); at != std::string::npos; at = bytes.find(kStart, at + 1)) {
    size_t start = at + kStart.size();
    size_t end = bytes.find(" loaded", start);
    if (end != std::string::npos && start < end && end - start <= 23) return bytes.substr(start, end - start);
  }
  return {};
}

bool IsPlainFolderName(const std::string& name) {
  // The length is counted in bytes. Comparing with the trimmed copy turns away names with white
  // space at either end.
  if (name.empty() || name.size() > 159 || name != TrimWhitespace(name)) return false;
  if (name.back() == '.') return false;  // also "." and ".."
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    // Rejecting separators and the colon keeps the name to a single folder with no drive or parent
    // path. Bytes from 0x80 up pass, so names with non-ASCII letters are accepted.
    if (u < 0x20 || std::string("\\/:*?\"<>|").find(c) != std::string::npos) return false;
  }
  // Device names, with or without an extension.
  std::string stem = ToLowerString(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  // The stem is in lower case, cut at the first dot and without trailing spaces, so "Con .txt" is
  // compared as "con" and refused.
  for (const char* device : {"con", "prn", "aux", "nul"}) {
    if (stem == device) return false;
  }
  // Covers com0 to com9 and lpt0 to lpt9. The length test lets longer names such as "com10" or
  // "common" through.
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '0' &&
      stem[3] <= '9')
    return false;
  return true;
}

// The end loses separators but the front does not, so the leading backslashes of a network path
// survive. A quoted "C:\Games\" becomes C:\Games.
std::string StripPathDecorations(const std::string& path) {
  std::string t = path;
  while (!t.empty() && (t.back() == ' ' || t.back() == '"' || t.back() == '/' || t.back() == '\\')) t.pop_back();
  size_t a = 0;
  while (a < t.size() && (t[a] == ' ' || t[a] == '"')) ++a;
  return t.substr(a);
}

std::string FolderOfRegistryPath(const std::string& value) {
  std::string t = StripPathDecorations(value);
  // Stripping twice handles a quoted path with an icon index: after the first pass the closing
  // quote still stands before ",0", and it comes to the end only once the comma part is cut off.
  // Without a comma, find gives npos and the whole text is kept.
  t = StripPathDecorations(t.substr(0, t.find(',')));
  size_t slash = t.find_last_of("\\/");
  // A bare file name has no folder part and gives an empty string.
  return slash == std::string::npos ? std::string() : t.substr(0, slash);
}
