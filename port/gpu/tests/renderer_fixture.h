#pragma once
// What the renderers' Windows tests share, whatever the renderer: the shell's game window with
// its overlay, the test program's log, guest memory with surfaces, textures and vertex buffers
// in it, draw states that name them, and the output settings a test draws at.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "gpu/state.h"
#include "gpu/tests/pixel_match.h"

namespace rendertest {

std::filesystem::path TempDir(const char* name);
// A symbolic link at `link` to `target`: the system's own, else, where the system makes none (as
// Wine does not), the Unix `ln` on the paths the two stand for. False when neither made one.
bool MakeLink(const std::filesystem::path& link, const std::filesystem::path& target);
std::string ReadAll(const std::filesystem::path& p);
// The log of the whole test program, opened once (detail lines included); and its text from a
// mark on.
std::filesystem::path LogPath();
size_t LogMark();
std::string LogSince(size_t mark);
size_t CountSince(size_t mark, const std::string& text);
// The shell's game window and overlay, made once as the shell makes them before the game.
bool ShellWindow();

// Guest memory (set up once) and things in it.
uint32_t GuestAlloc(uint32_t size);
struct GuestSurface {
  gpu::Surface surface;
  uint32_t pixels = 0, pitch = 0, bytes = 0;
  uint8_t* At(uint32_t x, uint32_t y) const;
  uint32_t Word(uint32_t x, uint32_t y) const;  // a 32-bit pixel
  uint16_t Half(uint32_t x, uint32_t y) const;  // a 16-bit pixel
  void Fill(uint32_t word) const;                // every 32-bit pixel of every row
};
// A linear surface of the console format, `pitch` bytes a row (0: width x bytes rounded up to 64),
// `extra` bytes of memory after its last row.
GuestSurface MakeSurface(uint32_t width, uint32_t height, uint32_t code = gpu::fmt::LinA8R8G8B8, uint32_t pitch = 0,
                         uint32_t extra = 0);
// A swizzled A8R8G8B8 texture of width x height (powers of two) with one level: its header, the
// texel (x, y) written through `texel`.
uint32_t MakeTexture(uint32_t width, uint32_t height, uint32_t (*texel)(uint32_t x, uint32_t y),
                     uint32_t code = gpu::fmt::A8R8G8B8);
// A vertex buffer holding `bytes`: its header's address.
uint32_t VertexBuffer(const void* data, size_t bytes);

// A state that draws into the surfaces with every channel written, its viewport the colour
// surface's; with a depth surface the depth test is on (less-or-equal, writes on).
gpu::State StateFor(const GuestSurface& colour, const GuestSurface* depth = nullptr);
// Pre-transformed, coloured vertices (and a texture coordinate set).
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
// The state of StateFor drawing ScreenVertex from `vb` (texture stage 0 off).
gpu::State ScreenState(const GuestSurface& g, uint32_t vb, const GuestSurface* depth = nullptr);
// Two triangles covering x0..x1, y0..y1 at depth z, coloured and textured 0..1.
std::vector<ScreenVertex> Quad(float x0, float y0, float x1, float y1, float z, uint32_t diffuse);

// Every pixel of a 32-bit surface's w x h corner equals `word`.
::testing::AssertionResult AllPixels(const GuestSurface& g, uint32_t w, uint32_t h, uint32_t word);

// Output settings for a test: the display size (render scale 1 for a 480-line surface at 640x480),
// restored at the end.
struct Output {
  explicit Output(int width = 640, int height = 480, bool wide = false);
  ~Output();
  app::Settings saved;
};

}  // namespace rendertest
