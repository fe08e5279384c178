// The PC edition's panel on its game page: what the game folder holds and the fix's Save.
#pragma once

struct LauncherState;

// True when no entry is selected, or the selected entry is the PC edition at the PC game folder.
bool SelectedIsPcGame(const LauncherState& state);
// The panel of the PC game folder: the copy, the fix's files, the renderer, the controllers, the
// game's settings file, and Save. Draws nothing unless the PC edition's entry is selected.
void DrawFixPanel(LauncherState& state);
