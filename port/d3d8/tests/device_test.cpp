// The console Direct3D routines one by one, under Wine over real guest memory, with the game's
// Direct3D data in guest memory and its reference-count routines as guest functions: the edge
// cases of the bindings' contracts, the push-space rules and their log lines, push blocks,
// malformed pushed commands, creation twice, resource queries and Swap.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_info.h"
#include "app/log.h"
#include "d3d8/d3d8.h"
#include "d3d8/kelvin.h"
#include "d3d8/push.h"
#include "gpu/assemble.h"
#include "gpu/recording_backend.h"
#include "kernel/dispatch.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"

using d3d::u32;

// The test program's game record (nothing in it is read here).
namespace app {
const GameInfo kGame{};
}

namespace {

// The tests read detail and warning lines, which the log writes only with XBE_LOG_ALL: set
// before anything is logged.
const bool g_log_all = (_putenv_s("XBE_LOG_ALL", "1"), true);

// Guest layout of the test's game: its Direct3D data in system memory.
struct Layout {
  u32 area = 0;
  u32 device, pointer, flags, render_states, method_table, stage_states, streams, transforms, viewport, textures,
      palettes, colour, depth, front, back, depth_copy, vblank_callback, vblank_event, vblank_count, swap_count,
      gamma, pending, index_data, base_vertex, index_buffer, dirty, video;
  u32 stack_top = 0;
  u32 scratch = 0;  // the test's own guest memory
};
Layout g;
X86Context g_ctx;
gpu::RecordingBackend* g_rec = nullptr;
std::filesystem::path g_log;

constexpr u32 kAddRefFn = 0x00400000, kReleaseFn = 0x00400040, kInitFn = 0x00400080;
int g_addrefs = 0, g_releases = 0, g_inits = 0;
int g_min_count_seen = 1 << 30;

u32 Rd(u32 a) { return x86_load32(kernel::g_base, a); }
void Wr(u32 a, u32 v) { x86_store32(kernel::g_base, a, v); }
float RdF(u32 a) {
  u32 w = Rd(a);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

void GuestAddRef(X86Context& ctx, uint8_t* base) {
  u32 r = x86_load32(base, ctx.esp + 4);
  x86_store32(base, r, x86_load32(base, r) + 1);
  ++g_addrefs;
  ctx.esp += 8;
}
void GuestRelease(X86Context& ctx, uint8_t* base) {
  u32 r = x86_load32(base, ctx.esp + 4);
  u32 c = x86_load32(base, r) - 1;
  x86_store32(base, r, c);
  g_min_count_seen = std::min<int>(g_min_count_seen, int(c & 0xFFFF));
  ++g_releases;
  ctx.esp += 8;
}
void GuestInit(X86Context& ctx, uint8_t*) {
  ++g_inits;
  ctx.esp += 4;
}

// The recording backend, noting for each draw whether the front end said its state is the
// previous draw's.
std::vector<bool> g_same;
class NotingBackend final : public gpu::RecordingBackend {
 public:
  void Draw(const gpu::State& state, unsigned primitive, unsigned start, unsigned count,
            const unsigned char* data) override {
    g_same.push_back(gpu::g_draw_same_state.load());
    RecordingBackend::Draw(state, primitive, start, count, data);
  }
};

std::unique_ptr<gpu::Backend> Recording() {
  auto b = std::make_unique<NotingBackend>();
  g_rec = b.get();
  return b;
}

// Calls a routine as a binding would, with the arguments on the guest stack.
u32 Call(u32 (*f)(X86Context&, const kernel::Args&), std::initializer_list<u32> args) {
  g_ctx.esp = g.stack_top - 0x400;
  Wr(g_ctx.esp, 0x00123456);  // the caller's return address
  u32 at = g_ctx.esp + 4;
  for (u32 a : args) Wr(at, a), at += 4;
  return f(g_ctx, kernel::Args(g_ctx));
}

std::string LogText() {
  logx::Flush();
  std::ifstream in(g_log, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* why = nullptr;
    ASSERT_TRUE(mem::Init(&why)) << (why ? why : "");
    g_log = std::filesystem::temp_directory_path() / L"lanthorn-d3d8-device.log";
    logx::Open(g_log.wstring());
    g.area = mem::AllocSystem(0x10000, 4096);
    ASSERT_NE(g.area, 0u);
    u32 a = g.area;
    g.device = a;                 // 0x400 bytes
    g.flags = a + 8;
    g.pointer = a + 0x400;
    g.index_data = a + 0x410, g.base_vertex = a + 0x414, g.index_buffer = a + 0x418, g.dirty = a + 0x41C;
    g.colour = a + 0x440, g.depth = a + 0x444, g.front = a + 0x448, g.back = a + 0x44C, g.depth_copy = a + 0x450;
    g.vblank_callback = a + 0x460, g.vblank_event = a + 0x470, g.video = a + 0x480, g.vblank_count = a + 0x484;
    g.swap_count = a + 0x488, g.pending = a + 0x490, g.viewport = a + 0x4A0;
    g.textures = a + 0x4C0, g.palettes = a + 0x4D0;
    g.render_states = a + 0x500, g.method_table = a + 0x800, g.stage_states = a + 0xA00, g.streams = a + 0xC00;
    g.transforms = a + 0xD00, g.gamma = a + 0x1000;
    g.scratch = a + 0x4000;
    u32 stack = mem::AllocSystem(0x10000, 4096);
    g.stack_top = stack + 0x10000 - 16;
    // The game's method table: every simple state on a method of its own choosing, so the test
    // sees that the table, not the built-in mapping, is used.
    for (u32 n = 0; n < 92; ++n) Wr(g.method_table + 4 * n, 0x1000 + 4 * n);
    dispatch::Bind(kAddRefFn, &GuestAddRef);
    dispatch::Bind(kReleaseFn, &GuestRelease);
    dispatch::Bind(kInitFn, &GuestInit);

    d3d::DeviceData d;
    d.device_pointer = g.pointer, d.device = g.device, d.device_size = 0x400, d.flags = g.flags;
    d.index_data = g.index_data, d.base_vertex = g.base_vertex, d.index_buffer = g.index_buffer, d.dirty = g.dirty;
    d.stage_states = g.stage_states, d.render_states = g.render_states, d.method_table = g.method_table;
    d.streams = g.streams, d.transforms = g.transforms, d.transform_count = 10, d.viewport = g.viewport;
    d.stage_textures = g.textures, d.stage_palettes = g.palettes, d.colour_surface = g.colour, d.depth_surface = g.depth;
    d.front_surface = g.front, d.back_surface = g.back, d.depth_copy = g.depth_copy;
    d.vblank_callback = g.vblank_callback, d.vblank_event = g.vblank_event, d.video_flags = g.video;
    d.vblank_count = g.vblank_count, d.gamma_ramps = g.gamma, d.gamma_pending = g.pending, d.swap_count = g.swap_count;
    d.add_ref = kAddRefFn, d.release = kReleaseFn, d.init_default_state = kInitFn;
    d3d::SetDeviceData(d);
    d3d::g_renderers = {&Recording, &Recording, &Recording, nullptr, [] { return 0; }};
    // Present parameters: 640 x 480, two back buffers, a 16-bit depth buffer.
    u32 pp = g.scratch;
    u32 words[17] = {640, 480, 0x06, 2, 0, 1, 0, 0, 1, 0x2C, 0, 60, 1, 0, 0, 0, 0};
    std::memcpy(kernel::g_base + pp, words, sizeof words);
    Wr(g.device + 0x100, 0xDEADBEEF);  // in the device block: creation clears it
    ASSERT_EQ(Call(hle_Direct3D_CreateDevice, {0, 1, 0, 0x40, pp, g.scratch + 0x100}), 0u);
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

TEST(D3d8Device, CreationFillsTheGamesDeviceData) {
  EXPECT_EQ(Rd(g.pointer), g.device) << "the game's device pointer names its device block";
  EXPECT_EQ(Rd(g.scratch + 0x100), g.device) << "the sixth argument receives the device";
  EXPECT_EQ(Rd(g.device + 0x100), 0u) << "the device block is cleared";
  EXPECT_EQ(g_inits, 1) << "the game's default-state routine runs";
  EXPECT_EQ(d3d::g_buffer_count, 3u) << "a front buffer and two back buffers";
  EXPECT_EQ(Rd(g.front), d3d::g_buffers[0]);
  EXPECT_EQ(Rd(g.back), d3d::g_buffers[1]);
  EXPECT_EQ(Rd(g.colour), d3d::g_buffers[1]) << "drawing starts into the back buffer";
  EXPECT_NE(Rd(g.depth), 0u);
  EXPECT_EQ(Rd(g.depth_copy), Rd(g.depth));
  EXPECT_EQ(Rd(g.vblank_event), 0x00040000u);
  EXPECT_EQ(Rd(g.vblank_event + 4), 0x00000001u);
  EXPECT_EQ(Rd(g.video) & ~0x00010000u, 0x00400000u) << "video flags ((widescreen & 0xFF) | 0x40) << 16";
  EXPECT_EQ(d3d::State().z_scale, 65535.0f) << "a 16-bit depth buffer";
  EXPECT_EQ(RdF(g.transforms + 64 * 1 + 0), 1.0f) << "transforms start as the identity";
  EXPECT_EQ(RdF(g.transforms + 64 * 1 + 4), 0.0f);
  EXPECT_EQ(d3d::State().viewport.width, 640);
  ASSERT_TRUE(g_rec);
  auto calls = g_rec->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].op, "Init");
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{640, 480}));
}

