#pragma once
// What the Direct3D 12 renderer's Windows tests share: the shell's game window with its overlay,
// renderers started as a port starts them, reading a texture back, the output settings, and what
// every renderer's tests share.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/tests/renderer_fixture.h"

namespace d3d12test {

// What every renderer's tests share (gpu/tests/renderer_fixture.h): temporary folders, the test
// program's log, guest memory and surfaces in it, draw states naming them, whole-surface checks.
using rendertest::AllPixels;
using rendertest::CountSince;
using rendertest::GuestAlloc;
using rendertest::GuestSurface;
using rendertest::LogMark;
using rendertest::LogPath;
using rendertest::LogSince;
using rendertest::MakeSurface;
using rendertest::ReadAll;
using rendertest::StateFor;
using rendertest::TempDir;

// The shader cache folder of this program (no --shader-cache: beside it), emptied.
std::filesystem::path EmptyCache();
// A renderer on the shell's game window, started for a 640x480 console display (null when it
// does not start).
std::unique_ptr<gpu::D3D12Backend> MakeBackend(unsigned width = 640, unsigned height = 480);
// One renderer for the tests of a program, made at the first call (null when it does not start).
gpu::D3D12Backend* Shared();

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

}  // namespace d3d12test
