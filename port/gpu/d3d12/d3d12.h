#pragma once
// The Direct3D 12 renderer: the front end's gpu::Backend on Direct3D 12, and the gpu::Context a
// game's renderer extension records through.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/d3d12/dx.h"
// dx.h first: every header below that brings in d3d12.h must see its declarations.
#include "gpu/assemble.h"
#include "gpu/backend.h"
#include "gpu/d3d12/context.h"
#include "gpu/d3d12/perf.h"
#include "gpu/d3d12/pipeline.h"
#include "gpu/d3d12/recorder.h"
#include "gpu/d3d12/shader_seed.h"
#include "gpu/d3d12/upscale.h"
#include "gpu/hash.h"
#include "gpu/pack.h"
#include "gpu/shader/shader.h"
#include "gpu/surfaces.h"

namespace gpu {

std::unique_ptr<Backend> CreateBackend();
std::unique_ptr<Backend> CreateD3D12Backend();
// The Vulkan renderer's factory (gpu/vulkan/vulkan.h).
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

// A piece of the current frame slot's upload ring (or of an overflow buffer of the same life):
// valid until the slot is next reset. Empty when no memory could be had.
struct UploadSpan {
  ID3D12Resource* resource = nullptr;  // not owned
  uint64_t offset = 0;                 // inside `resource`
  uint8_t* cpu_address = nullptr;
  D3D12_GPU_VIRTUAL_ADDRESS gpu_address = 0;
  explicit operator bool() const { return cpu_address != nullptr; }
};

// A GPU texture made from a texture-pack picture.
struct PackTex {
  ComPtr<ID3D12Resource> res;  // in the pixel-shader-resource state; empty: no replacement
  uint32_t format = 0;         // DXGI format of its view
  uint32_t levels = 0;
};

// How the picture blit draws a texture.
struct BlitOptions {
  bool lut = false;         // through the gamma LUT
  bool keep_alpha = false;  // the source alpha, else 1
  uint32_t taps = 1;        // box-filter samples per axis (1: one bilinear sample)
  float scale = 1.0f;       // colour multiplier
  DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;  // of the render target
  bool blend = false;       // premultiplied over the target
  float sharpen = 0;        // 0..1
  float texel[2] = {0, 0};  // the sharpening's neighbour offsets
  bool hdr = false;         // scRGB output
  bool look = false;        // the colour look
};

struct ShrinkOptions {
  uint32_t taps = 1;
  ID3D12Resource* reuse = nullptr;  // drawn into when it has the size asked for
  D3D12_RESOURCE_STATES reuse_state = D3D12_RESOURCE_STATE_COPY_SOURCE;
  float scale = 1.0f;
};

// The texture a target is read from at its guest size: the target's own, or a shrunk copy that
// this owns.
struct CopySource {
  ID3D12Resource* texture = nullptr;
  ComPtr<ID3D12Resource> owned;
};

// The rectangles of one CopyRects call: `count`, the guest address of `count` source rectangles
// (i32 x1, y1, x2, y2 in guest pixels; 0 = none: the whole surface once) and of `count`
// destination points (i32 x, y; 0 = none).
struct CopyList {
  uint32_t count = 0, rects = 0, points = 0;
};
// Source rectangle i of a CopyRects call and its destination point (the point i, else x1, y1),
// read from guest memory; empty when the memory is not in use.
struct DrawnRect {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;
};
DrawnRect ReadDrawnRect(uint32_t rects, uint32_t points, uint32_t i);

// What the draw path last set on the command list, so that a draw sets only what changed and an
// identical draw can skip its preparation. Anything else that sets pipelines, root arguments,
// viewports, scissors, blend factors, stencil references or topologies invalidates it.
struct DynamicState {
  uint8_t valid = 0;
  D3D12_VIEWPORT viewport = {-1, -1, -1, -1, -1, -1};
  D3D12_RECT scissor = {-1, -1, -1, -1};
  float blend_factor[4] = {-1, -1, -1, -1};
  uint32_t stencil_ref = 0xFFFFFFFFu;
  ID3D12PipelineState* pipeline = nullptr;  // not owned
  uint32_t topology = 0;                    // D3D_PRIMITIVE_TOPOLOGY
  // The root arguments of the draws: constant blocks b0, b1 and b2 (root slots 0, 1 and 4) and
  // the view and sampler tables (slots 2 and 3); 0 when not known.
  uint64_t root[5] = {};
  uint64_t epoch = 0;                       // invalidations so far
  void Invalidate();
};

// The last draw that went the whole normal path: the next draw with the same state, targets and
// vertex layout draws with what it left set.
struct RepeatRecord {
  uint8_t valid = 0;
  uint64_t frame = 0;
  uint64_t epoch = 0, barriers = 0;
  float place_scale = 1, place_offset = 0;
  uint16_t attr_mask = 0;
  uint64_t layout = 0;
  uint8_t pretransformed = 0, strip = 0, quad = 0, topology = 0;
  uint32_t stream_count = 0;
  uint32_t attrs[16] = {};
  uint32_t strides[16] = {};
};

// The shaders of the draw in progress.
struct DrawShaders {
  ShaderChoice choice;
  uint64_t vertex_variant = 0, vertex_key = 0;
  uint64_t pixel_variant = 0, pixel_key = 0;
  ID3D10Blob* vertex_blob = nullptr;  // not owned (the shader map's); null: no shader
  ID3D10Blob* pixel_blob = nullptr;
  MotionKind motion = kMotionNone;
  PixelKey pixel;
};

// What each texture stage of the draw in progress samples.
struct DrawTextures {
  TexInfo info[4];
  D3D12_SHADER_RESOURCE_VIEW_DESC views[4];
  ID3D12Resource* resources[4];  // not owned; null: the stage samples nothing
  uint8_t from_target[4];
  float scale[4];
  float downscale[4];
  float sharpen[4];
  float texel[4][2];
  // The stage's texture as its header described it (desc valid where described is 1).
  TextureDesc desc[4];
  uint8_t described[4];
  void Reset(int stage);
};

// One guest texture in the texture cache: its decoded copy on the GPU and what it was made from.
struct Tex {
  ComPtr<ID3D12Resource> res;  // in the pixel-shader-resource state between draws
  TextureDesc desc;
  uint32_t format = 0;  // DXGI format of res
  uint32_t levels = 1;
  uint64_t hash = 0;         // change hash of the last upload
  uint64_t check_frame = 0;  // present count + 1 at the last test of its bytes
  uint64_t palette_hash = 0;
  uint8_t decoded_tag = 0;
  ComPtr<ID3D12Resource> pack_res;
  uint32_t pack_format = 0, pack_levels = 0;
  uint64_t pack_hash = 0;
  ComPtr<ID3D12Resource> own_res;
  uint32_t own_format = 0, own_levels = 0;
  uint64_t own_hash = 0;
  uint32_t upload_run = 0;
  uint64_t upload_next = 0;
};

// The vertex constants and the transform of one draw of a frame, found again in the next frame
// by the draw's identity.
struct PrevDraw {
  float vc[192][4];
  float wvp[16];
};
static_assert(sizeof(PrevDraw) == 3136);

// An uploaded constant block: its address, and the slot of its view when it has one.
struct ConstantBlock {
  D3D12_GPU_VIRTUAL_ADDRESS address = 0;
  uint32_t slot = 0;
};

// The previous-frame constants (cbuffer MV, b2) of a draw while motion vectors are drawn.
struct MotionConstants {
  float cprev[192][4];
  float wvp_prev[16];
  float jit[4];
};
static_assert(sizeof(MotionConstants) == 3152);

// The four samplers of a draw's texture stages and the key of the set.
struct StageSamplers {
  D3D12_SAMPLER_DESC desc[4];
  uint64_t key = 0;
};

// The late copies of one guest address: three read-back buffers of the target at its guest
// size, each with the fence value after which it holds its copy (0: none) and the present it was
// recorded in, and the guest layout they are written back in.
struct Late {
  ComPtr<ID3D12Resource> readback[3];
  ComPtr<ID3D12Resource> source;  // the guest-size texture the copies are taken from
  D3D12_RESOURCE_STATES source_state = D3D12_RESOURCE_STATE_COPY_SOURCE;
  uint64_t fences[3] = {};
  uint64_t frames[3] = {};
  uint64_t delivered = 0;  // fence value of the copy last written into guest memory
  uint32_t width = 0, height = 0;
  uint32_t row_pitch = 0;
  uint32_t next = 0;
  GuestLayout layout;  // where the copies are written back
};
// A late copy is delivered while it is fewer presents old than this.
constexpr uint64_t kLateFresh = 5;

// The last four visibility tests of one test id (ids modulo 256): the query slot of each, the
// fence value after which it can be read (0: none), the guest pixels one counted sample is worth,
// and the slots of the parts of a test that a submission cut; then the result last handed out.
struct QueryRecord {
  uint32_t slot[4] = {};
  uint64_t ready_at[4] = {};
  float scale[4] = {};
  std::vector<uint32_t> parts[4];
  uint32_t cursor = 0;
  uint32_t last = 0;
  uint64_t last_ready = 0;
  bool have = false;
};

// A motion record of a colour target (motion vectors and reactive mask for an upscaler), one per
// guest address.
struct Motion {
  ComPtr<ID3D12Resource> texture;  // R16G16B16A16_FLOAT, x and y the motion
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  uint32_t width = 0, height = 0;  // the target's host size when made
  uint32_t slot = 0;               // render-target slot; the reactive mask's is 4 higher
  ComPtr<ID3D12Resource> reactive;  // R8_UNORM
  D3D12_RESOURCE_STATES reactive_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  uint64_t stamp = ~0ull;   // present count when motion was last cleared for drawing
  Target* depth = nullptr;  // the depth target drawn with it (in the target map), or none
};

// The picture the final blit draws: a target, or the upscaler's output.
struct PictureSource {
  ID3D12Resource* texture = nullptr;
  D3D12_RESOURCE_STATES* state = nullptr;
  DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
  float texel[2] = {0, 0};
};

// Draws are timed phase by phase (XBE_PERF set when the process starts).
extern const bool g_draw_timing;

class D3D12Backend final : public Backend, public Context {
 public:
  static constexpr uint64_t kUploadSize = 64ull << 20;
  static constexpr unsigned kFrames = 3;
  static constexpr unsigned kMainDescriptors = 98304;
  static constexpr unsigned kSlotDescriptors = 32768;
  static constexpr unsigned kSamplers = 2048;
  static constexpr unsigned kRtvs = 1035;
  static constexpr unsigned kDsvs = 256;
  static constexpr unsigned kTargetRtvs = 1024;
  static constexpr unsigned kBackBufferRtv = 1024;
  static constexpr unsigned kOverlayDescriptors = 8;
  static constexpr uint64_t kBlitSamplerKey = 45335;
  // A fence wait gives up (as a lost device) after this long: far beyond any frame, drawn in
  // software included.
  static constexpr unsigned kFenceStepMs = 2000;
  static constexpr unsigned kFenceLimitMs = 60000;

