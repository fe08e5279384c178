#include "shell/games_list_text.h"

#include "common/text_util.h"

bool GameLineValue(const std::string& line, std::string* value) {
  if (line.size() < 4 || !StartsWithIgnoreAsciiCase(line, "Game")) return false;
  size_t eq = line.find('=');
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
size_t LengthWithoutEnd(const std::string& line) {
  size_t n = line.size();
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  return n;
}
}  // namespace

std::vector<GameEntry> ParseGameList(const std::string& text, const GameListSources& sources,
                                     std::vector<std::string>* kept) {
  std::vector<GameEntry> games;
  kept->clear();
  for (const std::string& line : SplitLinesKeepingEnds(text)) {
    if (LengthWithoutEnd(line) > kGameLineMaxLength) continue;
    std::string value, word, location;
    if (!GameLineValue(line, &value) || !SplitGameValue(value, &word, &location)) continue;
    GameKind wanted = GameKindFromWord(word);
    GameEntry entry;
    GameKind found = sources.identify(location, &entry);
    if (found != kKindNone) {
      if (found == wanted) AddOrUpdateGameEntry(games, entry);
      continue;
    }
    std::string root = LocationRoot(location);
    if (!root.empty() && !sources.rootExists(root)) {
      bool duplicate = false;
      for (const std::string& k : *kept) duplicate = duplicate || SamePathText(KeptValueLocation(k), location);
      if (!duplicate) kept->push_back(value);
    }
  }
  return games;
}

std::string ComposeGameListFile(const std::string& oldText, const std::vector<GameEntry>& games,
                                const std::vector<std::string>& kept) {
  std::string keptText;
  bool inGames = false;
  for (const std::string& line : SplitLinesKeepingEnds(oldText)) {
    if (!line.empty() && line[0] == '[') inGames = false;
    if (StartsWithIgnoreAsciiCase(line, "[Games]")) {
      inGames = true;
      continue;
    }
    if (inGames) continue;
    if (!line.empty() && line[0] == ';') continue;
    keptText += line;
  }
  if (!keptText.empty() && keptText.back() != '\n') keptText += "\r\n";

  std::string out =
      "; Lanthorn's settings: the games it knows about (Game = kind|location) and, under [Ports], a port\r\n"
      "; program chosen by hand. Edited by Lanthorn.\r\n"
      "[Games]\r\n";
  for (const GameEntry& g : games) {
    out += "Game = ";
    out += GameKindWord(g.kind);
    out += "|" + g.location + "\r\n";
  }
  for (const std::string& value : kept) {
    std::string location = KeptValueLocation(value);
    bool listed = false;
    for (const GameEntry& g : games) listed = listed || SamePathText(g.location, location);
    if (!listed) out += "Game = " + value + "\r\n";
  }
  out += keptText;
  return out;
}
