// Belmark's port: its bindings' expectations for the shared tests, the bodies of its own that its
// Direct3D bindings run (register arguments, the game's own reference counts), and its record's
// hooks.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/ach/ach.h"
#include "app/app.h"
#include "common/clock.h"
#include "common/lang_lines.h"
#include "common/prompts.h"
#include "gpu/backend.h"
#include "gpu/state.h"
#include "gpu/pack.h"
#include "gpu/texture.h"
#include "input/pad.h"
#include "belmark/belmark.h"
#include "belmark/belmark_world.h"
#include "bindings/data.h"
#include "games_test.h"
#include "kernel/dispatch.h"
#include "kernel/memory.h"

namespace games::test {

// 39 Direct3D rows and 29 render-state setters, 12 x87, 69 sound and 7 controller bindings; the
// handled list holds the 69 sound rows and 16 pseudo ids.
const Counts kBound = {.d3d8 = 68, .math = 12, .dsound = 69, .xapi = 7, .hooks = 16};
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

std::atomic<int64_t> g_ms{100000000}, g_ns{5000000000};
const games::clock::Source kFakeClock = {[] { return g_ms.load(); }, [] { return g_ns.load(); }};

void Prepare() {
  // The launcher's virtues: damage dealt as the game's, damage taken at a quarter.
  _putenv_s("LANTHORN_VIRTUES", "100,25");
  dispatch::Bind(data::kReleaseResource, &Release);
  games::clock::Use(&kFakeClock);
}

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

namespace {

using namespace games::test;
namespace fs = std::filesystem;

TEST(Belmark, TheRecordFillsItsHooks) {
  EXPECT_EQ(app::kGame.file_opened, &belmark::FileOpened);
  EXPECT_NE(gpu::g_draw_observer, nullptr);
  EXPECT_EQ(app::kGame.activity, &belmark::Activity);
  ASSERT_GE(app::kGame.achievements.size(), 8u);
  EXPECT_STREQ(app::kGame.achievements[0].id, "region_brennock");
  EXPECT_STREQ(app::kGame.achievements[6].id, "region_marrowford");
  EXPECT_STREQ(app::kGame.achievements[6].title, "Marrowford");
  EXPECT_STREQ(app::kGame.achievements[7].id, "story_complete");
  EXPECT_STREQ(app::kGame.achievements[7].title, "Belmark");
  EXPECT_STREQ(app::kGame.achievements.back().id, "fate_all");
}

// --- Deeds -----------------------------------------------------------------------------------------------

std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
size_t Records(const fs::path& folder) {
  const std::string text = ReadText(folder / "records.txt");
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (end > at && text[at] != ';') ++n;
    at = end + 1;
  }
  return n;
}
fs::path StartDeeds(const char* name) {
  const fs::path p = fs::temp_directory_path() / name;
  fs::remove_all(p);
  fs::create_directories(p);
  ach::Setup s;
  s.folder = p;
  s.game_title = "Belmark Xbox";
  s.defs = app::kGame.achievements;
  ach::Start(s);
  return p;
}
std::string RegionFile(const char* region, const char* scene = "s01") {
  return std::string("D:\\Scenes\\") + region + "\\" + scene + "\\Textures.xpr";
}

TEST(Belmark, RegionTexturesEarnTheRegionsBeforeThemAndCompleteOnlyTheStepIntoTheNext) {
  const fs::path first = StartDeeds("belmark-test-deeds-1");
  belmark::AchievementsFile(RegionFile("skellan").c_str());  // region 2
  EXPECT_EQ(belmark::Activity(), "The Skellan Fells");
  EXPECT_FALSE(fs::exists(first / "records.txt")) << "starting a region completes nothing";
  EXPECT_TRUE(ach::Has("region_brennock"));
  EXPECT_TRUE(ach::Has("region_harrowdale"));
  EXPECT_FALSE(ach::Has("region_skellan"));
  belmark::AchievementsFile(RegionFile("oldmere").c_str());  // region 3
  EXPECT_EQ(Records(first), 1u) << "region 2's level";
  EXPECT_TRUE(ach::Has("region_skellan"));
  EXPECT_EQ(LogCount("belmark: The Skellan Fells completed"), 1u);
  belmark::AchievementsFile(RegionFile("oldmere", "s02").c_str());
  EXPECT_EQ(Records(first), 1u) << "the same region again changes nothing";

  // A save loaded straight into a later region: 2, then 5.
  const fs::path second = StartDeeds("belmark-test-deeds-2");
  belmark::AchievementsFile(RegionFile("skellan").c_str());
  belmark::AchievementsFile(RegionFile("duskhall").c_str());
  for (const char* id : {"region_brennock", "region_harrowdale", "region_skellan", "region_oldmere",
                         "region_greyreach"})
    EXPECT_TRUE(ach::Has(id)) << id;
  EXPECT_FALSE(ach::Has("region_duskhall"));
  EXPECT_FALSE(fs::exists(second / "records.txt")) << "no level was completed";

  // Not region files, a Combat Test arena, and the last movie outside the river region.
  const fs::path third = StartDeeds("belmark-test-deeds-3");
  for (const std::string& path :
       {RegionFile("marrowford", "CombatRange01"), std::string("d:\\scenes\\marrowford\\textures.xpr.bak"),
        std::string("d:\\scenes\\textures.xpr"), RegionFile("nowhere"),
        std::string("d:\\movies\\english\\fmv_6.xmv")}) {
    belmark::AchievementsFile(path.c_str());
    EXPECT_EQ(belmark::Activity(), "Duskhall") << path;
  }
  EXPECT_FALSE(ach::Has("region_marrowford"));
  EXPECT_FALSE(ach::Has("story_complete"));
  EXPECT_FALSE(fs::exists(third / "records.txt"));

  // The last movie after the river region completes the story and every region.
  const fs::path fourth = StartDeeds("belmark-test-deeds-4");
  belmark::AchievementsFile(RegionFile(belmark::world::kRiverKey).c_str());
  EXPECT_EQ(belmark::Activity(), belmark::world::kRiverTitle);
  belmark::AchievementsFile("d:\\movies\\English\\fmv_6.xmv");
  EXPECT_TRUE(ach::Has("story_complete"));
  EXPECT_TRUE(ach::Has("region_marrowford"));
  EXPECT_EQ(LogCount("belmark: the story completed"), 1u);
  EXPECT_EQ(Records(fourth), 1u) << "the river level";
  StartDeeds("belmark-test-deeds-5");
}

// --- Thread turns ----------------------------------------------------------------------------------------

void Nothing(X86Context&, uint8_t*) {}
std::atomic<int> g_tick_sleep_ms{0};
void SlowTick(X86Context&, uint8_t*) { std::this_thread::sleep_for(std::chrono::milliseconds(g_tick_sleep_ms)); }

// One tick on a host thread of its own; the milliseconds it took.
int64_t TickElsewhere() {
  int64_t ms = 0;
  std::thread t([&] {
    X86Context ctx;
    const auto start = std::chrono::steady_clock::now();
    belmark::TimerTick(ctx, kernel::g_base, &Nothing);
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  });
  t.join();
  return ms;
}
std::string LateLine(int n) {
  return "belmark: a timer tick ran without its turn after 250 ms (" + std::to_string(n) + " of ";
}

// The test's own thread becomes the game's main thread here, for the rest of the program.
TEST(Belmark, TheTimerThreadTakesTurnsWithTheMainThread) {
  EXPECT_LT(TickElsewhere(), 1000) << "before a main thread, a tick runs after its wait at most";
  const size_t late_before = LogCount("belmark: a timer tick ran without its turn");
  X86Context ctx;
  belmark::MainFrame(ctx, kernel::g_base, &Nothing);
  EXPECT_EQ(LogCount("belmark: the timer thread takes turns with the main thread (the console's one processor; "
                     "main thread by its first frame)"),
            1u);
  ASSERT_TRUE(kernel::g_blocking);
  EXPECT_EQ(TickElsewhere() >= 240, true) << "the main thread holds the turn";
  const size_t late_first = LogCount("belmark: a timer tick ran without its turn");
  EXPECT_EQ(late_first, late_before + 1);

  // A main thread that never blocks: every tick runs late; lines for the 1st..3rd and the 100th.
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 33; ++i)
      threads.emplace_back([] {
        for (int k = 0; k < 3; ++k) {
          X86Context c;
          belmark::TimerTick(c, kernel::g_base, &Nothing);
        }
      });
    for (std::thread& t : threads) t.join();
  }
  for (int n : {1, 2, 3, 100}) EXPECT_EQ(LogCount(LateLine(n)), 1u) << n;
  for (int n : {4, 5, 50, 99}) EXPECT_EQ(LogCount(LateLine(n)), 0u) << n;

  // A tick on the main thread itself runs at once.
  const auto start = std::chrono::steady_clock::now();
  belmark::TimerTick(ctx, kernel::g_base, &Nothing);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

  // Nested waits give the turn up once, at the outer one, and take it back once, when it ends.
  kernel::g_blocking(false);
  kernel::g_blocking(false);
  EXPECT_LT(TickElsewhere(), 200);
  kernel::g_blocking(true);
  EXPECT_LT(TickElsewhere(), 200) << "still inside the outer wait";
  kernel::g_blocking(true);
  EXPECT_GE(TickElsewhere(), 240) << "the turn taken back";

  // A second thread calling the main-frame function does not become a main thread: its own ticks
  // wait, and its waits give nothing up.
  std::thread other([] {
    X86Context c;
    belmark::MainFrame(c, kernel::g_base, &Nothing);
    kernel::g_blocking(false);
    const auto t0 = std::chrono::steady_clock::now();
    belmark::TimerTick(c, kernel::g_base, &Nothing);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(240));
    kernel::g_blocking(true);
  });
  other.join();
  EXPECT_EQ(LogCount("belmark: the timer thread takes turns with the main thread"), 1u);

  // A tick that keeps the turn for long (its function blocks): the main thread's take back is
  // bounded, it runs without the turn and takes it again at its next frame.
  kernel::g_blocking(false);
  g_tick_sleep_ms = 900;
  std::thread slow([] {
    X86Context c;
    belmark::TimerTick(c, kernel::g_base, &SlowTick);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = std::chrono::steady_clock::now();
  kernel::g_blocking(true);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(700));
  EXPECT_EQ(LogCount("belmark: the main thread ran without its turn after 250 ms (1 times so far)"), 1u);
  slow.join();
  belmark::MainFrame(ctx, kernel::g_base, &Nothing);
  EXPECT_GE(TickElsewhere(), 240) << "the turn taken again at the next frame";
  kernel::g_blocking(false);  // the rest of the program runs without turns
}

}  // namespace

