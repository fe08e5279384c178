// Desktop and Start menu shortcuts of the launcher and its games.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "common/game_entry.h"

struct LauncherState;

// A game's desktop shortcut: its kind, the word after --play and the kind's title.
struct GameShortcutRow {
  GameKind kind;
  std::string tag;
  std::string title;
};
// The rows for the kinds in the games list, in the order belmark, saldris, quennet-xbox,
// quennet-pc, olvorn.
std::vector<GameShortcutRow> GameShortcutRows(const std::vector<GameEntry>& games);
// The title with \ / : * ? " < > | made '-'.
std::string ShortcutFileName(const std::string& title);

// The shortcuts row of the launcher's settings: the launcher on the desktop and in the Start menu,
// and a desktop shortcut for each kind of game in the list that starts it with --play.
void MakeShortcuts(LauncherState& state);
// Saves a shell link to this program with the arguments (none when empty) and the description.
bool CreateShortcut(const std::wstring& path, const std::wstring& arguments, const std::wstring& description);
// The known folder's path, empty when Windows doesn't give it.
std::wstring KnownFolderPath(REFKNOWNFOLDERID id);
