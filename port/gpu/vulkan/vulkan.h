#pragma once
// The Vulkan renderer: the front end's gpu::Backend on Vulkan 1.2 with dynamic rendering. It
// draws guest draws into host render targets found by guest address, decodes guest textures
// (or their texture-pack replacements), reads drawn surfaces back into guest memory, and shows
// the front buffer fitted into the game window with the overlay menu on top. It has no
// upscaling, anti-aliasing, colour looks, HDR, gamma ramp, visibility tests, screenshots or point
// draws.
//
// One thread at a time calls it (the drawing guest thread, or the render thread); it takes no
// lock of its own apart from the overlay's (app::UiLock). All Vulkan calls go through the
// pointers of gpu/vulkan/loader.h.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/assemble.h"
#include "gpu/backend.h"
#include "gpu/pack.h"
#include "gpu/shader/shader.h"
#include "gpu/surfaces.h"
#include "gpu/vulkan/loader.h"
#include "gpu/vulkan/rules.h"

namespace gpu {

std::unique_ptr<Backend> CreateVulkanBackend();

class VkBackend final : public Backend {
 public:
  static constexpr unsigned kFrames = 2;
  static constexpr uint64_t kRingSize = 0x4000000;      // 64 MiB of upload ring per frame
  static constexpr uint64_t kFlushAhead = 0x3000000;    // a draw submits first past 48 MiB
  static constexpr uint32_t kDescriptorSets = 32768;    // per frame
  static constexpr uint32_t kMaxSamplers = 3000;
  // A fence wait gives up (as a lost device) after this long: far beyond any frame, drawn in
  // software included.
  static constexpr uint64_t kFenceLimitNs = 60'000'000'000ull;

  // An image the renderer owns (empty stage textures, scratch, textures, pack textures, copies
  // of targets).
  struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // as far as recorded commands go
    uint32_t levels = 1, layers = 1;
  };

  // The host render target of one guest surface, drawn at the render scale.
  struct Target {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;  // colour, or depth and stencil
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool depth = false;
    uint32_t guest_width = 0, guest_height = 0;  // the surface's size in the console
    uint32_t width = 0, height = 0;              // the drawn size of the host image
    uint32_t address = 0;                        // guest virtual address of the pixels
    uint32_t size = 0;                           // bytes the surface covers there
    uint64_t epoch = 0;                          // dirty epoch at the last check
    uint64_t signature = 0;                      // memory signature at the last check or write-back
    bool drawn = false;                          // the GPU drew into it since its last read-back
    VkImageView depth_view = VK_NULL_HANDLE;     // depth aspect alone, for sampling
    Image copy;                                  // sampled while it is drawn into
    // The guest surface's layout (console format code, row pitch, 0 = swizzled) and its texels
    // as last written back.
    uint32_t format = 0, pitch = 0;
    std::vector<uint8_t> cpu_copy;
    GuestLayout Layout() const { return GuestLayout{address, format, pitch, guest_width, guest_height}; }
  };

  // One of the two frames in flight.
  struct Frame {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;  // created signalled
    VkSemaphore acquire_semaphore = VK_NULL_HANDLE;
    VkBuffer upload_buffer = VK_NULL_HANDLE;
    VkDeviceMemory upload_memory = VK_NULL_HANDLE;
    uint8_t* upload_mapped = nullptr;
    uint64_t upload_offset = 0;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    uint32_t descriptor_sets = 0;
    std::vector<Image> retired;  // destroyed when this slot is opened again
  };

  // What one stage of a draw binds.
  struct StageBind {
    VkImageView view = VK_NULL_HANDLE;  // null: an empty stage texture
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool is_target = false;
    uint32_t guest_width = 1, guest_height = 1;
    uint32_t image_width = 1, image_height = 1;  // of what is bound (a replacement may be larger)
  };