TEST(D3d8Device, RenderStatesGoToTheStateTheShadowAndTheGamesArray) {
  // Simple states (below 92) go to the GPU method of the game's table and the D3D copy.
  Call(hle_D3DDevice_SetRenderStateNotInline, {gpu::rs::AlphaBlendEnable, 1});
  EXPECT_EQ(gpu::SimpleState(d3d::State(), 0x1000 + 4 * gpu::rs::AlphaBlendEnable), 1u);
  EXPECT_EQ(gpu::RenderState(d3d::State(), gpu::rs::AlphaBlendEnable), 1u);
  EXPECT_EQ(Rd(g.render_states + 4 * gpu::rs::AlphaBlendEnable), 1u);
  // 149 has no setter of its own; through the general routine it lands in both places.
  Call(hle_D3DDevice_SetRenderStateNotInline, {149, 0x1234});
  EXPECT_EQ(gpu::RenderState(d3d::State(), 149), 0x1234u);
  EXPECT_EQ(Rd(g.render_states + 4 * 149), 0x1234u);
  // A simple setter: state 140 into the draw state's word and the game's array, no lock needed.
  d3d::SetRenderStateSimple(140, 0x1B01);
  EXPECT_EQ(d3d::State().back_fill_mode, 0x1B01u);
  EXPECT_EQ(Rd(g.render_states + 4 * 140), 0x1B01u);
  // A state the console does not have is refused.
  Call(hle_D3DDevice_SetRenderStateNotInline, {166, 7});
  EXPECT_EQ(Rd(g.render_states + 4 * 166), 0u);
  // Texture-stage states: stage & 3, state 0..31.
  Call(hle_D3DDevice_SetTextureStageStateNotInline, {5, gpu::tss::MagFilter, 2});
  EXPECT_EQ(d3d::State().stages[1].mag_filter, 2u);
  EXPECT_EQ(Rd(g.stage_states + 128 + 4 * gpu::tss::MagFilter), 2u);
  Call(hle_D3DDevice_SetTextureStageStateNotInline, {0, 32, 9});
  EXPECT_EQ(Rd(g.stage_states + 128 * 0 + 4 * 32), 0u) << "state 32 is past the stage's block";
}

