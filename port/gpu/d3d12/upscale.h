#pragma once
// The upscalers (AMD FSR through the FidelityFX API, NVIDIA DLSS through Streamline) and FSR's
// frame generation, behind one small interface. The vendor libraries are loaded at run time
// from beside the program, only when the settings ask for them; every failure leaves the normal
// picture and a reason.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "gpu/d3d12/dx.h"
#include "gpu/d3d12/up_rules.h"

namespace gpu::up {

// graphics.upscaler: 0 off, 1 AMD FSR, 2 NVIDIA DLSS.
using Kind = uint32_t;
// graphics.upscaler_quality: 0 native, 1 quality, 2 balanced, 3 performance, 4 ultra performance.
using Quality = uint32_t;

// The inputs of one evaluation.
struct Frame {
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Resource* color = nullptr;     // render size
  ID3D12Resource* depth = nullptr;     // render size
  ID3D12Resource* motion = nullptr;    // render size, fractions of the render size
  ID3D12Resource* output = nullptr;    // output size, unordered access
  ID3D12Resource* reactive = nullptr;  // render size, or null
  uint32_t render_width = 0, render_height = 0;
  uint32_t output_width = 0, output_height = 0;
  float jitter[2] = {0, 0};
  bool reset = false;
  float frame_ms = 0;
};

class Upscaler {
 public:
  virtual ~Upscaler() = default;
  virtual Kind kind() const = 0;
  // The kind's name and the vendor library's version when it gives one.
  virtual std::string Describe() const = 0;
  // The length of the jitter sequence for these widths.
  virtual uint32_t Phases(uint32_t render_width, uint32_t output_width) const;
  // False: nothing usable was written (the caller shows the normal picture).
  virtual bool Evaluate(const Frame& frame) = 0;
};

std::unique_ptr<Upscaler> Create(Kind kind, Quality quality, ID3D12Device* device, ID3D12CommandQueue* queue,
                                 IDXGIAdapter* adapter, uint32_t output_width, uint32_t output_height,
                                 uint32_t render_width, uint32_t render_height, bool hdr, std::string& why);

// Streamline, started once per process (after the device is made) and never shut down.
bool InitStreamline(IDXGIAdapter* adapter, std::string& why);
bool SetStreamlineDevice(ID3D12Device* device);
// Lets Streamline put its wrapper in place of the swap chain.
void UpgradeSwapChain(IDXGISwapChain** chain);

// Where a vendor DLL is looked for: the program's folder, "upscalers" in its parent, "upscalers"
// in it; the program's folder when none has it.
std::filesystem::path Folder(const wchar_t* dll);
std::filesystem::path Beside(const wchar_t* dll);
bool Exists(const std::filesystem::path& path);
// Loads a vendor DLL by its full path: its own folder and the system folder only are searched
// for what it needs.
HMODULE LoadVendor(const std::filesystem::path& path);

// The FidelityFX API loader and its five entry points.
bool LoadFfx(std::string& why);

// The vendor libraries' log callbacks.
void SlLog(uint32_t type, const char* message);
void FfxMessage(uint32_t type, const wchar_t* message);

// Process-wide state.
extern HMODULE g_sl;
extern bool g_sl_ready;
extern std::string g_sl_why;
extern bool g_sl_device;
extern HMODULE g_ffx;

// The adapter's PCI vendor as the DLSS check reads it (0 when it cannot be read). Tests may
// put their own in its place.
uint32_t AdapterVendor(IDXGIAdapter* adapter);

// Frame generation (AMD FSR): the inputs of one prepared frame.
struct FgFrame {
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Resource* depth = nullptr;
  ID3D12Resource* motion = nullptr;
  uint32_t render_width = 0, render_height = 0;
  uint32_t display_width = 0, display_height = 0;
  uint32_t rect[4] = {0, 0, 0, 0};  // left, top, width, height in the swap chain
  float jitter[2] = {0, 0};
  float frame_ms = 0;
  bool reset = false;
  bool hdr = false;
  uint32_t format = 0;  // DXGI format of the back buffer
};

bool FgCreateSwapChain(HWND window, DXGI_SWAP_CHAIN_DESC1& desc, IDXGIFactory* factory, ID3D12CommandQueue* queue,
                       IDXGISwapChain4** chain, std::string& why);
bool FgActive();
bool FgPrepare(ID3D12Device* device, const FgFrame& frame);
void FgPause();
void FgShutdown();
void FgReleaseSwapChain();

}  // namespace gpu::up
