// Whether a frame's picture differs from the one drawn before it, so that a frame whose picture is
// the same is not drawn again.
#pragma once

#include <cstdint>
#include <vector>

struct ImDrawData;

class FrameChange {
 public:
  // Compares the frame with the last one given: its size, its draw lists' vertices, indices and
  // commands with their clip rectangles and textures, textures waiting to be made, updated or
  // destroyed, and `texturesMade` (pictures made since the start, so that a new texture at an old
  // one's address counts). The first frame always differs.
  bool Differs(const ImDrawData& frame, uint64_t texturesMade);

 private:
  std::vector<unsigned char> last_;
  std::vector<unsigned char> next_;
  bool first_ = true;
};
