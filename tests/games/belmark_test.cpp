// Belmark's port: its bindings' expectations for the shared tests, the bodies of its own that its
// Direct3D bindings run (register arguments, the game's own reference counts), and its record's
// hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/ach/ach.h"
#include "app/app.h"
#include "belmark/belmark.h"
#include "bindings/data.h"
#include "games_test.h"
#include "kernel/dispatch.h"
#include "kernel/memory.h"

namespace games::test {

// 39 Direct3D rows and 29 render-state setters, 12 x87, 69 sound and 7 controller bindings; the
// handled list holds the 69 sound rows and 16 pseudo ids.
const Counts kBound = {.d3d8 = 68, .math = 12, .dsound = 69, .xapi = 7, .hooks = 14};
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

namespace {

using namespace games::test;
namespace fs = std::filesystem;

TEST(Belmark, TheRecordFillsItsHooks) {
  EXPECT_EQ(app::kGame.file_opened, &belmark::AchievementsFile);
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
  StartDeeds("belmark-test-deeds-4");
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