namespace {

using namespace games::test;

// --- Camera and widescreen -------------------------------------------------------------------------------

void GameAngle(X86Context& ctx, uint8_t*) { ctx.esp += 4; }

constexpr uint32_t kGameplayCaller = 0x00110767, kCutsceneCaller = 0x0010E3BD;

float RdF(uint32_t a) {
  const uint32_t v = Rd(a);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
uint32_t F(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
// The window's size, the game in 16:9 mode.
void Window(int width, int height) {
  app::Get().display.width = width, app::Get().display.height = height;
  app::Get().graphics.widescreen = true;
  Wr(0x001ECBA8, Scratch(0x7000));
  kernel::g_base[Scratch(0x7000) + 48] = 1;
}
TEST(Belmark, TheCameraTakesTheFieldOfViewAndWidensToTheWindow) {
  ClearScratch();
  struct Case {
    int width, height, fov;
    uint32_t caller;
    float in, out;
  };
  const float k21 = 1.3125f;
  const Case cases[] = {
      {1920, 1080, 100, kGameplayCaller, 1.2f, 1.2f},
      {1920, 1080, 150, kGameplayCaller, 1.2f, 1.8f},
      {1920, 1080, 200, kGameplayCaller, 1.6f, 2.9f},
      {1920, 1080, 150, 0x00401000, 1.2f, 1.2f},  // not a gameplay caller
      {2240, 960, 150, kGameplayCaller, 1.2f, std::min(3.05f, 2 * std::atan(std::tan(0.9f) * k21))},
      {2240, 960, 100, 0x00401000, 1.2f, std::min(3.05f, 2 * std::atan(std::tan(0.6f) * k21))},
      {2240, 960, 150, kCutsceneCaller, 1.2f, 1.2f},
      {1921, 1080, 100, kGameplayCaller, 1.2f, 1.2f},  // below 16:9 x 1.001
      {3840, 1080, 100, kGameplayCaller, 3.0f, 3.05f},
  };
  for (const Case& c : cases) {
    Window(c.width, c.height);
    belmark::g_fov_percent = c.fov;
    const size_t lines = LogCount("belmark: camera angle");
    // The override as the game's caller meets it: its return address and the angle on the stack.
    X86Context ctx;
    ctx.esp = StackTop();
    ctx.esi = Scratch(0x7100);
    Wr(ctx.esp, c.caller), Wr(ctx.esp + 4, F(c.in));
    belmark::CameraAngle(ctx, kernel::g_base, &GameAngle);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " fov " + std::to_string(c.fov));
    EXPECT_NEAR(RdF(StackTop() + 4), c.out, 1e-5f);
    if (c.out == c.in) EXPECT_EQ(LogCount("belmark: camera angle"), lines) << "unchanged and silent";
  }
  belmark::g_fov_percent = 100;
  Window(1920, 1080);
}

// A state drawing with a vertex program.
std::unique_ptr<gpu::State> Draw(const std::vector<uint32_t>& program) {
  auto s = std::make_unique<gpu::State>();
  s->vertex_handle = 0x1235;
  s->vertex_shader = std::make_shared<gpu::VertexShader>();
  s->vertex_shader->program = program;
  return s;
}

const std::vector<uint32_t> kHudProgram = {
    0x00000000, 0x00806615, 0x097E1854, 0x3070C848, 0x00000000, 0x00808615, 0x097E1854, 0x3070C850,
    0x00000000, 0x0020001B, 0x0836106C, 0x2EA00FF8, 0x00000000, 0x0020041B, 0x0836106C, 0x2070F818,
    0x00000000, 0x00C5A01B, 0xA436186C, 0x20708800, 0x00000000, 0x00C5C01B, 0xA436186C, 0x20704800,
    0x00000000, 0x00C5E01B, 0xA436186C, 0x20702800, 0x00000000, 0x00C6001B, 0xA436186C, 0x20701800,
    0x00000000, 0x0647401B, 0xC4361BFF, 0x1078E800, 0x00000000, 0x0087601B, 0xC400286C, 0x3070E801};

TEST(Belmark, TheHudStaysSixteenByNineAndF1HidesItForOneDrawAtATime) {
  ClearScratch();
  Window(2240, 960);
  // The device's one state, drawn with the HUD program, then another program.
  auto state = std::make_unique<gpu::State>();
  state->vertex_handle = 0x1235;
  auto hud = std::make_shared<gpu::VertexShader>(), world = std::make_shared<gpu::VertexShader>();
  hud->program = kHudProgram;
  world->program = {0, 1, 2, 3};
  const float game[4] = {2.625f, 1.3125f, -5.25f, 1.0f}, test[4] = {0, 0, 0, 1};
  std::memcpy(state->vs_constants[45], game, sizeof game);
  std::memcpy(state->vs_constants[48], test, sizeof test);
  const auto slot45 = [&] {
    const float* v = state->vs_constants[45];
    return std::vector<float>(v, v + 4);
  };
  const std::vector<float> own(game, game + 4);
  const auto draw = [&](const std::shared_ptr<gpu::VertexShader>& shader) {
    state->vertex_shader = shader;
    belmark::WideHud(*state);
  };

  draw(hud);
  EXPECT_EQ(slot45(), (std::vector<float>{2.0f, 1.0f, -4.0f, 1.0f / 1.3125f}));
  EXPECT_EQ(LogCount("belmark: HUD kept 16:9 in the middle (1.31 of 16:9)"), 1u);
  draw(world);
  EXPECT_EQ(slot45(), own) << "the next draw puts the game's values back";

  // F1: the HUD off screen for each of its draws, back on the next; F1 again shows it.
  LRESULT r = 0;
  EXPECT_FALSE(belmark::Message(nullptr, WM_KEYDOWN, VK_F1, 0, &r));
  EXPECT_FALSE(belmark::Message(nullptr, WM_KEYDOWN, VK_F1, 1 << 30, &r)) << "a repeat changes nothing";
  EXPECT_EQ(LogCount("belmark: HUD hidden (F1)"), 1u);
  draw(hud);
  EXPECT_EQ(slot45(), (std::vector<float>{0, 0, 0, -4}));
  draw(world);
  EXPECT_EQ(slot45(), own);
  belmark::Message(nullptr, WM_KEYDOWN, VK_F1, 0, &r);
  EXPECT_EQ(LogCount("belmark: HUD shown (F1)"), 1u);

  // Slot 48 not (0, 0, 0, 1), or no widening: the HUD constant is left alone.
  state->vs_constants[48][3] = 2;
  draw(hud);
  EXPECT_EQ(slot45(), own);
  state->vs_constants[48][3] = 1;
  Window(1920, 1080);
  draw(hud);
  EXPECT_EQ(slot45(), own);
}

// --- Guest hooks -----------------------------------------------------------------------------------------

constexpr uint32_t kPlayerHook = 0x000EB360, kDamageHook = 0x000BDB10, kPushHook = 0x00190610;

// The game's MakeRequestedSpace: the live command stream's free space, in the test's memory.
void Space(X86Context& ctx, uint8_t*) {
  ctx.eax = games::test::Scratch(0x6000);
  kernel::Return(ctx, 2, ctx.eax);
}

void Health(uint32_t object, float health) { Wr(object + 1104, F(health)); }

TEST(Belmark, BlowsFollowTheDamageSettingsAndTheLaunchersShareAndCountKillsOnce) {
  ClearScratch();
  const uint32_t player = Scratch(0x1000), enemy = Scratch(0x2000), blow = Scratch(0x3000);
  CallBinding(kPlayerHook, Call{{}, player});
  EXPECT_EQ(belmark::Player(), player);
  EXPECT_EQ(LogCount("belmark: player " + [&] {
              char t[16];
              std::snprintf(t, sizeof t, "%08X", player);
              return std::string(t);
            }()),
            1u);
  // The game's function takes the amount off the target's health.
  float seen = 0;
  OnGameRoutine(kDamageHook, [&](X86Context& ctx) {
    seen = RdF(blow + 4);
    Health(ctx.ecx, RdF(ctx.ecx + 1104) - seen);
  });
  struct Case {
    int taken, dealt;
    uint32_t target, attacker;
    float amount, seen;
  };
  // The launcher: damage dealt 100 %, taken 25 %.
  const Case cases[] = {
      {100, 100, player, enemy, 8.0f, 2.0f},    // 100 x 25 / 100 = 25 %
      {10, 100, player, enemy, 10.0f, 1.0f},    // 10 x 25 / 100 = 2, held to 10 %
      {400, 100, player, enemy, 10.0f, 10.0f},  // exactly 100 %: unchanged
      {100, 300, enemy, player, 2.0f, 6.0f},
      {100, 1000, enemy, player, 2.0f, 10.0f},  // 1000 %, held to 500 %
      {100, 300, enemy, enemy + 8, 2.0f, 2.0f},  // neither side the player
  };
  for (const Case& c : cases) {
    belmark::g_damage_taken = c.taken, belmark::g_enemy_damage = c.dealt;
    Health(c.target, 100.0f);
    Wr(blow + 4, F(c.amount));
    Wr(blow + 80, c.attacker);
    CallBinding(kDamageHook, Call{{blow}, c.target});
    SCOPED_TRACE(std::to_string(c.taken) + " " + std::to_string(c.dealt));
    EXPECT_FLOAT_EQ(seen, c.seen);
    EXPECT_FLOAT_EQ(RdF(blow + 4), c.amount) << "the amount put back";
  }
  // A kill from 3.0 to -1.0 counts once; a blow on the dead counts none.
  belmark::g_damage_taken = belmark::g_enemy_damage = 100;
  const uint64_t kills = ach::Counter("enemies_defeated");
  Health(enemy, 3.0f);
  Wr(blow + 4, F(4.0f));
  Wr(blow + 80, player);
  CallBinding(kDamageHook, Call{{blow}, enemy});
  EXPECT_EQ(ach::Counter("enemies_defeated"), kills + 1);
  CallBinding(kDamageHook, Call{{blow}, enemy});
  EXPECT_EQ(ach::Counter("enemies_defeated"), kills + 1);
  OnGameRoutine(kDamageHook, nullptr);
}

TEST(Belmark, RecordedPushBuffersAreCopiedOnlyWithinTheirBounds) {
  MakeDevice();
  ClearScratch();
  const uint32_t object = Scratch(0x100), fixup = Scratch(0x200), data = Scratch(0x1000);
  // The game's device object: its first word is the push pointer.
  const uint32_t device = Scratch(0x5000);
  Wr(0x0019E01C, device);
  dispatch::Bind(0x00190C40, &Space);
  for (uint32_t size : {4u, 0x1000000u}) {
    Wr(object + 4, data), Wr(object + 12, size);
    X86Context ctx = CallBinding(kPushHook, Call{{object}, 0, 0, 0});
    EXPECT_EQ(ctx.eax, 0u);
    EXPECT_EQ(ctx.esp, StackTop() + 8);
  }
  // Fix-up records: one inside, then one whose offset runs past the end (0xFFFFFFF0 + 0x20).
  for (uint32_t i = 0; i < 16; ++i) Wr(data + 4 * i, 0xA0 + i);
  Wr(object + 4, data), Wr(object + 12, 64);
  Wr(fixup + 4, 0x10), Wr(fixup + 12, fixup);
  const uint32_t rec = fixup + 0x10;
  Wr(rec, 4), Wr(rec + 4, 8), Wr(rec + 8, 0x5EED);
  Wr(rec + 12, 0x20), Wr(rec + 16, 0xFFFFFFF0);
  const uint32_t before = Rd(device);
  X86Context ctx = CallBinding(kPushHook, Call{{object}, 0, 0, fixup});
  EXPECT_EQ(ctx.esp, StackTop() + 8);
  const uint32_t end = Rd(device);
  ASSERT_NE(end, before);
  const uint32_t dest = Scratch(0x6000);
  EXPECT_EQ(end, dest + 60);
  EXPECT_EQ(Rd(dest), 0xA0u);
  EXPECT_EQ(Rd(dest + 8), 0x5EEDu);
  EXPECT_EQ(Rd(dest + 56), 0xAEu);
}

TEST(Belmark, TheSmallHooksAnswerAsTheGameExpects) {
  ClearScratch();
  // Combat Test: only the exact 27 bytes, only with the setting on.
  const uint32_t text = Scratch(0x100), result = Scratch(0x200), hook = 0x00121460;
  struct Case {
    bool on;
    const char* text;
    size_t bytes;
    bool answered;
  };
  const Case cases[] = {{true, "/Global/CombatTest/Enabled", 27, true},
                        {false, "/Global/CombatTest/Enabled", 27, false},
                        {true, "/Global/CombatTest/EnabledX", 28, false},
                        {true, "/Global/CombatTest/Enable", 26, false}};
  for (const Case& c : cases) {
    belmark::g_combat_test = c.on;
    std::memcpy(kernel::g_base + text, c.text, c.bytes);
    Wr(result, 0), Wr(result + 8, 0);
    const size_t runs = GameRuns(hook);
    X86Context ctx = CallBinding(hook, Call{{}, result, 0, text});
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GameRuns(hook), runs + (c.answered ? 0 : 1));
    EXPECT_EQ(Rd(result), c.answered ? 22u : 0u);
    EXPECT_EQ(Rd(result + 8), c.answered ? 1u : 0u);
    if (c.answered) EXPECT_EQ(ctx.esp, StackTop() + 4);
  }
  belmark::g_combat_test = false;

  // The device stubs pop 12 and 4.
  EXPECT_EQ(CallBinding(0x00199C70, Call{{1, 2}, 0, 0, 7}).esp, StackTop() + 12);
  EXPECT_EQ(CallBinding(0x00199E20, Call{{}, 0, 0, 7}).esp, StackTop() + 4);

  // The sample counter: 48,000 more per second of guest time.
  const uint32_t first = CallBinding(0x0016ED2B, {}).eax;
  g_ns += 1500000000;
  EXPECT_EQ(CallBinding(0x0016ED2B, {}).eax - first, 72000u);
  g_ns += 1000000000;
  EXPECT_EQ(CallBinding(0x0016ED2B, {}).eax - first, 120000u);

  // Cheats written every frame, never cleared by the port.
  const uint32_t table = Scratch(0x4000);
  Wr(0x001ECBD4, table);
  belmark::g_cheat_health = true;
  CallBinding(0x000D66E0, {});
  EXPECT_EQ(kernel::g_base[table + 0x19B2], 1);
  EXPECT_EQ(kernel::g_base[table + 0x19E2], 1);
  EXPECT_EQ(kernel::g_base[table + 0x19A2], 0);
  belmark::g_cheat_health = false;
  CallBinding(0x000D66E0, {});
  EXPECT_EQ(kernel::g_base[table + 0x19B2], 1);
  Wr(0x001ECBD4, 0);

  // The sticks inverted as -v - 1.
  belmark::g_invert_camera_y = true;
  input::Pad pad;
  pad.ry = -32768, pad.rx = 5;
  belmark::Pad(0, pad);
  EXPECT_EQ(pad.ry, 32767);
  EXPECT_EQ(pad.rx, 5);
  belmark::g_invert_camera_x = true;
  pad.rx = 32767;
  belmark::Pad(0, pad);
  EXPECT_EQ(pad.rx, -32768);
  belmark::g_invert_camera_y = belmark::g_invert_camera_x = false;
}

}  // namespace

