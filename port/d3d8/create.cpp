// Device creation: the renderer choice and its fall-back, the display surfaces, the game's
// device data, the default state; and the "vertical blank" thread.
#include <windows.h>
#include <timeapi.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/fail.h"
#include "d3d8/device.h"
#include "d3d8/shell.h"
#include "kernel/internal.h"
#include "kernel/memory.h"

#if __has_include("gpu/d3d12/d3d12.h")
#include "gpu/d3d12/d3d12.h"
#define D3D8_HAVE_D3D12 1
#endif
#include "gpu/threaded/threaded.h"
#if __has_include("gpu/vulkan/loader.h")
#include "gpu/vulkan/loader.h"
#define D3D8_HAVE_VULKAN 1
#endif

namespace d3d {

u32 g_buffers[4] = {};
u32 g_buffer_count = 0;

namespace {

#ifdef D3D8_HAVE_D3D12
std::unique_ptr<gpu::Backend> DefaultCreate() { return gpu::CreateBackend(); }
std::unique_ptr<gpu::Backend> DefaultD3D12() { return gpu::CreateD3D12Backend(); }
std::unique_ptr<gpu::Backend> DefaultVulkan() { return gpu::CreateVulkanBackend(); }
#else
// Without the Direct3D 12 header in the build, all three factories return null, which
// StartRenderer handles like a renderer that failed to start.
std::unique_ptr<gpu::Backend> DefaultCreate() { return nullptr; }
std::unique_ptr<gpu::Backend> DefaultD3D12() { return nullptr; }
std::unique_ptr<gpu::Backend> DefaultVulkan() { return nullptr; }
#endif

#ifdef D3D8_HAVE_VULKAN
void DefaultProbe() { gpu::vk::Probe(); }
#else
constexpr void (*DefaultProbe)() = nullptr;
#endif

constexpr const wchar_t* kNoRenderer =
    L"Your graphics card or driver doesn't support Direct3D 12, which this game needs. Updating the graphics driver "
    L"may help; the log has the details.";

// Console present parameters (the words the creation reads).
struct PresentParameters {
  // Creation copies this struct raw from guest memory, so the order and the 32-bit size of the
  // fields are the layout itself; inserting or resizing one shifts all that follow.
  u32 width, height, format, back_buffer_count, multisample, swap_effect, window, windowed;
  u32 auto_depth, depth_format, flags, refresh, interval;
  u32 buffer_surfaces[3];
  u32 depth_surface;
};

// The linear form of a display format (back buffers and depth surfaces are linear).
u32 LinearFormat(u32 code) {
  // Codes not listed, including ones already linear, pass through unchanged, so applying this
  // twice does no harm.
  switch (code) {
    case gpu::fmt::A8R8G8B8: return gpu::fmt::LinA8R8G8B8;
    case gpu::fmt::X8R8G8B8: return gpu::fmt::LinX8R8G8B8;
    case gpu::fmt::R5G6B5: return gpu::fmt::LinR5G6B5;
    case gpu::fmt::X1R5G5B5: return gpu::fmt::LinX1R5G5B5;
    case gpu::fmt::A1R5G5B5: return gpu::fmt::LinA1R5G5B5;
    case gpu::fmt::D24S8: return gpu::fmt::LinD24S8;
    case gpu::fmt::F24S8: return gpu::fmt::LinF24S8;
    case gpu::fmt::D16: return gpu::fmt::LinD16;
    case gpu::fmt::F16: return gpu::fmt::LinF16;
    default: return code;
  }
}

u32 BytesPerPixel(u32 code) {
  // Expects a code that has been through LinearFormat: only the linear 16-bit codes count as 2
  // bytes, and everything else counts as 4.
  switch (code) {
    case gpu::fmt::LinR5G6B5: case gpu::fmt::LinX1R5G5B5: case gpu::fmt::LinA1R5G5B5: case gpu::fmt::LinD16:
    case gpu::fmt::LinF16:
      return 2;
    default:
      return 4;
  }
}

// A linear surface of the device's own: a 20-byte header in system memory, pixels in contiguous
// memory (the header names their physical address).
u32 MakeSurface(u32 width, u32 height, u32 code) {
  u32 bpp = BytesPerPixel(code);
  // The header stores the pitch in units of 64 bytes, so rows are rounded up to that: 650 pixels
  // of 2 bytes are 1300 bytes and become 1344.
  u32 pitch = (width * bpp + 63) & ~63u;
  u32 pixels = mem::AllocContiguous(pitch * height, 0, 0x03FFFFFF, 4096);
  u32 header = mem::AllocSystem(20, 16);
  if (!pixels || !header) {
    logx::Write(L::Error, "d3d: no guest memory for a %ux%u surface", width, height);
    return 0;
  }
  // The last word packs width - 1 in bits 0-11, height - 1 in bits 12-23 and pitch / 64 - 1 in
  // bits 24-31. For 640x480 at 4 bytes the pitch is 2560, giving 639, 479 and 39, or 0x271DF27F.
  // No side above 4096 fits, hence the cap in hle_Direct3D_CreateDevice.
  u32 words[5] = {1 | gpu::kTypeSurface | gpu::kCommonVideoMemory | 0x01000000, mem::PhysicalFromVirtual(pixels), 0,
                  2u << gpu::kFormatDimensionShift | code << gpu::kFormatCodeShift,
                  (width - 1) | (height - 1) << 12 | (pitch / 64 - 1) << 24};
  CopyOut(header, words, sizeof words);
  return header;
}

// Reads the format word at +12 of the surface header and accepts the linear code or the plain one.
// No surface counts as not 16-bit, so SetRenderTarget then uses the 24-bit depth scale.
bool DepthIs16(u32 surface) {
  if (!surface) return false;
  u32 code = gpu::FormatCode(Load(surface + 12));
  return code == gpu::fmt::D16 || code == gpu::fmt::LinD16;
}

// Tries the renderer `create` makes, then the other kind once, and reports failure to the player
// if neither starts. The result goes into g_backend last, after any wrapping for the render
// thread.
void StartRenderer(u32 width, u32 height) {
  Renderers& r = g_renderers;
  if (std::getenv("XBE_VULKAN_PROBE")) {
    if (r.probe)
      r.probe();  // its result does not change the choice
    else
      logx::Write(L::Detail, "d3d: XBE_VULKAN_PROBE is set, but this build has no Vulkan probe");
  }
  // The choice only decides the log text, the name and which kind to fall back to; `create` makes
  // its own pick, so replacements for the two must agree.
  const int choice = r.choice ? r.choice() : shell::Renderer();
  std::unique_ptr<gpu::Backend> b = r.create ? r.create() : nullptr;
  bool ok = b && b->Init(width, height);
  bool vulkan = choice == 1;
  if (!ok) {
    // The fall-back is the other kind, so the flag flips to keep the name stored below true.
    vulkan = !vulkan;
    if (choice == 1) {
      // The reason comes from the failed renderer, so it is logged before reset() destroys that
      // renderer. The reset also means the two kinds do not exist side by side.
      const char* why = b ? b->InitError() : nullptr;
      logx::Write(L::Info, "vulkan: not used, Direct3D 12 instead: %s", why ? why : "it could not start");
      b.reset();
      b = r.create_d3d12 ? r.create_d3d12() : nullptr;
    } else {
      const char* why = b ? b->InitError() : nullptr;
      logx::Write(L::Info, "d3d12: not used, Vulkan instead%s%s", why ? ": " : "", why ? why : "");
      b.reset();
      b = r.create_vulkan ? r.create_vulkan() : nullptr;
    }
    ok = b && b->Init(width, height);
    if (!ok) {
      const char* why = b ? b->InitError() : nullptr;
      logx::Write(L::Error, "d3d: no renderer could start%s%s", why ? ": " : "", why ? why : "");
      app::Fail(4, kNoRenderer);
    }
  }
  // Read from the renderer itself, before the threaded wrapper takes ownership of it.
  gpu::g_renderer_switches.store(b->Switches());
  gpu::g_renderer_name.store(vulkan ? "Vulkan" : "Direct3D 12");
  if (RenderThread()) {
    if (r.threaded) {
      b = r.threaded(std::move(b));
      D().threaded = true;
    } else {
      LOG_LIMITED(1, L::Info, "d3d: the render thread was asked for; this build draws on the game's thread");
    }
  }
  g_backend = std::move(b);
}

std::atomic<bool> g_vblank_started{false};
// Held while g_vblanks advances and while WaitVBlank checks it, so that a wake-up cannot be lost;
// VBlanks reads the atomic without it.
std::mutex g_vblank_lock;
std::condition_variable g_vblank_wake;
std::atomic<u64> g_vblanks{0};

}  // namespace

// The null entry is `choice`: StartRenderer then asks the shell for the setting.
Renderers g_renderers = {&DefaultCreate, &DefaultD3D12, &DefaultVulkan, &gpu::CreateThreadedBackend, nullptr,
                         DefaultProbe};

bool RenderThread() {
  static const bool on = [] {
    const char* e = std::getenv("XBE_RENDER_THREAD");
    if (e) return e[0] != '0';
    return gpu::g_render_thread.load() > 0;
  }();
  return on;
}

// Argument 4 is the guest address of the present parameters and argument 5 the address that
// receives the device. The steps run in order: device block, renderer, surfaces, fresh state,
// default states from the game's own routine, then the vertical-blank thread. A further call
// rebuilds the device data and state but keeps the renderer and the thread.
u32 hle_Direct3D_CreateDevice(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  // A reference, not a copy: once d.data.device is set below, data.device reads the new block too.
  const DeviceData& data = d.data;
  core::t_draw_thread = true;
  PresentParameters pp{};
  CopyIn(a[4], &pp, sizeof pp);
  u32 width = pp.width ? pp.width : 640, height = pp.height ? pp.height : 480;
  // One oversized side replaces both: 5000x480 becomes 640x480.
  if (width > 4096 || height > 4096) {
    logx::Write(L::Warning, "d3d: a display of %ux%u asked for; 640x480 instead", width, height);
    width = 640, height = 480;
  }

  // The game's device block.
  u32 device = data.device;
  if (!device) {
    // A game without device data still gets a device block for its push write position.
    device = mem::AllocSystem(0x4000, 16);
    d.data.device = device;
  }
  if (data.device && data.device_size) {
    std::vector<u8> zero(data.device_size, 0);
    CopyOut(data.device, zero.data(), data.device_size);
  }
  Store(data.device_pointer, device);

  if (!g_backend) StartRenderer(width, height);

  // Display surfaces: the game's own when it gave them, else made here.
  u32 backs = std::clamp<u32>(pp.back_buffer_count ? pp.back_buffer_count : 1, 1, 2);
  u32 format = LinearFormat(pp.format ? pp.format : gpu::fmt::LinA8R8G8B8);
  g_buffer_count = backs + 1;
  for (u32 i = 0; i < g_buffer_count; ++i)
    g_buffers[i] = (i < 3 && pp.buffer_surfaces[i]) ? pp.buffer_surfaces[i] : MakeSurface(width, height, format);
  // The game's own depth surface wins; otherwise one is made only if auto_depth asks for it, and
  // else depth stays 0, meaning none.
  u32 depth = pp.depth_surface;
  if (!depth && pp.auto_depth)
    depth = MakeSurface(width, height, LinearFormat(pp.depth_format ? pp.depth_format : gpu::fmt::D24S8));

  // A fresh state, the surfaces and the viewport.
  d.state.~State();
  new (&d.state) gpu::State();
  d.kelvin.Reset();
  std::memset(d.taken_valid, 0, sizeof d.taken_valid);
  // No earlier draw matches this generation, so the first draw cannot pass for a repeat of one
  // made before the reset.
  d.last_draw_gen = ~0ull;
  d.last_up = 0;
  d.after_up_gen = ~0ull;
  Store(data.front_surface, g_buffers[0]);
  Store(data.back_surface, g_buffers[1]);
  Store(data.depth_copy, depth);
  // Cleared before SetRenderTarget, which releases the targets it replaces, so addresses left in
  // these words are not taken for live surfaces.
  Store(data.colour_surface, 0);
  Store(data.depth_surface, 0);
  SetRenderTarget(ctx, g_buffers[1], depth);
  const bool wide = shell::Widescreen();
  // Gives 0x00410000 for widescreen and 0x00400000 otherwise.
  Store(data.video_flags, ((u32(wide) & 0xFF) | 0x40) << 16);
  // The vertical-blank event: a notification event (size 4 words), signalled.
  Store(data.vblank_event, 0x00040000);
  Store(data.vblank_event + 4, 0x00000001);
  Store(data.vblank_event + 8, data.vblank_event + 8);  // an empty wait list
  Store(data.vblank_event + 12, data.vblank_event + 8);
  float one = 1.0f;
  for (u32 pair : data.depth_ones)
    if (pair) CopyOut(pair, &one, 4), CopyOut(pair + 4, &one, 4);

  // Transforms start as the identity.
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (u32 t = 0; t < ts::Count; ++t) {
    // A transform_count of 0 means the full ts::Count, so the game's array is then written for all
    // ten.
    if (data.transforms && t < (data.transform_count ? data.transform_count : ts::Count))
      CopyOut(data.transforms + 64 * t, identity, 64);
    std::memcpy(d.taken[t], identity, 64);
    d.taken_valid[t] = data.transforms != 0;
    PutTransform(t, identity);
  }
  LOG_LIMITED(1, L::Info, "d3d: transforms start as the identity");

  // Gives the device its push-buffer space before the game's set-up routine runs, as that routine
  // may write commands there.
  ScratchPush(0);
  if (data.init_default_state) {
    kernel::CallGuest(ctx, data.init_default_state, nullptr, 0);
  } else {
    LOG_LIMITED(1, L::Info, "d3d: the game has no D3D_InitDefaultState; its default states were not applied");
  }
  // Runs after the default states, so words a port sets here are not overwritten by them.
  if (data.created) data.created(ctx);
  d.created = true;
  Touch();

  // The exchange lets only the first creation start the thread. It comes this late because the
  // thread reads the event, callback and counter addresses set up above.
  if (!g_vblank_started.exchange(true)) kernel::StartHostThread("vertical blank", &VerticalBlank);
  logx::Write(L::Info, "d3d: device %ux%u, %u back buffer%s, depth %s, renderer %s", width, height, backs,
              backs == 1 ? "" : "s", depth ? (DepthIs16(depth) ? "16-bit" : "24-bit") : "none",
              g_backend ? "ready" : "none");
  Store(a[5], device);
  return 0;
}

void SetRenderTarget(X86Context& ctx, u32 colour, u32 depth) {
  auto lock = Lock();
  Device& d = D();
  const DeviceData& data = d.data;
  u32 old_colour = ColourSurface();
  u32 old_depth = DepthSurface();
  // Depth has no such rule: 0 there means drawing without a depth surface.
  if (!colour) colour = old_colour;  // no new target keeps the current one
  // References are added before the old ones are released; if a surface is both old and new, its
  // count could otherwise touch zero and free it.
  AddRef(&ctx, colour);
  AddRef(&ctx, depth);
  Store(data.colour_surface, colour);
  Store(data.depth_surface, depth);
  Release(&ctx, old_colour);
  Release(&ctx, old_depth);
  gpu::State& s = d.state;
  s.colour_surface = SurfaceOf(colour);
  s.depth_surface = SurfaceOf(depth);
  // The largest value the depth format holds: 2^16 - 1 or 2^24 - 1.
  s.z_scale = DepthIs16(depth) ? 65535.0f : 16777215.0f;
  StoreF(data.depth_max, s.z_scale);
  // The GPU's surface registers, and the viewport over the whole target.
  u32 w, h;
  gpu::SurfaceSize(s.colour_surface, w, h);
  // Method numbers are byte offsets, so >> 2 gives the word index. The size sits in the high half
  // over an origin of 0: a width of 640 is stored as 0x02800000.
  s.methods[nv::SurfaceClipHorizontal >> 2] = w << 16;
  s.methods[nv::SurfaceClipVertical >> 2] = h << 16;
  s.methods[nv::SurfaceColorOffset >> 2] = s.colour_surface.data;
  s.methods[nv::SurfaceZetaOffset >> 2] = s.depth_surface.data;
  s.viewport = gpu::Viewport{};
  s.viewport.width = int32_t(w), s.viewport.height = int32_t(h);
  if (data.viewport) {
    u32 words[6] = {0, 0, w, h, 0, 0};
    float one = 1.0f;
    // The last two words are floats: zero bits already mean a minimum z of 0.0, while the maximum
    // of 1.0 needs its bit pattern copied.
    std::memcpy(&words[5], &one, 4);
    CopyOut(data.viewport, words, sizeof words);
  }
  // Comes last because it works from the viewport set above.
  UpdateViewportConstants();
}

// --- The vertical blank --------------------------------------------------------------------------

void VerticalBlank(X86Context& ctx) {
  using clock = std::chrono::steady_clock;
  // Each deadline is added to the previous one rather than to the current time, so small delays do
  // not accumulate into drift.
  auto next = clock::now();
  // Asks Windows for 1 ms timer resolution; with the coarser default the short sleeps below could
  // overrun a blank.
  timeBeginPeriod(1);
  for (;;) {
    // The floor of 1 avoids a division by zero. Speed is read again for each blank: at 2 the
    // period is 8333 microseconds.
    const unsigned speed = std::max(1u, kernel::Speed());
    next += std::chrono::microseconds(16667 / speed);
    auto now = clock::now();
    if (next < now - std::chrono::milliseconds(50)) next = now;  // fell behind: no burst of blanks
    while ((now = clock::now()) < next) {
      auto left = next - now;
      // Sleeps to about 1 ms before the deadline, since a sleep may overrun, then yields through
      // the rest: with 16 ms left it sleeps 15.
      if (left > std::chrono::milliseconds(2))
        std::this_thread::sleep_for(left - std::chrono::milliseconds(1));
      else
        std::this_thread::yield();
    }
    // While frozen the pacing goes on, but no blank is counted, signalled or reported, so
    // WaitVBlank runs to its timeout.
    if (kernel::Frozen()) continue;
    const DeviceData& data = D().data;
    Store(data.vblank_count, Load(data.vblank_count) + 1);
    if (data.vblank_event) {
      if (auto event = kernel::ByAddress(data.vblank_event)) kernel::SetEvent(*event);
    }
    {
      std::lock_guard lock(g_vblank_lock);
      ++g_vblanks;
    }
    g_vblank_wake.notify_all();
    // Called after the waiters are woken and with g_vblank_lock free, so a callback that waits on
    // or reads the blank counter does not deadlock on it. It runs on this thread, and a slow one
    // delays the next blank.
    if (u32 callback = Load(data.vblank_callback)) {
      u32 count = Load(data.swap_count);
      kernel::CallGuest(ctx, callback, &count, 1);
    }
  }
}

u64 VBlanks() { return g_vblanks.load(); }

void WaitVBlank(int ms) {
  std::unique_lock lock(g_vblank_lock);
  // Taken under the lock, so only a blank after this point ends the wait; one that has just passed
  // does not count. A negative timeout is treated as 0.
  const u64 seen = g_vblanks.load();
  // The hook, if set, is told on both sides of the wait; the two calls must stay paired.
  if (kernel::g_blocking) kernel::g_blocking(false);
  g_vblank_wake.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [&] { return g_vblanks.load() != seen; });
  if (kernel::g_blocking) kernel::g_blocking(true);
}

}  // namespace d3d
