#pragma once
// The synthetic title's shown picture (title_present.cpp): one 640x480 frame drawn through the
// console's Direct3D library and presented again and again, for the renderer's present path
// (screenshots, brightness, colour looks, the game's gamma ramp, the frame at its aspect in
// windows of other sizes, side bars, SMAA, frame captures). What changes between frames is the
// port's (title_present_port.cpp): before each frame the title asks its Step function what to do.
#include <cstdint>

struct X86Context;

namespace title::present {

// void Present(uint32 show): the picture until Step says stop; show 1: until the window closes.
inline constexpr uint32_t kMain = 0x0002A000;

// The test's own library function, bound by the port: uint32 Step(uint32 show) before each
// frame: kGoOn, kSetRamp or kSetIdentity (the title sets its negative or its identity gamma
// ramp, then goes on) or kStop.
inline constexpr uint32_t kStep = 0x0002A800;
inline constexpr uint32_t kGoOn = 0, kSetRamp = 1, kStop = 2, kSetIdentity = 3;

// The picture: the clear colour, three flat patches and a white triangle on black, whose long
// edge runs at a slant (for anti-aliasing).
inline constexpr uint32_t kBackground = 0xFF202020;
struct Patch {
  uint32_t x0, y0, x1, y1, colour;
};
inline constexpr Patch kPatches[3] = {
    {40, 40, 140, 140, 0xFF4080C0}, {160, 40, 260, 140, 0xFFC86432}, {280, 40, 380, 140, 0xFF808080}};
inline constexpr Patch kBlackPanel = {40, 200, 600, 440, 0xFF000000};
// The white triangle: (100, 220), (560, 220), (100, 420).
inline constexpr float kTriangle[3][2] = {{100, 220}, {560, 220}, {100, 420}};
// The negative gamma ramp: entry i = 255 - i in every channel.

}  // namespace title::present

#define TITLE_PRESENT_MAPPINGS {title::present::kMain, sub_0002A000},
void sub_0002A000(X86Context& ctx, uint8_t* base);
