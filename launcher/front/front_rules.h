// The front screen's rules as plain functions (portable, tested natively): the cards' placement,
// the page transition's veil and zoom, the information line's play text, the release notes' line
// joining, the box art's enlargement and the download's answers and message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a card stands at signed offset a (card places from the chosen one).
struct CardPlacement {
  float scale = 1;
  float brightness = 1;
  float opacity = 1;
  float turn = 0;        // radians about the card's vertical axis
  float titleAlpha = 1;  // of the title plate's text, before the opacity
};
CardPlacement PlaceCard(float a, bool hasGames);
// The card's aspect (width / height) for box art of that size; 0.7 without box art.
float CardAspect(int width, int height);
// A card's centre x offset from the row's centre for offset a and card spacing d.
float CardCentreOffset(float a, float spacing);
// The offset of place `index` of a list of `count` from the carousel position, in -count/2 ... count/2.
float WrapCarouselOffset(float index, float position, int count);

// One frame of the page transition at t (0 ... 1 of its length); opening or returning.
struct TransitionFrame {
  float veil = 0;   // 0 ... 1 of the veil's full alpha
  float zoom = 1;   // of the tile's rectangle
  float alpha = 0;  // of the picture
};
float SmoothStep01(float x);
TransitionFrame TransitionAt(double t, bool opening);

// The interface's translation of a text (the text itself without one).
using TextTranslator = const char* (*)(const char*);
// The information line's play text for `seconds` played and the last-played time (0 for never),
// seen at `now`; local time. Empty when there is nothing to say.
std::string PlayText(uint64_t seconds, int64_t lastPlayed, int64_t now, TextTranslator tr = nullptr);
// Days since 1970-01-01 of a local calendar date.
int64_t CivilDayNumber(int year, unsigned month, unsigned day);

// The release notes' lines from the file's raw lines (trailing CR/LF already cut).
constexpr size_t kReleaseNotesMaxBytes = size_t(1) << 20;
void AddReleaseNotesLine(std::vector<std::string>& lines, std::string line, bool& afterBreak, size_t& kept);
std::vector<std::string> JoinReleaseNotes(const std::vector<std::string>& raw);

// Box art up to this size is enlarged; the factor for its width (3 below 350, else 2), 1 for none.
int BoxArtFactor(int width, int height);
// Catmull-Rom enlargement on premultiplied alpha; `out` receives factor x width by factor x height.
// False when the sizes are not positive or the output cannot be held.
bool EnlargeBoxArt(const unsigned char* rgba, int width, int height, int factor, std::vector<unsigned char>& out);
// Catmull-Rom's four weights at fraction f.
void CatmullRomWeights(float f, float w[4]);
// At least 1,000 bytes that begin with the PNG signature.
bool IsBoxArtAnswer(const std::string& body);
// The download's message for `saved` of four tiles.
std::string BoxArtMessage(int saved, int tiles, TextTranslator tr = nullptr);
// The largest picture side and pixel count the covers take before decoding.
constexpr int kBoxArtMaxSide = 8192;
constexpr int64_t kBoxArtMaxPixels = 32ll * 1024 * 1024;
bool BoxArtSizeAccepted(int width, int height);
