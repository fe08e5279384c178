// Belmark's port: its bindings' expectations for the shared tests, the bodies of its own that its
// Direct3D bindings run (register arguments, the game's own reference counts), and its record's
// hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "app/app.h"
#include "belmark/belmark.h"
#include "bindings/data.h"
#include "games_test.h"
#include "kernel/dispatch.h"
#include "kernel/memory.h"

namespace games::test {

// 39 Direct3D rows and 29 render-state setters, 12 x87, 69 sound and 7 controller bindings; the
// handled list holds the 69 sound rows and 16 pseudo ids.
const Counts kBound = {.d3d8 = 68, .math = 12, .dsound = 69, .xapi = 7};
const size_t kHandled = 85;
const uint32_t kGamepadTable = 0x001B58F0, kSecondTable = 0x001B59A0;

namespace {
std::vector<uint32_t> g_released;  // ESI of each call of the game's release routine
void Release(X86Context& ctx, uint8_t*) {
  g_released.push_back(ctx.esi);
  ctx.eax = 0x5EED;  // what the game's routine leaves behind
  kernel::Return(ctx, 0, ctx.eax);
}
}  // namespace

void Prepare() { dispatch::Bind(data::kReleaseResource, &Release); }

}  // namespace games::test

namespace {

using namespace games::test;

TEST(Belmark, TheLiveKeysAreTheNineOfTheRecord) {
  ExpectLiveKeys({"graphics.fov", "input.invert_camera_y", "input.invert_camera_x", "gameplay.damage_taken",
                  "gameplay.enemy_damage", "cheats.infinite_health", "cheats.infinite_spirit", "cheats.infinite_ammo",
                  "cheats.infinite_veyl"},
                 {"graphics.fps", "graphics.sharp_text", "graphics.button_pictures", "language.text"});
}

TEST(Belmark, InitSetsTheFrameRateAndSaysWhetherItIsTheConsoles) {
  struct Case {
    int fps;
    const char* line;
  };
  for (const Case& c : {Case{60, "belmark: frame rate 60 (the console's is 30)"},
                        Case{30, "belmark: frame rate 30 (the console's)\n"}}) {
    belmark::g_fps = c.fps;
    const size_t before = LogCount(c.line);
    belmark::Init();
    EXPECT_EQ(app::Get().frame_rate, c.fps);
    EXPECT_EQ(LogCount(c.line), before + 1) << c.line;
  }
  belmark::g_fps = 30;
}

// The game's library counts references in bits 19 and up of a resource's first word, and a
// surface's parent with it; an old resource is released through the game's routine (ESI).
TEST(Belmark, SetTextureKeepsTheGamesReferenceCountsAndTheStageTable) {
  MakeDevice();
  ClearScratch();
  const uint32_t surface = Scratch(0x100), parent = Scratch(0x200), other = Scratch(0x300);
  Wr(surface, 0x00050001), Wr(surface + 20, parent), Wr(parent, 0x00040001), Wr(other, 0x00040001);
  g_released.clear();
  const uint32_t stage1 = d3d::Data().stage_textures + 4;
  Wr(stage1, 0);
  X86Context ctx = CallBinding(At("belmark::SetTexture"), Call{{surface}, 0, 0, 5});  // EAX 5: stage 1
  EXPECT_EQ(ctx.esp, StackTop() + 8);
  EXPECT_EQ(Rd(surface), 0x000D0001u);
  EXPECT_EQ(Rd(parent), 0x000C0001u);
  EXPECT_EQ(Rd(stage1), surface);
  EXPECT_EQ(d3d::State().textures[1], surface);
  EXPECT_EQ(Rd(d3d::Data().dirty) & 0x4800, 0x4800u);
  EXPECT_TRUE(g_released.empty());
  // The same texture again: one more reference, and the old one released by the game.
  ctx = CallBinding(At("belmark::SetTexture"), Call{{surface}, 0, 0, 1});
  EXPECT_EQ(Rd(surface), 0x00150001u);
  EXPECT_EQ(Rd(parent), 0x00140001u);
  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0], surface);
  EXPECT_EQ(ctx.esi, 0u) << "the caller's ESI";
  EXPECT_EQ(ctx.eax, 0u);
  // Another texture: the first is released.
  CallBinding(At("belmark::SetTexture"), Call{{other}, 0, 0, 1});
  EXPECT_EQ(Rd(other), 0x000C0001u);
  ASSERT_EQ(g_released.size(), 2u);
  EXPECT_EQ(g_released[1], surface);
  EXPECT_EQ(d3d::State().textures[1], other);
}