  D3D12Backend();
  ~D3D12Backend() override;

  // gpu::Backend
  bool Init(unsigned width, unsigned height) override;
  const char* InitError() const override { return init_error.empty() ? nullptr : init_error.c_str(); }
  void Clear(const State& state, unsigned count, const unsigned char* rects, unsigned flags, unsigned colour, float z,
             unsigned stencil) override;
  void Draw(const State& state, unsigned prim, unsigned start, unsigned count, const unsigned char* data) override;
  void Copy(const Surface& src, const Surface& dst, unsigned count, unsigned rects, unsigned points) override;
  void Present(const Surface& front) override;
  void Sync(unsigned address, unsigned size) override;
  void SyncLate(unsigned address) override;
  bool DeliverLate(unsigned address) override;
  void BeginQuery() override;
  void EndQuery(unsigned id) override;
  bool QueryResult(unsigned id, unsigned& pixels) override;
  bool Queries() const override { return !queries_failed; }
  void RecordLate(unsigned address) override;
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
  void Blit(ID3D12Resource* source, DXGI_FORMAT format, const float* uvrect, bool lut, bool keep_alpha, unsigned taps,
            float scale, DXGI_FORMAT out) override;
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
  // The device's removed reason (S_OK while it works) and the fence's completed value.
  HRESULT RemovedReason();
  uint64_t Completed();
  // Draws the pending merged batch before anything else records.
  void FlushBatch();

