// Versus mode in the game: the settings read at start-up and the round engine of the process.
#pragma once

#include "versus_rules.h"

Versus& VersusGame();
void VersusInstall();
bool VersusIsOn();
int VersusTeamOf(int player);
