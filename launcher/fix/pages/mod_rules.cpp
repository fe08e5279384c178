/*
 * Works out the names, order and game matching of mods from text alone, without touching the disk.
 * A zip's path becomes a folder name, and the "|" list of an ini value is merged with the folders
 * really present and joined again for saving. Nothing is kept between calls. Names and game codes
 * are compared through SameTextIgnoringCase, so case never separates two mods or games.
 */
#include "fix/pages/mod_rules.h"

#include <cctype>

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

namespace {
bool IsDeviceName(const std::string& name) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* d : kDevices) {
    if (SameTextIgnoringCase(name, d)) return true;
  }
  // The length test comes first and makes name[3] valid. COM0 to COM9 and LPT0 to LPT9 match;
  // COM10 doesn't.
  if (name.size() == 4 && (SameTextIgnoringCase(name.substr(0, 3), "COM") || SameTextIgnoringCase(name.substr(0, 3), "LPT")))
    return name[3] >= '0' && name[3] <= '9';
  return false;
}
}  // namespace

// For example, "C:\get\My.Mod v2.zip" gives "My_Mod v2".
std::string DataModFolderName(const std::string& zipPath) {
  const size_t slash = zipPath.find_last_of('\\');
  std::string name = slash == std::string::npos ? zipPath : zipPath.substr(slash + 1);
  if (name.size() > 4 && SameTextIgnoringCase(name.substr(name.size() - 4), ".zip")) name.resize(name.size() - 4);
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The range test keeps isalnum to ASCII, so each byte of an accented letter becomes '_'
    // whatever the locale.
    const bool keep = (u < 0x80 && std::isalnum(u)) || c == '-' || c == '_' || c == ' ';
    if (!keep) c = '_';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // A mod folder called Data would be passed over by ReadModOrder and never listed.
  if (name.empty() || SameTextIgnoringCase(name, "Data")) name = "Mod";
  if (name.size() > 60) name.resize(60);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Windows opens a device for these names whatever the folder, so the mod can't live there.
  if (IsDeviceName(name)) name += '_';
  return name;
}

// With A, B, C present and the order "c|x|a" the result is C, A, B.
std::vector<std::string> OrderDataMods(const std::vector<std::string>& present, const std::string& order) {
  std::vector<std::string> left = present, out;
  size_t at = 0;
  while (at <= order.size() && !order.empty()) {
    size_t bar = order.find('|', at);
    if (bar == std::string::npos) bar = order.size();
    const std::string part = order.substr(at, bar - at);
    for (size_t i = 0; i < left.size(); ++i) {
      if (SameTextIgnoringCase(left[i], part)) {
        out.push_back(left[i]);
        // Taking the name out means a repeat in the order finds nothing. The loop must end here,
        // since the erase shifts the places.
        left.erase(left.begin() + static_cast<long>(i));
        break;
      }
    }
    at = bar + 1;
  }
  out.insert(out.end(), left.begin(), left.end());
  return out;
}

std::string JoinModOrder(const std::vector<std::string>& names) {
  std::string out;
  // Windows allows no '|' in a file name, so the list splits again without doubt.
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "|" : "") + names[i];
  return out;
}

std::vector<std::string> SplitModGames(const std::string& games) {
  std::vector<std::string> out;
  size_t at = 0;
  // The last item sets at to size + 1, which ends the loop. " a, ,b" gives "a" and "b".
  while (at <= games.size()) {
    size_t comma = games.find(',', at);
    if (comma == std::string::npos) comma = games.size();
    size_t b = at, e = comma;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(games[b])) ++b;
    while (e > b && blank(games[e - 1])) --e;
    if (e > b) out.push_back(games.substr(b, e - b));
    at = comma + 1;
  }
  return out;
}

// A mod with an empty games list and no allGames is for no game.
bool ModIsForGame(const CodeMod& mod, const std::string& gameCode) {
  if (mod.allGames) return true;
  for (const std::string& g : mod.games) {
    if (SameTextIgnoringCase(g, gameCode) || SameTextIgnoringCase(g, "all")) return true;
  }
  return false;
}

std::string ModGameTitle(const std::string& code) {
  static const char* const kTitles[][2] = {
      {"quennet-pc", "Quennet (PC)"},     {"quennet-xbox", "Quennet (Xbox)"}, {"saldris-xbox", "Saldris (Xbox)"},
      {"belmark-xbox", "Belmark (Xbox)"}, {"olvorn-xbox", "Olvorn (Xbox)"},   {"all", "All Games"},
  };
  for (const auto& t : kTitles) {
    if (SameTextIgnoringCase(code, t[0])) return t[1];
  }
  return code;
}

const char* ModGameCodeOfKind(int kind) {
  switch (kind) {
    case 2: return "quennet-xbox";
    case 3: return "saldris-xbox";
    case 4: return "belmark-xbox";
    case 5: return "olvorn-xbox";
    // Also taken for 0, which ModsPage passes when no game is selected.
    default: return "quennet-pc";
  }
}

const char* const kDataFolder = "Data";

// The empty iniPath marks the mod as having no description, and enabled keeps its default of true.
CodeMod BareDllMod(const std::string& stem, const std::string& file) {
  CodeMod m;
  m.id = stem;
  m.name = stem;
  m.description = "External standalone code mod (" + file + ").";
  m.author = "Unknown";
  m.version = "1.0";
  m.category = "Gameplay";
  m.dllFile = file;
  m.games = {"quennet-pc"};
  return m;
}
