// The render thread's draw state capture: the title thread keeps what the render thread has been
// told (title_state) and sends each Draw and Clear only what differs, as records {u32 offset,
// u32 length, bytes} into gpu::State; the render and prep threads copy them into their states.
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "gpu/threaded/threaded.h"

namespace gpu {

using namespace threaded;

namespace {

#define STATE_END(member) (offsetof(State, member) + sizeof(State::member))

// The records that lie wholly within these bytes (vertex streams and the index words) leave the
// state "the same" for the wrapped renderer.
constexpr size_t kStreamsBegin = offsetof(State, streams);
constexpr size_t kStreamsEnd = offsetof(State, vertex_handle);
static_assert(STATE_END(streams) == offsetof(State, index_header));

// A chunk compared in 16-byte pieces (the last piece may be shorter).
bool Equal16(const u8* a, const u8* b, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) return false;
  }
  return i == n || std::memcmp(a + i, b + i, n - i) == 0;
}

}  // namespace

std::vector<Range> threaded::StateRanges() {
  static_assert(offsetof(State, world) == STATE_END(vertex_program_start));
  static_assert(offsetof(State, material) == STATE_END(back_material));
  return {
      // the method shadow, the Direct3D-level render states and the texture-stage states
      {0, offsetof(State, textures)},
      // the index buffer, index data, base vertex and vertex shader handle
      {offsetof(State, index_header), STATE_END(vertex_handle) - offsetof(State, index_header)},
      // the shader constants and the viewport
      {offsetof(State, vs_constants), STATE_END(viewport) - offsetof(State, vs_constants)},
      // scissor, screen offset, constant mode, program start and the world transforms
      {offsetof(State, scissor_enable), STATE_END(world) - offsetof(State, scissor_enable)},
      // view and projection
      {offsetof(State, view), STATE_END(projection) - offsetof(State, view)},
      // the texture transforms
      {offsetof(State, texture), sizeof(State::texture)},
      // the back material
      {offsetof(State, back_material), sizeof(State::back_material)},
      // the material, the lights and the depth maximum
      {offsetof(State, material), STATE_END(z_scale) - offsetof(State, material)},
  };
}

// Appends a record of `length` bytes at `offset` of the state, and stores them in title_state.
void Threaded::SendBlock(const void* bytes, size_t offset, size_t length) {
  std::memcpy(reinterpret_cast<u8*>(&title_state) + offset, bytes, length);
  const u32 head[2] = {static_cast<u32>(offset), static_cast<u32>(length)};
  std::vector<u8>& data = current->data;
  const size_t at = data.size();
  data.resize(at + 8 + length);
  std::memcpy(data.data() + at, head, 8);
  std::memcpy(data.data() + at + 8, bytes, length);
}

void Threaded::CompareRanges(const State& state) {
  const u8* now = reinterpret_cast<const u8*>(&state);
  const u8* sent = reinterpret_cast<const u8*>(&title_state);
  for (const Range& r : ranges) {
    for (u64 at = r.offset, end = r.offset + r.length; at < end; at += 64) {
      const size_t n = end - at < 64 ? end - at : 64;
      if (!Equal16(now + at, sent + at, n)) SendBlock(now + at, at, n);
    }
  }
}

