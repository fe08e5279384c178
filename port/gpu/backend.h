#pragma once
// The renderer interface (gpu::Backend) that the front end draws through, the renderer extension
// a game may install (gpu::Extension), and the hook slots and switches of the graphics code:
// hooks are set by the game files before the guest starts (null = not called), switches by the
// shell and the game files at any time (atomics; the art-shot path under its mutex).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <dxgiformat.h>
#else
enum DXGI_FORMAT : uint32_t {};
#endif

#include "gpu/pack.h"
#include "gpu/state.h"
#include "gpu/texture.h"

namespace gpu {

class Context;       // the Direct3D 12 renderer's interface for extensions
struct Target;       // a renderer's render target of a guest surface
struct ShaderHooks;  // a game's changes to the generated shaders

// The shell's switches a renderer acts on (Backend::Switches).
enum Switch : unsigned {
  kSwitchScreenshot = 1,    // g_screenshot
  kSwitchPackPair = 2,      // g_pack_pair
  kSwitchPackOff = 4,       // g_pack_off
  kSwitchSharpenOff = 8,    // g_sharpen_off
  kSwitchColourLook = 16,   // g_colour_look
  kSwitchCapture = 32,      // g_capture
  kSwitchesAll = 63,
};

// Virtual operations in slot order (the order is part of the interface: keep it).
class Backend {
 public:
  virtual ~Backend();                                   // slots 0, 1
  virtual bool Init(unsigned width, unsigned height) = 0;  // the console display (640x480 default)
  virtual const char* InitError() const { return nullptr; }
  // rects: `count` x {i32 left, top, right, bottom}; colour ARGB.
  virtual void Clear(const State& state, unsigned count, const unsigned char* rects, unsigned flags,
                     unsigned colour, float z, unsigned stencil) = 0;
  // data: the draw's 16-bit indices (start is then 0), or null for consecutive vertices.
  virtual void Draw(const State& state, unsigned primitive, unsigned start, unsigned count,
                    const unsigned char* data) = 0;
  // rects, points: guest addresses of the source rectangles and destination points, 0 = whole.
  virtual void Copy(const Surface& source, const Surface& destination, unsigned count,
                    unsigned rects, unsigned points) = 0;
  virtual void Present(const Surface& surface) = 0;
  virtual void Sync(unsigned address, unsigned size) = 0;
  virtual void SyncLate(unsigned address) = 0;
  virtual bool DeliverLate(unsigned address) { return false; }
  virtual void RecordLate(unsigned address) {}
  virtual void Flush() = 0;
  virtual void SetGamma(const unsigned char* ramp) = 0;  // 768 bytes: 256 red, green, blue
  virtual void BeginQuery() {}
  virtual void EndQuery(unsigned id) {}
  virtual bool QueryResult(unsigned id, unsigned& pixels) { return false; }
  virtual bool Queries() const { return false; }
  virtual uint32_t Fence() { return ++fence_counter; }
  virtual bool FencePending(unsigned fence) { return false; }
  virtual void WaitFence(unsigned fence) {}
  virtual bool Busy(unsigned header) { return false; }
  virtual void WaitResource(unsigned header) {}
  // The shell's switches (Switch bits) this renderer acts on.
  virtual unsigned Switches() const { return kSwitchesAll; }

