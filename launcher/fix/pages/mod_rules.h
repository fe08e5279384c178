// The rules of the Mods tab apart from the files: a data mod's folder name from its zip, the order
// of the data mods, and which game a code mod is for.
#pragma once

#include <string>
#include <vector>

struct CodeMod {
  std::string id;  // the file stem the DLL and its description share
  std::string name, description, author, version, category, dllFile;
  std::string iniPath;  // empty for a DLL without a description
  std::string hotkeys;
  std::vector<std::string> games;
  bool enabled = true;
  bool allGames = false;
};

// The entry of a DLL without a description beside it.
CodeMod BareDllMod(const std::string& stem, const std::string& file);
extern const char* const kDataFolder;

// The folder a data mod's zip unpacks into: its file name without ".zip", every character but
// letters, digits, '-', '_' and blanks made '_', trailing blanks dropped, "Mod" for an empty name
// or "Data", at most 60 characters; a device name of Windows (con, nul, com1...) gets a '_'.
std::string DataModFolderName(const std::string& zipPath);
// The data mods in the order [ModOrder] Order names them ("|" between names, compared without
// case), then the others in listing order; names of folders that are gone are dropped.
std::vector<std::string> OrderDataMods(const std::vector<std::string>& present, const std::string& order);
std::string JoinModOrder(const std::vector<std::string>& names);
// A Games value: items split at commas, trimmed of blanks, tabs, CR and LF, empty ones dropped.
std::vector<std::string> SplitModGames(const std::string& games);
bool SameTextIgnoringCase(const std::string& a, const std::string& b);
bool ModIsForGame(const CodeMod& mod, const std::string& gameCode);
// "Quennet (PC)" ... "All Games" for a game code; another code as it stands.
std::string ModGameTitle(const std::string& code);
// The game code of a games-list entry kind.
const char* ModGameCodeOfKind(int kind);
