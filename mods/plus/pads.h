// Game controllers for players three and four, taken straight from the SDL3.dll the fix has
// loaded, written every frame into the game's pad records of controls slots 2 and 3. The hook
// on the game's input poll is also the per-frame entry of the co-op's other frame work.
#pragma once

#include <cstdint>
#include <string>

// Keeps the pad name (may be null or empty: the first free controller) and hooks the input
// poll; `padsOn` ([Coop] Pad) decides whether the extra pads are polled there.
bool PadsInstall(const char* padName, bool padsOn);
// Once a frame for player index 2 or 3: keeps or finds its controller and writes the game's pad
// record of that controls slot.
void PadsPoll(int playerIndex);
// The same into the given 88-byte pad record with the given 16 button masks.
void PadsPollInto(int playerIndex, void* record, const uint16_t* masks);
// Player index 2 or 3 has a controller open.
bool PadsHasPad(int playerIndex);
bool PadsPlayerActive(int playerIndex);
// The key the player's controller is remembered by; empty without one.
std::string PadsIdentityKey(int playerIndex);
// -1 / +1 for a new left / right shoulder press on any open controller, else 0; `listed` is set
// when SDL gave a list of controllers.
int PadsShoulderStep(bool* listed);
