#pragma once
// The Direct3D 12 renderer: the front end's gpu::Backend on Direct3D 12, and the gpu::Context a
// game's renderer extension records through.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12/dx.h"
// dx.h first: every header below that brings in d3d12.h must see its declarations.
#include "gpu/backend.h"
#include "gpu/d3d12/context.h"
#include "gpu/d3d12/perf.h"
#include "gpu/d3d12/recorder.h"
#include "gpu/hash.h"

namespace gpu {

std::unique_ptr<Backend> CreateBackend();
std::unique_ptr<Backend> CreateD3D12Backend();
// The Vulkan renderer's factory (null until it exists).
std::unique_ptr<Backend> CreateVulkanBackend();

// Direct3D 12's entry points, loaded once per process.
using PFN_D3D12_SERIALIZE_ROOT_SIGNATURE = HRESULT(WINAPI*)(const D3D12_ROOT_SIGNATURE_DESC*, D3D_ROOT_SIGNATURE_VERSION,
                                                            ID3DBlob**, ID3DBlob**);
struct D3D12Entry {
  PFN_D3D12_CREATE_DEVICE create_device = nullptr;
  PFN_D3D12_GET_DEBUG_INTERFACE get_debug_interface = nullptr;
  PFN_D3D12_SERIALIZE_ROOT_SIGNATURE serialize_root_signature = nullptr;
};
const D3D12Entry& D3D12Functions();

// One of the three frames in flight.
struct FrameSlot {
  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12Resource> upload;
  uint8_t* mapped = nullptr;
  uint64_t upload_offset = 0;
  uint64_t fence = 0;
  std::vector<ComPtr<ID3D12Resource>> releases;
  uint32_t descriptor_count = 0;
};

// A piece of the current frame slot's upload buffer.
struct UploadSpan {
  uint8_t* cpu = nullptr;
  D3D12_GPU_VIRTUAL_ADDRESS gpu = 0;
  ID3D12Resource* resource = nullptr;
  uint64_t offset = 0;
  explicit operator bool() const { return cpu != nullptr; }
};

class D3D12Backend final : public Backend, public Context {
 public:
  static constexpr uint64_t kUploadSize = 64ull << 20;
  static constexpr unsigned kFrames = 3;
  static constexpr unsigned kMainDescriptors = 98304;
  static constexpr unsigned kSlotDescriptors = 32768;
  static constexpr unsigned kSamplers = 2048;
  static constexpr unsigned kRtvs = 1035;
  static constexpr unsigned kDsvs = 256;
  static constexpr unsigned kBackBufferRtv = 1024;
  static constexpr unsigned kOverlayDescriptors = 8;
  static constexpr unsigned kPassSamplerSlot = kSamplers - 4;

  D3D12Backend();
  ~D3D12Backend() override;

  // gpu::Backend
  bool Init(unsigned width, unsigned height) override;
  // Clears, draws, copies and write-backs come with the draw path and the targets; until then
  // they change nothing.
  void Clear(const State&, unsigned, const unsigned char*, unsigned, unsigned, float, unsigned) override {}
  void Draw(const State&, unsigned, unsigned, unsigned, const unsigned char*) override {}
  void Copy(const Surface&, const Surface&, unsigned, unsigned, unsigned) override {}
  void Present(const Surface& front) override;
  void Sync(unsigned, unsigned) override {}
  void SyncLate(unsigned) override {}
  void Flush() override;
  void SetGamma(const unsigned char* ramp) override;

  // gpu::Context
  ID3D12Device* Device() override { return device.Get(); }
  ID3D12GraphicsCommandList* List() override;
  void Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES& state, D3D12_RESOURCE_STATES after) override;
  void Release(ComPtr<ID3D12Resource> resource) override;
  D3D12_CPU_DESCRIPTOR_HANDLE View(const Target& target) override;
  void Unbind() override;
  ID3D12Resource* Feedback(Target& target) override;
  void Blit(ID3D12Resource* source, DXGI_FORMAT format, const float* constants, bool a, bool b, unsigned n, float f,
            DXGI_FORMAT out) override;
  void Pass(const char* source, const char* entry, DXGI_FORMAT format, D3D12_CPU_DESCRIPTOR_HANDLE target,
            unsigned width, unsigned height, ID3D12Resource* const* inputs, const DXGI_FORMAT* input_formats,
            const float* constants, float blend) override;
  void Capture(Target& target, const char* name, float value) override;
  float Scale() const override { return render_scale; }
  void GuestSize(unsigned& width, unsigned& height) const override {
    width = guest_width;
    height = guest_height;
  }
  uint64_t Presents() const override { return present_count; }

  // Core.
  void Submit(bool wait);
  void WaitFence(uint64_t value);
  [[noreturn]] void DeviceLost(const char* where, HRESULT error);
  void LoadSettings();
  void Begin();
  void FrameTurn();
  // Starts the current frame slot again once the GPU is done with it: its allocator, parked
  // releases, upload and descriptor ranges, the recorder's lists, and the bound heaps and root
  // signature.
  void ReuseSlot();
  // The device's removed reason (S_OK while it works).
  HRESULT RemovedReason();

