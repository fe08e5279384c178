// The PC edition's panel on its game page: what the game folder holds (the window's footer saves).
#pragma once

struct LauncherState;

// The panel of the PC game folder: the copy, the fix's files, the renderer, the controllers, the
// game's settings file. Draws nothing unless the PC edition's entry is selected.
void DrawFixPanel(LauncherState& state);
