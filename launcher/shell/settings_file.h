// Lanthorn.ini: the launcher's settings, written key by key through the system's profile
// functions, and its games list, rewritten whole through a temporary file.
#pragma once

#include <string>
#include <vector>

#include "common/game_entry.h"

struct LauncherState;

// [Launcher] key as a flag (GetPrivateProfileInt, non-zero is true).
bool ReadLauncherFlag(const char* key, bool defaultValue);
// [Launcher] key as an integer (0 when missing).
int ReadLauncherInt(const char* key, int defaultValue);
// Writes [Launcher] key in decimal.
void WriteLauncherInt(const char* key, int value);
// [Launcher] key as text (at most `maxLength` characters).
std::string ReadLauncherString(const char* key, size_t maxLength);
// Switches the window to or from fullscreen and writes [Launcher] Fullscreen.
void SetFullscreen(LauncherState& state, bool on);

// Values of Game lines kept only because their drive or share is not reachable now.
extern std::vector<std::string> KeptGameValues;

// The games list of Lanthorn.ini in the folder (or of the older QuennetFix\games.ini).
std::vector<GameEntry> LoadGameList(const std::string& launcherFolder);
// Rewrites the [Games] section through "<file>.new"; false when the file was not replaced (the old
// one is then untouched).
bool SaveGameList(const std::string& launcherFolder, const std::vector<GameEntry>& games);
// Why the last LoadGameList or SaveGameList could not use the file; empty when it could.
const std::string& GameListProblem();
// The games list panel's pending choices, applied once per frame outside the list's drawing.
void ApplyGameListEdits(LauncherState& state);
// The "Your games" list: each copy with Show and Remove, and the buttons that add copies.
void DrawGameList(LauncherState& state);
// The launcher's own settings panel.
void DrawLauncherSettings(LauncherState& state);
