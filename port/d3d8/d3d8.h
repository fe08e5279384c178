#pragma once
// The console's Direct3D 8, emulated: the device and its lock, the push-buffer walk, the draw
// entries, the vertical blank, and the routines the games' bindings reach. Each routine reads
// the console function's arguments (kernel::Args), takes the device lock, updates the draw state
// (gpu::State) and the game's own Direct3D data in guest memory (at the addresses of the game's
// DeviceData), hands draws to the renderer and returns the console function's result.
//
// The bindings (one host function per guest address, in each game's files) call these and pop
// the arguments; routines named after a console function take the argument view, the others
// take plain values (the bindings read them from registers or the stack).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "gpu/backend.h"
#include "gpu/state.h"
#include "kernel/kernel.h"

// core::t_draw_thread and core::g_state_gen (gpu/backend.h): every console-library binding
// called on a drawing thread advances the generation before it may change the state, and the
// front end advances it whenever it changes the state itself; the draw path compares it with
// its value at the previous draw.

namespace d3d {

using u8 = uint8_t;
using u32 = uint32_t;
using u64 = uint64_t;

// --- The game's own Direct3D data ---------------------------------------------------------------

// Guest addresses of the game's Direct3D bookkeeping; 0 where a game has none (the routines
// then keep only the draw state). Each port gives its own table before the guest starts.
struct DeviceData {
  u32 device_pointer = 0;     // u32: the game's pointer to its device (creation stores `device`)
  u32 device = 0;             // the device block: +0 push write position, +4 limit
  u32 device_size = 0;        // bytes of the device block cleared at creation
  u32 flags = 0;              // device flags word: Begin sets 0x800, End clears 0x1800
  u32 index_data = 0;         // u32: data word of the current index buffer
  u32 base_vertex = 0;        // u32: base vertex index
  u32 index_buffer = 0;       // u32: current index buffer header
  u32 dirty = 0;              // u32: dirty-state bits (a texture change ORs 0x4800)
  u32 stage_states = 0;       // 4 stages x 32 words
  u32 render_states = 0;      // u32 per render state 0..165
  u32 method_table = 0;       // u32 per render state < 92: the GPU method that carries it
  u32 streams = 0;            // 16 x 12 bytes: stride at +0, buffer at +8
  u32 depth_max = 0;          // f32: largest depth value of the depth surface
  u32 depth_ones[2] = {};     // two pairs of f32 set to 1.0 at creation
  u32 transforms = 0;         // 64 bytes per transform, in the console's order (below)
  u32 transform_count = 0;    // usually 10
  u32 viewport = 0;           // x, y, width, height (u32), min and max z (f32)
  u32 stage_textures = 0;     // 4 x u32
  u32 stage_palettes = 0;     // 4 x u32
  u32 colour_surface = 0;     // u32: current render target
  u32 depth_surface = 0;      // u32: current depth surface
  u32 front_surface = 0;      // u32: front buffer (Swap rotates it with the back buffer)
  u32 back_surface = 0;       // u32: back buffer
  bool swap_keeps_surfaces = false;  // Swap leaves front_surface and back_surface as they are
  u32 depth_copy = 0;         // u32: copy of the depth surface made at creation
  u32 vblank_callback = 0;    // u32: guest function called at each vertical blank (0 = none)
  u32 vblank_event = 0;       // a guest kernel event (KEVENT) signalled at each vertical blank
  u32 video_flags = 0;        // u32: ((widescreen & 0xFF) | 0x40) << 16
  u32 vblank_count = 0;       // u32: vertical blanks so far
  u32 gamma_ramps = 0;        // two 768-byte ramps
  u32 gamma_pending = 0;      // two u32: a ramp waits for the next Swap
  u32 swap_count = 0;         // u32: Swaps so far (bit 0 picks the gamma ramp)
  // Guest functions (one argument, the resource header) that keep the game's reference counts,
  // and its default-state set-up (no arguments); 0 = the game has none.
  u32 add_ref = 0, release = 0, init_default_state = 0;
  // Called at the end of creation for a port's own creation-time words.
  void (*created)(X86Context& ctx) = nullptr;
};
// The transforms in the console's order.
namespace ts {
constexpr u32 View = 0, Projection = 1, Texture0 = 2, World = 6, Count = 10;
}

// The table in use (the port's; a default table with no addresses otherwise).
void SetDeviceData(const DeviceData& data);
const DeviceData& Data();

// --- The device ---------------------------------------------------------------------------------

// The renderer in use; its static destructor deletes it at process exit.
extern std::unique_ptr<gpu::Backend> g_backend;
// The draw state.
gpu::State& State();

// The device lock: a recursive mutex. Taking it first runs the commands the game pushed since
// the last walk (unless this thread is already running them).
class DeviceLock {
 public:
  DeviceLock();
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
};
inline DeviceLock Lock() { return DeviceLock(); }
std::recursive_mutex& LockMutex();

// Runs the game's push-buffer commands up to the given put address (under the lock).
void Walk(u32 put);
// One draw with the current state: 16-bit index data (host pointer) or null (under the lock).
void BackendDraw(u32 primitive, u32 start, u32 count, const u8* data);
// One draw from vertices in guest memory (the game's own, copied for the draw; under the lock).
void DrawUp(u32 primitive, u32 count, const void* data, u32 stride);
// Brings the deferred render and texture-stage states and the transforms the game keeps in its
// own arrays into the draw state before a draw (under the lock).
void SyncDeferred();
// Takes the transforms the game wrote into its device data into the draw state.
void TakeDeviceTransforms();
// Guest address of scratch push-buffer space of at least `bytes` (0: the default block); the
// device's limit word becomes the block's end less 4,096 bytes.
u32 ScratchPush(u32 bytes);
// Sets the device's surfaces, keeping the game's reference counts through its own routines.
void SetRenderTarget(X86Context& ctx, u32 colour, u32 depth);
// Viewport scale and offset into the GPU's viewport registers and the reserved vertex constants.
void UpdateViewportConstants();
// Blocks until the vertical-blank counter advances, at most `ms` milliseconds.
void WaitVBlank(int ms);
// The guest headers of the front buffer (entry 0) and the back buffers, and their number.
extern u32 g_buffers[4];
extern u32 g_buffer_count;
// The "vertical blank" thread's body (started by creation).
void VerticalBlank(X86Context& ctx);
// Vertical blanks since the device was made (host count).
u64 VBlanks();
// True when the renderer draws on a thread of its own: XBE_RENDER_THREAD set and not starting
// with "0", or, unset, gpu::g_render_thread > 0; decided on the first call.
bool RenderThread();
// Marks the state changed by the front end itself (the next draw is not "the same state").
void Touch();

// How renderers are made (tests replace these). `create` picks by the renderer setting; the
// other two make one kind; `threaded` wraps a renderer for the render thread (null: the renderer
// draws on the game's thread even when the render thread is asked for).
struct Renderers {
  std::unique_ptr<gpu::Backend> (*create)() = nullptr;
  std::unique_ptr<gpu::Backend> (*create_d3d12)() = nullptr;
  std::unique_ptr<gpu::Backend> (*create_vulkan)() = nullptr;
  std::unique_ptr<gpu::Backend> (*threaded)(std::unique_ptr<gpu::Backend>) = nullptr;
  int (*choice)() = nullptr;  // graphics.renderer: 0 Direct3D 12, 1 Vulkan (null: the setting)
  void (*probe)() = nullptr;  // the Vulkan probe run first when XBE_VULKAN_PROBE is set
};
extern Renderers g_renderers;

// --- Routines without a console name -----------------------------------------------------------

u32 GetBackBuffer(int index);               // adds a reference
u32 GetRenderTarget();                      // adds a reference (0: none)
u32 GetDepthStencilSurface();               // adds a reference (0: none)
// rects: guest address of `count` D3DRECTs (0: the whole target).
void Clear(u32 count, u32 rects, u32 flags, u32 colour, float z, u32 stencil);
void SetTexture(X86Context& ctx, u32 stage, u32 texture);
void SetStreamSource(X86Context& ctx, u32 stream, u32 buffer, u32 stride);
// `count` constants of 16 bytes from guest address `data` into slots `slot`.. (slot = console
// register + 96), stopping after slot 191; slots above 191 are ignored.
void SetVertexConstants(u32 slot, u32 data, u32 count);
// The draw from the bound streams.
void DrawVertices(u32 primitive, u32 start, u32 count);
// Fences as the bindings without a routine of their own use them, under the lock: a new fence
// (0 without a renderer), and a wait for one.
u32 InsertFence();
void BlockOnFence(u32 fence);
// One of the simple render-state setters (states 136..165): the draw state's word and the
// game's array entry; no lock.
void SetRenderStateSimple(u32 state, u32 value);
// A GPU register write: EDX into the method shadow word (ECX & 0x1FFC), after the walk.
void WriteRegister(u32 method, u32 value);
// The game's gamma ramp (768 bytes at a guest address) to the renderer.
void SetGammaRamp(u32 ramp);

}  // namespace d3d

