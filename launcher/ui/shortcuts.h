// Desktop and Start menu shortcuts of the launcher and its games.
#pragma once

#include <string>

struct LauncherState;

// The shortcuts row of the launcher's settings.
void MakeShortcuts(LauncherState& state);
// The "Folders" section of a game page (each folder may be empty: its buttons are left out).
void DrawSavesSection(LauncherState& state, const std::string& title, const std::string& savesFolder,
                      const std::string& shaderFolder, const std::string& gameFolder);
