// The gamma LUT: the game's gamma ramp shaped by the brightness setting, as a 256 x 1 texture
// that the picture blit reads.

#include <cstring>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/picture_rules.h"

namespace gpu {

void D3D12Backend::SetGamma(const unsigned char* ramp) {
  FlushBatch();
  if (!ramp) return;
  std::memcpy(gamma_ramp, ramp, sizeof gamma_ramp);
  gamma_dirty = true;
  gamma_from_game = true;
}

void D3D12Backend::UpdateGamma() {
  const float b = app::Get().graphics.brightness;
  if (b != brightness_applied) {
    // Brightness alone, before the game ever set a ramp: the curve shapes the identity.
    if (brightness_applied == 1.0f && !gamma_from_game) {
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) gamma_ramp[c * 256 + i] = static_cast<uint8_t>(i);
    }
    brightness_applied = b;
    gamma_dirty = true;
    UploadGammaRamp();
  } else if (gamma_dirty) {
    UploadGammaRamp();
  }
}

void D3D12Backend::UploadGammaRamp() {
  gamma_dirty = false;
  UploadSpan span = Upload(1536, 512);
  if (!span || !gamma_lut) return;
  const float b = brightness_applied;
  bool identity = true;
  for (int i = 0; i < 256; ++i) {
    uint8_t* t = span.cpu_address + i * 4;
    t[0] = picture::GammaLevel(gamma_ramp[512 + i], b);  // blue
    t[1] = picture::GammaLevel(gamma_ramp[256 + i], b);  // green
    t[2] = picture::GammaLevel(gamma_ramp[i], b);        // red
    t[3] = 255;
    identity = identity && t[0] == i && t[1] == i && t[2] == i;
  }
  gamma_lut_on = !identity;
  Transition(gamma_lut.Get(), gamma_state, D3D12_RESOURCE_STATE_COPY_DEST);
  D3D12_TEXTURE_COPY_LOCATION dst{}, src{};
  dst.pResource = gamma_lut.Get();
  dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  src.pResource = span.resource;
  src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  src.PlacedFootprint.Offset = span.offset;
  src.PlacedFootprint.Footprint = {DXGI_FORMAT_B8G8R8A8_UNORM, 256, 1, 1, 1024};
  FlushBatch();
  recorder.CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
}

}  // namespace gpu
