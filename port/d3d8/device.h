#pragma once
// Inside the console Direct3D emulation: the one device record and the helpers its source files
// share. Everything here is used under the device lock unless said otherwise.

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/log.h"
#include "d3d8/d3d8.h"
#include "d3d8/kelvin.h"
#include "d3d8/push.h"
#include "kernel/guest_view.h"

namespace d3d {

using L = logx::Level;

// Checked access to guest words: reads of unreadable memory give 0, writes to it (or to address
// 0, a field the game does not have) do nothing.
u32 Load(u32 address);
void Store(u32 address, u32 value);
float LoadF(u32 address);
void StoreF(u32 address, float value);
bool CopyIn(u32 address, void* out, u32 size);   // false (out zeroed) when unreadable
bool CopyOut(u32 address, const void* in, u32 size);

// The 3D class's host: draws through BackendDraw, copies into the staging ring.
class KelvinHost final : public Kelvin::Host {
 public:
  void Draw(u32 primitive, u32 start, u32 count, const u8* indices) override;
  u32 Stage(const void* data, u32 size) override;
  u32 StreamHeader(u32 data) override;
  u32 GuestAddress(u32 gpu_address) override;
  void Clear(u32 count, const u8* rects, u32 flags, u32 colour, float z, u32 stencil) override;
  void BeginQuery() override;
  void EndQuery(u32 id) override;
  void Dropped(u32 primitive, u32 bytes, u32 vertex_size) override;
  void Changed() override { Touch(); }
  // Where the walk that is running came from: EndPush logs its own lines.
  bool in_push_block = false;
};

struct Device {
  std::recursive_mutex lock;
  gpu::State state;
  KelvinHost host;
  Kelvin kelvin{state, host};
  DeviceData data;
  bool created = false;

  // Push buffer: the block the game writes into and where the walk stands.
  push::Position pos;
  u32 block = 0, block_size = 0;
  bool walking = false;
  // BeginPush / EndPush.
  u32 push_begin = 0, push_size = 0, push_area = 0, push_area_size = 0;

  // Staging ring in guest memory: vertex and index copies and the front end's stream headers.
  u32 ring = 0, ring_size = 0, ring_used = 0;

  // Draws: the state generation at the previous draw, and whether the renderer runs on a render
  // thread (which then tells it whether a draw's state is the previous one's).
  u64 last_draw_gen = ~0ull;
  bool threaded = false;
  // A draw from user memory swaps its own vertices in and out of stream 0: the previous draw's
  // kind when it was one (its vertex size, and bit 16 for indices), else 0, and the generation
  // after it put the streams back. The next such draw of the same kind with nothing changed in
  // between differs from it in its vertices only.
  u32 last_up = 0;
  u64 after_up_gen = ~0ull;

  // Shader records by guest handle.
  std::map<u32, std::shared_ptr<gpu::VertexShader>> vertex_shaders;
  std::map<u32, std::shared_ptr<gpu::PixelShader>> pixel_shaders;
  std::shared_ptr<gpu::VertexShader> selected;  // the record of the last SelectVertexShader

  // The transforms as last taken from the game's data (raw, before the projection hook).
  float taken[ts::Count][16] = {};
  bool taken_valid[ts::Count] = {};

  // Visibility tests: whether the renderer has begun one.
  bool query_open = false;
};
Device& D();

// A draw from user memory: `up` is its kind (see Device::last_up) and `same` what SameUpDraw
// said before the draw swapped its vertices in.
void BackendDraw(u32 primitive, u32 start, u32 count, const u8* data, u32 up, bool same);
bool SameUpDraw(const Device& d, u32 up);

// Stages bytes into the ring (0 when they do not fit).
u32 StageBytes(const void* data, u32 size);
// A vertex-buffer header of the front end's own naming a guest virtual address.
u32 MakeStreamHeader(u32 data);

// Reference counts of guest resources: the game's own routines when it has them, else the
// header's count (low 16 bits of the common word).
void AddRef(X86Context* ctx, u32 header);
void Release(X86Context* ctx, u32 header);

// Guest memory as the push-buffer reader reads it (jump targets are physical addresses).
const push::Memory& GuestMemory();

// A guest surface as the state names it, from its header.
gpu::Surface SurfaceOf(u32 header);
// The headers of the current render target and depth surface: the game's words when its data
// has them, else the draw state's.
u32 ColourSurface();
u32 DepthSurface();
// Sets a transform (console order) into the state; the projection goes through its hook.
void PutTransform(u32 which, const float m[16]);

}  // namespace d3d