namespace gpu {
// Takes pixel-shader constants just stored in the state (registers `reg`..) into effect: the
// combiner constants the bound shader maps them to.
void ApplyPixelConstants(State& state, u32 reg, u32 count);
}  // namespace gpu

// --- Routines with console names -----------------------------------------------------------------
// Declared in d3d and named in the global namespace too, as the bindings call them.
#define D3D8_ROUTINES(X) \
  X(hle_Direct3D_CreateDevice) \
  X(hle_D3D_BlockOnResource) \
  X(hle_D3D_SetFence) \
  X(hle_D3D_KickOffAndWaitForIdle) \
  X(hle_D3D_MakeRequestedSpace) \
  X(hle_D3DDevice_MakeSpace) \
  X(hle_D3DDevice_Swap) \
  X(hle_D3DDevice_CopyRects) \
  X(hle_D3DDevice_SetViewport) \
  X(hle_D3DDevice_SetScissors) \
  X(hle_D3DDevice_SetScreenSpaceOffset) \
  X(hle_D3DDevice_SetTransform) \
  X(hle_D3DDevice_SetMaterial) \
  X(hle_D3DDevice_SetRenderStateNotInline) \
  X(hle_D3DDevice_SetTextureState_TexCoordIndex) \
  X(hle_D3DDevice_SetTextureState_BumpEnv) \
  X(hle_D3DDevice_SetTextureState_BorderColor) \
  X(hle_D3DDevice_SetTextureState_ColorKeyColor) \
  X(hle_D3DDevice_SetTextureStageStateNotInline) \
  X(hle_D3DDevice_SetPalette) \
  X(hle_D3DDevice_SetIndices) \
  X(hle_D3DDevice_CreateVertexShader) \
  X(hle_D3DDevice_DeleteVertexShader) \
  X(hle_D3DDevice_SetVertexShader) \
  X(hle_D3DDevice_LoadVertexShader) \
  X(hle_D3DDevice_SelectVertexShader) \
  X(hle_D3DDevice_SetShaderConstantMode) \
  X(hle_D3DDevice_CreatePixelShader) \
  X(hle_D3DDevice_DeletePixelShader) \
  X(hle_D3DDevice_SetPixelShader) \
  X(hle_D3DDevice_SetPixelShaderConstant) \
  X(hle_D3DDevice_BeginVisibilityTest) \
  X(hle_D3DDevice_EndVisibilityTest) \
  X(hle_D3DDevice_GetVisibilityTestResult) \
  X(hle_D3DDevice_DrawIndexedVertices) \
  X(hle_D3DDevice_DrawVerticesUP) \
  X(hle_D3DDevice_DrawIndexedVerticesUP) \
  X(hle_D3DDevice_Begin) \
  X(hle_D3DDevice_End) \
  X(hle_D3DDevice_BeginPush) \
  X(hle_D3DDevice_EndPush) \
  X(hle_D3DResource_IsBusy) \
  X(hle_Lock2DSurface)

namespace d3d {
using kernel::Args;
#define D3D8_DECLARE(name) u32 name(X86Context& ctx, const Args& a);
D3D8_ROUTINES(D3D8_DECLARE)
#undef D3D8_DECLARE
}  // namespace d3d
#define D3D8_USING(name) using d3d::name;
D3D8_ROUTINES(D3D8_USING)
#undef D3D8_USING