 protected:
  uint32_t fence_counter = 0;
};

// A game's renderer extension. Virtual operations in slot order.
class Extension {
 public:
  virtual ~Extension();                                  // slots 0, 1
  virtual const ShaderHooks* Shaders() const { return nullptr; }
  virtual bool Settings() { return false; }              // true: settings changed since last call
  virtual void Reset(Context& context) {}
  // False refuses a render target for the surface; `bits` are ORed into the target key.
  virtual bool TargetKey(const Surface& surface, bool depth, unsigned long long& bits) { return true; }
  virtual bool MakeTarget(const Surface& surface, bool depth, unsigned width, unsigned height,
                          float& scale, DXGI_FORMAT& format) { return true; }
  virtual void BeginDraw(const State& state) {}
  virtual void EndDraw() {}
  virtual bool Bound(Context& context, const State& state, Target* colour, Target* depth, bool flag) {
    return false;
  }
  virtual void Sample(unsigned address, bool depth, int stage, unsigned long long& bits, float& scale,
                      bool& flag) {}
  virtual void Sampled(const TextureDesc& desc, const Target* target, unsigned char tag, TexInfo& info) {}
  virtual void Decoded(const TextureDesc& desc, const FormatInfo& info, unsigned face, unsigned level,
                       const std::vector<unsigned char>& bytes, unsigned pitch, unsigned char& tag) {}
  virtual void Constants(float (*vertex_constants)[4], float* ext, const Target* colour, unsigned blend) {}
  virtual void Resolve(Context& context, Target& target) {}
};

// The installed extension (null unless a game installs one) and the shader hooks in use (null =
// the built-in defaults). SetExtension destroys the one installed before, then takes the new
// one's Shaders(); null removes it.
extern std::unique_ptr<Extension> g_extension;
extern const ShaderHooks* g_shader_hooks;
void SetExtension(std::unique_ptr<Extension> extension);

// ---- Hook slots (set by the game files before the guest starts; null = not called) ----------

// Called first in every draw.
extern void (*g_draw_observer)(const State& state);
// True when the draw is a screen-space (HUD, menu, text) draw.
extern bool (*g_screen_space_test)(const State& state);
// Horizontal squeeze of a screen-space draw (1 = none).
extern float (*g_screen_space_hook)(const State& state);
// Called while a screen-space draw is assembled with the bounding box of its screen positions
// and the target width; outputs preset to (squeeze, (1 - squeeze) * width / 2, 1, 0); the front
// end passes squeeze 1 for draws spanning 90% of the width or more.
extern void (*g_screen_space_place)(float x0, float x1, float y0, float y1, float width, float squeeze,
                                    float& x_scale, float& x_offset, float& y_scale, float& y_offset);
// Every projection transform the game sets, under the device lock; changes in place are kept.
extern void (*g_projection_hook)(float m[16]);
// A draw with an orthographic transform and its extent in normalized device coordinates
// (OrthoExtent); true makes its x become x * scale + offset.
extern bool (*g_ortho_place)(const State& state, float x0, float x1, float y0, float y1, float& scale,
                             float& offset);

namespace pack {
// Asked in this order for a guest texture without a pack file, each only when the one before
// declined: true from the first two makes the image replace the texture, true from the third
// makes the renderer redraw the texture at 4x.
extern bool (*g_builtin_contents)(const Contents& contents, Image& image);
extern bool (*g_builtin)(uint64_t hash, uint32_t width, uint32_t height, Image& image);
extern bool (*g_upscale)(uint64_t hash);
}  // namespace pack

// ---- Switches ------------------------------------------------------------------------------

extern std::atomic<bool> g_draw_same_state;  // the draw's state is the previous draw's
extern std::atomic<float> g_program_widen;   // widening of vertex-program draws (0 = none)
extern std::atomic<bool> g_alpha_edges;      // smooth edges of alpha-tested geometry
extern std::atomic<bool> g_wide_targets;     // render targets get the frame's wide aspect
extern std::atomic<float> g_fog_scale;       // factor on fog and draw distances (1 = the game's)
extern std::atomic<float> g_frame_sides;     // share of the width the game's 2D uses (reset to 1)
extern std::atomic<bool> g_movie;            // a full-screen movie is playing
extern std::atomic<int> g_movie_shape;       // 0 fitted (fills the width), 2 a 4:3 movie
extern std::atomic<float> g_movie_fit_zoom;  // zoom of a fitted movie (held to 1..2)
extern std::atomic<float> g_movie_fit_max;   // widest aspect of a fitted movie (16/9 default)
extern std::atomic<float> g_movie_fit_bottom;  // bottom of a fitted movie in the source (0 = centred)
extern std::atomic<int> g_render_thread;     // > 0: draw on a thread of its own
extern std::atomic<bool> g_orbit_on;
extern std::atomic<float> g_orbit_yaw, g_orbit_pitch, g_orbit_pivot, g_orbit_p11, g_orbit_p22, g_orbit_a,
    g_orbit_b;

// Art shot: a non-empty path asks the presenter to save the next shown frame there.
extern std::string g_art_shot;
extern std::mutex g_art_shot_lock;

// Shell switches: one-shot requests (read and cleared with exchange), and toggles.
extern std::atomic<bool> g_screenshot, g_pack_pair, g_capture;
extern std::atomic<bool> g_pack_off;     // F8: pack and built-in replacements not bound
extern std::atomic<bool> g_sharpen_off;  // "[": sharpening off
extern std::atomic<int> g_colour_look;   // "]" and the setting
// The renderer in use, for the hot keys: its name (null until one has started) and the switches
// it acts on (all until then).
extern std::atomic<const char*> g_renderer_name;
extern std::atomic<unsigned> g_renderer_switches;

// Render-thread totals the performance log reads and resets by exchange.
extern std::atomic<uint64_t> g_perf_capture_ns, g_perf_wait_ns, g_perf_wait_kind_ns[6], g_perf_waits,
    g_perf_sync_block, g_perf_sync_late;

}  // namespace gpu

namespace core {
// Advanced by every console-library entry on a drawing thread before it may change the draw
// state (setting the index buffer does not); draws compare it with its value at the draw before.
extern std::atomic<uint64_t> g_state_gen;
// Set on a thread that draws (the game's render thread).
extern thread_local bool t_draw_thread;
}  // namespace core