  // The draw path (draw.cpp): the depth copy by draw (true: the draw was made as a copy), the
  // shader variants (variants.cpp), the pipeline, the draw-state cache, the geometry and merged
  // draws (draw_state.cpp), the constants (constants.cpp), the views and samplers
  // (samplers.cpp).
  bool DepthCopy(const State& state);
  void VertexShaders(const State& state, unsigned prim, unsigned start, unsigned count, DrawShaders& shaders);
  void PixelShaders(const State& state, const DrawTextures& textures, DrawShaders& shaders);
  ID3D12PipelineState* DrawPipeline(const State& state, const DrawShaders& shaders, PsoKey& key);
  void ViewsAndState(const State& state);
  // A draw's root argument, recorded only when it differs from the one the list holds.
  void DrawRootTable(unsigned index, D3D12_GPU_DESCRIPTOR_HANDLE handle);
  void DrawRootCbv(unsigned index, D3D12_GPU_VIRTUAL_ADDRESS address);
  void DrawRootConstants(unsigned index, const ConstantBlock& block);
  // An uploaded constant block of `bytes` (a multiple of 256) at `address`, with its view in a new
  // slot of the frame's range when the blocks go through tables.
  ConstantBlock Constants(D3D12_GPU_VIRTUAL_ADDRESS address, uint32_t bytes);
  void Geometry();
  bool SameLayout(const Assembled& a, bool quad) const;
  bool Batchable(const Assembled& a) const;
  void FillRepeat(bool quad);
  bool UploadConstants(const State& state, const DrawShaders& shaders, const PsoKey& key,
                       const DrawTextures& textures);
  void TurnDrawRecords();
  // The four samplers of the draw, and the slot of their set (made in the sampler heap when new).
  StageSamplers EnsureStageSamplers(const State& state, const DrawTextures& textures);
  uint32_t SamplerSet(const StageSamplers& samplers);
  // Room in the descriptor range and the sampler heap for the draw's tables, made before the
  // draw records its pipeline and constants: false when the targets could not be bound again
  // after a submission.
  bool RoomForDraw(const State& state, const StageSamplers& samplers);
  void BindViews(DrawTextures& textures);
  float TextureBias(const State& state) const;