// Steps common to Draw and Clear: the ranges (or, with `shortcut`, the index words), the blocks
// sent specially, and the state command when anything was sent.
void Threaded::Capture(const State& state, bool shortcut) {
  // The header copies first, before anything of this command is in the batch: a wait for a
  // slot of the copy area may hand the batch over.
  u32 textures[4], palettes[4];
  for (int i = 0; i < 4; ++i) textures[i] = Header(state.textures[i]);
  for (int i = 0; i < 4; ++i) palettes[i] = Header(state.palettes[i]);
  Stream streams[16];
  for (int i = 0; i < 16; ++i) streams[i] = {Header(state.streams[i].header), state.streams[i].stride};
  const Surface colour = Copied(state.colour_surface), depth = Copied(state.depth_surface);

  std::vector<u8>& data = current->data;
  data.resize((data.size() + 3) & ~size_t(3));
  const size_t begin = data.size();
  if (shortcut) {
    const u32* now = &state.index_header;
    const u32* sent = &title_state.index_header;
    for (size_t i = 0; i < 3; ++i)
      if (now[i] != sent[i]) SendBlock(&now[i], offsetof(State, index_header) + 4 * i, 4);
  } else {
    CompareRanges(state);
  }

  auto block = [&](const void* bytes, size_t offset, size_t length) {
    if (std::memcmp(reinterpret_cast<const u8*>(&title_state) + offset, bytes, length)) SendBlock(bytes, offset, length);
  };
  block(textures, offsetof(State, textures), sizeof textures);
  block(palettes, offsetof(State, palettes), sizeof palettes);
  block(streams, offsetof(State, streams), sizeof streams);
  block(&colour, offsetof(State, colour_surface), sizeof colour);
  block(&depth, offsetof(State, depth_surface), sizeof depth);

  i32 vs = -1, ps = -1;
  if (state.vertex_shader != title_state.vertex_shader) {
    title_state.vertex_shader = state.vertex_shader;
    vs = static_cast<i32>(current->vertex_shaders.size());
    current->vertex_shaders.push_back(state.vertex_shader);
  }
  if (state.pixel_shader != title_state.pixel_shader) {
    title_state.pixel_shader = state.pixel_shader;
    ps = static_cast<i32>(current->pixel_shaders.size());
    current->pixel_shaders.push_back(state.pixel_shader);
  }
  if (data.size() > begin || vs != -1 || ps != -1) {
    Cmd& c = Record(kState);
    c.offset = static_cast<u32>(begin);
    c.length = static_cast<u32>(data.size() - begin);
    c.vs_index = vs;
    c.ps_index = ps;
  }
}

void Threaded::Draw(const State& state, unsigned primitive, unsigned start, unsigned count,
                    const unsigned char* indices) {
  const uint64_t t0 = Now();
  const u64 gen = core::g_state_gen.load();
  Capture(state, gen == last_gen && !full_state);
  last_gen = gen;
  const u32 at = indices ? Put(indices, u64(count) * 2) : 0;
  Cmd& c = Record(kDraw);
  c.a = primitive;
  c.b = start;
  c.c = count;
  c.d = indices ? 1 : 0;
  c.offset = at;
  for (u32 h : state.textures) Use(h);
  for (u32 h : state.palettes) Use(h);
  for (const Stream& s : state.streams) Use(s.header);
  Use(state.colour_surface.header);
  Use(state.depth_surface.header);
  Written(state.colour_surface);
  if (current->cmds.size() > kBatchCommands) Submit();
  g_perf_capture_ns += Now() - t0;
}

void Threaded::Clear(const State& state, unsigned count, const unsigned char* rects, unsigned flags, unsigned colour,
                     float z, unsigned stencil) {
  const uint64_t t0 = Now();
  Capture(state, false);
  u32 at = 0, length = 0;
  if (count && rects) {
    at = Put(rects, u64(count) * 16);
    length = count * 16;
  }
  Cmd& c = Record(kClear);
  c.a = count;
  c.b = flags;
  c.c = colour;
  c.d = stencil;
  std::memcpy(&c.e, &z, 4);
  c.offset = at;
  c.length = length;
  Use(state.colour_surface.header);
  Use(state.depth_surface.header);
  if (flags & 0xF0) Written(state.colour_surface);
  g_perf_capture_ns += Now() - t0;
}

// A state command applied to the render thread's state (`render`: with the same-state flag) or
// to the prep thread's.
void Threaded::Shared::ApplyState(State& state, const Batch& b, const Cmd& c, bool render) {
  u8* base = reinterpret_cast<u8*>(&state);
  const u8* p = b.data.data() + c.offset;
  const u8* end = p + c.length;
  while (end - p >= 8) {
    u32 head[2];
    std::memcpy(head, p, 8);
    p += 8;
    if (head[1] > size_t(end - p) || head[0] + u64(head[1]) > sizeof(State)) break;
    std::memcpy(base + head[0], p, head[1]);
    p += head[1];
    if (render && !(head[0] >= kStreamsBegin && head[0] + head[1] <= kStreamsEnd)) changed = true;
  }
  if (c.vs_index >= 0) {
    state.vertex_shader = b.vertex_shaders[c.vs_index];
    if (render) changed = true;
  }
  if (c.ps_index >= 0) {
    state.pixel_shader = b.pixel_shaders[c.ps_index];
    if (render) changed = true;
  }
}

}  // namespace gpu