  // A cached guest texture.
  struct Tex {
    Image image;
    TextureDesc desc;
    uint32_t levels = 0, width = 0, height = 0;
    uint64_t content = 0;  // combined hash of the contents last uploaded (0: must upload)
    uint64_t stamp = 0;    // present_count + 1 at the last check
    uint64_t palette = 0;  // palette hash at that check
    VkImageView replacement = VK_NULL_HANDLE;
    uint32_t replacement_width = 0, replacement_height = 0;
    uint64_t pack_hash = 0;
    Image own_pack;  // a replacement of this texture alone (linear textures)
    uint32_t own_pack_width = 0, own_pack_height = 0;
    uint64_t own_pack_hash = 0;
  };

  // A texture-pack picture as an image, shared by every texture with its hash; without an
  // image it records that nothing replaces the hash.
  struct PackTex {
    Image image;
    uint32_t width = 0, height = 0;
  };

  VkBackend() = default;
  ~VkBackend() override;

  // gpu::Backend
  bool Init(unsigned width, unsigned height) override;
  const char* InitError() const override { return error.empty() ? nullptr : error.c_str(); }
  void Clear(const State& state, unsigned count, const unsigned char* rects, unsigned flags, unsigned colour, float z,
             unsigned stencil) override;
  void Draw(const State& state, unsigned primitive, unsigned start, unsigned count,
            const unsigned char* data) override;
  void Copy(const Surface& source, const Surface& destination, unsigned count, unsigned rects,
            unsigned points) override;
  void Present(const Surface& front) override;
  void Sync(unsigned address, unsigned second) override;
  void SyncLate(unsigned address) override { Sync(address, 0); }
  void Flush() override { Submit(true); }
  void SetGamma(const unsigned char* ramp) override;
  // Screenshots, texture-pack switching, sharpening, colour looks and frame captures are the
  // Direct3D 12 renderer's.
  unsigned Switches() const override { return 0; }

  // Set-up (setup.cpp).
  void Fail(const std::string& text);
  void Fail(const char* what, VkResult result);
  bool CreateInstance();
  bool CreateSurface();
  bool PickDevice();
  bool CreateDevice();
  bool CreateSwapchain();
  void DestroySwapchain();
  bool CreateFrames();
  bool PickDepthFormat();
  bool CreateDrawResources();
  bool CreateDummy(Image& image, VkImageType type, VkImageViewType view_type, VkFormat format, uint32_t layers);
  bool MakeImage(Image& out, const VkImageCreateInfo& info, VkImageViewType view_type, VkImageAspectFlags aspect);
  void DestroyImage(Image& image);
  // Memory for an image (device-local when allowed, else any it allows), bound to it.
  VkResult ImageMemory(VkImage image, VkDeviceMemory& memory);
  // The first memory type allowed by `bits` with all of `want` (none: -1).
  int MemoryType(uint32_t bits, VkMemoryPropertyFlags want) const;
  bool InitUi();
  void Destroy();

  // Frames, commands and the upload ring (frames.cpp).
  VkCommandBuffer Cmd();
  void Submit(bool wait);
  bool Upload(uint64_t size, uint64_t alignment, bool may_flush, uint64_t& offset, uint8_t*& pointer);
  void Barrier(VkImage image, const VkImageSubresourceRange& range, VkImageLayout& layout, VkImageLayout new_layout);
  void ToLayout(VkImage image, bool depth, VkImageLayout& layout, VkImageLayout new_layout);
  bool BeginRendering(Target* colour, Target* depth);
  void EndRendering();
  // Waits for a frame's fence, bounded; a lost device or a GPU that stopped ends the program.
  void WaitFrame(Frame& f);
  [[noreturn]] void DeviceLost(const char* where, VkResult result);
  // An image no longer used: destroyed when the current slot is opened again.
  void Retire(Image& image);
  Frame& Current() { return frames[frame]; }