  // Guest textures of a draw (textures.cpp).
  bool BindStageTexturesAndTargets(const State& state, DrawTextures& textures);
  ID3D12Resource* BindTargetTexture(const State& state, int stage, const TextureDesc& desc, Target& target,
                                    bool flag, DrawTextures& textures);
  ID3D12Resource* BindGuestTexture(const State& state, int stage, const TextureDesc& desc, const FormatInfo& info,
                                   DrawTextures& textures);
  void UploadGuestTexture(Tex& tex, const TextureDesc& desc, const FormatInfo& info, const uint8_t* data,
                          const uint32_t* palette, bool recreated, uint32_t size, uint64_t hash);
  void TrimTextures();
  // Texture packs (packs.cpp): the library read at start; the dump and the replacement after an
  // upload; the 2D records of a binding.
  void LoadPackLibrary();
  void TexturePack(Tex& tex, const TextureDesc& desc, const uint8_t* data, const uint32_t* palette,
                   const std::vector<std::vector<uint8_t>>& levels);
  void Record2D(const State& state, const Tex& tex, const TextureDesc& desc);
  // The depth copy by draw (copy.cpp).
  ID3D12PipelineState* EnsureDepthCopyPipeline();
  void DrawDepthCopy(Target& src, Target& dst, ID3D12PipelineState* pipeline);

  // Shaders: the compiled shader for a text (null when it does not compile); the key is written first.
  ID3D10Blob* Compile(const std::string& source, const char* entry, const char* profile, uint64_t& key);
  // At start: the compiler is there and takes the fixed passes' texts and a generated pair (false,
  // with init_error, when it does not: the port then takes the other renderer).
  bool CheckShaders();
  // A pipeline description from a key (pipeline.h) with the renderer's root signature.
  void FillPipelineDesc(const PsoKey& key, ID3D10Blob* vs, ID3D10Blob* ps,
                        D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) const;

  // Upload ring, descriptor ring and texture uploads (upload.cpp).
  UploadSpan Upload(uint64_t size, uint64_t alignment);
  // The first of `count` consecutive descriptors of the current frame's range of the main heap.
  uint32_t AllocSrvSlots(uint32_t count);
  D3D12_CPU_DESCRIPTOR_HANDLE SrvCpu(uint32_t index) const { return Cpu(main_heap.Get(), main_increment, index); }
  D3D12_GPU_DESCRIPTOR_HANDLE SrvGpu(uint32_t index) const { return Gpu(main_heap.Get(), main_increment, index); }
  // Before a pass binds its own targets: when the frame's descriptor range cannot hold `count`
  // more, the work so far is submitted and the range starts again, instead of wrapping over
  // descriptors that recorded work still reads.
  void RoomForDescriptors(uint32_t count);
  void UploadTextureLevel(ID3D12Resource* texture, uint32_t levels, uint32_t face, uint32_t level,
                          const std::vector<uint8_t>& data, uint32_t row_bytes);
  bool CreatePackTexture(const pack::Image& image, const std::string& name, PackTex& out);
  bool LoadPackTexture(const std::filesystem::path& file, PackTex& out);
  ComPtr<ID3D12Resource> CreatePixelTexture(const std::vector<uint8_t>& pixels, uint32_t pitch, uint32_t width,
                                            uint32_t height);

  // Render targets of guest surfaces (targets.cpp).
  struct TargetSlot {
    uint32_t address = 0;
    uint64_t key = 0;
    uint32_t width = 0, height = 0;
    Target* entry = nullptr;  // null: no target under the key
    bool same = false;        // the entry has the surface's size
  };
  Target* EnsureTarget(const Surface& surface, bool depth);
  Target* FindTarget(const Surface& surface, bool = false);
  TargetSlot FindTargetSlot(const Surface& surface, bool depth, uint64_t extra);
  void ReleaseTarget(uint64_t key);
  bool CreateTargetResource(Target& target, const Surface& surface);
  bool CreateTargetView(Target& target);
  // A view of a target's texture (or its multisampled twin) in the slot of its heap, and the
  // recorded clear every new target starts with (colour 0, depth 1 and stencil 0).
  void MakeTargetView(ID3D12Resource* resource, bool depth, DXGI_FORMAT format, bool ms, uint32_t slot);
  float TargetScale();
  float WideMul() const;
  // The target under a guest address's colour key (no extension bits), or null.
  Target* ColourTargetAt(uint32_t address);
  // A freed render-target or depth slot: it goes back on its free list once the recorded work
  // that names it has been replayed (at the next submission).
  void FreeView(uint32_t slot, bool depth);
  D3D12_CPU_DESCRIPTOR_HANDLE Rtv(uint32_t slot) const { return Cpu(rtv_heap.Get(), rtv_increment, slot); }
  D3D12_CPU_DESCRIPTOR_HANDLE Dsv(uint32_t slot) const { return Cpu(dsv_heap.Get(), dsv_increment, slot); }

  // Multisampled twins (multisample.cpp).
  uint32_t PickSamples();
  bool WantMs(const Target& target);
  bool MsFormatOk(DXGI_FORMAT format);
  bool CreateMsResource(Target& target);
  void CreateMsView(Target& target);
  ID3D12PipelineState* EnsureMsPipeline(uint32_t kind, DXGI_FORMAT format, uint32_t samples);
  void ReadyRes(Target& target);
  void CarryOver(Target& target);

  // CPU writes into targets (cpu_writes.cpp).
  void UploadTarget(Target& target, const Surface& surface);
  // The check every reader and writer of a colour target runs first.
  void CheckCpuWrites(Target& target, const Surface& surface);