TEST(D3d8Device, DeferredStatesAndTransformsComeFromTheGamesArraysAtADraw) {
  Wr(g.render_states + 4 * gpu::rs::FogEnable, 1);
  Wr(g.stage_states + 128 * 2 + 4 * gpu::tss::AddressV, 3);
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
  std::memcpy(kernel::g_base + g.transforms + 64 * d3d::ts::View, view, 64);
  d3d::DrawVertices(gpu::prim::TriangleList, 0, 3);
  const gpu::State& s = *g_rec->Calls().back().state;
  EXPECT_EQ(s.fog_enable, 1u);
  EXPECT_EQ(s.stages[2].address_v, 3u);
  EXPECT_EQ(s.view.m[3][0], 7.0f);
  EXPECT_EQ(s.view.m[3][2], 9.0f);
}

TEST(D3d8Device, VertexConstantSettersStopAtTheLastSlot) {
  float data[16 * 4];
  for (int i = 0; i < 64; ++i) data[i] = float(i + 1);
  std::memcpy(kernel::g_base + g.scratch + 0x200, data, sizeof data);
  gpu::State& s = d3d::State();
  std::memset(s.vs_constants, 0, sizeof s.vs_constants);
  d3d::SetVertexConstants(190, g.scratch + 0x200, 4);  // four from 190: 190 and 191 only
  EXPECT_EQ(s.vs_constants[190][0], 1.0f);
  EXPECT_EQ(s.vs_constants[191][3], 8.0f);
  EXPECT_EQ(s.vs_constants[189][0], 0.0f);
  std::memset(s.vs_constants, 0, sizeof s.vs_constants);
  d3d::SetVertexConstants(192, g.scratch + 0x200, 4);  // none
  d3d::SetVertexConstants(10, g.scratch + 0x200, 0);   // a count of 3 words makes 0 constants
  float zero[192 * 4] = {};
  EXPECT_EQ(std::memcmp(s.vs_constants, zero, sizeof zero), 0);
  d3d::SetVertexConstants(10, g.scratch + 0x200, 10 / 4);  // 10 words: 2 constants
  EXPECT_EQ(s.vs_constants[11][3], 8.0f);
  EXPECT_EQ(s.vs_constants[12][0], 0.0f);
}

