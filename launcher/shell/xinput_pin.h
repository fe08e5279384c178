// Keeps the XInput library that SDL uses for the pads loaded for the whole run.
#pragma once

// SDL loads the XInput library with the pads and frees it whenever their subsystem quits: each time a
// game starts, and at the end. An XInput that runs a thread of its own can have that thread still in
// the library's code when it is unmapped, which ends the launcher with an access violation. Called
// before SDL starts its pads: the library SDL picks (the first of its list that loads) is pinned and
// stays mapped until the process ends. Returns whether one was pinned (none is on a system without
// XInput, where SDL has none either).
bool PinXInputLibrary();