  // Render targets, clears, copies and read-backs (targets.cpp).
  Target* EnsureTarget(const Surface& surface, bool depth);
  Target* FindTarget(const Surface& surface, bool depth = false);
  void DestroyTarget(Target& target);
  void PickScale();
  bool ScaleChanged();
  VkRect2D ScaledRect(const Target& t, int x1, int y1, int x2, int y2) const {
    return vk::ScaledRect(t.guest_width, t.guest_height, t.width, t.height, x1, y1, x2, y2);
  }
  bool CpuWrote(Target& target);
  void UploadTarget(Target& target);
  bool EnsureScratch(uint32_t width, uint32_t height);
  void MaskedClear(const State& state, Target& target, uint32_t count, const uint8_t* rects, uint32_t colour,
                   uint32_t mask);
  // The clear rectangles of a clear, in host pixels of the target.
  std::vector<VkClearRect> ClearRects(const State& state, const Target& target, uint32_t count, const uint8_t* rects) const;
  // The read-back buffer of at least `bytes`, mapped (false: none could be made).
  bool EnsureReadback(uint64_t bytes);
  void DestroyReadback();

  // Guest textures and texture packs (textures.cpp).
  void BindTexture(const State& state, int stage, Target* colour, Target* depth, StageBind& bind, TexInfo& info);
  VkImageView GuestTexture(const State& state, int stage, const TextureDesc& desc, const FormatInfo& format,
                           StageBind& bind);
  void UploadTexture(Tex& tex, const TextureDesc& desc, const FormatInfo& format, const struct StagePalette& palette,
                     uint64_t combined, bool fresh);
  void TexturePack(Tex& tex, const TextureDesc& desc, const FormatInfo& format, const struct StagePalette& palette,
                   const std::vector<uint8_t>& dump_copy, bool have_dump);
  bool CreatePackTexture(const pack::Image& picture, const std::string& name, Image& out);
  // At the frame turn: textures no draw has used for long are let go (gpu/texture_cache.h).
  void TrimTextures();

  // The draw path (draw.cpp).
  VkPipeline Pipeline(const vk::PipeKey& key);
  VkShaderModule ShaderModule(uint64_t key, const std::string& text, spirv::Stage stage, const char* entry);
  VkSampler StageSampler(const State& state, int stage, const TexInfo& info, bool is_target);

  // Present (present.cpp).
  void BlitToScreen(VkCommandBuffer cmd, Target* target, uint32_t image);
  void RenderUi(VkCommandBuffer cmd, uint32_t image);
  void CountFps();

