// The game's three tables of loaded sound banks moved from 7 places to 32, so that the heroes
// of players three and four bring their sounds too. Game thread, at start-up.
#pragma once

#include <cstdint>

// [Coop] SoundBanks; true when every reference and count was moved.
bool SoundBanksInstall(bool on);
// The new tables (32 places each), for the tests.
const uint32_t* SoundBanksTable(int table);
