/*
 * Decides how movies are treated, without touching the game. MovieName reduces a path to the
 * lower-case name that the other rules compare with lower-case words. LogoSkipper turns ticks into
 * key events: Start arms it, Poll asks Step whether to press, and the Poll after a press releases.
 */
#include "movies_logic.h"

#include <cstring>

const char* const kMovieFitNames[3] = {"stretched", "film: fill width, thin bars", "4:3 with side bars"};

void MovieName(const char* path, char out[64]) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  size_t i = 0;
  for (; base[i] && i < 63; ++i) out[i] = base[i] >= 'A' && base[i] <= 'Z' ? static_cast<char>(base[i] + 32) : base[i];
  out[i] = 0;
}

bool MovieIsLogos(const char* name) { return std::strncmp(name, "logos", 5) == 0; }

MovieFit MovieFitFor(const char* name, MovieFitMode mode) {
  bool story = std::strstr(name, "fmv") && std::strncmp(name, "attr", 4) != 0;
  if (mode == kFitStretch) return kMovieStretched;
  if (story || MovieIsLogos(name)) return mode == kFitFourByThree ? kMovieFourByThree : kMovieFilm;
  return kMovieFourByThree;
}

bool MovieReplacementAllowed(const char* name) {
  return name[0] && !std::strchr(name, ':') && !std::strstr(name, "..");
}

float MovieClockStep(float clock, float elapsed, float* budget) {
  if (*budget > 0 && elapsed > 0) {
    // With 0.05 s of budget left, a frame of 0.02 s leaves the clock still and the budget at 0.03.
    float t = elapsed < *budget ? elapsed : *budget;
    *budget -= t;
    elapsed -= t;
  }
  return clock + elapsed;
}

void LogoSkipper::Start(uint32_t now) {
  active_ = true;
  start_ = now;
  state_ = 1;
  next_ = now;
}

int LogoSkipper::Step(uint32_t now, bool moviePicture) {
  if (!active_) return -1;
  // Unsigned subtraction stays right when the tick count wraps.
  uint32_t age = now - start_;
  if (age > 60000) {
    active_ = false;
    return -1;
  }
  if (age < static_cast<uint32_t>(holdBackMs_) + 200) return 0;
  if (renderer_) return moviePicture ? 1 : 0;
  active_ = false;  // one last press
  return 1;
}

int LogoSkipper::Poll(uint32_t now, bool moviePicture) {
  if (state_ == 1) {
    if (static_cast<int32_t>(now - next_) < 0) return 0;
    int step = Step(now, moviePicture);
    if (step < 0) state_ = 0;
    if (step > 0) {
      state_ = 2;
      return 1;
    }
    return 0;
  }
  // The release is due even if Stop came in between; the next press waits 250 ms.
  if (state_ == 2) {
    state_ = 1;
    next_ = now + 250;
    return -1;
  }
  return 0;
}
