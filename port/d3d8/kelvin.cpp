/*
 * Turns the methods pushed to the 3D object into draw state and draws. Method keeps each word in
 * the shared state's register table, and some words also load programs and constants or start
 * clears and queries. A nonzero BeginEnd opens a primitive, vertex data then gathers as inline
 * bytes, indices, ranges or immediate vertices, and a zero BeginEnd hands it to Flush. Flush works
 * out a vertex layout, and DrawWith places it in the state only for the host's Draw, then puts the
 * old values back. Array formats and offsets are read at that closing point, so they must be set
 * by then.
 */
#include "d3d8/kelvin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gpu/assemble.h"

namespace d3d {

namespace {

// Limits of one primitive: anything larger is no console draw.
constexpr size_t kMaxInlineBytes = 64u << 20;
constexpr size_t kMaxElements = gpu::kMaxDrawVertices;
// Vertices past this count are discarded and the primitive draws with those it has. At 64 floats
// each, the limit holds the buffer to 16 MiB.
constexpr u32 kMaxImmediate = 1u << 16;
// The low bit is set, so tests for a fixed-function format, which want an even handle, pass it
// over.
constexpr u32 kMadeHandle = 0xFFFFFFF1;  // handle of the declarations made for pushed layouts

inline u32 Word(const u8* p) {
  u32 w;
  std::memcpy(&w, p, 4);
  return w;
}

// Writes a float4 attribute value in a console type (the ones fixed-function formats use:
// floats and D3DCOLOR; other types get zeros).
void Encode(u8 type, const float* v, u8* dst) {
  // The high digit of a type is its component count and the low digit its kind: 0x32 is three
  // floats, 12 bytes.
  u32 n = type >> 4, kind = type & 0xF;
  if (kind == 2 && n >= 1 && n <= 4) {
    std::memcpy(dst, v, 4 * n);
  } else if (type == gpu::vsdt::Color) {  // bytes B, G, R, A of (r, g, b, a)
    u32 argb = ToArgb(v);
    std::memcpy(dst, &argb, 4);
  } else {
    // The bytes are still written, so the attribute keeps its full size in the vertex.
    std::memset(dst, 0, AttributeBytes(type));
  }
}

// Immediate-mode attribute methods with fixed names: method, attribute, components, kind
// (0 float, 1 short, 2 packed ABGR bytes), and whether the last word emits a vertex.
struct Named {
  u32 method;
  u8 attribute, components, kind;
};
// Methods are 4 bytes apart, so {0x1518, 0, 4, 0} covers 0x1518 to 0x1524. Only attribute 0 emits
// a vertex, on its last word.
constexpr Named kNamed[] = {
    {0x1500, 0, 3, 0}, {0x1518, 0, 4, 0}, {0x1530, 2, 3, 0}, {0x1540, 2, 3, 1}, {0x1550, 3, 4, 0},
    {0x1560, 3, 3, 0}, {0x156C, 3, 1, 2}, {0x1570, 4, 4, 0}, {0x1580, 4, 3, 0}, {0x158C, 4, 1, 2},
    {0x1590, 9, 2, 0}, {0x1598, 9, 2, 1}, {0x15A0, 9, 4, 0}, {0x15B0, 9, 4, 1}, {0x15B8, 10, 2, 0},
    {0x15C0, 10, 2, 1}, {0x15C8, 10, 4, 0}, {0x15D8, 10, 4, 1}, {0x15E0, 11, 2, 0}, {0x15E8, 11, 2, 1},
    {0x15F0, 11, 4, 0}, {0x1600, 11, 4, 1}, {0x1608, 12, 2, 0}, {0x1610, 12, 2, 1}, {0x1620, 12, 4, 0},
    {0x1630, 12, 4, 1}, {0x1698, 5, 1, 0}, {0x169C, 1, 1, 0}, {0x16C0, 1, 4, 0},
};

// Words a named method takes: floats one per component, shorts two per word, bytes one word.
u32 NamedWords(const Named& n) { return n.kind == 0 ? n.components : n.kind == 1 ? (n.components + 1) / 2 : 1; }

}  // namespace

u32 ToArgb(const float v[4]) {
  auto c = [](float f) -> u32 {
    // Written as a negation so that NaN gives 0 as well.
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    return u32(std::lround(f * 255.0f));
  };
  // For example, (1, 0.5, 0, 1) gives 0xFFFF8000, since 127.5 rounds to 128.
  return c(v[3]) << 24 | c(v[0]) << 16 | c(v[1]) << 8 | c(v[2]);
}

// 0 means no data: callers treat such an attribute as switched off. That covers a zero count as
// well as any pair of count and kind not listed here.
u32 AttributeBytes(u32 type) {
  u32 n = (type >> 4) & 0xF, kind = type & 0xF;
  if (n == 0) return 0;
  switch (kind) {
    case 0: return n == 4 ? 4 : 0;           // D3DCOLOR
    case 1: case 5: return n <= 4 ? 2 * n : 0;  // normalized and plain shorts
    case 2: return n <= 4 ? 4 * n : n == 7 ? 12 : 0;
    case 4: return n <= 4 ? n : 0;           // packed bytes
    case 6: return n == 1 ? 4 : 0;           // packed normal
    default: return 0;
  }
}

Kelvin::Kelvin(gpu::State& state, Host& host) : state_(state), host_(host) {}

void Kelvin::Reset() {
  // An open primitive is thrown away here, not drawn. Loaded program words and the statistics are
  // kept.
  EndPrimitive();
  program_load_ = 0;
  constant_load_ = 0;
  std::memset(current_, 0, sizeof current_);
  // Attributes start as (0, 0, 0, 1).
  for (auto& c : current_) c[3] = 1.0f;
}

void Kelvin::LoadProgram(u32 slot, const u32* words, u32 instructions) {
  if (slot >= kProgramSlots) return;
  // A program that runs past the last slot is cut: five instructions loaded two slots before the
  // end store two.
  u32 n = std::min(instructions, kProgramSlots - slot);
  std::memcpy(program_ + slot * 4, words, size_t(n) * 16);
}

std::vector<u32> Kelvin::ProgramAt(u32 slot) const {
  std::vector<u32> out;
  for (u32 s = slot; s < kProgramSlots; ++s) {
    out.insert(out.end(), program_ + s * 4, program_ + s * 4 + 4);
    // Bit 0 of an instruction's fourth word marks the last one, which is included. Without such a
    // mark the copy runs to the last slot.
    if (program_[s * 4 + 3] & 1) break;
  }
  return out;
}

void Kelvin::Methods(u32 subchannel, u32 method, const u8* data, u32 count, bool increment) {
  stats_.words += count;
  if (subchannel != 0) {  // only the 3D object is handled; the others are counted
    stats_.other_subchannels += count;
    return;
  }
  // Bulk data of an open primitive.
  if (!increment && primitive_) {
    if (method == nv::InlineArray) {
      // A run that would pass the limit is left out whole.
      if (inline_.size() + size_t(count) * 4 <= kMaxInlineBytes) inline_.insert(inline_.end(), data, data + size_t(count) * 4);
      return;
    }
    // A run too long for the limit falls through to the loop below, where Method takes index pairs
    // while they fit.
    if (method == nv::ArrayElement16 && elements_.size() + size_t(count) * 2 <= kMaxElements) {
      for (u32 i = 0; i < count; ++i) {
        u32 w = Word(data + 4 * i);
        elements_.push_back(w & 0xFFFF);
        elements_.push_back(w >> 16);
      }
      return;
    }
  }
  for (u32 i = 0; i < count; ++i) Method(increment ? method + 4 * i : method, Word(data + 4 * i));
}

void Kelvin::Method(u32 method, u32 value) {
  // The mask keeps the method word-aligned and below 0x2000, so the table index stays under 2048.
  method &= 0x1FFC;
  // The word is stored before it is acted on, because clears and draws read their parameters back
  // from this table.
  state_.methods[method >> 2] = value;
  switch (method) {
    case nv::BeginEnd:
      BeginEnd(value);
      return;
    case nv::ArrayElement16:
      if (primitive_ && elements_.size() + 2 <= kMaxElements) {
        elements_.push_back(value & 0xFFFF);
        elements_.push_back(value >> 16);
      }
      return;
    case nv::ArrayElement32:
      if (primitive_ && elements_.size() < kMaxElements) elements_.push_back(value);
      return;
    case nv::DrawArrays:
      // The high byte is the count less one and the rest the first vertex: 0x03000010 means 4
      // vertices from 16.
      if (primitive_) ranges_.push_back({value & 0xFFFFFF, (value >> 24) + 1});
      return;
    case nv::InlineArray:
      if (primitive_ && inline_.size() + 4 <= kMaxInlineBytes) {
        u8 b[4];
        std::memcpy(b, &value, 4);
        inline_.insert(inline_.end(), b, b + 4);
      }
      return;
    case nv::TransformProgramLoad:
      // The load position counts words, four to a slot. A slot out of range parks it at the end,
      // where the words that follow are ignored.
      program_load_ = value < kProgramSlots ? value * 4 : kProgramSlots * 4;
      return;
    case nv::TransformConstantLoad:
      constant_load_ = value < kConstantSlots ? value * 4 : kConstantSlots * 4;
      return;
    case nv::TransformProgramStart:
      state_.vertex_program_start = value;
      host_.Changed();
      return;
    case nv::ClearSurface: {
      u32 h = state_.methods[nv::ClearRectHorizontal >> 2], v = state_.methods[nv::ClearRectVertical >> 2];
      // Each register holds the first pixel in its low half and the last in its high half, so the
      // ends get 1 added: 0x027F0000 spans 0 to 640.
      int32_t rect[4] = {int32_t(h & 0xFFFF), int32_t(v & 0xFFFF), int32_t(h >> 16) + 1, int32_t(v >> 16) + 1};
      u32 zs = state_.methods[nv::ZStencilClearValue >> 2];
      float z;
      u32 stencil;
      // With this depth scale the clear value is a 16-bit depth without stencil. Otherwise the
      // depth is in the upper 24 bits and the stencil in the low 8, so 0xFFFFFF00 clears to 1.0
      // and stencil 0.
      if (state_.z_scale == 65535.0f) {
        z = float(zs & 0xFFFF) / 65535.0f, stencil = 0;
      } else {
        z = float(zs >> 8) / 16777215.0f, stencil = zs & 0xFF;
      }
      u8 bytes[16];
      std::memcpy(bytes, rect, 16);
      host_.Clear(1, bytes, value & 0xF3, state_.methods[nv::ColorClearValue >> 2], z, stencil);
      return;
    }
    case nv::ClearReportValue:
      if (value == 1) host_.BeginQuery();
      return;
    case nv::GetReport:
      if ((value >> 24) == 1) host_.EndQuery(value & 0xFFFFFF);
      return;
    default:
      break;
  }
  if (method >= nv::TransformProgram && method < nv::TransformProgram + 0x80) {
    // The load position alone decides the slot, not which method of the window was used. It moves
    // on with every word, so long programs can reuse the same window.
    if (program_load_ < kProgramSlots * 4) program_[program_load_++] = value;
    host_.Changed();
    return;
  }
  if (method >= nv::TransformConstant && method < nv::TransformConstant + 0x80) {
    if (constant_load_ < kConstantSlots * 4) {
      // Word 9 goes to constant 2, component 1. The bits are copied unchanged.
      std::memcpy(&state_.vs_constants[constant_load_ / 4][constant_load_ % 4], &value, 4);
      ++constant_load_;
    }
    host_.Changed();
    return;
  }
  if ((method >= 0x1500 && method < 0x1700) || (method >= nv::VertexData2f && method < 0x1B00)) {
    // Attribute values return without Changed, as they are vertex data. A method in these ranges
    // that matches nothing goes on and counts as a state change.
    if (ImmediateMethod(method, value)) return;
  }
  host_.Changed();
}

bool Kelvin::ImmediateMethod(u32 method, u32 value) {
  float f;
  std::memcpy(&f, &value, 4);
  // The tests run from the highest method range down, so each needs only its lower bound.
  // Reordering them would send methods to the wrong form.
  if (method >= nv::VertexData4f) {  // 16 attributes x 4 floats
    // Offset 0x2C from the base is attribute 2, component 3. Only the last component of attribute
    // 0 emits.
    u32 a = (method - nv::VertexData4f) / 16, c = ((method - nv::VertexData4f) / 4) % 4;
    Immediate(a, c, &f, 1, a == 0 && c == 3);
    return true;
  }
  if (method >= nv::VertexData4s) {  // 16 x 2 words of two shorts
    u32 a = (method - nv::VertexData4s) / 8, c = ((method - nv::VertexData4s) / 4) % 2;
    // Shorts keep their integer value and are not scaled to the range -1 to 1.
    float v[2] = {float(int16_t(value & 0xFFFF)), float(int16_t(value >> 16))};
    Immediate(a, 2 * c, v, 2, a == 0 && c == 1);
    return true;
  }
  if (method >= nv::VertexData4ub) {  // 16 x one word of four bytes
    u32 a = (method - nv::VertexData4ub) / 4;
    float v[4] = {(value & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f, ((value >> 16) & 0xFF) / 255.0f,
                  (value >> 24) / 255.0f};
    Immediate(a, 0, v, 4, a == 0);
    return true;
  }
  if (method >= nv::VertexData2s) {  // 16 x one word of two shorts
    u32 a = (method - nv::VertexData2s) / 4;
    float v[4] = {float(int16_t(value & 0xFFFF)), float(int16_t(value >> 16)), 0.0f, 1.0f};
    Immediate(a, 0, v, 4, a == 0);
    return true;
  }
  if (method >= nv::VertexData2f) {  // 16 x 2 floats
    u32 a = (method - nv::VertexData2f) / 8, c = ((method - nv::VertexData2f) / 4) % 2;
    if (c == 0) {
      // The first word sets x, keeps the old y and resets z and w to 0 and 1. The second word then
      // sets y and, for attribute 0, emits.
      float v[4] = {f, current_[a][1], 0.0f, 1.0f};
      Immediate(a, 0, v, 4, false);
    } else {
      Immediate(a, 1, &f, 1, a == 0);
    }
    return true;
  }
  for (const Named& n : kNamed) {
    u32 words = NamedWords(n);
    if (method < n.method || method >= n.method + 4 * words) continue;
    u32 w = (method - n.method) / 4;
    bool last = w + 1 == words;
    bool emit = n.attribute == 0 && last;
    if (n.kind == 0) {
      // The first word writes the defaults for the whole attribute and later words replace theirs
      // one at a time, so the words must come in order.
      if (w == 0 && n.components < 4) {  // a shorter form fills the rest
        float v[4] = {f, 0.0f, 0.0f, 1.0f};
        Immediate(n.attribute, 0, v, 4, emit);
      } else {
        Immediate(n.attribute, w, &f, 1, emit);
      }
    } else if (n.kind == 1) {
      float v[2] = {float(int16_t(value & 0xFFFF)), float(int16_t(value >> 16))};
      if (w == 0) {
        float full[4] = {v[0], v[1], 0.0f, 1.0f};
        // A four-short form writes only x and y here and waits for its second word. Shorter forms
        // take the defaults for z and w at once.
        Immediate(n.attribute, 0, full, n.components == 4 ? 2 : 4, emit);
      } else {
        // A three-short form uses only the low half of its second word, so w stays 1.
        Immediate(n.attribute, 2, v, n.components == 4 ? 2 : 1, emit);
      }
    } else {  // ABGR bytes: red in the low byte
      float v[4] = {(value & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f, ((value >> 16) & 0xFF) / 255.0f,
                    (value >> 24) / 255.0f};
      Immediate(n.attribute, 0, v, 4, emit);
    }
    return true;
  }
  return false;
}

void Kelvin::Immediate(u32 attribute, u32 first, const float* values, u32 n, bool emit) {
  if (attribute >= 16) return;
  for (u32 i = 0; i < n && first + i < 4; ++i) current_[attribute][first + i] = values[i];
  // Outside a primitive the value still becomes current, and later vertices pick it up.
  if (!primitive_) return;
  immediate_mask_ |= u16(1u << attribute);
  if (emit && immediate_count_ < kMaxImmediate) {
    // Every vertex is a snapshot of all 16 attributes, so an attribute not set again repeats its
    // last value.
    immediate_.insert(immediate_.end(), &current_[0][0], &current_[0][0] + 64);
    ++immediate_count_;
  }
}

void Kelvin::BeginEnd(u32 value) {
  if (value != 0) {
    // Whatever the open primitive gathered is drawn before the new one starts, so the two don't
    // mix.
    if (primitive_) Flush();  // a begin inside a primitive ends the open one
    primitive_ = value;
    return;
  }
  // An end without an open primitive does nothing.
  if (primitive_) Flush();
}

bool Kelvin::ArrayLayout(Layout& layout) {
  for (u32 a = 0; a < 16; ++a) {
    // The low byte is the type and the rest the stride: 0x1832 is three floats every 24 bytes.
    u32 format = state_.methods[(nv::VertexDataArrayFormat >> 2) + a];
    u32 type = format & 0xFF;
    if (!AttributeBytes(type)) continue;
    u32 offset = state_.methods[(nv::VertexDataArrayOffset >> 2) + a] & 0x7FFFFFFF;
    // Each array gets a stream of its own, numbered like the attribute, so its offset within the
    // stream is 0.
    layout.inputs[a] = {u8(type), u8(a), 0};
    layout.mask |= u16(1u << a);
    layout.data[a] = host_.GuestAddress(offset);
    layout.stride[a] = format >> 8;
  }
  // With no array switched on, Flush draws nothing.
  return layout.mask != 0;
}

std::shared_ptr<gpu::VertexShader> Kelvin::MadeShader(const Layout& layout) {
  // An odd handle with a nonempty program keeps that program and only its inputs are replaced.
  // Otherwise the record has no program.
  const gpu::VertexShader* program =
      (state_.vertex_handle & 1) && state_.vertex_shader && !state_.vertex_shader->program.empty()
          ? state_.vertex_shader.get()
          : nullptr;
  // Only the last record is remembered. A run of draws with the same inputs and program shares it,
  // while a change in either builds another.
  if (made_ && made_->input_mask == layout.mask &&
      std::equal(std::begin(layout.inputs), std::end(layout.inputs), made_->inputs.begin(),
                 [](const gpu::VertexInput& a, const gpu::VertexInput& b) {
                   return a.type == b.type && a.stream == b.stream && a.offset == b.offset;
                 }) &&
      (program ? made_->program == program->program : made_->program.empty()))
    return made_;
  auto s = std::make_shared<gpu::VertexShader>();
  s->handle = kMadeHandle;
  std::copy(std::begin(layout.inputs), std::end(layout.inputs), s->inputs.begin());
  s->input_mask = layout.mask;
  if (program) {
    s->program = program->program;
    s->program_type = program->program_type;
  }
  made_ = s;
  return s;
}

bool Kelvin::DrawWith(const Layout& layout, u32 start, u32 count, const u8* indices, u32 base_vertex) {
  // The state's fixed-function format fits when it names the same attributes of the same types
  // at the same places of one stream: then the draw keeps it (and with it, for instance, its
  // pre-transformed positions).
  const u32 handle = state_.vertex_handle;
  bool fvf = false;
  u32 fvf_stride = 0;
  int64_t base = 0;
  // A nonzero even handle is a fixed-function format; odd handles name shader records.
  if (handle && !(handle & 1)) {
    std::array<gpu::VertexInput, 16> in;
    u16 mask;
    gpu::FvfInputs(handle, in, mask, fvf_stride);
    fvf = mask == layout.mask;
    bool first = true;
    for (u32 a = 0; a < 16 && fvf; ++a) {
      if (!(mask & (1u << a))) continue;
      const gpu::VertexInput& l = layout.inputs[a];
      // Each attribute gives the address where its vertex would begin, and all must agree.
      // Position at 0x1000 with offset 0 and colour at 0x100C with offset 12 both give 0x1000. The
      // 64-bit sum lets a start below zero show up in the range check.
      int64_t b = int64_t(layout.data[l.stream]) + l.offset - in[a].offset;
      if (l.type != in[a].type || layout.stride[l.stream] != fvf_stride || (!first && b != base)) fvf = false;
      base = b, first = false;
    }
    if (base < 0 || base > 0xFFFFFFFFll) fvf = false;
  }
  gpu::Stream streams[16] = {};
  if (fvf) {
    streams[0] = {host_.StreamHeader(u32(base)), fvf_stride};
    // The headers are made before the state is touched, so a failure can return with nothing to
    // undo.
    if (!streams[0].header) return false;
  } else {
    for (u32 a = 0; a < 16; ++a) {
      if (!(layout.mask & (1u << a))) continue;
      u32 s = layout.inputs[a].stream;
      // Attributes that share a stream, as inline vertices do, need only one header.
      if (streams[s].header) continue;
      streams[s] = {host_.StreamHeader(layout.data[s]), layout.stride[s]};
      if (!streams[s].header) return false;
    }
  }

  // Keep what the draw changes, to put it back.
  gpu::Stream kept[16];
  std::copy(std::begin(state_.streams), std::end(state_.streams), kept);
  const u32 kept_base = state_.base_vertex;
  std::shared_ptr<gpu::VertexShader> kept_shader = state_.vertex_shader;
  std::copy(std::begin(streams), std::end(streams), state_.streams);
  if (!fvf) {
    auto made = MadeShader(layout);
    state_.vertex_shader = made;
    state_.vertex_handle = made->handle;
  }
  state_.base_vertex = base_vertex;
  // Changed is called on both sides of the draw: here so the draw sees the swapped streams, and
  // after it so the next draw doesn't take the restored ones for these.
  host_.Changed();
  ++stats_.draws;
  host_.Draw(primitive_, start, count, indices);
  std::copy(std::begin(kept), std::end(kept), state_.streams);
  state_.vertex_handle = handle;
  state_.vertex_shader = std::move(kept_shader);
  state_.base_vertex = kept_base;
  host_.Changed();
  return true;
}

void Kelvin::Flush() {
  // One source of vertices is used, in the order tested below; anything gathered in the others is
  // thrown away at the end.
  const u32 prim = primitive_;
  if (prim > gpu::prim::Polygon) {  // no primitive of the console
    ++stats_.dropped;
    host_.Dropped(prim, 0, 0);
  } else if (!inline_.empty()) {
    // Inline vertices: the enabled attributes one after the other, in attribute order.
    Layout layout;
    u32 size = 0;
    for (u32 a = 0; a < 16; ++a) {
      u32 type = state_.methods[(nv::VertexDataArrayFormat >> 2) + a] & 0xFF;
      u32 bytes = AttributeBytes(type);
      if (!bytes) continue;
      layout.inputs[a] = {u8(type), 0, u16(size)};
      layout.mask |= u16(1u << a);
      size += bytes;
    }
    const u32 bytes = u32(inline_.size());
    // The data must be whole vertices. Three floats and a colour make 16 bytes, so 48 bytes are 3
    // vertices and 52 are dropped.
    if (!size || bytes % size) {
      ++stats_.dropped;
      host_.Dropped(prim, bytes, size);
    } else {
      layout.data[0] = host_.Stage(inline_.data(), bytes);
      layout.stride[0] = size;
      if (!layout.data[0] || !DrawWith(layout, 0, bytes / size, nullptr, state_.base_vertex)) {
        ++stats_.dropped;
        host_.Dropped(prim, bytes, size);
      }
    }
  } else if (!elements_.empty()) {
    Layout layout;
    if (ArrayLayout(layout)) {
      auto [mn, mx] = std::minmax_element(elements_.begin(), elements_.end());
      // Indices go out as 16 bits counted from the smallest, so it is their spread that matters
      // and not their size.
      if (*mx - *mn > 0xFFFF) {
        ++stats_.dropped;
        host_.Dropped(prim, u32(elements_.size() * 4), 4);
      } else {
        std::vector<u8> idx(elements_.size() * 2);
        // Indices 70000, 70002, 70001 become 0, 2, 1 with base vertex 70000. That base takes the
        // place of the state's own for this draw.
        const u32 low = *mn;
        for (size_t i = 0; i < elements_.size(); ++i) {
          u16 v = u16(elements_[i] - low);
          std::memcpy(&idx[2 * i], &v, 2);
        }
        if (!DrawWith(layout, 0, u32(elements_.size()), idx.data(), low)) ++stats_.dropped;
      }
    }
  } else if (!ranges_.empty()) {
    Layout layout;
    if (ArrayLayout(layout)) {
      // Batches that continue one another are one draw.
      size_t i = 0;
      // One DrawArrays word covers at most 256 vertices, so 600 in a row arrive as 256, 256 and 88
      // and go out as one draw.
      while (i < ranges_.size()) {
        u32 start = ranges_[i].start, count = ranges_[i].count;
        size_t j = i + 1;
        while (j < ranges_.size() && ranges_[j].start == start + count) count += ranges_[j++].count;
        if (!DrawWith(layout, start, count, nullptr, state_.base_vertex)) ++stats_.dropped;
        i = j;
      }
    }
  } else if (immediate_count_) {
    // Immediate vertices: in the state's fixed-function format when it has one, else four
    // floats for every attribute the primitive set.
    Layout layout;
    std::vector<u8> bytes;
    u32 size = 0;
    const u32 handle = state_.vertex_handle;
    if (handle && !(handle & 1)) {
      std::array<gpu::VertexInput, 16> in;
      u16 mask;
      gpu::FvfInputs(handle, in, mask, size);
      for (u32 a = 0; a < 16; ++a)
        if (mask & (1u << a)) layout.inputs[a] = in[a];
      layout.mask = mask;
      // Zero-filled, so bytes of the format that no attribute covers have a fixed value.
      bytes.assign(size_t(immediate_count_) * size, 0);
      for (u32 v = 0; v < immediate_count_; ++v)
        for (u32 a = 0; a < 16; ++a)
          if (mask & (1u << a)) Encode(in[a].type, &immediate_[size_t(v) * 64 + a * 4], &bytes[size_t(v) * size + in[a].offset]);
    } else {
      for (u32 a = 0; a < 16; ++a) {
        // Attributes are packed 16 bytes apart in attribute order: with only 0 and 3 set, they
        // stand at 0 and 16 and the vertex is 32 bytes.
        if (!(immediate_mask_ & (1u << a))) continue;
        layout.inputs[a] = {gpu::vsdt::Float4, 0, u16(size)};
        layout.mask |= u16(1u << a);
        size += 16;
      }
      bytes.resize(size_t(immediate_count_) * size);
      for (u32 v = 0; v < immediate_count_; ++v)
        for (u32 a = 0; a < 16; ++a)
          if (layout.mask & (1u << a))
            std::memcpy(&bytes[size_t(v) * size + layout.inputs[a].offset], &immediate_[size_t(v) * 64 + a * 4], 16);
    }
    // An empty vertex stages nothing and leaves the address 0, which counts as a drop below.
    layout.data[0] = size ? host_.Stage(bytes.data(), u32(bytes.size())) : 0;
    layout.stride[0] = size;
    if (!layout.data[0] || !DrawWith(layout, 0, immediate_count_, nullptr, state_.base_vertex)) {
      ++stats_.dropped;
      host_.Dropped(prim, u32(bytes.size()), size);
    }
  }
  // Reached after drops too, so a failed primitive leaves nothing behind for the next.
  EndPrimitive();
}

// Current attribute values are not reset and carry over to the next primitive.
void Kelvin::EndPrimitive() {
  primitive_ = 0;
  inline_.clear();
  elements_.clear();
  ranges_.clear();
  immediate_.clear();
  immediate_count_ = 0;
  immediate_mask_ = 0;
}

}  // namespace d3d
