// Lanthorn.ini: the launcher's settings, written key by key through the system's profile
// functions, and its games list, rewritten whole through a temporary file.
#pragma once

#include <string>
#include <vector>

#include "common/game_entry.h"

struct LauncherState;

// Whether Lanthorn.ini may be changed now: false when it is read-only, a folder, larger than the
// launcher reads, unreadable, or UTF-16 text that the profile functions would write 8-bit text
// into (no byte-order mark). Then every write is refused, and the file stays as it is.
bool LauncherIniWritable();
// Writes one key of Lanthorn.ini through the profile functions when the file may be changed;
// false when it was not written.
bool WriteLauncherIniValue(const char* section, const char* key, const char* value);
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
// Rewrites the [Games] section through "<file>.new", in the file's own encoding (8-bit, or UTF-16
// with its byte-order mark); false when the file was not replaced (the old one is then untouched,
// and GameListProblem says why when the file itself is the reason).
bool SaveGameList(const std::string& launcherFolder, const std::vector<GameEntry>& games);
// Why the last LoadGameList or SaveGameList could not use the file, or why it can't be saved
// into; empty when it could. Also written to standard error when it is found.
const std::string& GameListProblem();
// The games list panel's pending choices, applied once per frame outside the list's drawing.
void ApplyGameListEdits(LauncherState& state);
// The "Your games" list: each copy with Show and Remove, and the buttons that add copies.
void DrawGameList(LauncherState& state);
// Whether the question before removing a games-list entry is open (or was answered this frame).
bool RemoveQuestionOpen();
// The launcher's own settings panel.
void DrawLauncherSettings(LauncherState& state);
