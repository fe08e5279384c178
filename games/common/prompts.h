#pragma once
// Button prompts that the four games share: which family of pictures the player gets, the
// embedded pictures of the PlayStation and Nintendo buttons, the resampler that places a picture
// in a game's 256 x 256 replacement, and the keyboard key cap drawn with GDI. Each game says
// which of its textures are prompts and where its picture goes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gpu/pack.h"
#include "input/keys_logic.h"

namespace games::prompts {

// The families as graphics.button_pictures stores them.
enum Family : int { kAuto = 0, kXbox = 1, kPlayStation = 2, kNintendo = 3, kKeyboard = 4 };

// The family a setting stands for: "auto" is the keyboard when keyboard play is on for player 1
// and no pad is connected on port 0, else the family of the pad on port 0 (Xbox when unknown).
int Choose(int setting);
// The same rule on given facts: `pad_style` as input::Style gives it (0 Xbox, 1 PlayStation, 2
// Nintendo).
int Choose(int setting, bool keyboard_for_player1, bool pad_on_port0, int pad_style);
// "playstation" or "nintendo"; null for the other families.
const char* FamilyName(int family);

// One embedded 256 x 256 RGBA PNG: a console button as a pad family shows it.
struct Picture {
  const char* family;  // "playstation", "nintendo"
  const char* button;  // "A", "B", "X", "Y", "WHITE", "BLACK", "LT", "RT", "START", "BACK"
  const uint8_t* bytes;
  size_t size;
};
inline constexpr size_t kPictureCount = 20;
extern const Picture kPromptPictures[kPictureCount];
// The picture of a family's button; null when there is none.
const Picture* Find(const char* family, const char* button);
// Decodes a family's button picture; false when there is none or it has no pixels.
bool Decode(int family, const char* button, gpu::pack::Image& out);

// Where a picture goes inside the 256 x 256 replacement, as fractions of 256.
struct Placement {
  float left = 0, top = 0, size = 1;
};
// `out` becomes 256 x 256 RGBA (format 28, one level), transparent black where the picture does
// not reach. Each output pixel averages a k x k grid of samples of the picture's first level
// (k = max(1, ceil(s)), s source pixels per output pixel); colour is weighted by alpha, and
// samples outside the picture count as transparent.
void Place(const gpu::pack::Image& picture, const Placement& at, gpu::pack::Image& out);

// The geometry of a key cap. Lengths are pixels of the 256 x 256 picture; each rounded rectangle
// is given by its inner rectangle (where the corner circles' centres lie) and the radius.
struct KeyCapShape {
  int heights[3];      // label height for one character, two, and more
  int shrink_from;     // the label shrinks by 2 while it is at least this wide and above 12
  float text_box;      // the label is centred in [0, text_box) in both directions
  float body[4];       // x0, x1, y0, y1 of the key's inner rectangle
  float radius;        // of the key and its shadow
  float shadow[4];     // the shadow's inner rectangle
  float face_radius;   // the key top: the key's inner rectangle with this radius
  float shade_height;  // the key top darkens by 35 % over this height
  int side = 256;      // the picture is side x side pixels
};
// The key of the 256-pixel prompts: a 240.64-pixel key with corners of 51.2, its shadow 12.8
// pixels right and down, the top 10.24 pixels inside the edge.
extern const KeyCapShape kKeyCap256;

// The key of the 128-pixel pictures: a 120.32-pixel key with corners of 25.6, its shadow 6.4
// pixels right and down, the top 5.12 pixels inside the edge.
extern const KeyCapShape kKeyCap128;

// The label of a key cap for a keyboard action: the short name of its first bound key (empty
// when none is bound).
std::string KeyLabel(keys::Action action);
// The label's height as the shape chooses it from its length, before it is measured.
int StartHeight(const KeyCapShape& shape, size_t label_length);
// Shades the key over a drawn label: `text` holds side x side pixels of 4 bytes (B, G, R, x) with
// the label in white on black; `rgba` receives side x side RGBA pixels.
void Shade(const KeyCapShape& shape, const uint8_t* text, uint8_t* rgba);
// Draws a label with GDI (Arial bold, antialiased) and shades the key: `out` becomes side x side
// RGBA, one level. False for an empty label or when GDI cannot make its drawing surface. `height`
// receives the label height used, `width` the label's measured width at it.
bool KeyCap(const std::string& label, const KeyCapShape& shape, gpu::pack::Image& out, int* height = nullptr,
            int* width = nullptr);

// Reduces a square RGBA picture whose side is a multiple of 32 to 32 x 32: each output pixel is
// the alpha-weighted mean colour of its block with the block's mean alpha (a block without alpha
// gives 0, 0, 0, 0). `bgra` receives 32 x 32 pixels of blue, green, red, alpha. False for a
// picture of another size.
bool Shrink(const gpu::pack::Image& picture, uint8_t* bgra);

}  // namespace games::prompts