TEST(D3d8Device, TheBackBufferGetterAndItsReferences) {
  u32 front = d3d::g_buffers[0], last = d3d::g_buffers[d3d::g_buffer_count - 1];
  u32 before = Rd(front) & 0xFFFF;
  EXPECT_EQ(d3d::GetBackBuffer(-1), front);
  EXPECT_EQ(Rd(front) & 0xFFFF, before + 1) << "the getter adds a reference";
  EXPECT_EQ(d3d::GetBackBuffer(0), d3d::g_buffers[1]);
  EXPECT_EQ(d3d::GetBackBuffer(1), last);
  EXPECT_EQ(d3d::GetBackBuffer(7), last) << "an index past the buffers gives the last one";
}

TEST(D3d8Device, PushSpaceIsCutAtSixtyFourMegabytesAndLogged) {
  std::string before = LogText();
  size_t logged = CountOf(before, "d3d: MakeRequestedSpace from 00123456");
  u32 block = Call(hle_D3D_MakeRequestedSpace, {0x100, 0x5000000});
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Rd(g.device), block) << "the write position is the block's start";
  u32 limit = Rd(g.device + 4);
  EXPECT_GE(limit - block, 0x4000000u - 4096) << "the larger size, cut at 64 MiB";
  EXPECT_LT(limit - block, 0x4000000u + 4096);
  std::string text = LogText();
  EXPECT_EQ(CountOf(text, "d3d: MakeRequestedSpace from 00123456, 256 / 83886080 bytes"), 1u);
  // Only the first 16 calls are logged.
  for (int i = 0; i < 20; ++i) Call(hle_D3D_MakeRequestedSpace, {0x10, 0x20});
  EXPECT_EQ(CountOf(LogText(), "d3d: MakeRequestedSpace from 00123456"), std::min<size_t>(16, logged + 21));
  // MakeSpace hands out the default block.
  u32 space = Call(hle_D3DDevice_MakeSpace, {});
  EXPECT_EQ(space, Rd(g.device));
  EXPECT_TRUE(LogText().find("d3d: MakeSpace from 00123456, some caller still pushes hardware commands") !=
              std::string::npos);
}

TEST(D3d8Device, MalformedPushedCommandsStopTheWalkWithALogLine) {
  u32 put = d3d::ScratchPush(0);
  // A jump to memory that is not there, then (on the next walk) good commands.
  Wr(put, d3d::push::Jump(0x7FFF0000));
  Wr(g.device, put + 4);
  { auto lock = d3d::Lock(); }
  std::string text = LogText();
  EXPECT_NE(text.find("d3d: push-buffer walk stopped at 7FFF0000 (command 00000000: a command outside readable memory)"),
            std::string::npos)
      << text;
  Wr(put + 4, d3d::push::Methods(0x0304, 1));
  Wr(put + 8, 1);
  Wr(g.device, put + 12);
  gpu::State& s = d3d::State();
  s.methods[0x304 / 4] = 0;
  { auto lock = d3d::Lock(); }
  EXPECT_EQ(gpu::SimpleState(s, 0x304), 1u) << "the walk goes on after the skipped commands";
  // A loop of jumps ends too.
  u32 at = put + 12;
  Wr(at, d3d::push::Jump(mem::PhysicalFromVirtual(at)));
  Wr(g.device, at + 4);
  { auto lock = d3d::Lock(); }
  EXPECT_NE(LogText().find("a loop of jumps"), std::string::npos);
}