  // Binding targets for a draw (bind.cpp); false when the state has no target at all.
  bool BindTargets(const State& state);

  // Copies between targets (copy.cpp): `texture` and `state` are the source texture to read.
  void CopyByRegion(const Target& src, ID3D12Resource* texture, D3D12_RESOURCE_STATES& state, Target& dst,
                    const CopyList& list);
  void CopyByDraw(const Target& src, ID3D12Resource* texture, D3D12_RESOURCE_STATES& state, Target& dst,
                  const CopyList& list);
  // Pipeline lists and the warm-up (warmup.cpp): started by Init, stopped by the destructor
  // (compiles and pipeline creations under way finish first).
  void StartWarmUp();
  void StopWarmUp();
  void CompileSeed(std::vector<SeedShader> shaders);
  void WarmUp(std::vector<PsoKey> keys);
  // Occlusion queries (queries.cpp): made on first use; a running test is ended by a submission
  // and goes on on the next list.
  bool EnsureQueries();
  void SuspendQuery();
  void ResumeQuery();
  // Late copies (late.cpp).
  void ResetLate(Late& ring, const Target& target);
  ID3D12Resource* PrepareLateSource(Target& target, Late& ring);
  void RecordLateCopy(Late& ring, uint32_t i, ID3D12Resource* source);
  // Targets read at their guest size (copy.cpp).
  void Resolve(Target& target);
  CopySource PrepareCopySource(Target& target, const ShrinkOptions& options);

  // Picture passes (passes.cpp).
  void Blit(ID3D12Resource* source, DXGI_FORMAT format, const float* uvrect, const BlitOptions& options);
  ComPtr<ID3D12Resource> Shrink(ID3D12Resource* source, D3D12_RESOURCE_STATES& state, DXGI_FORMAT format,
                                unsigned width, unsigned height, const ShrinkOptions& options);
  // Records the copy of subresource 0 of `texture` into `buffer`, a read-back buffer at the
  // texture's copyable footprint (made when null), and gives that footprint and the buffer's size.
  // False, with nothing recorded, when the texture holds fewer than `width` x `height` pixels of
  // 4 bytes or the buffer cannot be made.
  bool RecordReadBack(ID3D12Resource* texture, unsigned width, unsigned height, ComPtr<ID3D12Resource>& buffer,
                      D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint, UINT64& total);
  bool ReadBack(ID3D12Resource* texture, unsigned width, unsigned height, std::vector<uint8_t>& out);
  void SetBlitTarget(D3D12_CPU_DESCRIPTOR_HANDLE rtv, unsigned width, unsigned height);
  void SetFullViewport(unsigned width, unsigned height);
  void DrawFullScreen(ID3D12PipelineState* pipeline, D3D12_GPU_VIRTUAL_ADDRESS constants, uint32_t srv_slot,
                      std::optional<uint32_t> sampler_slot = std::nullopt);
  uint32_t EnsureBlitSamplers();
  // `count` consecutive slots of the sampler heap from its running counter.
  uint32_t AllocSamplerSlots(uint32_t count);
  ID3D12PipelineState* EnsurePassPipeline(const char* text, const char* entry, DXGI_FORMAT format, float blend);
  // A full-screen pass pipeline of the renderer under its key in `pass_pipelines`: one colour
  // target or none, depth written always or not, and its blending. Null when it cannot be made
  // (not remembered: the next call tries again).
  struct PassDesc {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;  // the colour target, or UNKNOWN for none
    uint8_t write_mask = D3D12_COLOR_WRITE_ENABLE_ALL;
    bool depth = false;  // depth test ALWAYS with writes, D24_UNORM_S8_UINT
    uint32_t samples = 1;
    int blend = 0;  // 0 none, 1 premultiplied alpha, 2 by the blend factor
  };
  ID3D12PipelineState* MakePassPipeline(uint64_t key, const char* text, const char* entry, const PassDesc& desc);