namespace {

// --- Text languages --------------------------------------------------------------------------------------

// A text table in the game's layout: names in slot order (the last record names every slot the
// others leave out), each entry with its English text, a 3-byte second field, 8 bytes and one
// group of two 8-byte items.
std::vector<uint8_t> Table(const std::vector<std::string>& names, const std::vector<std::u16string>& english) {
  std::vector<uint8_t> b;
  const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  const auto u16 = [&](uint32_t v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); };
  const uint32_t n = static_cast<uint32_t>(english.size());
  u32(7), u32(n);
  for (uint32_t i = 0; i < names.size(); ++i) {
    u16(static_cast<uint32_t>(names[i].size()));
    b.insert(b.end(), names[i].begin(), names[i].end());
    u32(i);
  }
  u32(n);
  for (const std::u16string& e : english) {
    u16(static_cast<uint32_t>(e.size()));
    for (char16_t c : e) u16(c);
    u16(3), b.insert(b.end(), {1, 2, 3});
    for (int i = 0; i < 8; ++i) b.push_back(0xE0 + i);
    u32(1), u32(2);
    for (int i = 0; i < 16; ++i) b.push_back(0x40 + i);
  }
  return b;
}
// The text of entry j of a rebuilt table (walking the same layout).
std::u16string Entry(const std::vector<uint8_t>& b, uint32_t j) {
  size_t at = 4;
  const auto u32 = [&] { uint32_t v; std::memcpy(&v, &b[at], 4); at += 4; return v; };
  const auto u16 = [&] { uint16_t v; std::memcpy(&v, &b[at], 2); at += 2; return v; };
  const uint32_t n = u32();
  for (uint32_t i = 0; i < n; ++i) at += u16(), at += 4;
  u32();
  for (uint32_t i = 0;; ++i) {
    std::u16string text;
    for (uint16_t c = u16(); c; --c) text.push_back(static_cast<char16_t>(u16()));
    if (i == j) return text;
    at += u16(), at += 8;
    for (uint32_t k = u32(); k; --k) at += 8 * u32();
  }
}

