// Movies and opening logos: every movie made skippable, the opening logos skipped by the fix
// itself, how each movie is fitted to the screen, replacement files, and the picture clock held
// back so that late sound stays in step.
#pragma once

#include <windows.h>

// The start-up patches: the movie table, the movie start and the movie clock, in that order.
void MoviesInstall();

// Called by the movie-start stub with the game's movie path; returns the path the game opens.
extern "C" const char* MoviesOnOpen(const char* path);
// Called by the movie-clock stub: the movie's clock after a frame of `elapsed` seconds.
extern "C" float MoviesClock(float clock, float elapsed);
// The fit description index (0 stretched, 1 film, 2 4:3) of the current movie.
int MoviesFitMode();
// The game's logo skip limit: accepted at once, or after its usual progress.
void MoviesSetLogoLimit(bool skipNow);
// -1 stop, 0 wait, 1 press.
int MoviesLogoSkipStep();
// The logo skipper's key press: 0 nothing, 1 press, -1 release; the key is MoviesLogoSkipKey().
int KeysLogoSkipperPoll();
// The logo skipper runs (the opening logos are being skipped).
bool MoviesLogoSkipperArmed();
int MoviesLogoSkipKey();
// Movies started so far (each is a screen change).
LONG MoviesStarted();
