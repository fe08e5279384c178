#include "shell/games_list_text.h"

#include <string_view>

#include "common/text_util.h"

bool GameLineValue(const std::string& line, std::string* value) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (line.size() - at < 4 || !StartsWithIgnoreAsciiCase(std::string_view(line).substr(at), "Game")) return false;
  size_t eq = line.find('=', at);
  if (eq == std::string::npos) return false;
  std::string v = line.substr(eq + 1);
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.pop_back();
  size_t first = 0;
  while (first < v.size() && v[first] == ' ') ++first;
  *value = v.substr(first);
  return true;
}

bool SplitGameValue(const std::string& value, std::string* word, std::string* location) {
  size_t bar = value.find('|');
  if (bar == std::string::npos) return false;
  *word = value.substr(0, bar);
  *location = value.substr(bar + 1);
  return true;
}

std::string KeptValueLocation(const std::string& value) {
  size_t bar = value.find('|');
  return bar == std::string::npos ? value : value.substr(bar + 1);
}

std::string LocationRoot(const std::string& location) {
  if (location.size() >= 2 && location[1] == ':') return location.substr(0, 2) + "\\";
  if (location.size() >= 2 && location[0] == '\\' && location[1] == '\\') {
    size_t server = location.find('\\', 2);
    if (server == std::string::npos) return location;
    size_t share = location.find('\\', server + 1);
    if (share == std::string::npos) return location;
    return location.substr(0, share) + "\\";
  }
  return {};
}

int AddOrUpdateGameEntry(std::vector<GameEntry>& games, const GameEntry& entry) {
  for (size_t i = 0; i < games.size(); ++i) {
    if (SamePathText(games[i].location, entry.location)) {
      games[i] = entry;
      return static_cast<int>(i);
    }
  }
  games.push_back(entry);
  return static_cast<int>(games.size()) - 1;
}

int RemoveGameEntry(std::vector<GameEntry>& games, int selected, int index) {
  if (index < 0 || index >= static_cast<int>(games.size())) return selected;
  games.erase(games.begin() + index);
  if (index == selected) return games.empty() ? -1 : 0;
  if (index < selected) return selected - 1;
  return selected;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The line without the blanks before its text, as the profile functions read it.
std::string_view Unindented(std::string_view line) {
  size_t k = 0;
  while (k < line.size() && IsBlank(line[k])) ++k;
  return line.substr(k);
}

// A section header: "[", the name, "]" after any blanks; `name` gets the name.
bool SectionHeader(std::string_view line, std::string_view* name) {
  std::string_view t = Unindented(line);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  *name = t.substr(1, close - 1);
  return true;
}

bool BlankLine(std::string_view line) {
  for (char c : line)
    if (!IsBlank(c) && c != '\r' && c != '\n') return false;
  return true;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Walks the file's lines (each with its line end; a UTF-8 byte-order mark at the start is none of
// the first line's), telling for each whether it is a section header and whether it stands in a
// [Games] section (the header of one included). The text is never copied line by line: a 16 MiB
// file of empty lines must not cost a 32-bit launcher its memory.
template <typename Fn>
void ForEachIniLine(std::string_view text, Fn fn) {
  if (text.substr(0, 3) == kUtf8Mark) text.remove_prefix(3);
  bool inGames = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t stop = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(start, stop - start);
    start = stop;
    std::string_view name;
    bool header = SectionHeader(line, &name);
    if (header) inGames = EqualsIgnoreAsciiCase(name, "Games");
    fn(line, header, inGames);
  }
}

}  // namespace

std::vector<GameEntry> ParseGameList(const std::string& text, const GameListSources& sources,
                                     std::vector<std::string>* kept) {
  std::vector<GameEntry> games;
  kept->clear();
  ForEachIniLine(text, [&](std::string_view line, bool header, bool inGames) {
    if (!inGames || header) return;
    std::string value, word, location;
    if (!GameLineValue(std::string(line), &value) || value.size() > kGameValueMaxLength ||
        !SplitGameValue(value, &word, &location))
      return;
    GameKind wanted = GameKindFromWord(word);
    GameEntry entry;
    GameKind found = sources.identify(location, &entry);
    if (found != kKindNone) {
      if (found == wanted) AddOrUpdateGameEntry(games, entry);
      return;
    }
    std::string root = LocationRoot(location);
    if (!root.empty() && !sources.rootExists(root)) {
      bool duplicate = false;
      for (const std::string& k : *kept) duplicate = duplicate || SamePathText(KeptValueLocation(k), location);
      if (!duplicate) kept->push_back(value);
    }
  });
  return games;
}

std::string ComposeGameListFile(const std::string& oldText, const std::vector<GameEntry>& games,
                                const std::vector<std::string>& kept) {
  const bool marked = std::string_view(oldText).substr(0, 3) == kUtf8Mark;
  // The file's own line end, CR LF when it has none.
  std::string end = "\r\n";
  size_t lf = oldText.find('\n');
  if (lf != std::string::npos && (lf == 0 || oldText[lf - 1] != '\r')) end = "\n";
  std::string list;
  for (const GameEntry& g : games) list += "Game = " + std::string(GameKindWord(g.kind)) + "|" + g.location + end;
  for (const std::string& value : kept) {
    std::string location = KeptValueLocation(value);
    bool listed = false;
    for (const GameEntry& g : games) listed = listed || SamePathText(g.location, location);
    if (!listed) list += "Game = " + value + end;
  }
  const std::string section =
      "; Lanthorn's settings: the games it knows about (Game = kind|location) and, under [Ports], a port" + end +
      "; program chosen by hand. Edited by Lanthorn." + end + "[Games]" + end + list;

  bool hasGames = false;
  ForEachIniLine(oldText, [&](std::string_view, bool header, bool inGames) { hasGames = hasGames || (header && inGames); });

  std::string out;
  out.reserve(oldText.size() + section.size());
  if (marked) out += kUtf8Mark;
  bool written = false;  // the list is in
  bool first = false;    // in the first [Games] section
  std::string gap;       // blank lines in a [Games] section since its last other line
  auto leaveGames = [&] {
    if (first) out += gap;
    first = false;
    gap.clear();
  };
  ForEachIniLine(oldText, [&](std::string_view line, bool header, bool inGames) {
    if (header) leaveGames();
    if (!inGames) {
      // No [Games] section yet: it goes before the first section, after the lines in none.
      if (header && !hasGames && !written) out += section, written = true;
      out += line;
      return;
    }
    // The first [Games] section takes the list, later ones go; the blank lines at the end of the
    // first stay, as the gap before the next section.
    if (header) {
      if (written) return;
      out += line;
      if (line.back() != '\n') out += end;
      out += list;
      written = first = true;
    } else if (BlankLine(line)) {
      gap += line;
    } else {
      gap.clear();
    }
  });
  leaveGames();
  if (!written) {
    if (out.size() > (marked ? 3u : 0u) && out.back() != '\n') out += end;
    out += section;
  }
  return out;
}