std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> lines;
  games::lang::ReadLines(text, [&](const std::string& k, std::string v) { lines[k] = std::move(v); });
  return lines;
}

TEST(Belmark, TranslationLinesReplaceTheEntriesTheyNameAndNothingElse) {
  const auto lines = Lines("# a comment\r\nhud:greeting\tZeile1\\nZeile2\r\n\r\nno tab here\n\tleading tab\n"
                           "dlg:greeting\tnot this table\nhud:exit\tfirst\nhud:exit\tEnde\n");
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.at("hud:exit"), "Ende") << "a later line replaces an earlier one";
  // Three entries: "greeting", "exit" and the last record's "rest" for the slot nobody names.
  const auto old = Table({"greeting", "exit", "rest"}, {u"Hello", u"Exit", u"Rest"});
  std::vector<uint8_t> out;
  int translated = 0;
  ASSERT_TRUE(belmark::RebuildTable(old, lines, "hud:", out, translated));
  EXPECT_EQ(translated, 2);
  EXPECT_EQ(Entry(out, 0), u"Zeile1\nZeile2");
  EXPECT_EQ(Entry(out, 1), u"Ende");
  EXPECT_EQ(Entry(out, 2), u"Rest");

  // The text's units: 70,000 characters cut to 65,535, an emoji and broken UTF-8 become '?'.
  struct Case {
    std::string value;
    std::u16string units;
  };
  const Case cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", u"Grüße"},
      {"ok \xF0\x9F\x98\x80!", u"ok ?!"},
      {"\xFF" "a", u"?a"},
      {"cut \xE2\x82", u"cut ??"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", u"При"},
  };
  for (const Case& c : cases) EXPECT_EQ(belmark::Utf16(c.value), c.units) << c.value;
  for (size_t size : {size_t{70000}, size_t{10} << 20}) {
    const std::map<std::string, std::string> big = {{"hud:exit", std::string(size, 'a')}};
    ASSERT_TRUE(belmark::RebuildTable(old, big, "hud:", out, translated));
    EXPECT_EQ(Entry(out, 1).size(), 65535u) << size;
  }
}