TEST(Belmark, SetStreamSourceTakesTheStreamInEaxAndKeepsTheGamesTable) {
  MakeDevice();
  ClearScratch();
  const uint32_t buffer = Scratch(0x100);
  Wr(buffer, 0x00010001);
  g_released.clear();
  const uint32_t record = d3d::Data().streams + 12 * 2;
  Wr(record + 8, 0);
  core::t_draw_thread = true;
  const uint64_t gen = core::g_state_gen.load();
  X86Context ctx = CallBinding(At("belmark::SetStreamSource"), Call{{buffer, 24}, 0, 0, 0x12});  // stream 2
  core::t_draw_thread = false;
  EXPECT_EQ(core::g_state_gen.load(), gen + 1) << "only the front end's own change counts, not the binding";
  EXPECT_EQ(ctx.esp, StackTop() + 12);
  EXPECT_EQ(Rd(record), 24u);
  EXPECT_EQ(Rd(record + 8), buffer);
  EXPECT_EQ(Rd(buffer), 0x00090001u);
  EXPECT_EQ(d3d::State().streams[2].header, buffer);
  EXPECT_EQ(d3d::State().streams[2].stride, 24u);
  CallBinding(At("belmark::SetStreamSource"), Call{{0, 0}, 0, 0, 2});
  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0], buffer);
}

TEST(Belmark, RegisterArgumentsReachTheRoutines) {
  MakeDevice();
  ClearScratch();
  // SetTextureStageStateNotInline: EAX stage, EDX state, ECX value; into the game's array too.
  X86Context ctx = CallBinding(At("belmark::TextureStageState"), Call{{}, 0x00ABCDEF, 5, 1});
  EXPECT_EQ(ctx.esp, StackTop() + 4);
  EXPECT_EQ(Rd(0x0019DE10 + 128 + 4 * 5), 0x00ABCDEFu);
  // A render-state setter: state 140 is the draw state's word 0x2230 and the game's 0x0019E258.
  CallBinding(At("games::d3d8::RenderState<140>"), Call{{7}});
  EXPECT_EQ(gpu::RenderState(d3d::State(), 140), 7u);
  EXPECT_EQ(Rd(0x0019E258), 7u);
  // SetPixelShaderConstant: ECX register, EAX count, the data on the stack.
  const float data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(kernel::g_base + Scratch(0x400), data, sizeof data);
  ctx = CallBinding(At("belmark::PixelShaderConstant"), Call{{Scratch(0x400)}, 3, 0, 2});
  EXPECT_EQ(ctx.esp, StackTop() + 8);
  EXPECT_EQ(d3d::State().ps_constants[3][0], 1.0f);
  EXPECT_EQ(d3d::State().ps_constants[4][3], 8.0f);
  // DrawVertices: primitive and start on the stack, EAX the count.
  const size_t draws = Renderer().Count("Draw");
  ctx = CallBinding(At("belmark::DrawVertices"), Call{{5, 0}, 0, 0, 3});
  EXPECT_EQ(ctx.esp, StackTop() + 12);
  EXPECT_EQ(Renderer().Count("Draw"), draws + 1);
  const auto calls = Renderer().Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().args[0], 5u);
  EXPECT_EQ(calls.back().args[2], 3u);
}

TEST(Belmark, LockRectGivesTheRendererAChanceToWriteTheSurfaceBackThenRunsTheGamesLock) {
  MakeDevice();
  ClearScratch();
  const uint32_t surface = Scratch(0x100), address = At("then-own:belmark::LockRectLate");
  Wr(surface + 4, 0x00123000);  // the pixels' physical address
  const size_t late = Renderer().Count("SyncLate"), runs = GameRuns(address);
  CallBinding(address, Call{{surface, 0, 0, 0x20}});  // reading the surface
  EXPECT_EQ(Renderer().Count("SyncLate"), late + 1);
  EXPECT_EQ(Renderer().Calls().back().args[0], mem::VirtualFromPhysical(0x00123000));
  EXPECT_EQ(GameRuns(address), runs + 1);
  CallBinding(address, Call{{surface, 0, 0, 0}});  // a lock that doesn't read
  EXPECT_EQ(Renderer().Count("SyncLate"), late + 1);
  EXPECT_EQ(GameRuns(address), runs + 2);
}

}  // namespace