  // Device, swap chain and output (device.cpp).
  bool CreateDevice();
  bool CreateSwapChain(HWND window);
  bool HdrScreen(HWND window, float& peak);
  bool CreateBackBufferViews();
  bool CreateFrames();
  bool CreateGammaLut();
  // True when the device copies render-target and depth descriptors (tried once, at start).
  bool CopiesTargetDescriptors();
  // Descriptor heaps and the root signature (heaps.cpp).
  uint32_t CreateHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, unsigned count, bool shader_visible,
                      ComPtr<ID3D12DescriptorHeap>& heap);
  bool CreateHeaps();
  bool CreateRootSignature();
  // Whether a constant view in a table reaches a pass's shaders: its constant drawn to a small
  // target and read back.
  bool ConstantTablesReach();
  // Keeps the table for DC where it works, or makes the root signature again with a root buffer.
  bool ChooseConstantBinding();
  D3D12_CPU_DESCRIPTOR_HANDLE Cpu(ID3D12DescriptorHeap* heap, uint32_t increment, uint32_t slot) const;
  D3D12_GPU_DESCRIPTOR_HANDLE Gpu(ID3D12DescriptorHeap* heap, uint32_t increment, uint32_t slot) const;
  // Motion records, jitter and the upscaled picture (motion.cpp).
  static constexpr uint32_t kMotionRtv = 1027;
  static constexpr uint32_t kMotionSlots = 4;
  static constexpr int kRecentFronts = 4;
  bool UpscalerActive() const;
  Motion* EnsureMotion(const Target& target);
  // A colour draw's motion record made current: its textures as targets, cleared at the first
  // draw of a frame, and the draw's depth target remembered.
  void BindMotion(Motion& motion, Target* depth);
  void NextJitter(const Target& target, unsigned output_width);
  // After the swap chain's present: the shown surface remembered, the jitter advanced, the
  // history reset rule, the statistics line.
  void MotionAfterPresent(const Target* shown);
  // Every motion record destroyed (the targets are made again).
  void DropMotions();
  void DropUpscaler();
  // The upscaler destroyed when its kind or quality setting changed; the failed kind forgotten
  // when the setting changes.
  void ApplyUpscalerSettings();
  // The upscaled picture of the target at the output size: true with `source` set to it.
  bool UpscalePicture(Target& target, uint32_t output_width, uint32_t output_height, PictureSource& source);
  bool ShowMotionOn() const;
  void ShowMotion(const Target& target, D3D12_CPU_DESCRIPTOR_HANDLE rtv);

  // Overlay (present.cpp).
  bool InitOverlay();
  void DrawOverlayFrame();

  // The gamma LUT from the game's ramp and the brightness setting (gamma.cpp).
  void UpdateGamma();
  void UploadGammaRamp();

  // The shown picture (compose.cpp): the movie ring, the picture in the back buffer, side bars.
  struct MovieFrame {
    ComPtr<ID3D12Resource> texture;
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COPY_SOURCE;
    double time = 0;
  };
  void RecordMovieFrame(Target& target);
  MovieFrame* PickMovieFrame();
  void BlackSides(D3D12_CPU_DESCRIPTOR_HANDLE rtv, unsigned width, unsigned height, float aspect);
  void Compose(Target& target, D3D12_CPU_DESCRIPTOR_HANDLE back_buffer);
  void ApplyRenderScale();

  // SMAA of the shown picture (smaa.cpp).
  ID3D12Resource* Smaa(ID3D12Resource* source, D3D12_RESOURCE_STATES& state, DXGI_FORMAT format);
  bool SmaaTables();

  // Screenshots, frame captures and art shots (capture.cpp).
  void Screenshot(Target& target, const std::string& suffix);
  void StartCapture();
  void FinishCapture(const Surface& front);
  bool TimedCaptureDue();
  void CapStep(uint32_t surface_word, uint32_t physical);
  void CaptureDraw(const State& state, unsigned prim, unsigned count, const PsoKey& key, const DrawConstants& dc,
                   const DrawTextures& textures);
  void EndDrawCapture(const State& state, const Assembled& a, unsigned count, const DrawConstants& dc);
  void CaptureShaders(const State& state, const Assembled& a, const DrawShaders& shaders, const PixelKey& pixel);
  void CaptureTextures(const State& state, const DrawTextures& textures);
  void CaptureInputs(const State& state, const Assembled& a, unsigned count, const DrawConstants& dc);
  void CaptureShader(const char* kind, uint64_t hash, const std::string& text);
  struct CapImage {
    ID3D12Resource* resource = nullptr;
    D3D12_RESOURCE_STATES* state = nullptr;
    DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
    uint32_t width = 0, height = 0;
    float scale = 1.0f;
  };
  void CapSave(Target& target, const char* name);
  void CapSave(const CapImage& image, const char* name);
  void ArtShot();

  FrameSlot& Slot() { return frame_slots[frame_counter % kFrames]; }
  // The end of a draw's recording: what it parked joins the frame slot's releases.
  void EndDrawReleases();

  // --- members, by group -------------------------------------------------------------------
  DynamicState dynamic;
  // While a draw is recorded, releases wait here: a submission inside the draw (a full ring or
  // descriptor range) must not free what the draw goes on to name.
  bool drawing = false;
  std::vector<ComPtr<ID3D12Resource>> draw_releases;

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
  std::vector<uint32_t> parked_rtvs, parked_dsvs;  // freed, back on the lists at the next submission
  std::vector<uint32_t> free_overlay;
  ComPtr<ID3D12RootSignature> root_signature;
  ComPtr<ID3D12RootSignature> first_root_signature;  // the one given up at start-up (heaps.cpp)

  // Shaders, samplers and the renderer's own pass pipelines.
  std::map<uint64_t, ComPtr<ID3D10Blob>> shader_blobs;
  std::string init_error;  // why Init failed, when it says
  std::unordered_map<uint64_t, ComPtr<ID3D12PipelineState>> pass_pipelines;
  std::unordered_map<uint64_t, uint32_t> sampler_sets;  // key of a sampler set -> its first slot
  uint32_t next_sampler = 0;