TEST(Belmark, ADamagedTextTableStaysEnglish) {
  const auto lines = Lines("hud:greeting\tHallo\n");
  const auto good = Table({"greeting", "rest"}, {u"Hello", u"Rest"});
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));  // cut short
  bad.push_back(good), bad.back().push_back(0);                        // bytes left over
  bad.push_back(good), bad.back()[4] = 0xA1, bad.back()[5] = 0x86, bad.back()[6] = 0x01;  // N = 100,001
  bad.push_back(good), bad.back()[8 + 2 + 8] = 9;                       // a slot past N
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 6));
  bad.push_back({});
  for (size_t i = 0; i < bad.size(); ++i) {
    std::vector<uint8_t> out;
    int translated = 0;
    EXPECT_FALSE(belmark::RebuildTable(bad[i], lines, "hud:", out, translated)) << i;
  }
  std::vector<uint8_t> out;
  int translated = 0;
  EXPECT_TRUE(belmark::RebuildTable(good, lines, "hud:", out, translated));
}

}  // namespace

namespace {

// --- Movies ----------------------------------------------------------------------------------------------

TEST(Belmark, AMovieFrameStaysOnScreenUntilTheFortyNinthOtherDraw) {
  ClearScratch();
  const uint32_t header = Scratch(0x100);
  Wr(header, 0x00040001), Wr(header + 4, 0x00100000);
  Wr(header + 12, 0x00012429);  // YUY2, two dimensions, one level
  Wr(header + 16, 639u | (479u << 12) | ((1280u / 64 - 1) << 24));
  auto movie = std::make_unique<gpu::State>(), other = std::make_unique<gpu::State>();
  movie->textures[0] = header;
  gpu::TextureDesc desc;
  ASSERT_TRUE(gpu::Describe(header, desc));
  ASSERT_EQ(desc.format, 0x24u);
  ASSERT_EQ(desc.width, 640u);

  // Not a movie file yet: the texture alone is no movie.
  gpu::g_movie = false;
  gpu::g_draw_observer(*movie);
  EXPECT_FALSE(gpu::g_movie.load());
  for (const char* path : {"d:\\MOVIES\\fmv_1.xmv", "d:\\Movies\\start_menu.xmv"}) {
    belmark::FileOpened(path);
    gpu::g_draw_observer(*movie);
    EXPECT_FALSE(gpu::g_movie.load()) << path;
  }
  belmark::FileOpened("d:\\movies\\English\\FMV_6.xmv");
  EXPECT_EQ(LogCount("belmark: movie english\\fmv_6.xmv (letterboxed film)"), 1u);
  gpu::g_draw_observer(*movie);
  EXPECT_TRUE(gpu::g_movie.load());
  for (int i = 0; i < 48; ++i) gpu::g_draw_observer(*other);
  EXPECT_TRUE(gpu::g_movie.load()) << "48 other draws";
  gpu::g_draw_observer(*other);
  EXPECT_FALSE(gpu::g_movie.load()) << "the 49th";
  gpu::g_draw_observer(*movie);
  EXPECT_FALSE(gpu::g_movie.load()) << "a stray frame after more than 48 other draws";
  gpu::g_draw_observer(*movie);
  EXPECT_TRUE(gpu::g_movie.load());
  belmark::FileOpened("d:\\movies\\start_menu.xmv");
  gpu::g_movie = false;

  // The opening logos skipped.
  belmark::g_skip_logos = true;
  for (uint32_t step : {0u, 4u, 5u}) {
    X86Context ctx;
    ctx.eax = step;
    BELMARK_LogoEnded(ctx, kernel::g_base);
    EXPECT_EQ(ctx.eax, 5u) << step;
  }
  EXPECT_EQ(LogCount("belmark: opening logos skipped"), 1u);
  belmark::g_skip_logos = false;
}

}  // namespace

