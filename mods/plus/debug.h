// The debug aids' requests that other parts of the mod make: the end of the level as won.
#pragma once

// Asks the frame work to end the level as won (the versus game end asks it once a game).
void LevelEndRequest();
// Takes the request: true once after each LevelEndRequest.
bool LevelEndRequestTake();