TEST(D3d8Device, PushBlocks) {
  // A block whose last command runs past its end.
  u32 p = Call(hle_D3DDevice_BeginPush, {8});
  ASSERT_NE(p, 0u);
  Wr(p, d3d::push::Methods(0x0308, 1));
  Wr(p + 4, 1);
  Wr(p + 8, d3d::push::Methods(0x030C, 4));
  Wr(p + 12, 1);
  EXPECT_EQ(Call(hle_D3DDevice_EndPush, {p + 16}), p + 16);
  EXPECT_EQ(gpu::SimpleState(d3d::State(), 0x308), 1u);
  char line[128];
  std::snprintf(line, sizeof line, "d3d: EndPush stops at command %08X, 8 bytes before the end",
                d3d::push::Methods(0x030C, 4));
  EXPECT_NE(LogText().find(line), std::string::npos) << LogText();
  // A primitive whose inline vertices are no whole number of vertices.
  d3d::State().vertex_handle = gpu::fvf::XYZ;
  p = Call(hle_D3DDevice_BeginPush, {16});
  u32 w[] = {d3d::push::Methods(d3d::nv::VertexDataArrayFormat, 1), gpu::vsdt::Float3 | 12u << 8,
             d3d::push::Methods(d3d::nv::BeginEnd, 1), gpu::prim::PointList, d3d::push::MethodsSame(d3d::nv::InlineArray, 4),
             1, 2, 3, 4, d3d::push::Methods(d3d::nv::BeginEnd, 1), 0};
  for (u32 i = 0; i < 11; ++i) Wr(p + 4 * i, w[i]);
  size_t draws = g_rec->Count("Draw");
  Call(hle_D3DDevice_EndPush, {p + 44});
  EXPECT_EQ(g_rec->Count("Draw"), draws);
  EXPECT_NE(LogText().find("d3d: EndPush primitive 1 dropped, 16 bytes of vertices of 12"), std::string::npos);
  // The device's push space is handed out again afterwards.
  EXPECT_EQ(Rd(g.device), d3d::ScratchPush(0));
}

TEST(D3d8Device, BindingATextureAgainKeepsItsCountAboveZero) {
  u32 tex = g.scratch + 0x800;
  u32 header[5] = {1 | gpu::kTypeTexture, 0x00100000, 0, 2u << 4 | 6u << 8 | 1u << 16 | 3u << 20 | 3u << 24, 0};
  std::memcpy(kernel::g_base + tex, header, sizeof header);
  d3d::SetTexture(g_ctx, 4, tex);  // stage 4 & 3 = 0
  EXPECT_EQ(Rd(g.textures), tex);
  EXPECT_EQ(Rd(tex) & 0xFFFF, 2u);
  EXPECT_EQ(Rd(g.dirty) & 0x4800, 0x4800u);
  g_min_count_seen = 1 << 30;
  d3d::SetTexture(g_ctx, 0, tex);
  EXPECT_EQ(Rd(tex) & 0xFFFF, 2u) << "one reference more and one less";
  EXPECT_GE(g_min_count_seen, 1) << "the reference is added before the old one is dropped";
  d3d::SetTexture(g_ctx, 0, 0);
  EXPECT_EQ(Rd(tex) & 0xFFFF, 1u);
  EXPECT_EQ(d3d::State().textures[0], 0u);
}

TEST(D3d8Device, ResourceQueries) {
  u32 r = g.scratch + 0x900;
  Wr(r, 1 | gpu::kTypeVertexBuffer | 0x00080000);  // a pending bit
  uint64_t gen = core::g_state_gen;
  core::t_draw_thread = true;
  ++core::g_state_gen;  // what the binding does
  EXPECT_EQ(Call(hle_D3DResource_IsBusy, {r}), 1u);
  EXPECT_EQ(core::g_state_gen.load(), gen) << "a question changes no state";
  Wr(r, 1 | gpu::kTypeVertexBuffer);
  EXPECT_EQ(Call(hle_D3DResource_IsBusy, {r}), 0u);
  EXPECT_EQ(g_rec->Calls().back().op, "Busy") << "the renderer is asked last";
  // A surface whose parent texture is locked.
  u32 parent = g.scratch + 0x940, surface = g.scratch + 0x960;
  Wr(parent, 1 | gpu::kTypeTexture | 0x00100000);
  Wr(surface, 1 | gpu::kTypeSurface);
  Wr(surface + 20, parent);
  EXPECT_EQ(Call(hle_D3DResource_IsBusy, {surface}), 1u);
  // Fences: the renderer's.
  u32 f = Call(hle_D3D_SetFence, {0});
  EXPECT_EQ(g_rec->Calls().back().op, "Fence");
  EXPECT_EQ(Call(hle_D3D_SetFence, {0}), f + 1);
}

