#pragma once
// The rules of the shown picture that need no device: the gamma LUT's levels, where the picture
// lies in the window, how many taps a shrink takes, which movie frame is shown, the side bars,
// the names of screenshots, the capture pictures' BMP header and the art shot's film area.
#include <cstdint>
#include <string>
#include <vector>

namespace gpu::picture {

// One level of the gamma LUT: the ramp's value v shaped by the brightness b.
uint8_t GammaLevel(uint8_t v, float b);

// The picture's rectangle at the frame aspect in the middle of a window of w x h.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};
Rect PictureRect(float aspect, uint32_t w, uint32_t h);

// Box-filter taps per axis for a picture `ratio` times larger than it is shown (1 at most 1.01).
uint32_t ShrinkTaps(double ratio);

// The two side bars of a width x height target whose 2D covers `sides` of the picture at
// `aspect` (left: 0..left_end, right: right_start..width); false when there are none.
bool SideBars(uint32_t width, uint32_t height, float aspect, float sides, int& left_end, int& right_start);

// The movie frame shown at `now` (seconds) with a delay of `delay_ms`: times[k % 32] is the time
// of frame k, `count` frames taken. Returns the frame number; `held` is set when the delay
// reaches further back than the ring holds.
uint32_t PickMovieFrame(const double* times, uint32_t count, double now, int delay_ms, bool& held);
constexpr uint32_t kMovieFrames = 32;

// "_%04u-%02u-%02u_%02u-%02u-%02u" of a local time, and a screenshot's file name from the game's
// id and a suffix (empty: the time stamp with milliseconds and ".png").
struct LocalTime {
  unsigned year, month, day, hour, minute, second, ms;
};
std::string Stamp(const LocalTime& t);
std::string ScreenshotName(const std::string& game_id, const std::string& suffix, const LocalTime& t);

// A capture picture: 54-byte header, then top-down rows of blue, green, red, alpha.
std::vector<uint8_t> Bmp(uint32_t width, uint32_t height, const std::vector<uint8_t>& bgra);

// The lit film area of a movie frame (B8G8R8A8 rows of width x height): false when the frame is
// mostly black or its lit area is too small to be the film.
struct Area {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
};
bool FilmArea(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height, Area& area);

}  // namespace gpu::picture