  // Render targets of guest surfaces.
  std::unordered_map<uint64_t, Target> targets;
  std::unordered_map<uint32_t, uint64_t> target_frames;  // guest address -> frame last found or bound
  Target* bound_colour = nullptr;
  Target* bound_depth = nullptr;
  bool bound_ms = false;
  std::unordered_map<uint32_t, bool> ms_format_ok;  // DXGI format -> twins possible at `samples`

  Extension* extension = nullptr;
  ComPtr<ID3D12Resource> gamma_lut;
  D3D12_RESOURCE_STATES gamma_state = D3D12_RESOURCE_STATE_COPY_DEST;
  uint8_t gamma_ramp[768] = {};
  bool gamma_in_use = false, gamma_from_game = false;
  bool overlay_ready = false;
  uint64_t barrier_count = 0;
  int upscaler_failed_kind = 0;  // the upscaler kind that could not be made (0: none)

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

  // The draw in progress.
  Assembled assembled;
  float place_scale = 1.0f, place_offset = 0.0f;
  uint32_t last_tex = 0, last_rt = 0;  // the depth copy's remembered inputs
  uint64_t last_targets = 0;
  Target* entry_colour_target = nullptr;
  Target* entry_depth_target = nullptr;
  Motion* bound_motion = nullptr;  // the colour target's motion record while one is bound

  // Pipelines and the state they leave (draw_state.cpp).
  std::unordered_map<uint64_t, ComPtr<ID3D12PipelineState>> draw_psos;  // empty: could not be made
  RepeatRecord repeat;
  uint8_t batch_open = 0;
  uint32_t batch_topology = 0, batch_streams = 0;
  uint32_t batch_strides[16] = {};
  std::vector<uint8_t> batch_vertices[16];
  std::vector<uint32_t> batch_indices;
  uint32_t batch_base = 0, batch_draws = 0;
  // Pipelines made ahead by the warm-up, handed over under the lock, and the list of the keys
  // made (null: not written in this run).
  std::mutex pso_lock;
  std::unordered_map<uint64_t, ComPtr<ID3D12PipelineState>> shared_psos;
  std::unordered_set<uint64_t> claimed_psos;
  FILE* pipeline_list = nullptr;
  std::unordered_set<uint64_t> listed_psos;
  std::thread warm_thread;
  std::atomic<bool> warm_stop{false};

  // Shader variants (variants.cpp).
  std::unordered_map<uint64_t, uint64_t> shader_keys;  // variant key -> shader key
  std::unordered_map<uint64_t, uint32_t> draw_counts;
  uint64_t draw_ids[3] = {};
  uint64_t draw_id = 0;

  // Constants (constants.cpp).
  uint64_t constants_frame = ~0ull;
  float last_vc[192][4] = {};
  DrawConstants last_dc{};
  bool constant_tables = true;  // DC goes through a table (heaps.cpp)
  uint64_t vc_address = 0;
  ConstantBlock dc_block;  // the last DC block uploaded
  // A constant view's size is a multiple of 256 bytes.
  static constexpr uint32_t kDcViewBytes = (sizeof(DrawConstants) + 255) / 256 * 256;
  // The most constant views one draw makes (DC).
  static constexpr uint32_t kDrawConstantViews = 1;
  std::vector<PrevDraw> this_frame_draws, prev_frame_draws;
  std::unordered_map<uint64_t, uint32_t> this_frame_index, prev_frame_index;
  uint32_t motion_draws = 0, motion_matched = 0;
  float jitter_clip[2] = {0, 0};
  MotionConstants motion_local{}, motion_last{};
  uint64_t motion_frame = ~0ull, motion_gpu = 0;
  // The sizes the upscaler was made for (0 while none is made).
  uint32_t upscaler_render_width = 0, upscaler_output_width = 0;

  // Motion records, jitter and the upscaler (motion.cpp).
  std::unordered_map<uint32_t, Motion> motions;  // guest address of a colour target -> record
  uint32_t recent_fronts[kRecentFronts] = {};     // newest first, 0 empty
  uint64_t jitter_count = 0;
  float jitter_pixels[2] = {0, 0};
  bool upscaler_reset = false;
  std::unique_ptr<up::Upscaler> upscaler;
  up::Kind upscaler_kind = 0;
  up::Quality upscaler_quality = 0;
  uint32_t upscaler_render_height = 0, upscaler_output_height = 0;
  bool upscaler_hdr = false;
  ComPtr<ID3D12Resource> upscaled;
  D3D12_RESOURCE_STATES upscaled_state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  std::chrono::steady_clock::time_point last_evaluate{};
  bool fg_prepared = false;

  // The texture table of the last draw (samplers.cpp).
  uint64_t views_frame = ~0ull;
  uint32_t views_base = 0;
  ID3D12Resource* views_resources[4] = {};
  D3D12_SHADER_RESOURCE_VIEW_DESC views_descs[4] = {};
  // The tables made in the current descriptor range, by their views: a draw with the views of an
  // earlier one names that table again. Forgotten with the range (views_frame not the frame).
  struct ViewTable {
    uint64_t key = 0;
    uint32_t base = 0;
    ID3D12Resource* resources[4] = {};
    D3D12_SHADER_RESOURCE_VIEW_DESC descs[4] = {};
  };
  static constexpr size_t kViewTables = 64;
  std::vector<ViewTable> view_tables;