TEST(D3d8Device, SwapShowsTheBackBufferAndRotates) {
  u32 back = d3d::g_buffers[1], front = d3d::g_buffers[0];
  u32 count = Rd(g.swap_count);
  // A ramp waiting for this parity.
  u32 parity = count & 1;
  std::memset(kernel::g_base + g.gamma + 768 * parity, 0x7F, 768);
  Wr(g.pending + 4 * parity, 1);
  Wr(g.colour, back);
  d3d::State().colour_surface.header = back;
  g_rec->Reset();
  EXPECT_EQ(Call(hle_D3DDevice_Swap, {0}), count + 1);
  auto calls = g_rec->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "SetGamma");
  EXPECT_EQ(calls[0].bytes[0], 0x7F);
  EXPECT_EQ(calls[1].op, "Present");
  EXPECT_EQ(calls[1].surface.header, back);
  EXPECT_EQ(Rd(g.pending + 4 * parity), 0u);
  EXPECT_EQ(Rd(g.swap_count), count + 1);
  EXPECT_EQ(d3d::g_buffers[0], back) << "the shown buffer is the front buffer now";
  EXPECT_EQ(Rd(g.front), back);
  EXPECT_EQ(d3d::g_buffers[d3d::g_buffer_count - 1], front);
  EXPECT_EQ(Rd(g.colour), d3d::g_buffers[1]) << "drawing goes on into the next back buffer";
}

TEST(D3d8Device, TheVerticalBlankTicksAndWakesWaiters) {
  u32 before = Rd(g.vblank_count);
  uint64_t blanks = d3d::VBlanks();
  DWORD t0 = GetTickCount();
  d3d::WaitVBlank(1000);
  DWORD took = GetTickCount() - t0;
  EXPECT_LT(took, 500u) << "a blank comes every 16.7 ms";
  EXPECT_GT(d3d::VBlanks(), blanks);
  Sleep(100);
  EXPECT_GE(Rd(g.vblank_count) - before, 3u);
}

TEST(D3d8Device, UserMemoryDrawsCopyTheirVerticesAndPutTheStreamBack) {
  gpu::State& s = d3d::State();
  s.vertex_handle = gpu::fvf::XYZRHW | gpu::fvf::Diffuse;
  s.streams[0] = {0x1234, 16};
  u32 vertices = g.scratch + 0xA00, indices = g.scratch + 0xB00;
  for (u32 i = 0; i < 20 * 4; ++i) kernel::g_base[vertices + i] = uint8_t(i);
  uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(kernel::g_base + indices, idx, sizeof idx);
  Call(hle_D3DDevice_DrawIndexedVerticesUP, {gpu::prim::TriangleList, 6, indices, vertices, 20});
  const auto calls = g_rec->Calls();
  const auto& draw = calls.back();
  ASSERT_EQ(draw.op, "Draw");
  EXPECT_EQ(draw.args, (std::vector<uint64_t>{gpu::prim::TriangleList, 0, 6, 1}));
  EXPECT_EQ(draw.state->streams[0].stride, 20u);
  EXPECT_EQ(draw.state->base_vertex, 0u);
  gpu::ResourceHeader h;
  std::memcpy(&h, kernel::g_base + draw.state->streams[0].header, sizeof h);
  EXPECT_NE(h.data, vertices) << "the vertices are a copy";
  EXPECT_EQ(std::memcmp(kernel::g_base + h.data, kernel::g_base + vertices, 80), 0);
  EXPECT_EQ(s.streams[0].header, 0x1234u) << "the game's stream is back";
  // A stride of 0 or an index range outside memory draws nothing.
  size_t n = g_rec->Count("Draw");
  Call(hle_D3DDevice_DrawIndexedVerticesUP, {gpu::prim::TriangleList, 6, indices, vertices, 0});
  Call(hle_D3DDevice_DrawIndexedVerticesUP, {gpu::prim::TriangleList, 6, 0x7FFF0000, vertices, 20});
  EXPECT_EQ(g_rec->Count("Draw"), n);
}

