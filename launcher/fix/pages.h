// What the launcher window shows of the fix manager: the PC game's page with its seven settings
// tabs and the first-run page, and the button names its hints use.
#pragma once

#include <string>

struct LauncherState;

// No game is selected, or the selected entry is the PC game at the PC game folder.
bool SelectedIsPcGame(const LauncherState& state);
// Makes the folder the PC game folder (a copy that already has the fix); a folder the launcher may
// not write is handed to an elevated launcher first.
void UsePcGameFolder(LauncherState& state, const std::string& folder);
// Starts the launcher again, elevated, for the folder; true (and the launcher ends) when it started.
bool RelaunchElevatedForFolder(LauncherState& state, const std::string& folder);
// Puts the fix into the folder and opens it; setupError or adminSetupFolder tell a failure.
void SetUpFix(LauncherState& state, const std::string& folder);
// The end of a set-up or of "Use this game": the folder listed, opened and reported.
void FinishFixSetUp(LauncherState& state, const std::string& folder);
// The offer to set the fix up with administrator permission, while a set-up needs it.
void DrawAdminSetupPrompt(LauncherState& state);
// The achievements of one achievements.txt (read again every 2 seconds), under a section heading
// or with a compact count.
void DrawAchievementsList(const std::string& path, bool asHeading);
// A folder the player chose by hand on the first-run page: listed first when it holds the game,
// otherwise setupError says what is wrong.
void UseChosenFolder(LauncherState& state, const std::string& chosen);
void DrawFirstRunPage(LauncherState& state);
void DrawFixDisplayTab(LauncherState& state);
void DrawFixGraphicsTab(LauncherState& state);
void DrawFixControlsTab(LauncherState& state);
void DrawFixAudioTab(LauncherState& state);
void DrawFixGameplayTab(LauncherState& state);
void ModsPage(LauncherState& state);
void DrawFixAboutTab(LauncherState& state);
// Whether the fix's tab of that index (0-6) offers anything to set, so that Save has something to save.
bool FixTabHasSettings(int tab);
// 1 Xbox names, 2 PlayStation, 3 Nintendo, 5 keyboard (Xbox names): [Gamepad] ButtonNames, or by the
// first pad's type when it is "auto".
int ButtonNameStyle(const LauncherState& state);
// The pad chord that toggles fullscreen, in that style's button names.
const char* FullscreenChordText(int style);