  // Occlusion queries (queries.cpp); the records are guarded by query_mutex.
  static constexpr uint32_t kQueries = 1024;
  ComPtr<ID3D12QueryHeap> query_heap;
  ComPtr<ID3D12Resource> query_buffer;
  std::atomic<const uint64_t*> query_results{nullptr};  // the mapped read-back buffer
  std::atomic<bool> queries_failed{false};
  uint32_t next_query = 0;
  int64_t open_query = -1;
  std::vector<uint32_t> open_parts;
  bool query_resume = false;
  QueryRecord query_records[256];
  std::mutex query_mutex;

  // Late copies by guest address (late.cpp), guarded by late_mutex.
  std::unordered_map<uint32_t, Late> lates;
  std::mutex late_mutex;

  // The texture cache (textures.cpp): data address | palette address << 32 -> entry.
  std::unordered_map<uint64_t, Tex> textures;
  std::vector<uint8_t> decoded;  // one level, decoded (reused)
  // Texture packs (packs.cpp): the library, the replacements by pack hash (an empty entry: none),
  // the hashes dumped in this run, and the 2D records.
  pack::Library pack_library;
  std::unordered_map<uint64_t, PackTex> pack_textures;
  std::unordered_set<uint64_t> dumped;
  std::unordered_set<uint64_t> seen_2d;

  // Gamma LUT state (gamma.cpp).
  bool gamma_dirty = false, gamma_lut_on = false;
  float brightness_applied = 1.0f;

  // Present's requests and the shown picture (present.cpp, compose.cpp).
  uint32_t pack_pair_step = 0;
  std::string pack_pair_stamp;
  float frame_sides = 1.0f;
  MovieFrame movie_frames[32];
  uint32_t movie_frame_count = 0;
  bool movie_ring_on = false;
  ComPtr<ID3D12Resource> scaled_picture;
  D3D12_RESOURCE_STATES scaled_state = D3D12_RESOURCE_STATE_COPY_SOURCE;

  // SMAA (smaa.cpp).
  ComPtr<ID3D12Resource> smaa_area, smaa_search;
  ComPtr<ID3D12Resource> smaa_edges, smaa_weights, smaa_output;
  D3D12_RESOURCE_STATES smaa_edges_state = D3D12_RESOURCE_STATE_RENDER_TARGET,
                        smaa_weights_state = D3D12_RESOURCE_STATE_RENDER_TARGET,
                        smaa_output_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  uint32_t smaa_width = 0, smaa_height = 0;
  bool smaa_failed = false, smaa_said = false;

  // Frame captures (capture.cpp).
  FILE* capture_file = nullptr;
  std::filesystem::path capture_folder;
  uint32_t capture_draws = 0, capture_last_rt = 0;
  std::unordered_set<uint32_t> capture_textures_seen;
  std::unordered_set<uint64_t> capture_shaders_seen;
  struct CapTex {
    ComPtr<ID3D12Resource> texture;
    DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
    uint32_t address = 0, width = 0, height = 0;
  };
  std::vector<CapTex> capture_textures;
};

// The SMAA shader text: the published source between the renderer's prologue and epilogue.
const std::string& SmaaSource();

// Where a target's picture lies in guest memory.
GuestLayout LayoutOf(const Target& target);
// The pixels of a target's guest surface (false for formats without a plane).
bool TargetPlane(const Target& target, SurfacePlane& plane);
// The memory signature of a guest range (MemorySignature), counted in the frame statistics.
uint64_t MemSig(uint32_t address, uint32_t size);
// The CPU wrote into a target's guest memory since its picture was written back there.
bool Changed(const Target& target);
// The pixels the CPU changed since the write-back, taken into `cpu_copy`, as a B8G8R8A8 picture
// of width x height with alpha 255 where a pixel changed and (0, 0, 0, 0) elsewhere.
std::vector<uint8_t> LatchCpuChanges(Target& target);
// A decoded level (rows `pitch` bytes apart) with its rows tightly packed, as pack pictures and
// dumps hold them; rows the decoded bytes lack stay zero.
std::vector<uint8_t> TightLevel(uint32_t format, uint32_t width, uint32_t height, const std::vector<uint8_t>& level,
                                uint32_t pitch);

// Keys in a pipeline list at most.
constexpr uint32_t kMaxListed = 50000;
// A key a pipeline of this renderer can have (pipeline lists are read from files).
bool PlausibleKey(const PsoKey& key);
// The keys of a pipeline list in file order, records that are no keys left out; `usable` is false
// when the file is missing or its header is not the list header. `what` names it in log lines.
std::vector<PsoKey> ReadPipelineList(const std::filesystem::path& path, bool& usable, const char* what);
// Seed compile workers for a machine of that many hardware threads: half, at least 1, at most 4.
unsigned SeedWorkers(unsigned hardware_threads);

// A guest rectangle in the target's host pixels.
RECT ScaledRect(const Target& target, int x1, int y1, int x2, int y2);

void ImGuiShutdownDx12();

}  // namespace gpu
