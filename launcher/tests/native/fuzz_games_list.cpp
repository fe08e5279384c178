// Fuzz target: the games list inside a Lanthorn.ini as it may lie on a user's disk, in any of the
// encodings the launcher reads. Loading it never fails; saving it keeps every line outside the
// [Games] sections byte for byte and in order, gives back the list it was given, and a second save
// changes nothing. A UTF-16 file goes through 8-bit text and back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_encoding.h"
#include "common/text_util.h"
#include "shell/games_list_text.h"

namespace {

// The lines of a text outside its [Games] sections, each with its line end, read as a profile
// reader does (sections after blanks, in any letter case), written apart from the launcher's code.
// `gamesAt` gets the number of other lines before the first [Games] header (npos without one).
std::vector<std::string_view> OtherLines(std::string_view text, size_t* gamesAt = nullptr) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> out;
  bool games = false;
  if (gamesAt) *gamesAt = std::string_view::npos;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf == std::string_view::npos ? text.size() : lf + 1);
    text.remove_prefix(line.size());
    std::string_view t = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!t.empty() && t[0] == '[' && t.find(']') != std::string_view::npos)
      games = EqualsIgnoreAsciiCase(t.substr(1, t.find(']') - 1), "Games");
    if (games && gamesAt && *gamesAt == std::string_view::npos) *gamesAt = out.size();
    if (!games) out.push_back(line);
  }
  return out;
}

std::string_view WithoutEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool SameLines(std::vector<std::string_view> a, std::vector<std::string_view> b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    // The last line may have gained a line end.
    if (k + 1 == a.size() ? WithoutEnd(a[k]) != WithoutEnd(b[k]) : a[k] != b[k]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  TextEncoding encoding = DetectTextEncoding(bytes);
  if (IsUtf16(encoding) && bytes.size() % 2 == 0) {
    std::string_view units = std::string_view(bytes).substr(ByteOrderMark(encoding).size());
    std::string text;
    if (!EightBitFromUtf16(units, IsBigEndian(encoding), &text)) std::abort();
    if (Utf16FromEightBit(text, IsBigEndian(encoding)) != units) std::abort();
  }

  // Every location is a game of the kind its line names, on the drive C:; others are unplugged.
  GameListSources sources;
  sources.identify = [](const std::string& location, GameEntry* e) {
    *e = GameEntry{};
    e->location = location;
    if (location.size() < 3 || (location[0] != 'C' && location[0] != 'c')) return kKindNone;
    e->kind = static_cast<GameKind>(1 + static_cast<unsigned char>(location.back()) % 5);
    return e->kind;
  };
  sources.rootExists = [](const std::string& root) { return root.size() > 0 && (root[0] == 'C' || root[0] == 'c'); };
  std::vector<std::string> kept;
  std::vector<GameEntry> games = ParseGameList(bytes, sources, &kept);

  const std::string saved = ComposeGameListFile(bytes, games, kept);
  size_t hadGames = 0, gamesAt = 0;
  std::vector<std::string_view> before = OtherLines(bytes, &hadGames), after = OtherLines(saved, &gamesAt);
  if (hadGames == std::string_view::npos) {
    // A new section comes under the two lines of the launcher's own comment.
    if (gamesAt == std::string_view::npos || gamesAt < 2 ||
        WithoutEnd(after[gamesAt - 2]).rfind("; Lanthorn's settings: ", 0) != 0 ||
        WithoutEnd(after[gamesAt - 1]) != "; program chosen by hand. Edited by Lanthorn.")
      std::abort();
    after.erase(after.begin() + static_cast<long>(gamesAt) - 2, after.begin() + static_cast<long>(gamesAt));
  }
  if (!SameLines(before, after)) std::abort();
  if (ComposeGameListFile(saved, games, kept) != saved) std::abort();
  std::vector<std::string> keptAgain;
  std::vector<GameEntry> again = ParseGameList(saved, sources, &keptAgain);
  if (again.size() != games.size() || keptAgain != kept) std::abort();
  for (size_t k = 0; k < games.size(); ++k)
    if (again[k].location != games[k].location || again[k].kind != games[k].kind) std::abort();
  return 0;
}