TEST(D3d8Device, PixelShadersAndTheirConstants) {
  u32 def = g.scratch + 0xC00, out = g.scratch + 0xD00;
  std::memset(kernel::g_base + def, 0, 0xF0);
  Wr(def + 4 * 53, 2);            // two combiner stages
  Wr(def + 4 * 57, 0x00000010);   // C0 of stage 0 from constant 0, of stage 1 from constant 1
  Wr(def + 4 * 59, 0x00000002);   // the final combiner's C0 from constant 2
  ASSERT_EQ(Call(hle_D3DDevice_CreatePixelShader, {def, out}), 0u);
  u32 handle = Rd(out);
  Call(hle_D3DDevice_SetPixelShader, {handle});
  gpu::State& s = d3d::State();
  ASSERT_TRUE(s.pixel_shader);
  EXPECT_EQ(gpu::SimpleState(s, d3d::nv::CombinerControl), 2u) << "the combiner count reaches the GPU register";
  float c[12] = {1, 0, 0, 1, 0, 1, 0, 0.5f, 0, 0, 1, 0};
  std::memcpy(kernel::g_base + g.scratch + 0xE00, c, sizeof c);
  Call(hle_D3DDevice_SetPixelShaderConstant, {0, g.scratch + 0xE00, 3});
  EXPECT_EQ(gpu::RenderState(s, gpu::rs::PsConstant0_0), 0xFFFF0000u);      // red
  EXPECT_EQ(gpu::RenderState(s, gpu::rs::PsConstant0_0 + 1), 0x8000FF00u);  // green at half alpha
  EXPECT_EQ(gpu::RenderState(s, gpu::rs::PsFinalCombinerConstant0), 0x000000FFu);
  EXPECT_EQ(gpu::SimpleState(s, d3d::nv::CombinerFactor0), 0xFFFF0000u);
  Call(hle_D3DDevice_SetPixelShader, {0});
  EXPECT_FALSE(s.pixel_shader);
  EXPECT_EQ(gpu::SimpleState(s, d3d::nv::CombinerControl), 0u) << "no combiner program is left behind";
}

TEST(D3d8Device, CreatingTheDeviceAgainClearsItsBlockAndKeepsTheRenderer) {
  std::string before = LogText();
  Wr(g.device + 0x200, 0xDEADBEEF);
  u32 pp = g.scratch;
  u32 keep = Rd(g.scratch + 0x100);
  Wr(g.scratch + 0x100, 0x5A5A5A5A);
  ASSERT_EQ(Call(hle_Direct3D_CreateDevice, {0, 1, 0, 0x40, pp, 0}), 0u);
  EXPECT_EQ(Rd(g.device + 0x200), 0u);
  EXPECT_EQ(Rd(g.scratch + 0x100), 0x5A5A5A5Au) << "a null sixth argument writes nothing";
  Wr(g.scratch + 0x100, keep);
  EXPECT_EQ(CountOf(LogText(), "d3d: transforms start as the identity"), 1u) << "logged by the first creation only";
  EXPECT_EQ(g_rec->Count("Init"), 0u) << "the renderer made at the first creation stays";
  EXPECT_EQ(g_inits, 2);
}

TEST(D3d8Device, ALockThatDoesNotWaitAsksForTheLateCopy) {
  u32 surface = d3d::g_buffers[1];
  g_rec->Reset();
  Call(hle_Lock2DSurface, {surface, 0, 0, g.scratch + 0x300, 0, 0});
  EXPECT_EQ(g_rec->Count("SyncLate"), 0u);
  Call(hle_Lock2DSurface, {surface, 0, 0, g.scratch + 0x300, 0, 0x20});
  auto calls = g_rec->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "SyncLate");
  EXPECT_EQ(calls[0].args[0], mem::VirtualFromPhysical(Rd(surface + 4)));
}

