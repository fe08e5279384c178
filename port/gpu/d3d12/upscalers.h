#pragma once
// The two upscalers: AMD FSR through the FidelityFX API and NVIDIA DLSS through Streamline, and
// what they share with frame generation.

#include <atomic>
#include <string>

#include "gpu/d3d12/upscale.h"
#include "gpu/d3d12/vendor_api.h"

namespace gpu::up {

// The FidelityFX API's entry points: all bound or all null.
struct FfxFunctions {
  PFN_ffxCreateContext create = nullptr;
  PFN_ffxDestroyContext destroy = nullptr;
  PFN_ffxConfigure configure = nullptr;
  PFN_ffxQuery query = nullptr;
  PFN_ffxDispatch dispatch = nullptr;
};
extern FfxFunctions g_ffx_fn;

// Streamline's functions, each looked up in the interposer on its first use.
int SlGetFeatureFunction(uint32_t feature, const char* name, void** function);
int SlIsFeatureSupported(uint32_t feature, const SlAdapterInfo* info);
int SlGetFeatureVersion(uint32_t feature, SlFeatureVersion* version);
int SlGetNewFrameToken(void** token, const uint32_t* index);
int SlSetConstants(const SlConstants* constants, const void* token, const SlViewport* viewport);
int SlSetTagForFrame(const void* token, const SlViewport* viewport, const SlResourceTag* tags, uint32_t count,
                     void* list);
int SlEvaluateFeature(uint32_t feature, const void* token, const SlBase** inputs, uint32_t count, void* list);
int SlFreeResources(uint32_t feature, const SlViewport* viewport);

// A per-frame failure message is written while its counter (before the increment) is at most 2.
bool FirstThree(std::atomic<unsigned>& counter);

// A Direct3D 12 resource as FidelityFX describes it, in a state of its own.
FfxResource FfxResourceOf(ID3D12Resource* resource, uint32_t state);
// FidelityFX's surface format of a DXGI format.
uint32_t FfxFormat(uint32_t dxgi);
// The Direct3D 12 backend description that a context's creation is chained to.
FfxCreateBackendDx12 FfxBackend(ID3D12Device* device);
// The version name of a context's provider, or null.
const char* FfxProviderName(FfxContext* context);

class Fsr final : public Upscaler {
 public:
  ~Fsr() override;
  bool Create(ID3D12Device* device, uint32_t output_width, uint32_t output_height, uint32_t render_width,
              uint32_t render_height, bool hdr, std::string& why);
  Kind kind() const override { return 1; }
  std::string Describe() const override { return description; }
  uint32_t Phases(uint32_t render_width, uint32_t output_width) const override;
  bool Evaluate(const Frame& frame) override;

 private:
  FfxContext context = nullptr;
  bool hdr = false;
  std::string description;
};

class Dlss final : public Upscaler {
 public:
  ~Dlss() override;
  bool Create(Quality quality, uint32_t output_width, uint32_t output_height, bool hdr, std::string& why);
  Kind kind() const override { return 2; }
  std::string Describe() const override { return description; }
  bool Evaluate(const Frame& frame) override;

 private:
  SlViewport viewport{};
  SlDlssOptions options{};
  std::string description;
  uint32_t frame_index = 0;
  bool created = false;
};

// The DLSS mode of a quality.
uint32_t DlssMode(Quality quality);

}  // namespace gpu::up