namespace {

// --- Button pictures -------------------------------------------------------------------------------------

TEST(Belmark, ButtonPicturesAreLookedForOnceAfterTheirFileAndNeverForXbox) {
  const char* kMissing = "belmark: the game's button pictures weren't found in memory; they stay the Xbox ones";
  belmark::g_button_pictures = games::prompts::kXbox;
  belmark::PromptsFrame();  // before the file: nothing
  belmark::FileOpened("d:\\media\\XBOXDINGS.XPR");
  belmark::PromptsFrame();
  EXPECT_EQ(LogCount(kMissing), 0u) << "xbox: never searched";
  belmark::g_button_pictures = games::prompts::kPlayStation;
  belmark::PromptsFrame();
  EXPECT_EQ(LogCount(kMissing), 0u) << "the step runs once a run";
  EXPECT_EQ(belmark::FindAtlas(), 0u) << "no atlas in the test's memory";
  belmark::g_button_pictures = 0;

  // The keyboard's key cap at 128 pixels reduces to an atlas picture.
  gpu::pack::Image cap;
  ASSERT_TRUE(games::prompts::KeyCap("Q", games::prompts::kKeyCap128, cap));
  EXPECT_EQ(cap.width, 128u);
  std::vector<uint8_t> pic(32 * 32 * 4);
  ASSERT_TRUE(games::prompts::Shrink(cap, pic.data()));
  EXPECT_EQ(pic[(16 * 32 + 16) * 4 + 3], 255) << "the key's middle is opaque";
  EXPECT_EQ(pic[3], 0) << "its corner is not";
}

}  // namespace

