#pragma once
// What the renderer's Windows tests share: the shell's game window with its overlay, the log of
// the test program, renderers started as a port starts them, guest memory with surfaces in it,
// and reading a texture back.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"

namespace d3d12test {

std::filesystem::path TempDir(const char* name);
std::string ReadAll(const std::filesystem::path& p);
// The shader cache folder of this program (no --shader-cache: beside it), emptied.
std::filesystem::path EmptyCache();
// The log of the whole test program, opened once; and its text from a mark on.
std::filesystem::path LogPath();
size_t LogMark();
std::string LogSince(size_t mark);
// Lines of the log since the mark that contain `text`.
size_t CountSince(size_t mark, const std::string& text);
// A renderer on the shell's game window, started for a 640x480 console display (null when it
// does not start).
std::unique_ptr<gpu::D3D12Backend> MakeBackend(unsigned width = 640, unsigned height = 480);
// One renderer for the tests of a program, made at the first call (null when it does not start).
gpu::D3D12Backend* Shared();

// Guest memory (set up once) and a guest surface in it: the header and pixels of a linear
// surface of the given console format, `pitch` bytes a row (0: GuestPitch-like, width x bytes
// rounded up to 64).
struct GuestSurface {
  gpu::Surface surface;
  uint32_t pixels = 0, pitch = 0, bytes = 0;
  uint8_t* At(uint32_t x, uint32_t y) const;
  uint32_t Word(uint32_t x, uint32_t y) const;  // a 32-bit pixel
  void Fill(uint32_t word) const;                // every 32-bit pixel of every row
};
GuestSurface MakeSurface(uint32_t width, uint32_t height, uint32_t code = gpu::fmt::LinA8R8G8B8, uint32_t pitch = 0,
                         uint32_t extra = 0);
uint32_t GuestAlloc(uint32_t size);

// A texture's first subresource as rows of width x 4 bytes (the texture must be in `state`,
// which ends as COPY_SOURCE).
std::vector<uint8_t> ReadTexture(gpu::D3D12Backend& b, ID3D12Resource* texture, D3D12_RESOURCE_STATES& state,
                                 unsigned width, unsigned height);

// Settings for one test, taken by the shared renderer as it takes them at start, and put back
// afterwards: the output size (so the render scale is known), anti-aliasing, widescreen and
// wide targets. Targets made before keep their sizes; every test draws into surfaces of its own.
struct Output {
  explicit Output(int width = 640, int height = 480, int aa = 0, bool wide = false);
  ~Output();
  static void Apply();
  app::Settings saved;
};

// A state that draws into the surfaces, its viewport the colour surface's.
gpu::State StateFor(const GuestSurface& colour, const GuestSurface* depth = nullptr);

// A pre-transformed, coloured vertex; a vertex buffer in guest memory holding `bytes` (its
// header's address); and a state drawing such vertices from `vb` into the surface, every channel
// written.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};
uint32_t VertexBuffer(const void* data, size_t bytes);
gpu::State ScreenState(const GuestSurface& colour, uint32_t vb);

// Every pixel of a 32-bit surface equals `word`.
::testing::AssertionResult AllPixels(const GuestSurface& g, uint32_t w, uint32_t h, uint32_t word);

}  // namespace d3d12test
