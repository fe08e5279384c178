// The movie rules apart from the game: how each movie is fitted to the screen, which
// replacement names may be looked up, the picture clock's hold-back, and the logo skipper's
// timing. Plain C++ (no windows.h); times are tick counts in milliseconds given by the caller.
#pragma once

#include <cstdint>

// Fit descriptions, by index: what the renderer side does with a movie's pictures.
enum MovieFit { kMovieStretched = 0, kMovieFilm = 1, kMovieFourByThree = 2 };
extern const char* const kMovieFitNames[3];
// The fit modes of [Video] MovieDisplay.
enum MovieFitMode { kFitAuto = 0, kFitStretch = 1, kFitFourByThree = 2 };

// The movie's base name, lower-cased, at most 63 characters (`out` holds 64).
void MovieName(const char* path, char out[64]);
// Story movies (a name with "fmv" not beginning "attr") and the logos fill the width in auto
// mode; every other movie keeps 4:3 unless stretched.
MovieFit MovieFitFor(const char* name, MovieFitMode mode);
bool MovieIsLogos(const char* name);
// A name that may be looked up among the replacements: not empty, no ':' and no "..".
bool MovieReplacementAllowed(const char* name);
// The clock after a frame: the first `budget` seconds of elapsed time are held back.
float MovieClockStep(float clock, float elapsed, float* budget);

// Presses Enter about four times a second while the opening logos play, until they end, another
// movie starts, the renderer stops seeing movie pictures or 60 s have passed.
class LogoSkipper {
 public:
  static constexpr int kKey = 28;  // DirectInput's Enter
  LogoSkipper(bool rendererSeesMovies, int holdBackMs) : renderer_(rendererSeesMovies), holdBackMs_(holdBackMs) {}
  void Start(uint32_t now);  // the logos began
  void Stop() { active_ = false; }
  bool active() const { return active_; }
  // Pressing, or a release still due.
  bool armed() const { return state_ != 0; }
  // -1 stop, 0 wait, 1 press; `moviePicture` is whether a movie picture was drawn in the last
  // 150 ms.
  int Step(uint32_t now, bool moviePicture);
  // 0 nothing, 1 press the key, -1 release it.
  int Poll(uint32_t now, bool moviePicture);

 private:
  bool renderer_;
  int holdBackMs_;
  bool active_ = false;
  uint32_t start_ = 0;
  int state_ = 0;  // 0 off, 1 waiting, 2 press pending
  uint32_t next_ = 0;
};