TEST(D3d8Device, VertexProgramsLoadedAndSelected) {
  // A declaration (stream 0: float3 at register 0, colour at register 3) and a program of three
  // instructions, the last with the end flag.
  u32 decl = g.scratch + 0xF00, fn = g.scratch + 0xF40, out = g.scratch + 0xFC0;
  u32 tokens[4] = {0x20000000, 0x40000000 | 0x32u << 16 | 0, 0x40000000 | 0x40u << 16 | 3, 0xFFFFFFFF};
  std::memcpy(kernel::g_base + decl, tokens, sizeof tokens);
  u32 program[13] = {3u << 16 | 0x2078, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};
  std::memcpy(kernel::g_base + fn, program, sizeof program);
  ASSERT_EQ(Call(hle_D3DDevice_CreateVertexShader, {decl, fn, out, 0}), 0u);
  u32 handle = Rd(out);
  EXPECT_EQ(handle & 1, 1u);
  Call(hle_D3DDevice_LoadVertexShader, {handle, 20});
  char line[96];
  std::snprintf(line, sizeof line, "d3d: LoadVertexShader %08X at 20, 3 instructions", handle);
  EXPECT_NE(LogText().find(line), std::string::npos);
  Call(hle_D3DDevice_LoadVertexShader, {0x12340001, 0});
  EXPECT_NE(LogText().find("d3d: LoadVertexShader 12340001 at 0 has no program"), std::string::npos);
  Call(hle_D3DDevice_SelectVertexShader, {handle, 20});
  gpu::State& s = d3d::State();
  ASSERT_TRUE(s.vertex_shader);
  EXPECT_EQ(s.vertex_handle, handle);
  EXPECT_EQ(s.vertex_program_start, 20u);
  EXPECT_EQ(s.vertex_shader->program, std::vector<u32>(program + 1, program + 13)) << "up to the end flag";
  EXPECT_EQ(s.vertex_shader->input_mask, (1u << 0) | (1u << 3));
  auto first = s.vertex_shader;
  Call(hle_D3DDevice_SelectVertexShader, {handle, 20});
  EXPECT_EQ(s.vertex_shader, first) << "the same selection keeps its record";
  Call(hle_D3DDevice_DeleteVertexShader, {handle});
  Call(hle_D3DDevice_SetVertexShader, {handle});
  EXPECT_FALSE(s.vertex_shader) << "a deleted handle names no shader";
}

// Draws from user memory swap their vertices into stream 0 and out again: the next one of the
// same kind with nothing else changed has the previous draw's state but for its vertices.
TEST(D3d8Device, DrawsFromUserMemoryOfTheSameStateSaySo) {
  const u32 vertices = g.scratch + 0x800, indices = g.scratch + 0xC00;
  for (u32 i = 0; i < 64; ++i) Wr(vertices + 4 * i, 0);
  Wr(indices, 0x00010000), Wr(indices + 4, 0x00000002);
  enum Step { kUp20, kUp24, kIndexedUp20, kStreams, kRenderState };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<bool> same;  // for each draw after the first
  };
  const Case cases[] = {
      {"two of one vertex size", {kUp20, kUp20, kUp20}, {true, true}},
      {"a render state between", {kUp20, kRenderState, kUp20, kUp20}, {false, true}},
      {"another vertex size", {kUp20, kUp24}, {false}},
      {"a draw from the streams between", {kUp20, kStreams, kUp20}, {false, false}},
      {"indexed and not", {kIndexedUp20, kUp20, kIndexedUp20, kIndexedUp20}, {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call(hle_D3DDevice_SetRenderStateNotInline, {gpu::rs::AlphaRef, 0x11});  // a fresh start
    g_same.clear();
    for (Step s : c.steps) {
      switch (s) {
        case kUp20: Call(hle_D3DDevice_DrawVerticesUP, {gpu::prim::TriangleList, 3, vertices, 20}); break;
        case kUp24: Call(hle_D3DDevice_DrawVerticesUP, {gpu::prim::TriangleList, 3, vertices, 24}); break;
        case kIndexedUp20:
          Call(hle_D3DDevice_DrawIndexedVerticesUP, {gpu::prim::TriangleList, 3, indices, vertices, 20});
          break;
        case kStreams: d3d::DrawVertices(gpu::prim::TriangleList, 0, 3); break;
        case kRenderState: Call(hle_D3DDevice_SetRenderStateNotInline, {gpu::rs::AlphaRef, 0x22}); break;
      }
    }
    ASSERT_EQ(g_same.size(), c.same.size() + 1);
    for (size_t i = 0; i < c.same.size(); ++i) EXPECT_EQ(g_same[i + 1], c.same[i]) << "draw " << i + 1;
  }
}

TEST(D3d8Device, ADrawWithTheStateOfThePreviousOneSaysSo) {
  g_same.clear();
  d3d::DrawVertices(gpu::prim::TriangleList, 0, 3);
  d3d::DrawVertices(gpu::prim::TriangleList, 3, 3);  // nothing changed in between
  Call(hle_D3DDevice_SetRenderStateNotInline, {gpu::rs::AlphaRef, 0x40});
  d3d::DrawVertices(gpu::prim::TriangleList, 0, 3);
  d3d::DrawVertices(gpu::prim::TriangleList, 0, 3);
  ASSERT_EQ(g_same.size(), 4u);
  EXPECT_TRUE(g_same[1]);
  EXPECT_FALSE(g_same[2]) << "a render state changed";
  EXPECT_TRUE(g_same[3]);
  EXPECT_FALSE(gpu::g_draw_same_state.load()) << "only around the renderer's Draw";
}
