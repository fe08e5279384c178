// Saldris's renderer extension: the game's 128 x 128 colour render targets stay at the console's
// size whatever the render scale, and a draw sampling one reads it as an unscaled texture.
#include <memory>

#include "gpu/backend.h"
#include "gpu/d3d12/context.h"
#include "saldris/saldris.h"

namespace saldris {

namespace {

constexpr unsigned kKeptSide = 128;
constexpr unsigned char kUnscaledTexels = 0x40;  // TexInfo flags: texel size as for an unscaled target

class Renderer final : public gpu::Extension {
 public:
  bool MakeTarget(const gpu::Surface&, bool depth, unsigned width, unsigned height, float& scale,
                  DXGI_FORMAT&) override {
    if (!depth && width == kKeptSide && height == kKeptSide) scale = 1.0f;
    return true;
  }
  void Sampled(const gpu::TextureDesc&, const gpu::Target* target, unsigned char, gpu::TexInfo& info) override {
    if (target && !target->depth && target->width == kKeptSide && target->height == kKeptSide)
      info.flags |= kUnscaledTexels;
  }
};

}  // namespace

void InitRenderer() { gpu::SetExtension(std::make_unique<Renderer>()); }

}  // namespace saldris