  // Shaders: the compiled shader for a text (null when it does not compile); the key is written first.
  ID3D10Blob* Compile(const std::string& source, const char* entry, const char* profile, uint64_t& key);

  // Upload ring and descriptor ring of the current frame slot.
  UploadSpan Upload(uint64_t size, uint64_t alignment);
  // `count` consecutive shader-visible descriptors of the current frame's range; false when the
  // range is used up.
  bool AllocSrvSlots(unsigned count, D3D12_CPU_DESCRIPTOR_HANDLE& cpu, D3D12_GPU_DESCRIPTOR_HANDLE& gpu);

  // Device, swap chain and output (device.cpp).
  bool CreateDevice();
  bool CreateSwapChain(HWND window);
  bool HdrScreen(HWND window, float& peak);
  bool CreateBackBufferViews();
  bool CreateFrames();
  bool CreateGammaLut();
  // Descriptor heaps and the root signature (heaps.cpp).
  uint32_t CreateHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, unsigned count, bool shader_visible,
                      ComPtr<ID3D12DescriptorHeap>& heap);
  bool CreateHeaps();
  bool CreateRootSignature();
  D3D12_CPU_DESCRIPTOR_HANDLE Cpu(ID3D12DescriptorHeap* heap, uint32_t increment, uint32_t slot) const;
  D3D12_GPU_DESCRIPTOR_HANDLE Gpu(ID3D12DescriptorHeap* heap, uint32_t increment, uint32_t slot) const;
  // The pipeline of a full-screen pass (null when its text does not compile), and the samplers
  // the passes read through.
  ID3D12PipelineState* PassPipeline(const char* source, const char* entry, DXGI_FORMAT format, bool blend);
  bool PassSamplers(D3D12_GPU_DESCRIPTOR_HANDLE& table);
  // Overlay (present.cpp).
  bool InitOverlay();
  void DrawOverlayFrame();

  FrameSlot& Slot() { return frame_slots[frame_counter % kFrames]; }

  // --- members, by group -------------------------------------------------------------------
  // Device objects.
  ComPtr<IDXGIFactory4> factory;
  ComPtr<ID3D12Device> device;
  ComPtr<ID3D12CommandQueue> queue;
  ComPtr<IDXGISwapChain3> swap_chain;
  ComPtr<ID3D12Resource> back_buffers[kFrames];
  D3D12_RESOURCE_STATES back_buffer_state[kFrames] = {D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_PRESENT,
                                                       D3D12_RESOURCE_STATE_PRESENT};
  ComPtr<ID3D12Fence> fence;
  HANDLE fence_event = nullptr;
  uint64_t fence_value = 0;

  // Frames in flight.
  FrameSlot frame_slots[kFrames];
  uint64_t frame_counter = 0;

  Recorder recorder;

  // Descriptor heaps and the root signature.
  ComPtr<ID3D12DescriptorHeap> main_heap, sampler_heap, rtv_heap, dsv_heap, overlay_heap;
  uint32_t main_increment = 0, sampler_increment = 0, rtv_increment = 0, dsv_increment = 0, overlay_increment = 0;
  std::vector<uint32_t> free_rtvs, free_dsvs;
  std::vector<uint32_t> free_overlay;
  ComPtr<ID3D12RootSignature> root_signature;

  // Shaders and the renderer's own pass pipelines.
  std::map<uint64_t, ComPtr<ID3D10Blob>> shader_blobs;
  std::map<uint64_t, ComPtr<ID3D12PipelineState>> pass_pipelines;

  Extension* extension = nullptr;
  ComPtr<ID3D12Resource> gamma_lut;
  D3D12_RESOURCE_STATES gamma_state = D3D12_RESOURCE_STATE_COPY_DEST;
  uint8_t gamma_ramp[768] = {};
  bool gamma_in_use = false, gamma_from_game = false;
  Target* bound_colour = nullptr;
  Target* bound_depth = nullptr;
  bool overlay_ready = false;
  bool pass_samplers_made = false;
  uint64_t barrier_count = 0;

  // Sizes.
  uint32_t guest_width = 640, guest_height = 480;
  uint32_t window_width = 1, window_height = 1;
  uint32_t refused_width = 0, refused_height = 0;
  float render_scale = 1.0f;
  float wide_mul = 1.0f;
  uint32_t samples = 1;
  ComPtr<IDXGIAdapter1> adapter;

  // Output facts.
  bool allow_tearing = false;
  DXGI_FORMAT back_buffer_format = DXGI_FORMAT_B8G8R8A8_UNORM;
  bool hdr = false;
  float hdr_paper = 2.5f;
  float hdr_peak = 7.5f;

  // Frame statistics.
  uint64_t present_count = 0;
  std::atomic<uint64_t> present_count_shared{0};
  double fps = 0;
  uint32_t fps_frames = 0;
  std::chrono::steady_clock::time_point fps_since = std::chrono::steady_clock::now();
  HRESULT present_error = S_OK;
  std::unique_ptr<FrameStats> frame_stats;
  std::unique_ptr<PerfLog> perf_log;

  // Set by tests only: the result the swap chain's Present and the removed reason report.
  HRESULT inject_removal = S_OK;
};

void ImGuiShutdownDx12();

}  // namespace gpu
