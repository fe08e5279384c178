// AMD FSR frame generation: FidelityFX makes the swap chain and presents a made-up frame between
// each two drawn ones; each upscaled frame is prepared with its depth and motion vectors, and
// generation is switched off for frames shown without the upscaler.

#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "gpu/d3d12/upscale.h"
#include "gpu/d3d12/upscalers.h"

namespace gpu::up {

using logx::Level;

// Non-null exactly while FidelityFX owns the swap chain; FgActive reports it, and FgPrepare does
// nothing without it.
FfxContext g_fg_swap = nullptr;
IDXGISwapChain4* g_fg_chain = nullptr;
FfxContext g_fg = nullptr;
// While set, FgPrepare returns before creating a context, so a failed start is not tried again
// with each frame.
bool g_fg_failed = false;
uint64_t g_fg_frame = 0;
bool g_fg_on = false;

namespace {

// The values the generation context is created with. A difference in any of them makes FgPrepare
// destroy the context and build a new one.
struct FgKey {
  uint32_t render_width = 0, render_height = 0, display_width = 0, display_height = 0;
  bool hdr = false;
  uint32_t format = 0;
  bool operator==(const FgKey&) const = default;
};
FgKey g_fg_key;

bool FgConfigure(bool on, const FgFrame* frame);

// FidelityFX's frame-generation callback: the description it hands over, dispatched on the
// context it was given.
int32_t FgDispatch(FfxHeader* desc, void* context) {
  auto* fg = static_cast<FfxContext*>(context);
  if (!fg || !*fg || !g_ffx_fn.dispatch) return -1;
  return g_ffx_fn.dispatch(fg, desc);
}

bool FgConfigure(bool on, const FgFrame* frame) {
  if (!g_fg || !g_ffx_fn.configure) return false;
  FfxConfigureFrameGeneration c{};
  c.header.type = kFfxConfigureFrameGeneration;
  c.swap_chain = g_fg_chain;
  c.dispatch = FgDispatch;
  // The address of the global, not a copy of the handle, so FgDispatch sees the context's current
  // value and can refuse a null one.
  c.dispatch_context = &g_fg;
  c.enabled = on;
  c.async = false;
  c.flags = std::getenv("XBE_FG_DEBUG") ? kFfxFgDebug : 0;
  c.only_generated = false;
  // Switching off passes no frame, and the rectangle then stays zero.
  if (frame)
    c.rect = {int32_t(frame->rect[0]), int32_t(frame->rect[1]), int32_t(frame->rect[2]), int32_t(frame->rect[3])};
  c.frame = g_fg_frame;
  if (g_ffx_fn.configure(&g_fg, &c.header) != 0) return false;
  // Changed only after FidelityFX accepts the settings, so FgPause and FgDestroy act on the state
  // that is really in force.
  g_fg_on = on;
  return true;
}

void WaitForPresents() {
  FfxHeader wait{};
  wait.type = kFfxDispatchWaitForPresents;
  g_ffx_fn.dispatch(&g_fg_swap, &wait);
}

// The order matters: generation is switched off, presents under way are waited for, and only then
// is the context they may use destroyed. Without a context this only clears the state.
void FgDestroy() {
  if (g_fg) {
    if (g_fg_on) FgConfigure(false, nullptr);
    if (g_fg_swap) WaitForPresents();
    g_ffx_fn.destroy(&g_fg, nullptr);
  }
  g_fg = nullptr;
  g_fg_on = false;
}

}  // namespace

bool FgCreateSwapChain(HWND window, DXGI_SWAP_CHAIN_DESC1& desc, IDXGIFactory* factory, ID3D12CommandQueue* queue,
                       IDXGISwapChain4** chain, std::string& why) {
  const app::Settings& s = app::Get();
  if (!s.graphics.frame_generation) {
    why = "off";
    return false;
  }
  if (s.graphics.upscaler != 1) {
    why = "frame generation works with the AMD FSR upscaler: choose it under Upscaler";
    return false;
  }
  if (!Exists(Beside(L"amd_fidelityfx_framegeneration_dx12.dll"))) {
    why = "amd_fidelityfx_framegeneration_dx12.dll is not beside the game";
    return false;
  }
  if (!LoadFfx(why)) return false;
  *chain = nullptr;
  FfxCreateSwapChainForHwnd d{};
  d.header.type = kFfxCreateSwapChainForHwnd;
  d.chain = reinterpret_cast<void**>(chain);
  d.window = window;
  d.desc = &desc;
  d.fullscreen = nullptr;
  d.factory = factory;
  d.queue = queue;
  const int32_t e = g_ffx_fn.create(&g_fg_swap, &d.header, nullptr);
  // Both the result and the chain are checked. A context that came without a chain is destroyed
  // again, and g_fg_swap goes back to null so that FgActive stays false.
  if (e != 0 || !*chain) {
    why = "FSR's swap chain could not be made (error " + std::to_string(e) + ")";
    if (e == 0 && g_fg_swap) g_ffx_fn.destroy(&g_fg_swap, nullptr);
    g_fg_swap = nullptr;
    return false;
  }
  g_fg_chain = *chain;
  return true;
}

bool FgActive() { return g_fg_swap != nullptr; }

bool FgPrepare(ID3D12Device* device, const FgFrame& frame) {
  if (!g_fg_swap || g_fg_failed) return false;
  const FgKey key{frame.render_width, frame.render_height, frame.display_width, frame.display_height, frame.hdr,
                  frame.format};
  // The context is made with the first prepared frame, and again when the key differs, such as a
  // render width going from 1280 to 1920.
  if (!g_fg || !(key == g_fg_key)) {
    FgDestroy();
    FfxCreateBackendDx12 backend = FfxBackend(device);
    FfxCreateFrameGeneration c{};
    c.header.type = kFfxCreateFrameGeneration;
    // The backend description is linked in by pointer, so it has to stay alive until the create
    // call returns.
    c.header.next = &backend.header;
    c.flags = frame.hdr ? kFfxFgHdr : 0;
    c.display = {frame.display_width, frame.display_height};
    c.max_render = {frame.render_width, frame.render_height};
    c.format = FfxFormat(frame.format);
    const int32_t e = g_ffx_fn.create(&g_fg, &c.header, nullptr);
    if (e != 0) {
      logx::Write(Level::Info, "frame generation: FSR's could not start (error %u); frames shown as drawn",
                  unsigned(e));
      g_fg = nullptr;
      g_fg_failed = true;
      return false;
    }
    g_fg_key = key;
    std::string name = "FSR frame generation";
    if (const char* version = FfxProviderName(&g_fg)) name += std::string(" ") + version;
    logx::Write(Level::Info, "frame generation: %s, %ux%u drawn, %ux%u shown", name.c_str(), frame.render_width,
                frame.render_height, frame.display_width, frame.display_height);
  }
  // Advanced before FgConfigure, so the settings and the prepare dispatch below carry the same
  // frame number.
  ++g_fg_frame;
  if (!FgConfigure(true, &frame)) {
    static std::atomic<unsigned> failed{0};
    if (FirstThree(failed)) logx::Write(Level::Info, "frame generation: FSR did not take its settings");
    return false;
  }
  FfxDispatchFgPrepare p{};
  p.header.type = kFfxDispatchFrameGenerationPrepare;
  p.frame = g_fg_frame;
  p.flags = 0;
  p.list = frame.list;
  p.render = {frame.render_width, frame.render_height};
  p.jitter = {frame.jitter[0], frame.jitter[1]};
  // Scales vectors held as fractions of the picture to pixels: 0.01 across a 1280-wide render is
  // 12.8 pixels.
  p.motion_scale = {float(frame.render_width), float(frame.render_height)};
  p.frame_ms = frame.frame_ms;
  p.reset = frame.reset;
  // The camera is described by fixed values, here and in the up, right and forward vectors below;
  // none of them comes from the frame.
  p.near_plane = 0.1f;
  p.far_plane = 1000.0f;
  p.fov = 1.0f;
  p.metres = 1.0f;
  p.depth = FfxResourceOf(frame.depth, kFfxStatePixelComputeRead);
  p.motion = FfxResourceOf(frame.motion, kFfxStatePixelComputeRead);
  p.up[1] = 1.0f;
  p.right[0] = 1.0f;
  p.forward[2] = 1.0f;
  const int32_t e = g_ffx_fn.dispatch(&g_fg, &p.header);
  if (e != 0) {
    static std::atomic<unsigned> failed{0};
    if (FirstThree(failed)) logx::Write(Level::Info, "frame generation: FSR did not run (%u)", unsigned(e));
    // Generation was already enabled for this frame above, so it is switched off again when its
    // inputs could not be prepared.
    FgConfigure(false, nullptr);
    return false;
  }
  return true;
}

void FgPause() {
  if (g_fg && g_fg_on) FgConfigure(false, nullptr);
}

// Call this before FgReleaseSwapChain: destroying the generation context still uses the swap chain
// and its context. The second wait also covers the case where no generation context was ever made,
// when FgDestroy does not wait.
void FgShutdown() {
  FgDestroy();
  if (g_fg_swap) WaitForPresents();
}

void FgReleaseSwapChain() {
  if (g_fg_swap) g_ffx_fn.destroy(&g_fg_swap, nullptr);
  g_fg_swap = nullptr;
  g_fg_chain = nullptr;
}

}  // namespace gpu::up