namespace {

// --- Sharper text ----------------------------------------------------------------------------------------

constexpr uint32_t kLinearFormat = 0x12;
std::vector<uint32_t> g_font_sizes;
void FontSize(X86Context& ctx, uint8_t*) { g_font_sizes.push_back(ctx.eax); }

// A label texture of the game: a linear 32-bit texture in physical memory.
struct Label {
  uint32_t header = 0, data = 0, w = 0, h = 0, pitch = 0;
};
Label MakeLabel(uint32_t header, uint32_t w, uint32_t h) {
  Label l{header, 0, w, h, (w * 4 + 63) / 64 * 64};
  l.data = mem::AllocHostPhysical(l.pitch * h, 4096);
  EXPECT_NE(l.data, 0u) << "physical memory for the label";
  Wr(header, 0x00040001), Wr(header + 4, mem::PhysicalFromVirtual(l.data)), Wr(header + 8, 0);
  Wr(header + 12, kLinearFormat << 8 | 0x29), Wr(header + 16, (w - 1) | (h - 1) << 12 | (l.pitch / 64 - 1) << 24);
  return l;
}

TEST(Belmark, LabelsAreDrawnAgainAtThreeOrTwiceTheirSizeForTheRenderer) {
  ClearScratch();
  belmark::g_sharp_text = true;
  belmark::InitText();
  ASSERT_NE(gpu::pack::g_builtin_contents, nullptr);
  dispatch::Bind(0x00029D70, &FontSize);
  const uint32_t font = Scratch(0x100), font_record = Scratch(0x140), rect = Scratch(0x200);
  Wr(font, font_record), Wr(font_record + 4, 20);
  Wr(rect, 100), Wr(rect + 4, 16);
  // The game's label function: at 1x it writes the label into its texture; at the bigger size it
  // notes what the buffer held and draws there.
  std::vector<uint32_t> big_first_word;
  OnGameRoutine(0x000D0740, [&](X86Context& ctx) {
    if (!mem::IsCommitted(ctx.eax)) return;  // the game's own function meets its own fault
    const uint32_t data = mem::VirtualFromPhysical(Rd(ctx.eax + 4) & 0x0FFFFFFF);
    if (Rd(ctx.eax + 12) == Rd(Scratch(0x1000) + 12) && Rd(ctx.eax) == 0x00040001 && ctx.eax >= Scratch() &&
        ctx.eax < Scratch(0x10000)) {
      Wr(data, 0x11223344);
    } else {
      big_first_word.push_back(Rd(data));
      Wr(data, 0xFFFFFFFF);
    }
  });
  struct Case {
    uint32_t w;
    uint32_t scale;  // 0: the 1x label stays
  };
  for (const Case& c : {Case{100, 3}, Case{1366, 2}, Case{2100, 0}}) {
    const Label l = MakeLabel(Scratch(0x1000), c.w, 8);
    g_font_sizes.clear();
    big_first_word.clear();
    const size_t runs = GameRuns(0x000D0740);
    CallBinding(0x000D0740, Call{{font, 7, rect, 0, 0, 0, 0}, 0, 0, l.header});
    SCOPED_TRACE(c.w);
    EXPECT_EQ(GameRuns(0x000D0740), runs + (c.scale ? 2 : 1));
    EXPECT_EQ(Rd(StackTop() + 8), 7u) << "the arguments put back";
    EXPECT_EQ(Rd(StackTop() + 12), rect);
    gpu::pack::Contents contents{kLinearFormat, c.w, 8, 1, kernel::g_base + l.data, l.pitch * 8};
    gpu::pack::Image image;
    EXPECT_EQ(gpu::pack::g_builtin_contents(contents, image), c.scale != 0);
    if (!c.scale) continue;
    EXPECT_EQ(g_font_sizes, (std::vector<uint32_t>{20 * c.scale, 20}));
    EXPECT_EQ(image.width, c.scale * c.w);
    EXPECT_EQ(image.height, c.scale * 8);
    ASSERT_EQ(big_first_word.size(), 1u);
    EXPECT_EQ(big_first_word[0], 0u) << "a new texture starts from zero";

    // The same label drawn again over the unchanged texture starts from its shadow; over a
    // changed texture from zero.
    big_first_word.clear();
    CallBinding(0x000D0740, Call{{font, 7, rect, 0, 0, 0, 0}, 0, 0, l.header});
    Wr(l.data + 4, 0x99);
    CallBinding(0x000D0740, Call{{font, 7, rect, 0, 0, 0, 0}, 0, 0, l.header});
    EXPECT_EQ(big_first_word, (std::vector<uint32_t>{0xFFFFFFFFu, 0u}));
    // Anything else writing the texture: the renderer decodes the game's own.
    Wr(l.data + 8, 0x42);
    EXPECT_FALSE(gpu::pack::g_builtin_contents(contents, image));
  }
  // A label header in uncommitted memory: only the game's function.
  const size_t runs = GameRuns(0x000D0740);
  CallBinding(0x000D0740, Call{{font, 7, rect, 0, 0, 0, 0}, 0, 0, 0xFFFF0000u});
  EXPECT_EQ(GameRuns(0x000D0740), runs + 1);
  OnGameRoutine(0x000D0740, nullptr);
  belmark::g_sharp_text = false;
  gpu::pack::g_builtin_contents = nullptr;
}

}  // namespace
