// The "Folders" section of a game page.
#pragma once

#include <string>

struct LauncherState;

// "Game folder" (when one is given), "Saves folder", "Back up saves", "Restore saves...", "Clear
// shaders..." (when a shader folder is given) and "Logs"; all but the last two wait while a game
// runs. Its answers go to the status line.
void DrawSavesSection(LauncherState& state, const std::string& title, const std::string& savesFolder,
                      const std::string& shaderFolder, const std::string& gameFolder);
