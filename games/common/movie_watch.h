#pragma once
// Whether a movie is on screen, for games that draw their movies as a texture over the screen: a
// movie-frame draw turns gpu::g_movie on; more than 48 other draws since the last frame, or
// 250 ms without one (a watchdog thread), turn it off.
#include <cstdint>

namespace games::movie_watch {

// A draw of a movie frame. A stray one (after more than 48 other draws) is ignored and gives
// false; else the front end's movie shape is set to `shape` and the movie is on.
bool Frame(int shape);
// Any other draw: true when it is the one that ended a playing movie.
bool Other();
// The steady-clock milliseconds of the last movie frame (games::clock), 0 before the first.
int64_t LastFrameMs();

}  // namespace games::movie_watch
