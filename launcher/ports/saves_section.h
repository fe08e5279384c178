// The "Folders" section of a game page.
#pragma once

#include <string>

struct LauncherState;

// "Game folder" (when one is given), "Back up saves", "Restore saves...", "Saves", "Logs" and
// "Clear shaders..." (when a shader folder is given); the saves buttons and "Clear shaders..." wait
// while a game runs. Its answers go to the status line.
void DrawSavesSection(LauncherState& state, const std::string& title, const std::string& savesFolder,
                      const std::string& shaderFolder, const std::string& gameFolder);