  // --- members, by group ----------------------------------------------------------------------
  // Overlay.
  bool ui_ready = false;
  VkDescriptorPool ui_pool = VK_NULL_HANDLE;
  // Frame counter for the overlay.
  double fps = 0;
  uint64_t fps_frames = 0;
  uint64_t fps_start = 0;
  // Texture packs.
  pack::Library packs;
  std::unordered_map<uint64_t, PackTex> pack_textures;
  std::unordered_set<uint64_t> dumped;
  // The text of the last set-up failure.
  std::string error;
  // Device.
  VkInstance instance = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  uint32_t device_api = 0;
  bool dynamic_rendering = false;
  bool timeline_semaphores = false;
  // Swap chain.
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat surface_format = VK_FORMAT_UNDEFINED;
  VkExtent2D swapchain_extent{0, 0};
  bool swapchain_vsync = true;
  uint32_t surface_min_images = 2;
  std::vector<VkImage> swapchain_images;
  std::vector<VkImageView> swapchain_views;
  std::vector<VkSemaphore> image_semaphores;
  // Frames in flight.
  std::array<Frame, kFrames> frames{};
  uint32_t frame = 0;
  bool lost = false;
  bool recording = false;
  VkPhysicalDeviceMemoryProperties memory_properties{};
  VkFormat depth_format = VK_FORMAT_D24_UNORM_S8_UINT;
  // Render targets.
  std::unordered_map<uint64_t, Target> targets;
  Target* rendering_colour = nullptr;
  Target* rendering_depth = nullptr;
  bool rendering = false;
  uint64_t present_count = 0;
  // Scale.
  float render_scale = 1.0f;
  float wide_stretch = 1.0f;
  uint32_t guest_width = 640, guest_height = 480;
  // Scratch image.
  uint32_t scratch_width = 0, scratch_height = 0;
  Image scratch;
  // Draw layouts.
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
  VkPipelineLayout clear_layout = VK_NULL_HANDLE;
  std::array<VkPipeline, 16> clear_pipelines{};
  uint64_t uniform_alignment = 256;
  // Device features in use.
  bool anisotropy = false;
  bool wireframe = false;
  // Empty stage textures.
  Image dummy_2d, dummy_cube, dummy_3d, dummy_depth;
  // Read-back buffer.
  VkBuffer readback_buffer = VK_NULL_HANDLE;
  VkDeviceMemory readback_memory = VK_NULL_HANDLE;
  uint8_t* readback_mapped = nullptr;
  uint64_t readback_size = 0;
  // Fallback samplers.
  VkSampler plain_sampler = VK_NULL_HANDLE, compare_sampler = VK_NULL_HANDLE;
  // Caches.
  std::unordered_map<uint64_t, VkShaderModule> shader_modules;
  std::unordered_map<uint64_t, VkPipeline> pipelines;
  std::unordered_map<uint64_t, VkSampler> samplers;
  std::unordered_map<uint64_t, Tex> guest_textures;
  // What the open command buffer last had set for a draw (pipeline, dynamic state, descriptor set
  // and the ring's vertex and index bindings), so that a draw records only what changed; forgotten
  // (reset whole) when a command buffer is begun and whenever other work binds a pipeline or
  // buffers of its own.
  struct DrawCache {
    bool known = false;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkViewport viewport{};
    VkRect2D scissor{};
    float blend[4] = {};
    uint32_t stencil_reference = 0;
    VkDescriptorSet set = VK_NULL_HANDLE;
    uint32_t set_offsets[2] = {};  // the constant blocks' offsets in the ring
    bool ring_vertices = false;    // the ring is vertex buffer 0 from offset 0
    uint32_t ring_index_size = 0;  // the ring is the index buffer of this index size (0: not)
  } draw_cache;
  // What a draw's descriptor set names besides the constant blocks.
  struct SetBinds {
    VkImageView views[4] = {};
    VkImageLayout layouts[4] = {};
    VkSampler samplers[4] = {};
    bool operator==(const SetBinds& o) const {
      for (int s = 0; s < 4; ++s)
        if (views[s] != o.views[s] || layouts[s] != o.layouts[s] || samplers[s] != o.samplers[s]) return false;
      return true;
    }
  };
  // The constant blocks of the last draw in the open command buffer's ring (a draw whose blocks
  // are byte for byte the same uses them again instead of uploading them), and the descriptor
  // sets written in it by what they bind. Forgotten when a command buffer is begun (the ring and
  // the descriptor pool start again).
  struct SetCache {
    bool known = false;
    uint64_t vc_offset = 0, dc_offset = 0;
    std::array<uint8_t, 3072> vc{};
    std::array<uint8_t, sizeof(DrawConstants)> dc{};
    SetBinds binds;                         // of `set`, the last draw's
    VkDescriptorSet set = VK_NULL_HANDLE;
    struct Entry {
      SetBinds binds;
      VkDescriptorSet set = VK_NULL_HANDLE;
    };
    std::unordered_map<uint64_t, Entry> sets;  // by the hash of their binds
  } set_cache;
  // The last draw recorded through the whole path: a draw whose state the front end reports as
  // the same, with vertices of the same layout and kind, into the same rendering scope with its
  // pipeline and descriptor set still bound, uploads and draws its vertices alone.
  struct Repeat {
    bool valid = false;
    uint64_t scope = 0, frame = 0;  // rendering_scopes and present_count when recorded
    Target* colour = nullptr;
    Target* depth = nullptr;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    uint32_t set_offsets[2] = {};
    uint16_t attr_mask = 0;
    uint8_t prim_class = 0, strip = 0, pre_transformed = 0, quad = 0;
    uint64_t layout = 0;
    uint32_t stream_count = 0;
    uint32_t attrs[16] = {}, strides[16] = {};
  } repeat;
  bool Repeats(bool quad, Target* colour, Target* depth) const;
  // Uploads the draw's vertices and indices and records them and the draw call.
  void DrawGeometry(VkCommandBuffer cmd);
  // Scopes begun by BeginRendering.
  uint64_t rendering_scopes = 0;
  // The host vertex and index data of the draw in progress.
  Assembled assembled;
  // Draws recorded (the benchmark reads it).
  uint64_t draws = 0;
};

}  // namespace gpu
