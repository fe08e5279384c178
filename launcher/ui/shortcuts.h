// Desktop and Start menu shortcuts of the launcher and its games.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>

struct LauncherState;

// The shortcuts row of the launcher's settings: the launcher on the desktop and in the Start menu,
// and a desktop shortcut for each kind of game in the list that starts it with --play.
void MakeShortcuts(LauncherState& state);
// Saves a shell link to this program with the arguments (none when empty) and the description.
bool CreateShortcut(const std::wstring& path, const std::wstring& arguments, const std::wstring& description);
// The known folder's path, empty when Windows doesn't give it.
std::wstring KnownFolderPath(REFKNOWNFOLDERID id);
