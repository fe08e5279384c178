// 3D sound and EAX through DSOAL: the game's EAXDirectSoundCreate8 is answered with DSOAL's
// DirectSoundCreate8 from QuennetFix\sound, configured by an alsoft.ini written at every start.
// Every failure falls back to the game's own sound with one log line.
#pragma once

#include <cstdint>

// The game's import slot of kernel32's GetProcAddress.
constexpr uintptr_t kGameGetProcAddressSlot = 0x5351A4;

// At start-up, with the game's patches.
void SoundSetUp();
// First step of every Direct3DCreate8; acts once, only for the disc version.
void SoundStart();
