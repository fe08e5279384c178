// The audio diagnostics ([Diag] AudioLog): the game's sound streams, their stops, the volume
// groups, the level script's audio commands and the defeat sequence's fades, at most 3000 lines
// a level. Game thread only.
#pragma once

bool AudioLogInstall(bool on);
// A level's packages were listed: the budget starts again.
void AudioLogNewLevel();
// The periodic part, from the menus' frame step.
void AudioFrame();
void AudioStreamsLine(const char* label);
