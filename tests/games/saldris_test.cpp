// Saldris's port: its bindings' expectations for the shared tests, its handled list and library
// data, the x87 conversion only it carries, and its record's hooks (the game's state from its
// file opens, the files it can't do without, F1).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "app/ach/ach.h"
#include "app/app.h"
#include "app/settings.h"
#include "audio/dsound.h"
#include "common/prompts.h"
#include "common/sharp.h"
#include "common/clock.h"
#include "d3d8/d3d8.h"
#include "games_test.h"
#include "gpu/backend.h"
#include "gpu/d3d12/context.h"
#include "gpu/hash.h"
#include "gpu/pack.h"
#include "gpu/texture.h"
#include "input/keys.h"
#include "input/pad.h"
#include "gpu/state.h"
#include "kernel/dispatch.h"
#include "kernel/guest_view.h"
#include "kernel/internal.h"
#include "kernel/memory.h"
#include "saldris/saldris.h"
#include "saldris/saldris_orrick.h"
#include "saldris/tests/archive_writer.h"

int64_t x87_to_i64(X86Context& ctx, double value);

namespace games::test {
// 59 Direct3D rows and 29 render-state setters, 5 x87, 64 sound, 7 controller and 1 movie
// binding; the handled list has 75 entries.
const Counts kBound = {.d3d8 = 88, .math = 5, .dsound = 64, .xapi = 8, .bink = 1, .hooks = 34};
const size_t kHandled = 75;
const uint32_t kGamepadTable = 0x00168634, kSecondTable = 0x001686E0;

// The two text lookups answer nothing while the text table (ECX) holds no bank.
bool AnswersWithoutTheGame(uint32_t address, uint32_t& pop_bytes) {
  if (address != 0x0003FA60 && address != 0x0003FB20) return false;
  pop_bytes = 8;
  return true;
}

// The pixel-shader program goes to the game's setter, a Direct3D binding of its own.
uint64_t BindingsItCalls(uint32_t address) { return address == 0x00119220 ? 1 : 0; }

// The game's functions that the port's hooks call: they count their runs.
std::map<uint32_t, int> g_called;
namespace {
template <uint32_t A>
void Counted(X86Context& ctx, uint8_t*) {
  ++g_called[A];
  ctx.eax = 1;
}
}  // namespace

// A figure of `bones` bones at `at` of a buffer: a head whose word at 8 leads to the skeleton
// record (bone count, rest positions of 128-byte bones, parent bytes).
void PutFigure(std::vector<uint8_t>& b, size_t at, uint32_t tag, uint32_t bones) {
  const size_t x = at + 0x20;
  b.resize(std::max(b.size(), x + 0x40 + 129 * bones));
  auto put = [&](size_t o, uint32_t v) { std::memcpy(b.data() + o, &v, 4); };
  put(at, tag);
  put(at + 8, 0x20);
  put(x + 8, bones);
  put(x + 12, 0x40);
  put(x + 16, 0x40 + 128 * bones);
  for (uint32_t i = 0; i < bones; ++i) {
    const float rest[3] = {float(i), float(i % 5), 1.0f};
    std::memcpy(b.data() + x + 0x40 + 128 * i + 112, rest, 12);
    b[x + 0x40 + 128 * bones + i] = uint8_t(i);  // parent i - 1
  }
}

// The first companion level's world archive: both companions' model, figure and skin pieces.
std::vector<uint8_t> CompanionArchive() {
  const uint32_t keys[2][3] = {{0x7139CB4A, 0xA9D6B5BC, 0x0D02E40C}, {0x7D506646, 0x3BF89E36, 0xA9443216}};
  const uint32_t types[3] = {100, 150, 300}, bones[2] = {66, 50};
  std::vector<uint8_t> b(0x1234, 0);  // the pieces start within a page
  std::vector<std::array<uint32_t, 3>> records;
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 3; ++p) {
      const size_t at = b.size();
      records.push_back({types[p], uint32_t(at), keys[c][p]});
      if (p == 1)
        PutFigure(b, at, 0x7A696E61, bones[c]);
      else
        b.resize(at + 0x300, uint8_t(0x40 + c * 3 + p));
    }
  const uint32_t d = uint32_t(b.size()), n = uint32_t(records.size());
  std::memcpy(b.data() + 4, &d, 4);
  auto put = [&](uint32_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
  put(n);
  for (const auto& r : records) put(r[0]), put(r[1]), put(r[2]);
  return b;
}

void Prepare() {
  // The game's folder: its world archives by name, the first companion level's with the figures.
  const std::filesystem::path game = std::filesystem::temp_directory_path() / "lanthorn-saldris-game";
  std::error_code ec;
  std::filesystem::remove_all(game, ec);
  std::filesystem::create_directories(game / "worlds", ec);
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::FILE* f = _wfopen((game / "worlds" / name).c_str(), L"wb");
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0;
  };
  for (const char* name : {"00EMBR1.BFA", "00embr1.bfl", "01oldm1.bfa", "02gate1.bfa", "03sieg1.bfa", "04rave1.bfa",
                           "05holl1.bfa", "06sarv1.bfa", "07brak1.bfa", "08vell1.bfa", "09wall1.bfa", "10yard1.bfa",
                           "11thrn1.bfa", "11thrn1.bfg", "13brak.bfa", "front.bfa", "readme.txt"})
    ASSERT_TRUE(write(name, {})) << name;
  ASSERT_TRUE(write("02GATE2.bfa", CompanionArchive()));
  std::string why;
  ASSERT_TRUE(kernel::MountDevices(game, std::filesystem::temp_directory_path() / "lanthorn-saldris-saves", &why))
      << why;
  // The game's data above the image: its hero bytes, player, figure banks and profiler.
  uint32_t at = 0x00400000, size = 0x00400000;
  ASSERT_EQ(mem::Allocate(&at, &size, 0x3000, 4), 0u);
  dispatch::Bind(0x00025740, &Counted<0x00025740>);
  dispatch::Bind(0x000E2140, &Counted<0x000E2140>);
  dispatch::Bind(0x0008E470, &Counted<0x0008E470>);
  // The deeds kept in a folder of the test's own.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lanthorn-saldris-deeds";
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  ach::Setup setup;
  setup.folder = folder;
  setup.game_title = "Saldris";
  setup.defs = app::kGame.achievements;
  ach::Start(setup);
  _putenv_s("SALDRIS_LEVEL", "05hold3");
  _putenv_s("SALDRIS_PLAY_AS", "hadrek");
  // Developer variables and cheats as a tester gives them, and the first two text lookups
  // refused as if the game's text were not loaded yet.
  _putenv_s("SALDRIS_DEV", "CAMERA/Speed=2.5;CAMERA/Shake;NEVER/Registered=3");
  _putenv_s("SALDRIS_CHEATS", "invulnerablex,always_devastating,infinite_missiles");
  _putenv_s("SALDRIS_TEST_NO_TEXT", "2");
  // Screenshot requests every second of a level's clock, which only a fixed-step clock makes.
  _putenv_s("SALDRIS_SNAP_EVERY", "1");
  // The free camera, a test aid of the projection, with its pivot 30 units ahead.
  _putenv_s("SALDRIS_FREECAM", "1");
  _putenv_s("SALDRIS_FREECAM_PIVOT", "30");
  // The game's lock functions: stand-ins the text guard tests count.
  dispatch::Bind(0x0016E000, &Counted<0x0016E000>);
  dispatch::Bind(0x0016E010, &Counted<0x0016E010>);
  dispatch::Bind(0x0016E020, &Counted<0x0016E020>);
  // The game's pixel-shader setter, which the port calls as the game's code would.
  if (const games::Binding* setter = FindBinding("hle_D3DDevice_SetPixelShader"))
    dispatch::Bind(setter->address, setter->host);
}
}  // namespace games::test

namespace {

using namespace games::test;

TEST(Saldris, TheHandledListIsTheGamesInItsOrder) {
  const uint32_t want[] = {
      0x0012B9DE, 0x00128C77, 0xFFFF0021, 0xFFFF0022, 0xFFFF002D, 0xFFFF0030, 0xFFFF002A, 0x00129EB1, 0x0012AD92,
      0xFFFF002F, 0xFFFF0033, 0xFFFF002E, 0xFFFF0034, 0x0012B4CA, 0xFFFF0032, 0xFFFF0031, 0xFFFF0035, 0x0012A146,
      0xFFFF0029, 0xFFFF002B, 0xFFFF0028, 0xFFFF002C, 0x0012AF4B, 0xFFFF0023, 0x0012ADAA, 0x0012ADE2, 0xFFFF0026,
      0x0012A011, 0x0012A16F, 0x0012BA25, 0x0012B824, 0x00128C92, 0x00128C8D, 0x0012B4EA, 0x00129FB1, 0x00129FF9,
      0x0012A059, 0x0012A079, 0x0012A095, 0x0012A0B5, 0x0012A0D1, 0x00129ED1, 0x0012ADC6, 0x00129F41, 0x00129F5D,
      0x00129F95, 0x00129F79, 0x0012AE77, 0x0012AE9B, 0xFFFF0025, 0xFFFF0027, 0xFFFF0024, 0xFFFF0020, 0x0012966C,
      0x0012ACEE, 0x001296B3, 0x00129701, 0x00129802, 0x00129853, 0x00129768, 0x001297B5, 0x0012991B, 0x001298CA,
      0x00129C73, 0xFFFF0003, 0x00129D69, 0x00129DBB, 0x00129E5F, 0x00129E0D, 0xFFFF0005, 0xFFFF0006, 0xFFFF0007,
      0xFFFF0008, 0xFFFF0004, 0x0012A110};
  std::vector<uint32_t> listed;
  for (size_t i = 0; i < games::kBindingCount; ++i)
    if (games::kBindings[i].flags & games::kListed) listed.push_back(games::kBindings[i].address);
  EXPECT_EQ(listed, std::vector<uint32_t>(std::begin(want), std::end(want)));
  // The later-bound group is bound but not listed: the audit reports it.
  for (uint32_t later : {0x00129FD5u, 0x0012AF27u, 0x00129C21u, 0x0012AD40u, 0x0012B749u}) {
    bool bound = false;
    for (size_t i = 0; i < games::kBindingCount; ++i)
      if (games::kBindings[i].address == later) bound = !(games::kBindings[i].flags & games::kListed);
    EXPECT_TRUE(bound) << std::hex << later;
  }
}

TEST(Saldris, TheLibraryDataIsTheGames) {
  MakeDevice();
  // A render-state setter: state 136 in the draw state and the game's array.
  CallBinding(0x00114AC0, Call{{0x77}});
  EXPECT_EQ(gpu::RenderState(d3d::State(), 136), 0x77u);
  EXPECT_EQ(Rd(0x001245B0), 0x77u);
  // Vertex constants: ECX the first, EDX the data; stopping after constant 191.
  ClearScratch();
  std::vector<float> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = float(i + 1);
  std::memcpy(kernel::g_base + Scratch(0x1000), data.data(), data.size() * 4);
  auto& vc = d3d::State().vs_constants;
  for (int r : {188, 189, 190, 191}) vc[r][0] = -1;
  CallBinding(0x00116AA0, Call{{}, 190, Scratch(0x1000)});  // four at 190
  EXPECT_EQ(vc[189][0], -1.0f);
  EXPECT_EQ(vc[190][0], 1.0f);
  EXPECT_EQ(vc[191][0], 5.0f);
  vc[0][0] = -1;
  CallBinding(0x00116AA0, Call{{}, 192, Scratch(0x1000)});  // none at 192
  CallBinding(0x00116B50, Call{{3}, 0, Scratch(0x1000)});    // 3 words: none
  EXPECT_EQ(vc[0][0], -1.0f);
  vc[2][0] = -1;
  CallBinding(0x00116B50, Call{{10}, 0, Scratch(0x1000)});  // 10 words: two constants
  EXPECT_EQ(vc[0][0], 1.0f);
  EXPECT_EQ(vc[1][0], 5.0f);
  EXPECT_EQ(vc[2][0], -1.0f);
  // A stream made through IDirectSound_CreateSoundStream carries the game's two virtual tables.
  ClearScratch();
  const uint32_t desc = Scratch(0x100), out = Scratch(0x200);
  X86Context ctx = CallBinding(0x0012B749, Call{{0, desc, out, 0}});
  EXPECT_EQ(ctx.eax, 0u);
  const uint32_t stream = Rd(out);
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(Rd(stream), 0x00185160u);
  EXPECT_EQ(Rd(stream + 4), 0x00185154u);
}

TEST(Saldris, X87ValuesBecome64BitIntegersByTheRoundingMode) {
  struct Case {
    uint16_t rounding;
    double value;
    int64_t want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0, 2.5, 2}, {0, 3.5, 4}, {1, -0.5, -1}, {2, 0.1, 1}, {3, -1.9, -1}, {0, 9223372036854775808.0, INT64_MIN},
      {0, nan, INT64_MIN}, {0, -9223372036854775808.0, INT64_MIN}, {3, 1e300, INT64_MIN},
      {0, 4503599627370497.0, 4503599627370497},
  };
  for (const Case& c : cases) {
    X86Context ctx;
    ctx.x87_control = static_cast<uint16_t>(0x027F & ~0x0C00) | c.rounding << 10;
    EXPECT_EQ(x87_to_i64(ctx, c.value), c.want) << c.rounding << " " << c.value;
  }
}

TEST(Saldris, TheLiveKeysAreTheEightOfTheRecord) {
  ExpectLiveKeys({"graphics.fov", "graphics.hud_edges", "gameplay.damage_taken", "gameplay.enemy_damage",
                  "cheats.invulnerable", "cheats.always_devastating", "cheats.infinite_missiles", "cheats.slow_motion"},
                 {"gameplay.unlock_all", "graphics.sharp_text"});
}

TEST(Saldris, OnlyTheSoundBanksOnTheGameDiscAreRequired) {
  struct Case {
    const char* path;
    bool required;
  };
  for (const Case& c : {Case{"D:\\SOUND\\MUSIC.XWB", true}, Case{"d:\\sound\\voices.xwb", true},
                        Case{"d:\\a.xwb", true}, Case{"d:\\.xwb", false}, Case{"e:\\sound\\music.xwb", false},
                        Case{"d:\\sound\\music.xsb", false}, Case{"d:", false}, Case{"", false}}) {
    EXPECT_EQ(saldris::RequiredFile(c.path), c.required) << c.path;
  }
  EXPECT_FALSE(saldris::RequiredFile(nullptr));
}

TEST(Saldris, F1HidesTheHudOncePerPress) {
  const bool hidden = saldris::g_hud_hidden.load();
  LRESULT r = 0;
  EXPECT_FALSE(saldris::Message(nullptr, WM_KEYDOWN, VK_F1, 1, &r));
  EXPECT_NE(saldris::g_hud_hidden.load(), hidden);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(saldris::Message(nullptr, WM_KEYDOWN, VK_F1, 1 | 1 << 30, &r));  // held
  EXPECT_NE(saldris::g_hud_hidden.load(), hidden);
  saldris::Message(nullptr, WM_KEYDOWN, VK_F2, 1, &r);
  saldris::Message(nullptr, WM_KEYUP, VK_F1, 1, &r);
  EXPECT_NE(saldris::g_hud_hidden.load(), hidden);
  saldris::Message(nullptr, WM_KEYDOWN, VK_F1, 1, &r);
  EXPECT_EQ(saldris::g_hud_hidden.load(), hidden);
}

// The game's files tell where it is: its front-end menus (the title screen, or the main menu
// after a won level), or a level.
TEST(Saldris, TheFilesTheGameOpensTellWhereItIs) {
  struct Step {
    const char* path;
    bool in_menus, title_screen;
  };
  const Step steps[] = {
      {"d:\\ui\\startup.bff", true, true},
      {"d:\\ui\\MainMenu.bff", true, true},
      {"d:\\worlds\\w01\\level.bfl", false, false},
      {"d:\\ui\\load01.bff", false, false},   // a loading screen during play
      {"d:\\ui\\options.bff", false, false},  // the options during play
      {"d:\\ui\\upgrade.bff", false, false},
      {"d:\\ui\\endlvl.bff", true, false},    // the level's end screen
      {"d:\\ui\\mainmenu.bff", true, false},  // the main menu after a won level: not the title screen
      {"d:\\ui\\mainmenu.bff", true, true},   // and the next time it is
      {"d:\\textures\\font.xpr", true, true}, // other files change nothing
  };
  const size_t notes = LogCount("saldris: main menu after a level: A doesn't press Start (#56)");
  for (const Step& s : steps) {
    saldris::FileOpened(s.path);
    EXPECT_EQ(saldris::InMenus(), s.in_menus) << s.path;
    EXPECT_EQ(saldris::TitleScreen(), s.title_screen) << s.path;
  }
  EXPECT_EQ(LogCount("saldris: main menu after a level: A doesn't press Start (#56)"), notes + 1);
  EXPECT_GE(LogCount("saldris: in a level (d:\\worlds\\w01\\level.bfl)"), 1u);
  EXPECT_GE(LogCount("saldris: menu file d:\\ui\\MainMenu.bff"), 1u);
}

// --- The game's own functions, hooked ---------------------------------------------------------------

// A call of a hook's row from a return address of the game's, with registers.
struct From {
  uint32_t ret = 0x00ABCDE0;
  std::vector<uint32_t> args;
  uint32_t ecx = 0, eax = 0, esi = 0, edi = 0;
};
X86Context CallFrom(uint32_t address, const From& f) {
  const games::Binding* b = nullptr;
  for (size_t i = 0; i < games::kBindingCount; ++i)
    if (games::kBindings[i].address == address) b = &games::kBindings[i];
  X86Context ctx;
  if (!b) {
    ADD_FAILURE() << "no binding at " << std::hex << address;
    return ctx;
  }
  ctx.esp = StackTop();
  Wr(ctx.esp, f.ret);
  for (size_t i = 0; i < f.args.size(); ++i) Wr(ctx.esp + 4 + 4 * uint32_t(i), f.args[i]);
  ctx.ecx = f.ecx, ctx.eax = f.eax, ctx.esi = f.esi, ctx.edi = f.edi;
  b->host(ctx, kernel::g_base);
  return ctx;
}
void Text(uint32_t at, const char* s) { std::memcpy(kernel::g_base + at, s, std::strlen(s) + 1); }

constexpr uint32_t kDepth = 0x006B181C;

TEST(SaldrisHooks, TheProfilerStackStaysWithin32Sections) {
  // The game's push and pop move the depth.
  OnGameRoutine(0x000E6080, [](X86Context&) { Wr(kDepth, Rd(kDepth) + 1); });
  uint32_t seen = 0, after = 0;
  OnGameRoutine(0x000E6AC0, [&](X86Context&) {
    seen = Rd(kDepth), after = Rd(kDepth + 4);
  });
  Wr(kDepth, 0);
  const size_t runs = GameRuns(0x000E6080);
  for (int i = 0; i < 40; ++i) {
    X86Context ctx = CallFrom(0x000E6080, {});
    EXPECT_EQ(ctx.esp, StackTop() + (i < 32 ? 0 : 4)) << i;
  }
  EXPECT_EQ(Rd(kDepth), 32u);
  EXPECT_EQ(GameRuns(0x000E6080), runs + 32);
  EXPECT_EQ(LogCount("saldris: profiler stack full (32), push skipped"), 3u);
  // An empty pop, and a corrupt depth: section 0 started again before the game's pop runs.
  for (uint32_t depth : {0u, 0x80000000u}) {
    Wr(kDepth, depth), Wr(kDepth + 4, 0x1234);
    CallFrom(0x000E6AC0, {});
    EXPECT_EQ(seen, 1u) << depth;
    EXPECT_EQ(after, 0u) << depth;
  }
  EXPECT_GE(LogCount("saldris: profiler stack empty (0), section 0 started"), 1u);
  // A pop of a real section runs as it is.
  Wr(kDepth, 5), Wr(kDepth + 4, 0x1234);
  CallFrom(0x000E6AC0, {});
  EXPECT_EQ(seen, 5u);
  EXPECT_EQ(after, 0x1234u);
  OnGameRoutine(0x000E6080, nullptr);
  OnGameRoutine(0x000E6AC0, nullptr);
}

TEST(SaldrisHooks, ASectionIndexOutOfRangeIsTakenAsZero) {
  const uint32_t profiler = 0x006B1A08, other = 0x006B1B00;
  X86Context ctx;
  ctx.eax = profiler;
  for (uint32_t index : {19u, 20u, 0x41414141u, 25u, 26u}) {
    Wr(profiler + 16, index);
    EXPECT_FALSE(SALDRIS_ProfilerStart(ctx, kernel::g_base));
    EXPECT_EQ(Rd(profiler + 16), index < 20 ? index : 0u) << index;
  }
  ctx.edi = 0x006B18B0;
  Wr(ctx.edi + 16, 99);
  SALDRIS_ProfilerEnd(ctx, kernel::g_base);
  EXPECT_EQ(Rd(ctx.edi + 16), 0u);
  // Only the game's two profilers.
  ctx.eax = other;
  Wr(other + 16, 99);
  SALDRIS_ProfilerStart(ctx, kernel::g_base);
  EXPECT_EQ(Rd(other + 16), 99u);
  EXPECT_EQ(LogCount("saldris: profiler section 00000014 out of range, taken as 0"), 1u);
  EXPECT_EQ(LogCount("out of range, taken as 0"), 3u);  // three lines in all
  EXPECT_EQ(LogCount("saldris:   006B19C8  "), 1u);     // one dump, from 64 bytes before the object
  EXPECT_EQ(LogCount("saldris:   006B1A48  "), 0u);
}

TEST(SaldrisHooks, TheSampleCounterIsA48kHzClockFromTheFirstRead) {
  X86Context ctx;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SALDRIS_ApuSampleCounter(ctx, kernel::g_base));
  const uint32_t first = ctx.eax;
  Sleep(50);
  SALDRIS_ApuSampleCounter(ctx, kernel::g_base);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(first, 480u);  // near 0 at the first read
  EXPECT_GE(ctx.eax, 48000u * 50 / 1000);
  EXPECT_LE(ctx.eax, uint32_t(48000 * seconds) + 1);
}

// SALDRIS_LEVEL is "05hold3" (set by the test's preparation): the level slot points at the name
// nearby that ends in it; the stream slot finds none.
TEST(SaldrisHooks, TheLevelProbeTakesTheNearbyNameEndingInTheCode) {
  const uint32_t slot = 0x0017B7A4, stream = 0x001D6378, names = 0x00700000;  // names lie in the game's memory
  Text(names, "levels\\02GATE2");
  Text(names + 0x40, "levels\\05HOLD3");
  Text(names + 0x80, "05hold");
  Wr(slot, names);
  Wr(slot - 4 * 64, 0x01F00000);  // a pointer into memory nobody committed
  Wr(slot + 4 * 3, names + 0x80);
  Wr(slot - 4 * 12, names + 0x40);
  Wr(stream, names);
  Wr(stream + 8, names + 0x80);
  const size_t runs = GameRuns(0x000F1110);
  const size_t missed = LogCount("probe: level 05hold3 not found near 001D6378");
  CallFrom(0x000F1110, {});
  EXPECT_EQ(GameRuns(0x000F1110), runs + 1);
  EXPECT_EQ(Rd(slot), names + 0x40);
  EXPECT_EQ(Rd(stream), names);
  EXPECT_EQ(LogCount("probe: level slot 0017B7A4 levels\\02GATE2 -> levels\\05HOLD3"), 1u);
  EXPECT_EQ(LogCount("probe: level 05hold3 not found near 001D6378"), missed + 1);
  Wr(slot - 4 * 64, 0), Wr(slot + 12, 0), Wr(slot - 48, 0), Wr(slot, 0), Wr(stream, 0), Wr(stream + 8, 0);
}

// --- Deeds ---------------------------------------------------------------------------------------

size_t Earned() {
  size_t n = 0;
  for (const ach::Def& d : app::kGame.achievements) n += ach::Has(d.id);
  return n;
}

TEST(SaldrisDeeds, TheListHasEveryLevelThenTheStoryAndTheSecretMission) {
  const auto& list = app::kGame.achievements;
  ASSERT_GE(list.size(), 14u);
  EXPECT_STREQ(list[0].id, "level_ember_prologue");
  EXPECT_STREQ(list[0].description, "Complete Prologue: Embers.");
  EXPECT_STREQ(list[1].description, "Complete the Fall of Oldmere.");
  EXPECT_STREQ(list[11].id, "level_tarrow_throne");
  EXPECT_STREQ(list[12].id, "every_level");
  EXPECT_STREQ(list[12].description, "Complete every level of the story.");
  EXPECT_STREQ(list[13].id, "secret_mission");
  bool fate_all = false;
  for (const ach::Def& d : list) fate_all |= std::strcmp(d.id, "fate_all") == 0;
  EXPECT_TRUE(fate_all);
}

// The game folder holds the world archives of every level (set up by the test's preparation); the
// first file the game opens reads their names.
TEST(SaldrisDeeds, TheWorldCodesComeFromTheDiscsArchives) {
  saldris::FileOpened("d:\\ui\\startup.bff");
  EXPECT_EQ(saldris::LevelWorld(0), "00embr1");
  EXPECT_EQ(saldris::LevelWorld(2), "02gate2");  // the table's own code stays
  EXPECT_EQ(saldris::LevelWorld(3), "03sieg1");
  EXPECT_EQ(saldris::LevelWorld(11), "11thrn1");
  EXPECT_EQ(saldris::LevelWorld(12), "");
  EXPECT_EQ(LogCount("saldris: Prologue: Embers is world 00embr1"), 1u);
  EXPECT_EQ(LogCount("saldris: the secret mission is world 13brak"), 1u);
  // Codes once known stay.
  saldris::LearnWorlds({"00prol1.bfa", "03sieg2.bfa", "14secr.bfa"});
  EXPECT_EQ(saldris::LevelWorld(0), "00embr1");
  EXPECT_EQ(saldris::LevelWorld(3), "03sieg1");
}

TEST(SaldrisDeeds, LevelsAreEarnedFromTheFilesTheGameOpens) {
  using saldris::FileOpened;
  // A front-end world is no level: its end screen earns nothing, and there is no presence text.
  FileOpened("d:\\ui\\startup.bff");
  FileOpened("d:\\worlds\\front.bfa");
  EXPECT_EQ(saldris::Activity(), "");
  FileOpened("d:\\ui\\endlvl.bff");
  EXPECT_EQ(Earned(), 0u);
  // The prologue: finishing it is no won level, so the next main menu is the title screen.
  FileOpened("d:\\ui\\mainmenu.bff");
  FileOpened("D:\\WORLDS\\00EMBR1.BFA");
  EXPECT_TRUE(saldris::g_in_prologue.load());
  EXPECT_EQ(saldris::Activity(), "Prologue: Embers");
  FileOpened("d:\\ui\\endlvl.bff");
  EXPECT_FALSE(saldris::g_won_level.load());
  EXPECT_TRUE(ach::Has("level_ember_prologue"));
  FileOpened("d:\\ui\\mainmenu.bff");
  EXPECT_TRUE(saldris::TitleScreen());
  EXPECT_EQ(saldris::Activity(), "");
  // The next level is no prologue: its end is a won level.
  FileOpened("d:\\worlds\\01oldm1.bfa");
  EXPECT_FALSE(saldris::g_in_prologue.load());
  FileOpened("d:\\ui\\endlvl.bff");
  EXPECT_TRUE(saldris::g_won_level.load());
  FileOpened("d:\\ui\\mainmenu.bff");
  EXPECT_FALSE(saldris::TitleScreen());
  // A level done twice earns nothing new.
  const size_t earned = Earned();
  FileOpened("d:\\worlds\\01oldm1.bfa");
  FileOpened("d:\\ui\\endlvl.bff");
  EXPECT_EQ(Earned(), earned);
  // The secret mission, whatever follows its code: it earns only its own deed.
  FileOpened("d:\\ui\\mainmenu.bff");
  FileOpened("d:\\worlds\\13brak_b.bfl");
  EXPECT_EQ(saldris::Activity(), "Secret Mission");
  FileOpened("d:\\ui\\endlvl.bff");
  EXPECT_TRUE(ach::Has("secret_mission"));
  EXPECT_EQ(Earned(), earned + 1);
  // Every other level; the twelfth earns the story's deed in the same call.
  for (size_t row = 2; row < saldris::kLevelCount; ++row) {
    FileOpened("d:\\ui\\mainmenu.bff");
    FileOpened(("d:\\worlds\\" + saldris::LevelWorld(row) + ".bfa").c_str());
    EXPECT_FALSE(ach::Has("every_level")) << row;
    FileOpened("d:\\ui\\endlvl.bff");
  }
  EXPECT_TRUE(ach::Has("level_tarrow_throne"));
  EXPECT_TRUE(ach::Has("every_level"));
  EXPECT_FALSE(ach::Has("fate_all"));  // none on Fate
  FileOpened("d:\\ui\\mainmenu.bff");
}

// --- Movies and the level select -------------------------------------------------------------------

TEST(SaldrisMovies, LogosAreSkippedAndEveryMovieCanBe) {
  ClearScratch();
  const uint32_t name = Scratch(0x100);
  saldris::g_skip_logos = true;
  saldris::g_skip_all_videos = true;
  uint32_t mode = 99;
  bool playing = false;
  int count = 0;
  OnGameRoutine(0x000E8B70, [&](X86Context& ctx) {
    mode = Rd(ctx.esp + 8);
    playing = gpu::g_movie.load();
    count = saldris::g_movie_playing.load();
  });
  Text(name, "logos");
  size_t runs = GameRuns(0x000E8B70);
  X86Context ctx = CallFrom(0x000E8B70, {{}, {name, 1}});
  EXPECT_EQ(ctx.eax, 1u);
  EXPECT_EQ(ctx.esp, StackTop() + 4);
  EXPECT_EQ(GameRuns(0x000E8B70), runs);
  Text(name, "LOGOS");
  ctx = CallFrom(0x000E8B70, {{}, {name, 1}});
  EXPECT_EQ(ctx.esp, StackTop());
  EXPECT_EQ(GameRuns(0x000E8B70), runs + 1);
  EXPECT_EQ(mode, 0u);  // a mode-1 movie plays as mode 0
  EXPECT_TRUE(playing);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(gpu::g_movie.load());
  EXPECT_EQ(saldris::g_movie_playing.load(), 0);
  CallFrom(0x000E8B70, {{}, {name, 2}});
  EXPECT_EQ(mode, 2u);
  // A movie started while another plays: the renderer's movie switch stays on until both return.
  bool inner_done = false, after_inner = false;
  OnGameRoutine(0x000E8B70, [&](X86Context& outer) {
    if (inner_done) return;
    inner_done = true;
    X86Context inner;
    inner.esp = outer.esp - 0x100;
    Wr(inner.esp, 0x00ABCDE0), Wr(inner.esp + 4, name), Wr(inner.esp + 8, 0);
    saldris::MovieStart(inner, kernel::g_base, [](X86Context&, uint8_t*) {});
    after_inner = gpu::g_movie.load();
    count = saldris::g_movie_playing.load();
  });
  CallFrom(0x000E8B70, {{}, {name, 0}});
  EXPECT_TRUE(after_inner);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(gpu::g_movie.load());
  EXPECT_EQ(saldris::g_movie_playing.load(), 0);
  OnGameRoutine(0x000E8B70, [&](X86Context& ctx) {
    mode = Rd(ctx.esp + 8);
    playing = gpu::g_movie.load();
    count = saldris::g_movie_playing.load();
  });
  struct Shape {
    const char* name;
    int shape;
  };
  for (const Shape& c : {Shape{"ending_int", 2}, Shape{"death", 2}, Shape{"makingof", 2}, Shape{"int", 0},
                         Shape{"death2", 0}, Shape{"intro", 0}, Shape{"mint", 2}}) {
    Text(name, c.name);
    gpu::g_movie_shape = -1;
    CallFrom(0x000E8B70, {{}, {name, 0}});
    EXPECT_EQ(gpu::g_movie_shape.load(), c.shape) << c.name;
  }
  saldris::g_skip_logos = false;
  Text(name, "logos");
  runs = GameRuns(0x000E8B70);
  CallFrom(0x000E8B70, {{}, {name, 0}});
  EXPECT_EQ(GameRuns(0x000E8B70), runs + 1);
  saldris::g_skip_all_videos = false;
  OnGameRoutine(0x000E8B70, nullptr);
}

TEST(SaldrisMovies, TheLevelSelectOffersEveryHeroInCompletedLevels) {
  ClearScratch();
  const uint32_t screen = Scratch(0x100);
  for (uint32_t hero : {0x004AB69Eu, 0x004AB6ADu, 0x004AB6BCu, 0x004AB6CBu}) std::memset(kernel::g_base + hero, 0, 15);
  kernel::g_base[0x004AB6BC + 5] = 1;   // level 5 completed by Hadrek
  kernel::g_base[0x004AB69E + 1] = 1;   // the prologue by Vaskel
  kernel::g_base[0x004AB69E + 14] = 0;
  saldris::g_all_heroes = true;
  const uint32_t select = 0x00075090;  // a caller on the level select
  struct Case {
    uint32_t level, ret;
    bool answered;
  };
  for (const Case& c : {Case{5, select, true}, Case{1, select, false}, Case{15, select, false},
                        Case{6, select, false}, Case{5, 0x00075105, false}, Case{5, 0x00075080, true}}) {
    Wr(screen + 20, c.level);
    const size_t runs = GameRuns(0x00073960);
    X86Context ctx = CallFrom(0x00073960, {c.ret, {}, screen});
    EXPECT_EQ(ctx.esp, StackTop() + (c.answered ? 4 : 0)) << c.level << " " << std::hex << c.ret;
    EXPECT_EQ(GameRuns(0x00073960), runs + (c.answered ? 0 : 1)) << c.level;
    if (c.answered) {
      EXPECT_EQ(ctx.eax, 1u);
    }
  }
  // The unlock question of kind 11 from the hero carousel: the screen in ESI.
  Wr(screen + 20, 5);
  X86Context ctx = CallFrom(0x000D2420, {0x00076CD0, {11, 2}, 0, 0x12345600, screen});
  EXPECT_EQ(ctx.eax, 0x12345601u);
  EXPECT_EQ(ctx.esp, StackTop() + 4);
  // From the level list: the level in ESI.
  ctx = CallFrom(0x000D2420, {0x00075550, {13, 1}, 0, 0xABCDEF00, 5});
  EXPECT_EQ(ctx.eax, 0xABCDEF01u);
  ctx = CallFrom(0x000D2420, {0x00075550, {13, 4}, 0, 0xABCDEF00, 5});  // Ulmaris: the game's answer
  EXPECT_EQ(ctx.esp, StackTop());
  saldris::g_all_heroes = false;
  ctx = CallFrom(0x00073960, {select, {}, screen});
  EXPECT_EQ(ctx.esp, StackTop());
}

TEST(SaldrisMovies, UnlockAllOpensEveryLevelOnlyInTheMenus) {
  saldris::g_unlock_all = true;
  saldris::FileOpened("d:\\worlds\\04rave1.bfa");
  ASSERT_FALSE(saldris::InMenus());
  size_t runs = GameRuns(0x000D2420);
  X86Context ctx = CallFrom(0x000D2420, {0x00012345, {3, 1}, 0, 0x7700});
  EXPECT_EQ(GameRuns(0x000D2420), runs + 1);
  EXPECT_EQ(ctx.esp, StackTop());
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  struct Case {
    uint32_t kind, hero;
    bool answered;
  };
  for (const Case& c : {Case{3, 1, true}, Case{14, 4, true}, Case{15, 1, false}, Case{3, 0, false},
                        Case{3, 5, false}, Case{0x103, 2, true}}) {
    runs = GameRuns(0x000D2420);
    ctx = CallFrom(0x000D2420, {0x00012345, {c.kind, c.hero}, 0, 0x7700});
    EXPECT_EQ(GameRuns(0x000D2420), runs + (c.answered ? 0 : 1)) << c.kind << " " << c.hero;
    if (c.answered) {
      EXPECT_EQ(ctx.eax, 0x7701u) << c.kind;
    }
  }
  saldris::g_unlock_all = false;
}

// SALDRIS_PLAY_AS is "hadrek" (set by the test's preparation).
TEST(SaldrisMovies, APlayerCanStartEveryLevelWithOneHero) {
  struct Case {
    const char* name;
    int hero;
  };
  for (const Case& c : {Case{"hadrek", 3}, Case{"HADREK", 3}, Case{"Ulmaris", 4}, Case{"hadrekx", 0},
                        Case{"hadre", 0}, Case{"", 0}})
    EXPECT_EQ(saldris::HeroByName(c.name), c.hero) << c.name;
  EXPECT_EQ(saldris::HeroByName(nullptr), 0);
  kernel::g_base[0x004AB69D] = 1;
  CallFrom(0x000D3C00, {{}, {0, 1}});  // not a normal start
  EXPECT_EQ(kernel::g_base[0x004AB69D], 1u);
  const size_t runs = GameRuns(0x000D3C00);
  CallFrom(0x000D3C00, {{}, {0, 0}});
  EXPECT_EQ(kernel::g_base[0x004AB69D], 3u);
  EXPECT_EQ(GameRuns(0x000D3C00), runs + 1);
  EXPECT_GE(LogCount("saldris: playing as Hadrek (SALDRIS_PLAY_AS) instead of Vaskel"), 1u);
}

// --- Companions ------------------------------------------------------------------------------------

std::u16string TextAt(uint32_t at) {
  std::u16string s;
  for (uint16_t u; at && (std::memcpy(&u, kernel::g_base + at, 2), u); at += 2) s += char16_t(u);
  return s;
}

TEST(SaldrisCompanions, TheHeroScreenShowsBothCompanionsAfterTheFirstHero) {
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  ClearScratch();
  const uint32_t screen = Scratch(0x400);
  Wr(screen + 20, 2), Wr(screen + 24, 0);
  OnGameRoutine(0x00076740, [&](X86Context&) { Wr(screen + 24, Rd(screen + 24) + 1); });
  OnGameRoutine(0x00076800, [&](X86Context&) { Wr(screen + 24, Rd(screen + 24) - 1); });
  auto name = [] { return TextAt(saldris::OrrickText(116, 0x000763C0)); };
  EXPECT_EQ(saldris::OrrickDressing(), -1);
  X86Context ctx = CallFrom(0x00076740, {{}, {}, screen});
  EXPECT_EQ(ctx.esp, StackTop() + 4);
  EXPECT_EQ(saldris::OrrickDressing(), 0);
  EXPECT_EQ(kernel::g_base[screen + 528], 1u);
  EXPECT_EQ(name(), u"Orrick");
  EXPECT_EQ(saldris::OrrickText(117, 0x000763C0), 0u);
  EXPECT_EQ(saldris::OrrickText(116, 0x00076440), 0u);
  CallFrom(0x00076740, {{}, {}, screen});
  EXPECT_EQ(saldris::OrrickDressing(), 1);
  EXPECT_EQ(name(), u"Brannoc");
  CallFrom(0x00076740, {{}, {}, screen});
  EXPECT_EQ(Rd(screen + 24), 1u);  // the second hero
  EXPECT_EQ(saldris::OrrickDressing(), -1);
  EXPECT_EQ(saldris::OrrickText(116, 0x000763C0), 0u);
  // Left from the second hero: the second companion.
  ctx = CallFrom(0x00076800, {{}, {}, screen});
  EXPECT_EQ(Rd(screen + 24), 0u);
  EXPECT_EQ(saldris::OrrickDressing(), 1);
  CallFrom(0x00076800, {{}, {}, screen});
  EXPECT_EQ(saldris::OrrickDressing(), 0);
  CallFrom(0x00076800, {{}, {}, screen});
  EXPECT_EQ(saldris::OrrickDressing(), -1);
  EXPECT_EQ(kernel::g_base[screen + 528], 0u);
  EXPECT_EQ(Rd(screen + 24), 0u);
  // Another level's screen has no companions.
  Wr(screen + 20, 4);
  CallFrom(0x00076740, {{}, {}, screen});
  EXPECT_EQ(Rd(screen + 24), 1u);
  EXPECT_EQ(saldris::OrrickDressing(), -1);
  // The pick is played in the level, and kept when the level is loaded again during play.
  Wr(screen + 20, 2), Wr(screen + 24, 0);
  CallFrom(0x00076740, {{}, {}, screen});
  CallFrom(0x00076740, {{}, {}, screen});
  saldris::FileOpened("d:\\worlds\\02gate2.bfa");
  EXPECT_EQ(saldris::OrrickChoice(), 1);
  saldris::FileOpened("d:\\worlds\\02gate2.bfl");
  EXPECT_EQ(saldris::OrrickChoice(), 1);
  saldris::FileOpened("d:\\worlds\\02gate2.bfa");
  EXPECT_EQ(saldris::OrrickChoice(), 1);
  saldris::FileOpened("d:\\worlds\\04rave1.bfa");
  EXPECT_EQ(saldris::OrrickChoice(), -1);
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  saldris::FileOpened("d:\\worlds\\03sieg1.bfa");
  EXPECT_EQ(saldris::OrrickChoice(), -1);  // no pick, no variable
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  OnGameRoutine(0x00076740, nullptr);
  OnGameRoutine(0x00076800, nullptr);
}

// On the hero-select screen the first hero's figure is drawn in the picked companion's body, read
// from the world archive in the game folder (set up by the test's preparation).
TEST(SaldrisCompanions, TheFirstHeroIsDrawnInThePickedCompanionsBody) {
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  // The front end's figure bank of the first hero.
  const uint32_t table = 0x00710000, banks = 0x00720000, figure = banks + 0x100;
  Wr(0x004ACC20, 2), Wr(0x004ACC2C, table), Wr(0x004ACC28, banks);
  Wr(table, 1100), Wr(table + 4, 0x80), Wr(table + 8, 0);  // not the front end's
  Wr(table + 12, 1100), Wr(table + 16, 0x100), Wr(table + 20, 1);
  std::vector<uint8_t> bank;
  games::test::PutFigure(bank, 0, 0, 51);
  std::memcpy(kernel::g_base + figure, bank.data(), bank.size());
  const uint32_t bone_word = figure + 0x20 + 8;
  ClearScratch();
  const uint32_t screen = Scratch(0x400), object = Scratch(0x1000), pose = Scratch(0x3000);
  Wr(screen + 20, 3);
  Wr(object + 88, figure), Wr(object + 1516, 0x111), Wr(object + 1524, 0x222), Wr(object + 1504, 0x333);
  kernel::g_base[object + 144] = 7;
  CallFrom(0x00076740, {{}, {}, screen});  // Orrick
  ASSERT_EQ(saldris::OrrickDressing(), 0);
  // The game's pose function answers with a buffer of the hero's 51 bones at rest.
  OnGameRoutine(0x0002CA60, [&](X86Context& ctx) {
    EXPECT_EQ(Rd(bone_word), 51u);
    std::memset(kernel::g_base + pose, 0, 64 + 64 * 96);
    for (uint32_t k = 0; k < 51; ++k)
      for (int r = 0; r < 3; ++r) {
        const float one = 1.0f;
        std::memcpy(kernel::g_base + pose + 64 + 64 * k + 20 * r, &one, 4);
      }
    ctx.eax = pose;
  });
  uint32_t model = 0, skin = 0, posed = 0, bones = 0, flag = 99;
  OnGameRoutine(0x0002D5C0, [&](X86Context&) {
    model = Rd(object + 1516), skin = Rd(object + 1524), posed = Rd(object + 1504), bones = Rd(bone_word);
    flag = kernel::g_base[object + 144];
    CallFrom(0x0002CA60, {{}, {}, object});
  });
  for (int i = 0; i < 3000 && !model; ++i) {
    const size_t runs = GameRuns(0x0002D5C0);
    CallFrom(0x0002D5C0, {{}, {}, object});
    EXPECT_EQ(GameRuns(0x0002D5C0), runs + 1);
    if (!model) Sleep(10);
    if (model == 0x111) model = 0;  // drawn as itself while the figures are read
  }
  ASSERT_NE(model, 0u);
  EXPECT_EQ(LogCount("saldris: hero screen: Orrick's and Brannoc's figures read"), 1u);
  EXPECT_EQ(LogCount("saldris: hero screen: Vaskel's figure dressed as Orrick"), 1u);
  EXPECT_EQ(model % 4096, 0x1234u % 4096);  // the copy keeps its place within a page
  EXPECT_EQ(Rd(skin), 0x001709C4u);
  EXPECT_EQ(Rd(skin + 8), 0x0D02E40Cu);
  const uint32_t skin_at = 0x1234 + 0x300 + 0x60 + 129 * 66;  // Orrick's skin piece in the archive
  EXPECT_EQ(Rd(skin + 16) % 4096, skin_at % 4096);
  EXPECT_NE(posed, 0u);
  EXPECT_EQ(bones, 66u);
  EXPECT_EQ(flag, 0u);
  // After the draw: the object's own words again.
  EXPECT_EQ(Rd(object + 1516), 0x111u);
  EXPECT_EQ(Rd(object + 1504), 0x333u);
  EXPECT_EQ(kernel::g_base[object + 144], 7u);
  EXPECT_EQ(Rd(bone_word), 51u);
  // The pose was mapped onto the companion's 66 bones: those before the turned bone stand on their
  // own rest positions.
  for (uint32_t i = 2; i < 32; ++i) {
    float r[3][3], t[3], one;
    for (int k = 0; k < 3; ++k) std::memcpy(r[k], kernel::g_base + pose + 64 + 64 * i + 16 * k, 12);
    std::memcpy(t, kernel::g_base + pose + 64 + 64 * i + 48, 12);
    std::memcpy(&one, kernel::g_base + pose + 64 + 64 * i + 60, 4);
    const float rest[3] = {float(i), float(i % 5), 1.0f};
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(rest[0] * r[0][c] + rest[1] * r[1][c] + rest[2] * r[2][c] + t[c], rest[c], 1e-4) << i;
    EXPECT_EQ(one, 1.0f);
  }
  // The draw step with the skin: the companion's wrapper in its place during the call.
  uint32_t third = 0, word = 99;
  Wr(object + 1528, 0x444);
  OnGameRoutine(0x0002BC40, [&](X86Context& ctx) { third = Rd(ctx.esp + 12), word = Rd(object + 1528); });
  CallFrom(0x0002BC40, {{}, {1, 2, 0x555}, object});
  EXPECT_EQ(third, skin);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(Rd(StackTop() + 12), 0x555u);
  EXPECT_EQ(Rd(object + 1528), 0x444u);
  for (uint32_t a : {0x0002CA60u, 0x0002D5C0u, 0x0002BC40u}) OnGameRoutine(a, nullptr);
  // In a level the figures are freed.
  saldris::FileOpened("d:\\worlds\\05holl1.bfa");
  saldris::OrrickFrame();
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  Wr(0x004ACC20, 0);
}

// Run by its own test with SALDRIS_PLAY_AS_COMPANION=orrick.
TEST(SaldrisCompanionVariable, DISABLED_OrrickIsPlayedInBothCompanionLevels) {
  ASSERT_STREQ(std::getenv("SALDRIS_PLAY_AS_COMPANION"), "orrick");
  for (const char* world : {"d:\\worlds\\02gate2.bfa", "d:\\worlds\\03sieg1.bfa", "d:\\worlds\\05holl1.bfa",
                            "d:\\worlds\\02gate2.bfa"}) {
    saldris::FileOpened("d:\\ui\\mainmenu.bff");
    saldris::FileOpened(world);
    EXPECT_EQ(saldris::OrrickChoice(), std::strstr(world, "holl") ? -1 : 0) << world;
  }
}

using saldris::test::Archive;

TEST(SaldrisCompanions, TheFiguresAreReadFromTheWorldArchive) {
  const uint32_t keys[2][3] = {{0x7139CB4A, 0xA9D6B5BC, 0x0D02E40C}, {0x7D506646, 0x3BF89E36, 0xA9443216}};
  const uint32_t types[3] = {100, 150, 300};
  Archive a;
  a.Add(100, 0x11111111, 40, 0xEE);  // another figure's
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 3; ++p) a.Add(types[p], keys[c][p], 100 + 10 * c + p, uint8_t(0x10 * (c + 1) + p));
  a.Add(150, keys[0][0], 12, 0xDD);  // the right key under another type
  saldris::orrick::Piece got[2][3];
  ASSERT_TRUE(saldris::orrick::FindPieces(a.Done(), got));
  uint32_t offset = 48;
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(got[c][p].offset, offset) << c << p;
      EXPECT_EQ(got[c][p].bytes.size(), size_t(100 + 10 * c + p)) << c << p;
      EXPECT_EQ(got[c][p].bytes.front(), uint8_t(0x10 * (c + 1) + p));
      EXPECT_EQ(got[c][p].bytes.back(), uint8_t(0x10 * (c + 1) + p));
      offset += 100 + 10 * c + p;
    }
  // Bad archives: refused without reading past their end.
  std::vector<uint8_t> full = a.Done();
  std::vector<std::vector<uint8_t>> bad = {
      {},
      std::vector<uint8_t>(full.begin(), full.begin() + 7),
      std::vector<uint8_t>(full.begin(), full.end() - 1),            // the directory cut short
      std::vector<uint8_t>(full.begin(), full.begin() + 600),        // the directory beyond the end
      a.Done(0x15555556),                                           // 12 x N wraps in 32 bits
      a.Done(0xFFFFFFFF),
  };
  std::vector<uint8_t> no_directory = full;
  std::memset(no_directory.data() + 4, 0, 4);
  bad.push_back(no_directory);
  Archive missing;
  missing.Add(100, keys[0][0], 10, 1);
  bad.push_back(missing.Done());
  Archive past;  // a piece whose end lies past the file
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 3; ++p) past.Add(types[p], keys[c][p], 4, 1);
  past.records.push_back({999, 0x7FFFFFFF, 0});
  past.records[5][1] = 0x7FFFFFF0;
  bad.push_back(past.Done());
  for (size_t i = 0; i < bad.size(); ++i) {
    // Each copy on the heap at its exact size, so that a read past it is a fault under the sanitizers.
    saldris::orrick::Piece none[2][3];
    EXPECT_FALSE(saldris::orrick::FindPieces(bad[i], none)) << i;
  }
}

// Companion skeletons built from their layouts: every companion bone follows its parent, Orrick's
// turned bone (32) has no children.
struct Skeletons {
  float rest_h[51][3] = {}, rest_c[96][3] = {};
  int32_t parent[96] = {};
  explicit Skeletons(const saldris::orrick::Who& who) {
    for (uint32_t i = 0; i < 51; ++i)
      for (int k = 0; k < 3; ++k) rest_h[i][k] = float(i * 3 + k) * 0.25f - 7.0f;
    for (uint32_t i = 0; i < who.bones; ++i) {
      parent[i] = int32_t(i) - 1;
      for (int k = 0; k < 3; ++k) rest_c[i][k] = float((i * 7 + k * 5) % 11) - 2.5f + float(i) * 0.1f;
    }
    if (who.turn > 0) parent[who.turn + 1] = who.turn - 1;
    // The roots and the bones placed on their hero bones stand where those hero bones do.
    for (uint32_t i : {0u, 1u, who.excluded[0], who.excluded[1]})
      std::memcpy(rest_h[who.map[i]], rest_c[i], sizeof rest_c[i]);
  }
};

void Place(const saldris::orrick::Bone& b, const float p[3], float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = p[0] * b.r[0][c] + p[1] * b.r[1][c] + p[2] * b.r[2][c] + b.t[c];
}

TEST(SaldrisCompanions, RetargetingKeepsTheCompanionsOwnBoneLengths) {
  saldris::orrick::Bone identity[51], out[96];
  for (auto& b : identity) {
    std::memset(&b, 0, sizeof b);
    for (int r = 0; r < 3; ++r) b.r[r][r] = 1.0f;
  }
  for (int c = 0; c < 2; ++c) {
    const saldris::orrick::Who& who = saldris::orrick::Companion(c);
    Skeletons s(who);
    saldris::orrick::RetargetBones(who, s.rest_h, s.rest_c, s.parent, identity, out);
    for (uint32_t i = 0; i < who.bones; ++i) {
      float at[3];
      Place(out[i], s.rest_c[i], at);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], s.rest_c[i][k], 1e-4) << who.name << " bone " << i;
    }
    // The turned bone is turned about x: its y and z rows change, its x row stays.
    EXPECT_FLOAT_EQ(out[who.turn].r[0][0], 1.0f);
    EXPECT_NEAR(out[who.turn].r[1][1], std::cos(who.angle), 1e-6);
    EXPECT_NEAR(out[who.turn].r[1][2], -std::sin(who.angle), 1e-6);
    // A parent index not below its own bone counts as none: the bone goes where its hero bone does.
    Skeletons odd(who);
    odd.parent[5] = 7;
    saldris::orrick::RetargetBones(who, odd.rest_h, odd.rest_c, odd.parent, identity, out);
    const int32_t h = std::max(who.map[5], 0);
    float at[3];
    Place(out[5], odd.rest_c[5], at);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], odd.rest_h[h][k], 1e-4) << who.name;
  }
  // A moved hero moves the companion with it.
  const saldris::orrick::Who& orrick = saldris::orrick::Companion(0);
  Skeletons s(orrick);
  saldris::orrick::Bone moved[51];
  for (auto& b : moved) b = identity[0], b.t[0] = 10.0f;
  saldris::orrick::RetargetBones(orrick, s.rest_h, s.rest_c, s.parent, moved, out);
  for (uint32_t i : {0u, 10u, 40u, 65u}) {
    float at[3];
    Place(out[i], s.rest_c[i], at);
    EXPECT_NEAR(at[0], s.rest_c[i][0] + 10.0f, 1e-4) << i;
  }
}

// --- Wearing the companion, on synthetic characters ------------------------------------------------

constexpr uint32_t kType = 0x001741C0;

// A character at `at` with a body of `bones` bones (skeleton, part, held list) in physical memory.
// A name is stored in the object when its first word lies above the game's memory.
void MakeCharacter(uint32_t at, const char* name, uint32_t bones, bool name_inline = false) {
  std::memset(kernel::g_base + at, 0, 0x4000);
  Wr(at, kType);
  if (name_inline) {
    Text(at + 24, name);
  } else {
    Text(at + 0x400, name);
    Wr(at + 24, at + 0x400);
  }
  const uint32_t body = at + 0x800, skeleton = at + 0x1000, list = at + 0x500;
  Wr(at + 0x3D0, body);
  Wr(body + 0x208, skeleton);
  Wr(skeleton + 8, 0x10);  // X = skeleton + 16
  const uint32_t x = skeleton + 0x10;
  Wr(x + 8, bones);
  Wr(x + 12, 0x40);
  Wr(x + 16, 0x40 + 128 * bones);
  for (uint32_t i = 0; i < bones; ++i) kernel::g_base[x + 0x40 + 128 * bones + i] = uint8_t(i);  // parent i - 1
  const uint32_t part = body + 0x1B0;
  Wr(part + 88, skeleton);
  Wr(part + 1360, list);
  Wr(part + 1516, at + 1), Wr(part + 1524, at + 2), Wr(part + 1504, at + 3);
  Wr(list + 372, 2);
  Wr(list + 116, at + 0x10), Wr(list + 120, 0x00010000 | (bones - 1));
  Wr(list + 124, at + 0x20), Wr(list + 128, 0x00020000 | 3);
}

TEST(SaldrisCompanions, ThePlayerWearsTheCompanionAndGivesItBack) {
  const uint32_t player = 0x81000000, orrick = 0x81100000, impostor = 0x81080000;
  MakeCharacter(player, "Vaskel", 51);
  MakeCharacter(impostor, "Orrick_statue", 66);
  Wr(impostor + 0x110, 2);  // already worn: not searched
  MakeCharacter(orrick, "ORRICK_01", 66);
  Wr(0x0043B15C, player);
  // Picked on the hero screen, played in its level.
  ClearScratch();
  const uint32_t screen = Scratch(0x400);
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  Wr(screen + 20, 2);
  CallFrom(0x00076740, {{}, {}, screen});
  saldris::FileOpened("d:\\worlds\\02gate2.bfa");
  ASSERT_EQ(saldris::OrrickChoice(), 0);
  for (int frame = 1; frame < 120; ++frame) saldris::OrrickFrame();
  EXPECT_FALSE(saldris::OrrickWorn());
  saldris::OrrickFrame();
  ASSERT_TRUE(saldris::OrrickWorn());
  EXPECT_EQ(LogCount("saldris: playing as Orrick (player 81000000 'Vaskel', 81100000 'ORRICK_01')"), 1u);
  const uint32_t hp = player + 0x800 + 0x1B0, cp = orrick + 0x800 + 0x1B0;
  EXPECT_EQ(Rd(hp + 1516), orrick + 1);
  EXPECT_EQ(Rd(cp + 1504), player + 3);
  EXPECT_EQ(Rd(orrick + 0x110) & 2, 2u);
  // Held items: the companion's on the hero's list with their bones as the hero's, the count of
  // the companion's list cleared.
  EXPECT_EQ(Rd(player + 0x500 + 116), orrick + 0x10);
  EXPECT_EQ(Rd(player + 0x500 + 120), 0x00010000u | 40u);  // bone 65 climbs to 59, mapped to 40
  EXPECT_EQ(Rd(player + 0x500 + 128), 0x00020000u | 1u);   // bone 3 climbs to 1, mapped to 1
  EXPECT_EQ(Rd(orrick + 0x500 + 372), 0u);
  saldris::OrrickFrame();
  EXPECT_TRUE(saldris::OrrickWorn());

  // Drawn, the hero's part wears the companion's bone count and the companion's part at most 51.
  const uint32_t hero_bones = player + 0x1000 + 0x10 + 8, his_bones = orrick + 0x1000 + 0x10 + 8;
  uint32_t drawn[2] = {};
  OnGameRoutine(0x0002D5C0, [&](X86Context&) { drawn[0] = Rd(hero_bones), drawn[1] = Rd(his_bones); });
  CallFrom(0x0002D5C0, {{}, {}, hp});
  EXPECT_EQ(drawn[0], 66u);
  EXPECT_EQ(Rd(hero_bones), 51u);
  CallFrom(0x0002D5C0, {{}, {}, cp});
  EXPECT_EQ(drawn[1], 51u);
  EXPECT_EQ(Rd(his_bones), 66u);
  OnGameRoutine(0x0002D5C0, nullptr);

  // The companion's own clips pose the player for running, walking and standing. Its figure's
  // bank: the clip table, one clip of 900 ms with a track for bone 0.
  const uint32_t bank = orrick + 0x1000, clip = bank + 0x3100;
  Wr(bank + 16, 0x3000);
  for (uint32_t id : {0u, 1u, 2u, 5u, 33u}) Wr(bank + 0x3000 + 4 * id, 0x3100);
  Wr(clip + 8, 900), Wr(clip + 32, 0x40), Wr(clip + 0x40, 0x200);
  kernel::g_base[clip + 0x200] = 3, kernel::g_base[clip + 0x201] = 4;
  const uint32_t slot = hp + 152;
  Wr(hp + 1320, 1);
  Wr(slot + 4, 500), Wr(slot + 8, 250), Wr(slot + 12, 1000), Wr(slot + 60, 0xAAAA);
  uint32_t seen[6] = {}, entry[2] = {}, copied = 0;
  OnGameRoutine(0x0002CA60, [&](X86Context& ctx) {
    seen[0] = Rd(slot + 4), seen[1] = Rd(slot + 8), seen[2] = Rd(slot + 12), seen[3] = Rd(hp + 88);
    seen[4] = Rd(slot + 60), seen[5] = Rd(player + 0x500 + 120);
    if (seen[4] != 0xAAAA) entry[0] = Rd(seen[4]), entry[1] = Rd(seen[4] + 4);
    copied = Rd(slot + 68 + 4);
    ctx.eax = 0;
  });
  struct Clip {
    uint32_t id;
    bool own;
  };
  for (const Clip& c : {Clip{2, true}, Clip{33, true}, Clip{0, true}, Clip{5, false}, Clip{3, false}}) {
    Wr(slot, c.id);
    seen[2] = 0;
    CallFrom(0x0002CA60, {{}, {}, hp});
    EXPECT_EQ(seen[2], c.own ? 900u : 1000u) << c.id;
    if (!c.own) continue;
    EXPECT_EQ(seen[0], 450u);  // the place in the hero's clip, in the companion's
    EXPECT_EQ(seen[1], 225u);
    EXPECT_EQ(seen[3], bank);
    EXPECT_EQ(entry[0], clip + 0x204);
    EXPECT_EQ(entry[1], 0x04030101u);
    EXPECT_EQ(copied, 500u);  // one slot: the second slot carries the first's own words
    EXPECT_EQ(seen[5], 0x00010000u | 65u);  // the held item on the companion's own bone
    EXPECT_EQ(Rd(slot + 4), 500u);
    EXPECT_EQ(Rd(slot + 12), 1000u);
    EXPECT_EQ(Rd(slot + 60), 0xAAAAu);
    EXPECT_EQ(Rd(slot + 68 + 4), 0u);
    EXPECT_EQ(Rd(hp + 88), player + 0x1000);
    EXPECT_EQ(Rd(player + 0x500 + 120), 0x00010000u | 40u);
  }
  EXPECT_EQ(LogCount("saldris: Orrick's own clips: run 900 900, walk 900, standing 900 ms"), 1u);
  OnGameRoutine(0x0002CA60, nullptr);

  // Orrick's blasts: the projectiles of the player get the light; the 17th takes the last slot.
  const uint32_t shots = Scratch(0x4000), record = Scratch(0x100);
  Wr(record + 44, 1), Wr(record + 52, 2);
  uint32_t during[2] = {};
  OnGameRoutine(0x000D4180, [&](X86Context&) { during[0] = Rd(record + 44), during[1] = Rd(record + 52); });
  for (uint32_t i = 0; i < 17; ++i) {
    const uint32_t p = shots + 0x600 * i;
    Wr(p + 988, record), Wr(p + 284, player), Wr(p + 1364, 7);
    const int lights = games::test::g_called[0x0008E470];
    CallFrom(0x000D4180, {{}, {p}});
    EXPECT_EQ(games::test::g_called[0x0008E470], lights + 2) << i;
    EXPECT_EQ(Rd(p + 1364), 0u);
  }
  EXPECT_EQ(during[0], 229u);
  EXPECT_EQ(during[1], 281u);
  EXPECT_EQ(Rd(record + 44), 1u);
  EXPECT_EQ(Rd(record + 52), 2u);
  Wr(shots + 0x6000 + 988, record), Wr(shots + 0x6000 + 284, orrick);  // not the player's
  int lights = games::test::g_called[0x0008E470];
  CallFrom(0x000D4180, {{}, {shots + 0x6000}});
  EXPECT_EQ(games::test::g_called[0x0008E470], lights);
  const uint32_t end = Scratch(0x200);
  for (uint32_t i : {15u, 16u, 0u}) {
    Wr(end + 12, shots + 0x600 * i);
    lights = games::test::g_called[0x0008E470];
    CallFrom(0x000D4260, {{}, {end}});
    EXPECT_EQ(games::test::g_called[0x0008E470], lights + (i == 15 ? 0 : 2)) << i;
  }
  OnGameRoutine(0x000D4180, nullptr);

  // The game gives the player another model: the wear is undone with the saved words.
  Wr(hp + 1516, 0x12345678);
  saldris::OrrickFrame();
  EXPECT_FALSE(saldris::OrrickWorn());
  EXPECT_EQ(LogCount("saldris: Orrick back to the companion"), 1u);
  EXPECT_EQ(Rd(cp + 1516), orrick + 1);
  EXPECT_EQ(Rd(cp + 1504), orrick + 3);
  EXPECT_EQ(Rd(orrick + 0x500 + 372), 2u);
  EXPECT_EQ(Rd(orrick + 0x110) & 2, 0u);
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  saldris::OrrickFrame();
  for (uint32_t a : {player, orrick, impostor}) Wr(a, 0);
}

TEST(SaldrisCompanions, BadCharactersAreNeverFollowedIntoUncommittedMemory) {
  // A region of three pages, the middle one not committed.
  uint32_t region = 0, size = 0x3000;
  ASSERT_EQ(mem::Allocate(&region, &size, 0x2000, 4), 0u);
  for (uint32_t page : {region, region + 0x2000}) {
    uint32_t at = page, one = 0x1000;
    ASSERT_EQ(mem::Allocate(&at, &one, 0x1000, 4), 0u);
  }
  // A character whose name points into the hole, one whose inline name runs into it, one that
  // matches on the third page.
  auto put = [&](uint32_t at, uint32_t name) {
    Wr(at, kType);
    Wr(at + 24, name);
    Wr(at + 0x3D0, region + 0x1800);  // a body in the hole
  };
  put(region + 0x100, region + 0x1000);
  Wr(region + 0xFD0, kType);  // its name stored in it runs up to the hole, as do its flags and body
  Text(region + 0xFD0 + 24, "Orr\xE9");
  for (uint32_t i = region + 0xFD0 + 28; i < region + 0x1000; ++i) kernel::g_base[i] = 'x';
  Text(region + 0x2800, "Orrick");
  put(region + 0x2100, region + 0x2800);
  EXPECT_EQ(saldris::orrick::FindCompanion("orrick", 0, region, region + 0x3000), region + 0x2100);
  EXPECT_EQ(saldris::orrick::FindCompanion("brannoc", 0, region, region + 0x3000), 0u);
  EXPECT_EQ(saldris::orrick::FindCompanion("orrick", region + 0x2100, region, region + 0x3000), 0u);
  // In a level: the companion's body lies in the hole, so it can't be worn, and the player stays
  // the hero for the level.
  const uint32_t player = 0x81000000, orrick = 0x81100000;
  MakeCharacter(player, "Vaskel", 51);
  MakeCharacter(orrick, "Orrick", 66);
  Wr(orrick + 0x3D0, region + 0x1800);
  Wr(0x0043B15C, player);
  ClearScratch();
  const uint32_t screen = Scratch(0x400);
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  Wr(screen + 20, 3);
  CallFrom(0x00076740, {{}, {}, screen});
  saldris::FileOpened("d:\\worlds\\03sieg1.bfa");
  ASSERT_EQ(saldris::OrrickChoice(), 0);
  for (int frame = 0; frame < 200; ++frame) saldris::OrrickFrame();
  EXPECT_FALSE(saldris::OrrickWorn());
  EXPECT_EQ(LogCount("saldris: Orrick: 51 and 0 bones, can't be worn"), 1u);
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  saldris::OrrickFrame();
  // A level without the companion: 301 searches, then the player stays the hero.
  Wr(orrick, 0);
  Wr(screen + 20, 2), Wr(screen + 24, 0);
  CallFrom(0x00076740, {{}, {}, screen});
  saldris::FileOpened("d:\\worlds\\02gate2.bfa");
  ASSERT_EQ(saldris::OrrickChoice(), 0);
  for (int frame = 1; frame < 18180; ++frame) saldris::OrrickFrame();
  EXPECT_EQ(LogCount("saldris: Orrick not found in this level"), 0u);
  saldris::OrrickFrame();
  for (int frame = 0; frame < 120; ++frame) saldris::OrrickFrame();
  EXPECT_EQ(LogCount("saldris: Orrick not found in this level"), 1u);
  EXPECT_FALSE(saldris::OrrickWorn());
  saldris::FileOpened("d:\\ui\\mainmenu.bff");
  saldris::OrrickFrame();
  for (uint32_t a : {player, orrick}) Wr(a, 0);
  uint32_t whole = 0;
  mem::Free(&region, &whole, 0x8000);
}

// One search of the companion over the console's 64 MiB, against a plain scan of the same words.
TEST(SaldrisBench, DISABLED_CompanionSearchOver64MiB) {
  const uint32_t from = 0x80010000, to = 0x84000000;
  const uint32_t last = to - 0x8000;
  MakeCharacter(last, "Orrick", 66);
  const int rounds = 5;
  double plain = 1e9, search = 1e9;
  volatile uint32_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    uint32_t hits = 0;
    for (uint32_t a = from; a < to; a += 16) hits += x86_load32(kernel::g_base, a) == kType;
    auto t1 = std::chrono::steady_clock::now();
    sink = sink + hits + saldris::orrick::FindCompanion("orrick", 0, from, to);
    auto t2 = std::chrono::steady_clock::now();
    plain = std::min(plain, std::chrono::duration<double, std::milli>(t1 - t0).count());
    search = std::min(search, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  EXPECT_EQ(saldris::orrick::FindCompanion("orrick", 0, from, to), last);
  std::printf("companion search over 64 MiB: %.2f ms, plain scan %.2f ms, ratio %.2f, %.1f%% of a 16.7 ms frame\n",
              search, plain, search / plain, 100.0 * search / 16.7);
  std::memset(kernel::g_base + last, 0, 0x4000);
}

}  // namespace

namespace {

using namespace games::test;

float RdF(uint32_t a) {
  float f;
  const uint32_t v = Rd(a);
  std::memcpy(&f, &v, 4);
  return f;
}
void WrF(uint32_t a, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Wr(a, v);
}
uint8_t RdB(uint32_t a) { return kernel::g_base[a]; }

// The steady clock the timed rules read, moved by the test.
int64_t g_now_ms = 10'000'000;
int64_t NowMs() { return g_now_ms; }
const games::clock::Source kTestClock{NowMs, nullptr};
struct FakeClock {
  FakeClock() { games::clock::Use(&kTestClock); }
  ~FakeClock() { games::clock::Use(nullptr); }
};

// A level played and the menus, as the game's files tell them.
void EnterLevel() { saldris::FileOpened("d:\\worlds\\03sieg1.bfa"); }
void EnterMenus() { saldris::FileOpened("d:\\ui\\mainmenu.bff"); }

// --- Developer variables, difficulty and cheats -----------------------------------------------------

constexpr uint32_t kVars = 0x00780000;  // the game's variables and their names

uint32_t Register(uint32_t slot, const char* name, uint32_t type, uint32_t address) {
  const uint32_t text = kVars + 0x8000 + 0x40 * slot;
  Text(text, name);
  X86Context ctx = CallFrom(0x000E4870, {0x00ABCDE0, {text, type, address}});
  EXPECT_EQ(ctx.esp, StackTop()) << name;  // the game's function pops
  return text;
}

TEST(SaldrisDev, HoldsAndDifficultyFactorsWithoutCompounding) {
  const size_t runs = GameRuns(0x000E4870);
  // The six difficulty factors, a camera value, a byte and an integer; a type the registry
  // doesn't keep and a variable below the first 64 KiB.
  const char* names[] = {"DIFFICULTY/Good Guy Easy ", "DIFFICULTY/Good Guy Normal\t", "DIFFICULTY/Good Guy Hard",
                         "DIFFICULTY/Bad Guy Easy",   "DIFFICULTY/Bad Guy Normal",    "DIFFICULTY/Bad Guy Hard"};
  const float initial[6] = {0.5f, 1.0f, 2.0f, 1.5f, 1.0f, 0.75f};
  for (uint32_t i = 0; i < 6; ++i) {
    WrF(kVars + 4 * i, initial[i]);
    Register(i, names[i], 2, kVars + 4 * i);
  }
  WrF(kVars + 0x40, 1.0f);
  Register(6, "CAMERA/Speed", 2, kVars + 0x40);
  Register(7, "CAMERA/Shake", 3, kVars + 0x44);
  Register(8, "ODD/Type", 4, kVars + 0x48);
  Register(9, "NEVER/Low", 1, 0x0000F000);
  EXPECT_EQ(GameRuns(0x000E4870), runs + 10);

  // The game's factors changed after registration (as its difficulty menu does): 100 with the
  // launcher's virtue of 100 writes nothing.
  saldris::g_damage_taken = 100, saldris::g_enemy_damage = 100;
  WrF(kVars, 7.0f), WrF(kVars + 12, 8.0f);
  saldris::DevSettingsFrame();
  EXPECT_EQ(RdF(kVars), 7.0f);
  EXPECT_EQ(RdF(kVars + 12), 8.0f);
  // The hold pins the camera value every frame; the item without "=" and the unknown name change
  // nothing.
  EXPECT_EQ(RdF(kVars + 0x40), 2.5f);
  WrF(kVars + 0x40, 9.0f);
  kernel::g_base[kVars + 0x44] = 7;
  saldris::DevSettingsFrame();
  EXPECT_EQ(RdF(kVars + 0x40), 2.5f);
  EXPECT_EQ(RdB(kVars + 0x44), 7);

  // 50 scales the factors from their registered values, again and again without compounding;
  // back at 100 they are the game's again. The enemies' side stays untouched.
  saldris::g_damage_taken = 50;
  for (int frame = 0; frame < 3; ++frame) saldris::DevSettingsFrame();
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(RdF(kVars + 4 * i), initial[i] * 0.5f) << names[i];
  EXPECT_EQ(RdF(kVars + 12), 8.0f);
  saldris::g_damage_taken = 100;
  saldris::DevSettingsFrame();
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(RdF(kVars + 4 * i), initial[i]) << names[i];
  // Percentages are held to 10..500.
  saldris::g_enemy_damage = 2000;
  saldris::DevSettingsFrame();
  EXPECT_EQ(RdF(kVars + 16), 5.0f);
  saldris::g_enemy_damage = 100;
  saldris::DevSettingsFrame();
  EXPECT_EQ(RdF(kVars + 16), 1.0f);

  // A moved factor takes its initial value from its new place.
  WrF(kVars + 0x80, 4.0f);
  Text(kVars + 0x9000, "DIFFICULTY/Good Guy Hard  ");
  CallFrom(0x000E4E60, {0x00ABCDE0, {kVars + 0x9000, kVars + 0x80}});
  saldris::g_damage_taken = 25;
  saldris::DevSettingsFrame();
  EXPECT_EQ(RdF(kVars + 0x80), 1.0f);
  EXPECT_EQ(RdF(kVars + 8), 2.0f);  // the old place is left alone
  saldris::g_damage_taken = 100;
  saldris::DevSettingsFrame();
  EXPECT_EQ(RdF(kVars + 0x80), 4.0f);
}

TEST(SaldrisDev, CheatsAreWrittenOnlyWhileThePortHoldsThem) {
  // SALDRIS_CHEATS (set by the test's preparation) names "invulnerablex" and two whole cheats.
  const uint32_t player = 0x00790000;
  Wr(0x0043B15C, player);
  Wr(player + 0x110, 0x40);
  kernel::g_base[0x0043B214] = 0, kernel::g_base[0x0043B215] = 0;
  Wr(0x004B8B80, 0);
  EnterMenus();
  X86Context ctx;
  saldris::CheatsFrame(ctx);  // in the menus nothing is written
  EXPECT_EQ(RdB(0x0043B214), 0);
  EnterLevel();
  saldris::CheatsFrame(ctx);
  EXPECT_EQ(Rd(player + 0x110), 0x40u);
  EXPECT_EQ(RdB(0x0043B214), 1);
  EXPECT_EQ(RdB(0x0043B215), 1);
  EXPECT_EQ(Rd(0x004B8B80), 0u);
  // The game's own slow-motion code stays its own while the port never held the cheat.
  Wr(0x004B8B80, 1);
  saldris::CheatsFrame(ctx);
  EXPECT_EQ(Rd(0x004B8B80), 1u);
  // On in the menu, and off again: cleared once, then left to the game.
  saldris::g_cheat_invulnerable = true;
  saldris::CheatsFrame(ctx);
  EXPECT_EQ(Rd(player + 0x110), 0x41u);
  saldris::g_cheat_invulnerable = false;
  saldris::CheatsFrame(ctx);
  EXPECT_EQ(Rd(player + 0x110), 0x40u);
  Wr(player + 0x110, 0x41);  // the game's own cheat code
  saldris::CheatsFrame(ctx);
  EXPECT_EQ(Rd(player + 0x110), 0x41u);
  // A player pointer outside the game's records is never followed.
  saldris::g_cheat_invulnerable = true;
  Wr(0x0043B15C, 0x00001000);
  saldris::CheatsFrame(ctx);
  saldris::g_cheat_invulnerable = false;
  saldris::CheatsFrame(ctx);
  Wr(0x0043B15C, 0), Wr(0x004B8B80, 0), Wr(player + 0x110, 0);
  EnterMenus();
}

TEST(SaldrisDev, ThePushBufferIsDrawnAtOnce) {
  const size_t lines = LogCount("(recording replaced by direct drawing)");
  for (int i = 0; i < 2; ++i) {
    X86Context ctx = CallFrom(0x0011AFC0, {0x00ABCDE0, {0x00123450u + i}});
    EXPECT_EQ(ctx.eax, 0u);
    EXPECT_EQ(ctx.esp, StackTop() + 8);
  }
  EXPECT_EQ(LogCount("(recording replaced by direct drawing)"), 1u);
  EXPECT_LE(LogCount("(recording replaced by direct drawing)") - lines, 1u);
  // A callback put into the push buffer runs at once with its context; a null one and an
  // address that is no function are skipped.
  const int before = g_called[0x0016E020];
  X86Context ctx = CallFrom(0x0011ACD0, {0x00ABCDE0, {1, 0x0016E020, 0x5555}});
  EXPECT_EQ(g_called[0x0016E020], before + 1);
  EXPECT_EQ(ctx.esp, StackTop() + 16);
  CallFrom(0x0011ACD0, {0x00ABCDE0, {1, 0, 0x5555}});
  CallFrom(0x0011ACD0, {0x00ABCDE0, {1, 0x0016E0F0, 0x5555}});
  EXPECT_EQ(g_called[0x0016E020], before + 1);
  EXPECT_EQ(LogCount("saldris: push-buffer callback 0016E0F0 is no function of the game: skipped"), 1u);
}

// The pixel-shader program goes to the game's setter through a holder whose word at 8 is the
// program; with no guest memory left for the holder the setter gets 0 and nothing is written at
// guest address 8.
TEST(SaldrisHolder, DISABLED_ThePixelShaderProgramGoesThroughAHolder) {
  const games::Binding* setter = FindBinding("hle_D3DDevice_SetPixelShader");
  ASSERT_NE(setter, nullptr);
  uint32_t seen = 0xFFFFFFFF, held = 0;
  static uint32_t* s_seen;
  static uint32_t* s_held;
  s_seen = &seen, s_held = &held;
  dispatch::Bind(0x00119260, [](X86Context& ctx, uint8_t*) {
    *s_seen = Rd(ctx.esp + 4);
    *s_held = *s_seen ? Rd(*s_seen + 8) : 0;
    ctx.eax = 0x77;
    ctx.esp += 8;
  });
  // Guest system memory used up before the holder's first use.
  std::vector<uint32_t> blocks;
  for (uint32_t size = 0x01000000; size >= 16; size /= 2)
    while (const uint32_t b = mem::AllocSystem(size, 16)) blocks.push_back(b);
  X86Context ctx = CallFrom(0x00119220, {0x00ABCDE0, {0x00654320}});
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(ctx.eax, 0x77u);
  EXPECT_EQ(ctx.esp, StackTop() + 8);
  EXPECT_FALSE(guest::Committed(8, 4));  // nothing could have been written at guest address 8
  EXPECT_EQ(LogCount("saldris: no guest memory for the pixel-shader program 00654320: shader cleared"), 1u);
  for (uint32_t b : blocks) mem::FreeSystem(b);
  // With memory the holder carries the program; a null program is passed as 0.
  CallFrom(0x00119220, {0x00ABCDE0, {0x00654320}});
  EXPECT_NE(seen, 0u);
  EXPECT_EQ(held, 0x00654320u);
  const uint32_t holder = seen;
  CallFrom(0x00119220, {0x00ABCDE0, {0x00654330}});
  EXPECT_EQ(seen, holder);
  EXPECT_EQ(held, 0x00654330u);
  CallFrom(0x00119220, {0x00ABCDE0, {0}});
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(LogCount("pixel-shader program"), 1u);
  dispatch::Bind(0x00119260, setter->host);
}

}  // namespace

namespace {

using namespace games::test;

// --- Widescreen and the HUD ---------------------------------------------------------------------------

// A draw through a vertex program: the game's 2D pass-through program, or a 3D one.
std::unique_ptr<gpu::State> Draw(bool screen_space) {
  auto state = std::make_unique<gpu::State>();
  auto shader = std::make_shared<gpu::VertexShader>();
  shader->handle = 0x00345601;
  if (screen_space)
    shader->program = {0, 0x0020001B, 0x0836106C, 0x2070F800, 0, 0x0020101B, 0x0836106C, 0x2070F8A8};
  else
    shader->program = {0, 0x0020001B, 0x0836106C, 0x2070F800, 0, 0x00EC001B, 0x0836186C, 0x20A0E800};
  state->vertex_handle = shader->handle;
  state->vertex_shader = shader;
  return state;
}

void Output(int width, int height) {
  app::Get().display.width = width, app::Get().display.height = height;
  app::Get().graphics.widescreen = true;
}

struct Placement {
  float sx, ox, sy, oy;
};
Placement Place(float x0, float x1, float y0, float y1, float squeeze, float W = 640) {
  Placement p{squeeze, (1 - squeeze) * W / 2, 1, 0};
  gpu::g_screen_space_place(x0, x1, y0, y1, W, squeeze, p.sx, p.ox, p.sy, p.oy);
  return p;
}

// Frames with the 3D world drawn, 16 ms apart, for `ms` of the fake clock; then the next frame's
// first 3D draws.
void WorldFrames(int ms, const gpu::State& world) {
  for (int t = 0; t < ms; t += 16) {
    for (int i = 0; i < 120; ++i) gpu::g_screen_space_hook(world);
    saldris::WorldFrame();
    g_now_ms += 16;
  }
  for (int i = 0; i < 30; ++i) gpu::g_screen_space_hook(world);
}

TEST(SaldrisWidescreen, TheGamesSettingsAndHooks) {
  EXPECT_EQ(app::g_max_frame_aspect, 32.0f / 9.0f);
  EXPECT_TRUE(gpu::g_wide_targets.load());
  ASSERT_NE(gpu::g_screen_space_test, nullptr);
  ASSERT_NE(gpu::g_screen_space_hook, nullptr);
  ASSERT_NE(gpu::g_screen_space_place, nullptr);
  gpu::g_alpha_edges = true;
  app::kGame.init();
  EXPECT_FALSE(gpu::g_alpha_edges.load());
  // The program words of the game's 2D pass-through programs.
  struct Case {
    const char* what;
    std::vector<uint32_t> program;
    bool screen_space;
  };
  const uint32_t i0[4] = {0, 0x0020001B, 0x0836106C, 0x2070F800};
  auto words = [&](int n, uint32_t w1 = 0x0020101B) {
    std::vector<uint32_t> p(i0, i0 + 4);
    for (int i = 1; i < n; ++i) p.insert(p.end(), {0, w1, 0x0836106C, 0x2070F8A8});
    return p;
  };
  const Case cases[] = {
      {"one instruction", words(1), true},
      {"six instructions", words(6), true},
      {"seven instructions", words(7), false},
      {"a register bit beyond 0x1E00", words(2, 0x0020201B), false},
      {"no program", {}, false},
      {"part of an instruction", {0, 0x0020001B, 0x0836106C}, false},
      {"a first instruction with register bits", {0, 0x0020021B, 0x0836106C, 0x2070F800}, false},
      {"a first instruction writing output 2", {0, 0x0020001B, 0x0836106C, 0x2070F802}, false},
      {"another operation", {0, 0x0020001B, 0x0836106D, 0x2070F800}, false},
      {"a word 0 set", {1, 0x0020001B, 0x0836106C, 0x2070F800}, false},
  };
  auto state = Draw(true);
  for (const Case& c : cases) {
    state->vertex_shader->program = c.program;
    EXPECT_EQ(gpu::g_screen_space_test(*state), c.screen_space) << c.what;
  }
  state->vertex_handle = 0x00000142;  // a vertex format, not a program
  EXPECT_FALSE(gpu::g_screen_space_test(*state));
}

TEST(SaldrisWidescreen, HudPiecesMoveToTheEdgesInALevel) {
  FakeClock clock;
  Output(1920, 1080);
  saldris::g_hud_edges = true;
  const auto world = Draw(false), hud = Draw(true);
  const float s = gpu::g_screen_space_hook(*hud);
  ASSERT_FLOAT_EQ(s, 0.75f);
  EXPECT_FLOAT_EQ(gpu::g_screen_space_hook(*world), 1.0f);
  const float centred = (1 - s) * 320;
  struct Piece {
    const char* what;
    float x0, x1, y0, y1;
    float ox;
  };
  EnterLevel();
  // Before the world has been on screen for half a second the HUD stays in the middle.
  WorldFrames(200, *world);
  EXPECT_FLOAT_EQ(Place(20, 140, 400, 420, s).ox, centred);
  WorldFrames(600, *world);
  const Piece frame1[] = {
      {"the health bar", 20, 140, 400, 420, 0},
      {"a piece touching it", 150, 300, 405, 415, 0},
      {"the counter's first part", 540, 580, 20, 40, 160},
      {"its second part, 12 pixels on", 450, 528, 20, 40, 160},
      {"a piece in the middle", 280, 360, 200, 220, centred},
      {"a wide piece near the left", 10, 400, 100, 120, centred},
  };
  for (const Piece& p : frame1) {
    const Placement got = Place(p.x0, p.x1, p.y0, p.y1, s);
    EXPECT_FLOAT_EQ(got.sx, s) << p.what;
    EXPECT_FLOAT_EQ(got.ox, p.ox) << p.what;
    EXPECT_FLOAT_EQ(got.sy, 1.0f) << p.what;
  }
  // The next frame draws the second part first: it keeps its side from the frame before.
  WorldFrames(16, *world);
  EXPECT_FLOAT_EQ(Place(450, 528, 20, 40, s).ox, 160);
  EXPECT_FLOAT_EQ(Place(280, 360, 200, 220, s).ox, centred);
  // Without the setting, or in a menu, everything stays in the middle.
  saldris::g_hud_edges = false;
  WorldFrames(16, *world);
  EXPECT_FLOAT_EQ(Place(20, 140, 400, 420, s).ox, centred);
  saldris::g_hud_edges = true;
  EnterMenus();
  WorldFrames(16, *world);
  EXPECT_FLOAT_EQ(Place(20, 140, 400, 420, s).ox, centred);
  // Without the world for more than 1.5 s (a loading screen) the HUD goes back to the middle.
  EnterLevel();
  WorldFrames(16, *world);
  EXPECT_FLOAT_EQ(Place(20, 140, 400, 420, s).ox, 0);
  g_now_ms += 1600;
  saldris::WorldFrame();
  for (int i = 0; i < 30; ++i) gpu::g_screen_space_hook(*world);
  EXPECT_FLOAT_EQ(Place(20, 140, 400, 420, s).ox, centred);
  // At 4:3 nothing is squeezed.
  Output(1024, 768);
  EXPECT_FLOAT_EQ(gpu::g_screen_space_hook(*hud), 1.0f);
  EnterMenus();
}

TEST(SaldrisWidescreen, FullScreenPanelsAreEnlarged) {
  FakeClock clock;
  const auto hud = Draw(true);
  struct Case {
    int width, height;
    float full_width_sx;
    float sides;
  };
  for (const Case& c : {Case{1920, 1080, 1.081081f, 1.0f}, Case{3840, 1080, 0.65625f, 0.65625f}}) {
    Output(c.width, c.height);
    gpu::g_frame_sides = 1.0f;
    const float s = gpu::g_screen_space_hook(*hud);
    saldris::WorldFrame();
    // Without a panel a full-width draw is left as it is.
    Placement p = Place(0, 640, 0, 480, 1);
    EXPECT_FLOAT_EQ(p.sx, 1.0f);
    EXPECT_FLOAT_EQ(p.ox, 0.0f);
    EXPECT_FLOAT_EQ(p.sy, 1.0f);
    // The panel, within 2 pixels of its box, and in that frame and the next the pieces.
    p = Place(25, 615, 17, 463, 1);
    EXPECT_FLOAT_EQ(p.sy, 1.081081f) << c.width;
    EXPECT_FLOAT_EQ(p.oy, -0.08108103f * 240) << c.width;
    saldris::WorldFrame();
    p = Place(0, 640, 0, 480, 1);
    EXPECT_FLOAT_EQ(p.sx, c.full_width_sx) << c.width;
    EXPECT_FLOAT_EQ(p.ox, (1 - c.full_width_sx) * 320) << c.width;
    EXPECT_FLOAT_EQ(p.sy, 1.081081f);
    p = Place(100, 200, 100, 120, s);
    EXPECT_FLOAT_EQ(p.sx, s * 1.081081f) << c.width;
    EXPECT_FLOAT_EQ(gpu::g_frame_sides.load(), c.sides) << c.width;
    // Two frames later, without the panel, the draw is left alone again.
    saldris::WorldFrame();
    saldris::WorldFrame();
    p = Place(0, 640, 0, 480, 1);
    EXPECT_FLOAT_EQ(p.sx, 1.0f);
  }
  gpu::g_frame_sides = 1.0f;
  Output(1920, 1080);
}

TEST(SaldrisWidescreen, TheFieldOfViewAndTheHudSwitch) {
  const uint32_t camera = 0x007A0000, view = 0x007A0100, value = view + 0x14;
  Wr(0x0043B164, camera);
  Wr(camera + 0x18, view);
  WrF(value, 60.0f);
  saldris::g_fov_percent = 100;
  saldris::g_hud_hidden = false;
  saldris::HudFrame();
  EXPECT_EQ(RdF(value), 60.0f);
  EXPECT_EQ(RdB(0x004A8C74), 1);
  saldris::g_fov_percent = 120;
  saldris::HudFrame();
  EXPECT_FLOAT_EQ(RdF(value), 72.0f);
  saldris::HudFrame();  // no compounding
  EXPECT_FLOAT_EQ(RdF(value), 72.0f);
  saldris::g_fov_percent = 100;
  saldris::HudFrame();
  EXPECT_FLOAT_EQ(RdF(value), 60.0f);
  WrF(value, 50.0f);  // the game's own change afterwards is left alone
  saldris::HudFrame();
  EXPECT_FLOAT_EQ(RdF(value), 50.0f);
  // A game value the game set anew is the base; the result is at most 170; out-of-range
  // percentages do nothing.
  saldris::g_fov_percent = 200;
  WrF(value, 100.0f);
  saldris::HudFrame();
  EXPECT_FLOAT_EQ(RdF(value), 170.0f);
  saldris::g_fov_percent = 300;
  WrF(value, 80.0f);
  saldris::HudFrame();
  EXPECT_FLOAT_EQ(RdF(value), 80.0f);
  Wr(camera + 0x18, 0x00001000);  // a camera record outside the game's memory is not followed
  saldris::g_fov_percent = 150;
  saldris::HudFrame();
  saldris::g_fov_percent = 100;
  saldris::HudFrame();
  // F1.
  saldris::g_hud_hidden = true;
  saldris::HudFrame();
  EXPECT_EQ(RdB(0x004A8C74), 0);
  saldris::g_hud_hidden = false;
  saldris::HudFrame();
  EXPECT_EQ(RdB(0x004A8C74), 1);
  Wr(0x0043B164, 0);
}

TEST(SaldrisWidescreen, TheProjectionGetsTheFrameAspect) {
  FakeClock clock;
  Output(1920, 1080);
  float seen = 0;
  OnGameRoutine(0x0004E890, [&](X86Context& ctx) { seen = RdF(ctx.esp + 8); });
  auto bits = [](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
  };
  CallFrom(0x0004E890, {0x00ABCDE0, {bits(60), bits(4.0f / 3.0f), bits(1), bits(1000)}});
  EXPECT_FLOAT_EQ(seen, 16.0f / 9.0f);
  CallFrom(0x0004E890, {0x00ABCDE0, {bits(60), bits(2.0f), bits(1), bits(1000)}});
  EXPECT_FLOAT_EQ(seen, 2.0f);
  app::Get().graphics.widescreen = false;
  CallFrom(0x0004E890, {0x00ABCDE0, {bits(60), bits(4.0f / 3.0f), bits(1), bits(1000)}});
  EXPECT_FLOAT_EQ(seen, 4.0f / 3.0f);
  app::Get().graphics.widescreen = true;
  OnGameRoutine(0x0004E890, nullptr);
}

// SALDRIS_FREECAM (set by the test's preparation): the projection's terms go to the orbit, and
// with the stick at rest the view turns back to the game's.
TEST(SaldrisWidescreen, TheFreeCameraFollowsTheProjection) {
  FakeClock clock;
  EXPECT_EQ(LogCount("saldris: free camera test on, pivot 30 units in front of the camera"), 1u);
  EXPECT_EQ(gpu::g_orbit_pivot.load(), 30.0f);
  saldris::FreeCamProjection(60, 2, 1, 1001);
  gpu::g_orbit_yaw = 1.0f, gpu::g_orbit_pitch = 2.0f;
  g_now_ms += 50;
  saldris::FreeCamProjection(60, 2, 1, 1001);
  const float g = std::tan(30.0f * 3.14159265f / 180.0f);
  EXPECT_NEAR(gpu::g_orbit_p22.load(), 1 / g, 1e-5);
  EXPECT_NEAR(gpu::g_orbit_p11.load(), 1 / g / 2, 1e-5);
  EXPECT_FLOAT_EQ(gpu::g_orbit_a.load(), -1.0f / 1000);
  EXPECT_FLOAT_EQ(gpu::g_orbit_b.load(), 1001.0f / 1000);
  EXPECT_FLOAT_EQ(gpu::g_orbit_yaw.load(), 0.85f);
  EXPECT_FLOAT_EQ(gpu::g_orbit_pitch.load(), 0.8f);  // 1.7 held to 0.8
  EXPECT_TRUE(gpu::g_orbit_on.load());
  // A projection of no use (no field of view, near beyond far) leaves the terms alone.
  saldris::FreeCamProjection(0.01f, 2, 5, 1);
  EXPECT_FLOAT_EQ(gpu::g_orbit_a.load(), -1.0f / 1000);
  // Long at rest the view is the game's again.
  for (int i = 0; i < 100; ++i) {
    g_now_ms += 100;
    saldris::FreeCamProjection(60, 2, 1, 1001);
  }
  EXPECT_FALSE(gpu::g_orbit_on.load());
  EXPECT_EQ(LogCount("saldris: free camera: projection fov"), 6u);
}

}  // namespace

namespace {

using namespace games::test;

// --- Frame rate and the game clock --------------------------------------------------------------------

constexpr uint32_t kFrameLock = 0x004B75F1, kNoWait = 0x004B75F4;

// The game's frame words: the frame lock and the no-wait word, and the clock block.
std::vector<uint8_t> FrameWords() {
  std::vector<uint8_t> w;
  for (uint32_t a = 0x004B75F0; a < 0x004B75F8; ++a) w.push_back(RdB(a));
  for (uint32_t a = 0x004B8B80; a < 0x004B8BC4; ++a) w.push_back(RdB(a));
  return w;
}

TEST(SaldrisFrameRate, TheRateTheHostPacesAndTheGamesWaitWords) {
  const std::string held = "d:\\worlds\\" + saldris::LevelWorld(10) + ".bfa";
  ASSERT_FALSE(saldris::LevelWorld(10).empty());
  EnterMenus();
  // 60: the game paces itself on the vertical blanks, with its frame lock cleared.
  saldris::g_fps_mode = 60;
  Wr(kNoWait, 7);
  app::Get().frame_rate = 99;
  saldris::FrameRateFrame();
  EXPECT_EQ(app::Get().frame_rate, 0);
  EXPECT_EQ(Rd(kNoWait), 7u);
  kernel::g_base[kFrameLock] = 1;
  CallFrom(0x000E03B0, {});
  EXPECT_EQ(RdB(kFrameLock), 0);
  uint32_t lock_arg = 0xFF;
  OnGameRoutine(0x000DFFE0, [&](X86Context& ctx) { lock_arg = Rd(ctx.esp + 4); });
  CallFrom(0x000DFFE0, {0x00ABCDE0, {1}});
  EXPECT_EQ(lock_arg, 0u);
  CallFrom(0x000DFFE0, {0x000E8CB0, {1}});  // the menu's own frame lock stays
  EXPECT_EQ(lock_arg, 1u);

  // 240: the host paces and the game doesn't wait, except in the held level.
  saldris::g_fps_mode = 240;
  saldris::FrameRateFrame();
  EXPECT_EQ(app::Get().frame_rate, 240);
  EXPECT_EQ(Rd(kNoWait), 1u);
  EXPECT_EQ(LogCount("saldris: frame rate up to 240 (no vertical blank wait)"), 1u);
  saldris::g_movie_playing = 1;  // a movie keeps the game's wait
  saldris::FrameRateFrame();
  EXPECT_EQ(Rd(kNoWait), 0u);
  saldris::g_movie_playing = 0;
  saldris::FileOpened(held.c_str());
  EXPECT_TRUE(saldris::g_level_at_30.load());
  EXPECT_EQ(LogCount("saldris: Cragmoor plays at 30 fps (its catapult is too fast above that, GitHub #68)"), 1u);
  saldris::FrameRateFrame();
  EXPECT_EQ(app::Get().frame_rate, 0);
  EXPECT_EQ(Rd(kNoWait), 0u);
  EXPECT_EQ(RdB(kFrameLock), 1);
  CallFrom(0x000DFFE0, {0x00ABCDE0, {1}});  // the game's lock stays on in the held level
  EXPECT_EQ(lock_arg, 1u);
  // Another world doesn't end it, only the front end.
  saldris::FileOpened("d:\\worlds\\02gate1.bfa");
  EXPECT_TRUE(saldris::g_level_at_30.load());
  saldris::FileOpened("d:\\textures\\x.xpr");
  EXPECT_TRUE(saldris::g_level_at_30.load());
  EnterMenus();
  EXPECT_FALSE(saldris::g_level_at_30.load());
  EXPECT_EQ(LogCount("saldris: frame rate back to the setting"), 1u);
  saldris::FrameRateFrame();
  EXPECT_EQ(RdB(kFrameLock), 0);
  EXPECT_EQ(app::Get().frame_rate, 240);
  EXPECT_EQ(Rd(kNoWait), 1u);
  // Above 1000 the rate is held at 1000.
  saldris::g_fps_mode = 5000;
  saldris::FrameRateFrame();
  EXPECT_EQ(app::Get().frame_rate, 1000);

  // 30: none of the game's frame words is written, in the held level or not.
  saldris::g_fps_mode = 30;
  for (const char* path : {"d:\\ui\\mainmenu.bff", held.c_str(), "d:\\ui\\mainmenu.bff"}) {
    saldris::FileOpened(path);
    Wr(kNoWait, 5), kernel::g_base[kFrameLock] = 3;
    const std::vector<uint8_t> before = FrameWords();
    for (int i = 0; i < 3; ++i) saldris::FrameRateFrame();
    EXPECT_EQ(FrameWords(), before) << path;
    EXPECT_EQ(app::Get().frame_rate, 0);
  }
  kernel::g_base[kFrameLock] = 0;
  CallFrom(0x000DFFE0, {0x00ABCDE0, {1}});
  EXPECT_EQ(lock_arg, 1u);
  OnGameRoutine(0x000DFFE0, nullptr);
  Wr(kNoWait, 0);
}

TEST(SaldrisFrameRate, ThePerFrameHookRunsEachPartThenTheGame) {
  // The HUD byte, the difficulty scaling and a cheat written before the game's frame runs.
  saldris::g_fps_mode = 240;
  saldris::g_cheat_slow = true;
  EnterLevel();
  kernel::g_base[0x004A8C74] = 9;
  Wr(0x004B8B80, 0);
  uint32_t hud = 0, cheat = 0;
  OnGameRoutine(0x000E00E0, [&](X86Context&) { hud = RdB(0x004A8C74), cheat = Rd(0x004B8B80); });
  const size_t runs = GameRuns(0x000E00E0);
  CallFrom(0x000E00E0, {});
  EXPECT_EQ(GameRuns(0x000E00E0), runs + 1);
  EXPECT_EQ(hud, 1u);
  EXPECT_EQ(cheat, 1u);
  EXPECT_EQ(app::Get().frame_rate, 240);
  OnGameRoutine(0x000E00E0, nullptr);
  saldris::g_cheat_slow = false;
  CallFrom(0x000E00E0, {});
  EXPECT_EQ(Rd(0x004B8B80), 0u);
  EnterMenus();
  saldris::g_fps_mode = 30;
  // The frame loop's two sleeps wait for the host's vertical blank (at most 20 ms); others are
  // the game's.
  for (uint32_t from : {0x000E0177u, 0x000E015Cu, 0x00ABCDE0u}) {
    const size_t sleeps = GameRuns(0x000F8F31);
    const auto t0 = std::chrono::steady_clock::now();
    CallFrom(0x000F8F31, {from, {0}});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(GameRuns(0x000F8F31), sleeps + 1);
  }
}

// The game's clock update: the clock advances by the real step in float, as the game does.
struct GameClock {
  GameClock() {
    OnGameRoutine(0x000E3540, [](X86Context&) {
      const float t = RdF(0x004B8BBC) + RdF(0x004B8BC0);
      WrF(0x004B8BBC, t);
      WrF(0x004B8BB4, t * 1000.0f);
      WrF(0x004B8B9C, t), WrF(0x004B8BAC, t);
      WrF(0x004B8B94, t * 1000.0f), WrF(0x004B8BA4, t * 1000.0f);
      const float step = RdF(0x004B8BC0);
      WrF(0x004B8BA0, step), WrF(0x004B8BB0, step);
      WrF(0x004B8B98, step * 1000), WrF(0x004B8BA8, step * 1000);
    });
  }
  ~GameClock() { OnGameRoutine(0x000E3540, nullptr); }
};

TEST(SaldrisFrameRate, TheGameClockKeepsAdvancingAfterAnHour) {
  GameClock game;
  saldris::g_fps_mode = 60;
  const float step = 1.0f / 60;
  WrF(0x004B8BC0, step);
  WrF(0x004B8BBC, 0.0f);
  float last = -1;
  int stalled = 0;
  for (int frame = 0; frame < 60 * 3600; ++frame) {
    CallFrom(0x000E3540, {});
    const float now = RdF(0x004B8BBC);
    stalled += !(now > last);
    last = now;
  }
  EXPECT_EQ(stalled, 0);
  EXPECT_NEAR(RdF(0x004B8BBC), 3600.0f, 0.001f);
  EXPECT_NEAR(RdF(0x004B8BB4), 3600000.0f, 1.0f);
  EXPECT_EQ(Rd(0x004B8B9C), Rd(0x004B8BBC));  // the copies that held the game's value follow
  EXPECT_EQ(Rd(0x004B8BA4), Rd(0x004B8BB4));
  // A copy the game gave another value keeps it.
  OnGameRoutine(0x000E3540, [](X86Context&) {
    WrF(0x004B8BBC, RdF(0x004B8BBC) + RdF(0x004B8BC0));
    WrF(0x004B8BAC, 1.0f);
  });
  CallFrom(0x000E3540, {});
  EXPECT_EQ(RdF(0x004B8BAC), 1.0f);
  // The game setting its clock (a level start) starts the sum again from its value.
  GameClock again;
  WrF(0x004B8BBC, 2.0f);
  CallFrom(0x000E3540, {});
  EXPECT_FLOAT_EQ(RdF(0x004B8BBC), 2.0f + step);
}

TEST(SaldrisFrameRate, SlowMotionIsSlowAtHighRates) {
  GameClock game;
  WrF(0x004B8BC0, 1.0f / 120);
  Wr(0x004B8B80, 1);
  struct Case {
    int fps;
    bool held;
    float step;
  };
  const std::string held = "d:\\worlds\\" + saldris::LevelWorld(10) + ".bfa";
  for (const Case& c : {Case{120, false, 0.18f / 120}, Case{30, false, 1.0f / 120}, Case{120, true, 1.0f / 120}}) {
    saldris::g_fps_mode = c.fps;
    saldris::FileOpened(c.held ? held.c_str() : "d:\\ui\\mainmenu.bff");
    CallFrom(0x000E3540, {});
    EXPECT_FLOAT_EQ(RdF(0x004B8BA0), c.step) << c.fps << c.held;
    EXPECT_FLOAT_EQ(RdF(0x004B8BB0), c.step) << c.fps << c.held;
    EXPECT_FLOAT_EQ(RdF(0x004B8B98), c.step * 1000) << c.fps << c.held;
  }
  EnterMenus();
  EXPECT_EQ(LogCount("saldris: slow motion at 120 fps: 0.18 of the real step"), 1u);
  Wr(0x004B8B80, 0);
  saldris::g_fps_mode = 30;
}

// Without SALDRIS_FIXED_FPS the counter is the game's, and SALDRIS_SNAP_EVERY asks for no
// screenshots.
TEST(SaldrisFrameRate, TheCounterIsTheGamesWithoutAFixedStep) {
  const size_t runs = GameRuns(0x000F8F3F);
  CallFrom(0x000F8F3F, {0x000E354F, {Scratch(0x10)}});
  EXPECT_EQ(GameRuns(0x000F8F3F), runs + 1);
  GameClock game;
  WrF(0x004B8BC0, 0.1f);
  EnterLevel();
  for (int frame = 0; frame < 30; ++frame) CallFrom(0x000E3540, {});
  EXPECT_EQ(LogCount("saldris: level clock"), 0u);
  EXPECT_FALSE(std::filesystem::exists(app::ExeDir() / "snap"));
  EnterMenus();
}

// In the fixed-step process: a screenshot asked for at each second of the level's clock, and the
// outside tool's picture renamed after that second.
TEST(SaldrisFixedClock, DISABLED_ScreenshotsAreAskedForEachSecondOfALevel) {
  const std::filesystem::path folder = app::ExeDir();
  std::error_code ec;
  for (const char* name : {"snap", "snap_1.tga", "snap_t1.tga", "snap_t2.tga"})
    std::filesystem::remove(folder / name, ec);
  GameClock game;
  WrF(0x004B8BC0, 1.0f / 60);
  WrF(0x004B8BBC, 5.0f);
  EnterLevel();
  CallFrom(0x000E3540, {});
  EXPECT_EQ(LogCount("saldris: level clock starts at 5.02 s"), 1u);
  for (int frame = 0; frame < 59; ++frame) CallFrom(0x000E3540, {});
  EXPECT_FALSE(std::filesystem::exists(folder / "snap"));
  CallFrom(0x000E3540, {});
  EXPECT_TRUE(std::filesystem::exists(folder / "snap"));
  EXPECT_EQ(LogCount("saldris: level clock 1.00 s: snap"), 1u);
  // The tool answers: its picture is named after the second.
  std::filesystem::remove(folder / "snap", ec);
  std::FILE* f = _wfopen((folder / "snap_1.tga").c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  CallFrom(0x000E3540, {});
  EXPECT_TRUE(std::filesystem::exists(folder / "snap_t1.tga"));
  EXPECT_FALSE(std::filesystem::exists(folder / "snap_1.tga"));
  // The menus stop the level clock.
  EnterMenus();
  CallFrom(0x000E3540, {});
  for (const char* name : {"snap", "snap_1.tga", "snap_t1.tga", "snap_t2.tga"})
    std::filesystem::remove(folder / name, ec);
}

// Run in a process of its own with SALDRIS_FIXED_FPS=60: each frame's clock read advances the
// counter by 1/60 s of the 733,333,333 Hz clock; the other two reads see it unchanged.
TEST(SaldrisFixedClock, DISABLED_EachFrameAdvancesTheCounterByOneStep) {
  ASSERT_STREQ(std::getenv("SALDRIS_FIXED_FPS"), "60");
  ClearScratch();
  const uint32_t out = Scratch(0x10);
  auto read = [&](uint32_t from) {
    X86Context ctx = CallFrom(0x000F8F3F, {from, {out}});
    EXPECT_EQ(ctx.eax, 1u);
    EXPECT_EQ(ctx.esp, StackTop() + 8);
    return uint64_t(Rd(out)) | uint64_t(Rd(out + 4)) << 32;
  };
  const size_t runs = GameRuns(0x000F8F3F);
  EXPECT_EQ(read(0x000E329C), uint64_t(1) << 32);
  uint64_t last = read(0x000E354F);
  EXPECT_EQ(last, (uint64_t(1) << 32) + 12222222);
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(read(0x000E3338), last);
    const uint64_t next = read(0x000E354F);
    EXPECT_EQ(next - last, 12222222u);
    last = next;
  }
  EXPECT_EQ(GameRuns(0x000F8F3F), runs);
  CallFrom(0x000F8F3F, {0x00ABCDE0, {out}});
  EXPECT_EQ(GameRuns(0x000F8F3F), runs + 1);
  // Slow motion leaves a fixed-step clock's steps alone.
  GameClock game;
  saldris::g_fps_mode = 120;
  Wr(0x004B8B80, 1);
  WrF(0x004B8BC0, 1.0f / 60);
  CallFrom(0x000E3540, {});
  EXPECT_FLOAT_EQ(RdF(0x004B8BA0), 1.0f / 60);
  Wr(0x004B8B80, 0);
}

}  // namespace

namespace {

using namespace games::test;

// --- Translation subtitles and kill points ----------------------------------------------------------

// The German translation file beside the program, as a translator writes it.
void WriteTranslation() {
  const std::filesystem::path folder = app::ExeDir() / "lang";
  std::filesystem::create_directories(folder);
  std::string text =
      "\xEF\xBB\xBF# Saldris, Deutsch\r\n"
      "50\tErster\r\n"
      "51\tZweiter\\nTeil\n"
      "12\tNie gezeigt\n"
      "52 \tMit Leerzeichen\n"
      "\xEF\xBB\xBF" "53\t@ 2003 Saldris*\n"
      "+54\tMit Vorzeichen\n"
      "55x\tKeine Zahl\n"
      "56\t\n"
      "\t57\n"
      "Kein Tab\n"
      "99999999999\tZu gross\n"
      "58\tAlt\n"
      "58\tNeu\n";
  for (int id = 60; id < 69; ++id) text += std::to_string(id) + "\tT" + std::to_string(id) + "\n";
  text += std::string("\x80\xFF\t\xC3\n\n\r\n#\t\n", 13);  // broken bytes
  std::FILE* f = _wfopen((folder / "de.txt").c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

size_t Shown(const std::string& line, double seconds) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "\" for %.1f s", seconds);
  return LogCount("subtitles: \"" + line + tail);
}

TEST(SaldrisSubtitles, TextsShownTogetherShareALine) {
  FakeClock clock;
  WriteTranslation();
  saldris::g_subtitles = 1;  // de
  EnterLevel();
  g_now_ms += 10'000;
  saldris::TextShown(50);
  EXPECT_EQ(LogCount("subtitles: 15 lines in"), 1u);
  EXPECT_EQ(Shown("Erster", 5.0), 1u);
  g_now_ms += 50;
  saldris::TextShown(51);
  EXPECT_EQ(Shown("Erster  \xC2\xB7  Zweiter\nTeil", 5.0), 1u);
  g_now_ms += 50;
  saldris::TextShown(50);  // already in the batch
  EXPECT_EQ(LogCount("subtitles: \"Erster  \xC2\xB7  Zweiter\nTeil  \xC2\xB7  Erster"), 0u);
  // Never shown, or without a line: nothing.
  for (uint32_t id : {2u, 10u, 11u, 12u, 181u, 52u, 55u, 56u, 57u, 4000u}) saldris::TextShown(id);
  EXPECT_EQ(LogCount("Nie gezeigt"), 0u);
  EXPECT_EQ(LogCount("Mit Leerzeichen"), 0u);
  // The signs, a signed id, the later line of an id.
  g_now_ms += 1000;
  saldris::TextShown(53);
  EXPECT_EQ(Shown("\xC2\xA9 2003 Saldris\xE2\x84\xA2", 5.0), 1u);
  g_now_ms += 1000;
  saldris::TextShown(54);
  EXPECT_EQ(Shown("Mit Vorzeichen", 5.0), 1u);
  g_now_ms += 1000;
  saldris::TextShown(58);
  EXPECT_EQ(Shown("Neu", 5.0), 1u);
  // Eight a batch: the ninth is dropped. In the menus a line stays 8 seconds.
  EnterMenus();
  g_now_ms += 1000;
  for (uint32_t id = 60; id < 69; ++id, g_now_ms += 10) saldris::TextShown(id);
  EXPECT_EQ(Shown("T60  \xC2\xB7  T61  \xC2\xB7  T62  \xC2\xB7  T63  \xC2\xB7  T64  \xC2\xB7  T65  \xC2\xB7  T66  "
                  "\xC2\xB7  T67",
                  8.0),
            1u);
  EXPECT_EQ(LogCount("T68"), 0u);
  // Another language picked while a batch is open starts a line of its own.
  {
    std::FILE* fr = _wfopen((app::ExeDir() / "lang" / "fr.txt").c_str(), L"wb");
    ASSERT_NE(fr, nullptr);
    std::fputs("50\tPremier\n", fr);
    std::fclose(fr);
  }
  saldris::g_subtitles = 2;
  saldris::TextShown(50);
  EXPECT_EQ(Shown("Premier", 8.0), 1u);
  std::filesystem::remove(app::ExeDir() / "lang" / "fr.txt");
  // A language without a file: a warning, nothing shown; off: nothing at all.
  saldris::g_subtitles = 3;
  saldris::TextShown(50);
  saldris::TextShown(51);
  EXPECT_EQ(LogCount("subtitles: no "), 1u);
  saldris::g_subtitles = 0;
  std::filesystem::remove_all(app::ExeDir() / "lang");
}

constexpr uint32_t kRating = 0x004A49BC;

// A killing blow: the game adds the blow's points (and sometimes more) and sets its rating.
void Blow(uint32_t text, std::vector<float> points) {
  OnGameRoutine(0x00099D40, [=](X86Context&) {
    for (float p : points) {
      uint32_t bits;
      std::memcpy(&bits, &p, 4);
      CallFrom(0x0009DD90, {0x00ABCDE0, {bits}});
    }
    Wr(kRating, text);
  });
  CallFrom(0x00099D40, {});
  OnGameRoutine(0x00099D40, nullptr);
}

std::string Narrow(uint32_t a) { return kernel::ReadCString(a, 200); }
std::u16string Wide(uint32_t a) {
  std::u16string s;
  for (uint16_t c; (c = uint16_t(RdB(a) | RdB(a + 1) << 8)) != 0; a += 2) s += char16_t(c);
  return s;
}

TEST(SaldrisKillPoints, TheBlowsPointsFollowItsRating) {
  const uint32_t texts = 0x007B0000;
  Text(texts, "Excellent");
  Text(texts + 0x100, "A rating text much longer than forty characters in all");
  const char16_t wide[] = u"Gro\u00DFartig";
  std::memcpy(kernel::g_base + texts + 0x200, wide, sizeof wide);
  saldris::g_kill_points = true;
  struct Case {
    const char* what;
    uint32_t text;
    std::vector<float> points;
    std::string narrow;  // empty: the game's rating stays
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"the first addition of a blow counts", texts, {149.6f, 30.0f}, "Excellent +150"},
      {"cut to 40 before the points", texts + 0x100, {20.0f}, "A rating text much longer than forty cha +20"},
      {"a blow of 0 points", texts, {0.0f}, ""},
      {"a blow without points", texts, {}, ""},
      {"a huge sum", texts, {1e30f}, "Excellent +999999"},
      {"not a number", texts, {nan}, ""},
      {"a negative sum", texts, {-5.0f}, ""},
  };
  for (const Case& c : cases) {
    Blow(c.text, c.points);
    if (c.narrow.empty()) {
      EXPECT_EQ(Rd(kRating), c.text) << c.what;
    } else {
      EXPECT_NE(Rd(kRating), c.text) << c.what;
      EXPECT_EQ(Narrow(Rd(kRating)), c.narrow) << c.what;
    }
  }
  Blow(texts + 0x200, {75.0f});
  EXPECT_TRUE(Wide(Rd(kRating)) == u"Gro\u00DFartig +75");
  EXPECT_EQ(LogCount("saldris: kill points shown after the rating (narrow string)"), 1u);
  EXPECT_EQ(LogCount("saldris: kill points shown after the rating (wide string)"), 0u);
  // A rating in memory nobody committed is left as it is.
  Blow(0x01F00000, {10.0f});
  EXPECT_EQ(Rd(kRating), 0x01F00000u);
  // Off: the game's rating as it is; every blow counts towards the deeds.
  saldris::g_kill_points = false;
  Blow(texts, {100.0f});
  EXPECT_EQ(Rd(kRating), texts);
  saldris::g_kill_points = false;
  Wr(kRating, 0);
}

// --- Text lookups and the loading screen's lock ------------------------------------------------------

TEST(SaldrisText, LookupsBeforeTheTextIsLoadedAnswerNothing) {
  const uint32_t table = Scratch(0x600);
  ClearScratch();
  const uint32_t loaded = table + 0x20;
  Wr(loaded + 4, 0x00123000);
  const char* warning = "asked for before the game's text is loaded: left empty";
  // SALDRIS_TEST_NO_TEXT is 2: the first two lookups are refused though the text is loaded.
  struct Step {
    uint32_t address, table;
    std::vector<uint32_t> args;
    bool game;
    uint32_t pops;
  };
  const Step steps[] = {
      {0x0003FA60, loaded, {40}, false, 8},     {0x0003FB20, loaded, {41}, false, 8},
      {0x0003FA60, loaded, {42}, true, 0},      {0x0003FB20, table, {43}, false, 8},
      {0x0003FAD0, table, {44, 1}, false, 12},  {0x0003FAD0, table, {45, 3}, true, 0},
      {0x0003FAD0, loaded, {46, 1}, true, 0},   {0x0003FAD0, loaded, {47, 2}, false, 12},
  };
  for (const Step& s : steps) {
    const size_t runs = GameRuns(s.address);
    X86Context ctx = CallFrom(s.address, {0x00ABCDE0, s.args, s.table, 0x99});
    EXPECT_EQ(GameRuns(s.address), runs + s.game) << s.args[0];
    if (!s.game) {
      EXPECT_EQ(ctx.eax, 0u) << s.args[0];
    }
    EXPECT_EQ(ctx.esp, StackTop() + s.pops) << s.args[0];
  }
  // Three warnings, the later refusals silent.
  EXPECT_EQ(LogCount(warning), 3u);
  EXPECT_EQ(LogCount("saldris: text 40 " + std::string(warning)), 1u);
  EXPECT_EQ(LogCount("saldris: text 43 "), 1u);
  EXPECT_EQ(LogCount("saldris: text 44 "), 0u);
}

TEST(SaldrisText, TheLoadingScreenEndsUnderTheGamesLock) {
  const uint32_t enter = 0x0016E000, leave = 0x0016E010;
  Wr(0x0016FFA4, enter), Wr(0x0016FFA0, leave);
  const int entered = g_called[enter], left = g_called[leave];
  // Outside a loading screen's end no lock is taken.
  size_t runs = GameRuns(0x000E73F0);
  CallFrom(0x000E73F0, {0x00ABCDE0, {0x1234}});
  EXPECT_EQ(GameRuns(0x000E73F0), runs + 1);
  EXPECT_EQ(g_called[enter], entered);
  // Inside one, the first call takes it with its argument kept; it is released at the end.
  uint32_t seen[2] = {}, held[2] = {};
  int n = 0;
  OnGameRoutine(0x000E73F0, [&](X86Context& ctx) {
    seen[n] = Rd(ctx.esp + 4);
    held[n] = uint32_t(g_called[enter] - entered);
    ++n;
  });
  OnGameRoutine(0x0007C1D0, [&](X86Context& ctx) {
    CallFrom(0x000E73F0, {0x00ABCDE0, {0x1111}});
    CallFrom(0x000E73F0, {0x00ABCDE0, {0x2222}});
    ctx.eax = 0x5A5A;
  });
  X86Context ctx = CallFrom(0x0007C1D0, {});
  EXPECT_EQ(ctx.eax, 0x5A5Au);
  EXPECT_EQ(seen[0], 0x1111u);
  EXPECT_EQ(seen[1], 0x2222u);
  EXPECT_EQ(held[0], 1u);
  EXPECT_EQ(held[1], 1u);
  EXPECT_EQ(g_called[enter], entered + 1);
  EXPECT_EQ(g_called[leave], left + 1);
  EXPECT_EQ(LogCount("saldris: loading screen ends under its lock"), 1u);
  // An end that never called it releases nothing.
  OnGameRoutine(0x0007C1D0, nullptr);
  CallFrom(0x0007C1D0, {});
  EXPECT_EQ(g_called[leave], left + 1);
  // The other user of the loading screen's data runs under the lock, its result kept.
  OnGameRoutine(0x000CFE40, [&](X86Context& c) {
    held[0] = uint32_t(g_called[enter] - g_called[leave]);
    c.eax = 0x77;
  });
  ctx = CallFrom(0x000CFE40, {});
  EXPECT_EQ(ctx.eax, 0x77u);
  EXPECT_EQ(g_called[enter], entered + 2);
  EXPECT_EQ(g_called[leave], left + 2);
  OnGameRoutine(0x000CFE40, nullptr);
  OnGameRoutine(0x000E73F0, nullptr);
  runs = GameRuns(0x000E73F0);
  CallFrom(0x000E73F0, {0x00ABCDE0, {0x1234}});
  EXPECT_EQ(g_called[enter], entered + 2);
  Wr(0x0016FFA4, 0), Wr(0x0016FFA0, 0);
}

// Run in a process of its own: a SALDRIS_DEV of 10,000 items, most of them broken, read at the
// first frame.
TEST(SaldrisDevFlood, DISABLED_TenThousandItemsAreReadWithoutHarm) {
  std::string dev;
  for (int i = 0; i < 10000; ++i) dev += i % 3 == 0 ? "=;" : i % 3 == 1 ? "X=\x01;" : ";";
  dev += "FLOOD/Value=4";
  ASSERT_EQ(_putenv_s("SALDRIS_DEV", dev.c_str()), 0);
  WrF(0x007C0000, 1.0f);
  Text(0x007C0100, "FLOOD/Value");
  CallFrom(0x000E4870, {0x00ABCDE0, {0x007C0100, 2, 0x007C0000}});
  saldris::DevSettingsFrame();
  saldris::DevSettingsFrame();
  EXPECT_EQ(RdF(0x007C0000), 4.0f);
}

}  // namespace

namespace {

using namespace games::test;

// The placement of a frame's screen-space pieces with both placed lists full (each piece that
// finds no neighbour searches 1,024 entries), against the squeeze alone on the same draws.
TEST(SaldrisBench, DISABLED_HudPlaceWithFullLists) {
  FakeClock clock;
  Output(1920, 1080);
  saldris::g_hud_edges = true;
  EnterLevel();
  const auto world = Draw(false), hud = Draw(true);
  WorldFrames(800, *world);
  const float s = gpu::g_screen_space_hook(*hud);
  // Two frames of 600 small pieces at the left edge, 20 pixels apart: both lists fill to 512.
  for (int frame = 0; frame < 2; ++frame) {
    for (int i = 0; i < 600; ++i) EXPECT_FLOAT_EQ(Place(20, 40, 20.0f * i, 20.0f * i + 4, s).ox, 0.0f);
    WorldFrames(16, *world);
  }
  const int pieces = 2000, rounds = 5;
  double place = 1e9, squeeze = 1e9;
  volatile float sink = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < pieces; ++i) sink = sink + gpu::g_screen_space_hook(*hud);
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < pieces; ++i) {
      const float y = -1000.0f - 40.0f * float(i);  // in the middle, touching nothing placed
      sink = sink + gpu::g_screen_space_hook(*hud) + Place(280, 360, y, y + 10, s).ox;
    }
    auto t2 = std::chrono::steady_clock::now();
    squeeze = std::min(squeeze, std::chrono::duration<double, std::micro>(t1 - t0).count());
    place = std::min(place, std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  std::printf("HUD placement with full lists: %.3f us a piece, squeeze alone %.3f us, ratio %.1f\n", place / pieces,
              squeeze / pieces, place / squeeze);
  EnterMenus();
}

}  // namespace

namespace {

// --- The renderer extension, the sharper font pages and the button prompts --------------------

TEST(SaldrisPictures, TheRendererKeepsSmallColourTargetsAtConsoleSizeAndMarksTheirSampling) {
  saldris::InitRenderer();
  ASSERT_TRUE(gpu::g_extension);
  EXPECT_EQ(gpu::g_shader_hooks, nullptr) << "the extension adds no shader hooks";
  gpu::Extension& e = *gpu::g_extension;
  struct Case {
    bool depth;
    unsigned width, height;
    float want;
  };
  const Case cases[] = {{false, 128, 128, 1.0f}, {true, 128, 128, 2.5f}, {false, 128, 256, 2.5f},
                        {false, 256, 128, 2.5f}, {false, 64, 64, 2.5f}};
  for (const Case& c : cases) {
    float scale = 2.5f;
    DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
    e.MakeTarget(gpu::Surface{}, c.depth, c.width, c.height, scale, format);
    EXPECT_EQ(scale, c.want) << c.width << "x" << c.height << (c.depth ? " depth" : " colour");
    EXPECT_EQ(format, DXGI_FORMAT_B8G8R8A8_UNORM) << "the format is never changed";
  }
  struct Sample {
    bool target, depth;
    uint32_t width, height;
    uint8_t want;
  };
  const Sample samples[] = {{true, false, 128, 128, 0x41}, {true, true, 128, 128, 0x01},
                            {true, false, 256, 128, 0x01}, {false, false, 128, 128, 0x01}};
  for (const Sample& c : samples) {
    gpu::Target t;
    t.depth = c.depth, t.width = c.width, t.height = c.height;
    gpu::TexInfo info;
    info.flags = 0x01;
    e.Sampled(gpu::TextureDesc{}, c.target ? &t : nullptr, 0, info);
    EXPECT_EQ(info.flags, c.want) << c.width << "x" << c.height << (c.target ? "" : " guest texture");
  }
  gpu::SetExtension(nullptr);
  EXPECT_EQ(gpu::g_extension, nullptr);
  EXPECT_EQ(gpu::g_shader_hooks, nullptr);
}

// A swizzled 8-bit alpha page of the given bytes.
gpu::pack::Contents Page(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h, uint32_t format = 0x19) {
  gpu::pack::Contents c;
  c.format = format, c.width = w, c.height = h, c.levels = 1;
  c.bytes = bytes.data(), c.size = uint32_t(bytes.size());
  return c;
}

TEST(SaldrisPictures, OnlyTheFourFontPagesAreRedrawnAndTheirEdgesAreSharp) {
  gpu::pack::g_builtin_contents = nullptr;
  saldris::g_sharp_text = false;
  saldris::InitSharpText();
  EXPECT_EQ(gpu::pack::g_builtin_contents, nullptr) << "off: the game's own fonts";
  EXPECT_EQ(LogCount("saldris: sharper text on"), 0u);
  saldris::g_sharp_text = true;
  saldris::InitSharpText();
  ASSERT_NE(gpu::pack::g_builtin_contents, nullptr);
  EXPECT_EQ(LogCount("saldris: sharper text on (the game's fonts redrawn at 4x)"), 1u);

  // Pages that are not one of the game's fonts.
  std::vector<uint8_t> page(256 * 512);
  for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 7 + i / 256);
  const std::vector<uint8_t> small(128 * 128, 0x80), short_page(256 * 512 - 1, 0x80);
  struct Case {
    gpu::pack::Contents c;
    const char* what;
  };
  gpu::pack::Contents null_bytes = Page(page, 256, 512);
  null_bytes.bytes = nullptr;
  const Case cases[] = {
      {Page(page, 256, 256), "a 256x256 page of another hash"},
      {Page(page, 256, 512), "a 256x512 page of another hash"},
      {Page(small, 128, 128), "a 128x128 page"},
      {Page(page, 256, 256, 0x1A), "a page of another format"},
      {null_bytes, "no bytes"},
      {Page(short_page, 256, 512), "a 256x512 page short of a byte"},
  };
  for (const Case& k : cases) {
    gpu::pack::Image out;
    EXPECT_FALSE(gpu::pack::g_builtin_contents(k.c, out)) << k.what;
    EXPECT_TRUE(out.levels.empty()) << k.what;
  }
  EXPECT_EQ(LogCount("saldris: sharper text: the"), 0u);
  gpu::pack::g_builtin_contents = nullptr;

  // The redraw: a blank page stays clear, a full one opaque, four times the size, white.
  for (uint8_t fill : {uint8_t(0), uint8_t(255)}) {
    const std::vector<uint8_t> bytes(256 * 256, fill);
    gpu::pack::Image out;
    ASSERT_TRUE(saldris::RedrawFontPage(bytes.data(), 256, 256, 1, out));
    EXPECT_EQ(out.width, 1024u);
    EXPECT_EQ(out.height, 1024u);
    EXPECT_EQ(out.format, gpu::pack::kBgra8);
    EXPECT_EQ(out.levels.size(), 11u) << "the whole chain down to 1x1";
    const std::vector<uint8_t>& l0 = out.levels[0];
    size_t wrong = 0;
    for (size_t i = 0; i < l0.size(); i += 4)
      wrong += l0[i] != 255 || l0[i + 1] != 255 || l0[i + 2] != 255 || l0[i + 3] != fill;
    EXPECT_EQ(wrong, 0u) << "fill " << int(fill);
  }
  // A filled square in the middle: opaque inside, clear outside, and a one-pixel edge between.
  std::vector<uint8_t> square(256 * 256, 0);
  uint32_t mx, my;
  games::sharp::Masks(256, 256, mx, my);
  for (uint32_t y = 64; y < 192; ++y)
    for (uint32_t x = 64; x < 192; ++x) square[games::sharp::Deposit(x, mx) | games::sharp::Deposit(y, my)] = 255;
  gpu::pack::Image out;
  ASSERT_TRUE(saldris::RedrawFontPage(square.data(), 256, 256, 1, out));
  auto alpha = [&](uint32_t x, uint32_t y) { return out.levels[0][(size_t(y) * 1024 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(512, 512), 255);
  EXPECT_EQ(alpha(100, 512), 0);
  EXPECT_EQ(alpha(512, 100), 0);
  EXPECT_EQ(alpha(252, 512), 0);
  EXPECT_EQ(alpha(260, 512), 255);
  int between = 0;
  for (uint32_t x = 240; x < 272; ++x) between += alpha(x, 512) > 0 && alpha(x, 512) < 255;
  EXPECT_LE(between, 2) << "the edge is at most about a pixel wide";
  // The same page on more threads is the same picture.
  gpu::pack::Image threaded;
  ASSERT_TRUE(saldris::RedrawFontPage(square.data(), 256, 256, 4, threaded));
  EXPECT_EQ(threaded.levels[0], out.levels[0]);
}

const uint8_t* At(const gpu::pack::Image& image, int x, int y) {
  return image.levels[0].data() + (size_t(y) * image.width + x) * 4;
}

TEST(SaldrisPictures, PromptsAreTheOtherFamiliesPicturesOrKeyCapsInTheirPlace) {
  namespace prompts = games::prompts;
  constexpr uint64_t kA32 = 0xDE68B21786D495C1ull, kA64 = 0x548332F9B3DF50B1ull, kY64 = 0x1FF51BFF42DD7FF7ull;
  gpu::pack::g_builtin = nullptr;
  saldris::g_button_pictures = prompts::kXbox;
  saldris::InitPrompts();
  EXPECT_EQ(gpu::pack::g_builtin, nullptr) << "xbox: the game's own pictures";
  saldris::g_button_pictures = prompts::kAuto;
  saldris::InitPrompts();
  ASSERT_NE(gpu::pack::g_builtin, nullptr);
  auto builtin = gpu::pack::g_builtin;
  gpu::pack::g_builtin = nullptr;

  gpu::pack::Image out;
  saldris::g_button_pictures = prompts::kPlayStation;
  EXPECT_FALSE(builtin(kA64, 32, 32, out)) << "a 32-texel texture with a framed icon's hash";
  EXPECT_FALSE(builtin(kA32, 64, 64, out)) << "a 64-texel texture with a plain button's hash";
  EXPECT_FALSE(builtin(kA32 ^ 1, 32, 32, out));
  // A plain button fills the picture; a framed icon's button is a 204-pixel square at (20, 28).
  gpu::pack::Image picture;
  ASSERT_TRUE(prompts::Decode(prompts::kPlayStation, "Y", picture));
  ASSERT_TRUE(builtin(kY64, 64, 64, out));
  ASSERT_EQ(out.width, 256u);
  ASSERT_EQ(out.height, 256u);
  EXPECT_EQ(out.format, gpu::pack::kRgba8);
  size_t outside = 0, inside = 0, picture_lit = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const bool in = x >= 20 && x < 224 && y >= 28 && y < 232;
      (in ? inside : outside) += At(out, x, y)[3];
      picture_lit += At(picture, x, y)[3];
    }
  EXPECT_EQ(outside, 0u) << "nothing outside the square";
  const double scale = 204.0 * 204.0 / (256.0 * 256.0);
  EXPECT_NEAR(double(inside), double(picture_lit) * scale, double(picture_lit) * scale * 0.02);
  // The square's centre is the picture's centre.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(At(out, 122, 130)[c], At(picture, 128, 128)[c], 12) << "channel " << c;
  EXPECT_EQ(LogCount("saldris: playstation button picture for Y (64x64)"), 1u);
  ASSERT_TRUE(builtin(kY64, 64, 64, out));
  EXPECT_EQ(LogCount("saldris: playstation button picture for Y (64x64)"), 1u) << "once a texture";
  ASSERT_TRUE(builtin(kA32, 32, 32, out));
  gpu::pack::Image a_picture, placed;
  ASSERT_TRUE(prompts::Decode(prompts::kPlayStation, "A", a_picture));
  prompts::Place(a_picture, {}, placed);
  EXPECT_EQ(out.levels[0], placed.levels[0]) << "a plain button is its whole picture";
  const std::vector<uint8_t> playstation_a = out.levels[0];

  // The keyboard: y bound to "Space, E" shows the short form of Space.
  app::Settings& s = app::Get();
  {
    std::lock_guard ui(app::UiLock());
    s.keyboard.keys[keys::kY] = "Space, E";
  }
  saldris::g_button_pictures = prompts::kKeyboard;
  ASSERT_TRUE(builtin(kY64, 64, 64, out));
  gpu::pack::Image space, e_key;
  ASSERT_TRUE(prompts::KeyCap(keys::ShortName("Space"), prompts::kKeyCap256, space));
  ASSERT_TRUE(prompts::KeyCap("E", prompts::kKeyCap256, e_key));
  gpu::pack::Image want;
  prompts::Place(space, {0.078125f, 0.109375f, 0.796875f}, want);
  EXPECT_EQ(out.levels[0], want.levels[0]) << "the Space key cap in the icon's square";
  prompts::Place(e_key, {0.078125f, 0.109375f, 0.796875f}, want);
  EXPECT_NE(out.levels[0], want.levels[0]);
  EXPECT_EQ(LogCount("saldris: keyboard key pictures in the hints"), 1u);
  {
    std::lock_guard ui(app::UiLock());
    s.keyboard.keys[keys::kY] = "";
  }
  EXPECT_FALSE(builtin(kY64, 64, 64, out)) << "nothing bound to y";

  // Auto: the keyboard for player 1 and no pad give key caps; a pad of the second family
  // connected on port 0 gives its pictures to the textures made after.
  saldris::g_button_pictures = prompts::kAuto;
  const bool was_enabled = s.keyboard.enabled;
  const int was_player = s.keyboard.player;
  s.keyboard.enabled = true;
  s.keyboard.player = 1;
  input::Init();
  ASSERT_FALSE(input::Raw(0).connected);
  ASSERT_TRUE(builtin(kA32, 32, 32, out));
  EXPECT_NE(out.levels[0], playstation_a) << "a key cap";
  EXPECT_EQ(At(out, 0, 0)[3], 0) << "a key cap's corner";
  SDL_VirtualJoystickDesc d;
  SDL_INIT_INTERFACE(&d);
  d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  d.naxes = SDL_GAMEPAD_AXIS_COUNT;
  d.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
  d.vendor_id = 0x054C;
  d.product_id = 0x09CC;
  d.name = "Test pad of the second family";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
  ASSERT_NE(id, 0u) << SDL_GetError();
  for (int i = 0; i < 3000 && !(input::Raw(0).connected && input::Style(0) == 1); ++i) Sleep(10);
  ASSERT_EQ(input::Style(0), 1);
  ASSERT_TRUE(builtin(kA32, 32, 32, out));
  EXPECT_EQ(out.levels[0], playstation_a);
  SDL_DetachVirtualJoystick(id);
  for (int i = 0; i < 3000 && input::Raw(0).connected; ++i) Sleep(10);
  {
    std::lock_guard ui(app::UiLock());
    s.keyboard.keys[keys::kY] = app::kKeyActions[keys::kY].keys;
  }
  s.keyboard.enabled = was_enabled;
  s.keyboard.player = was_player;
}

// The cost of keeping the page redraw on the renderer's thread: the same filter chain on 1 and
// on 16 threads, in one run. Run on demand:
//   saldris_game_test --gtest_also_run_disabled_tests --gtest_filter=SaldrisTextBench.*
TEST(SaldrisTextBench, DISABLED_FontPageRedraw) {
  std::vector<uint8_t> page(256 * 512);
  for (size_t i = 0; i < page.size(); ++i) page[i] = (i / 7) % 5 < 2 ? 255 : 0;
  double one = 1e9, many = 1e9;
  for (int r = 0; r < 3; ++r) {
    gpu::pack::Image out;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(saldris::RedrawFontPage(page.data(), 256, 512, 1, out));
    auto t1 = std::chrono::steady_clock::now();
    ASSERT_TRUE(saldris::RedrawFontPage(page.data(), 256, 512, 16, out));
    auto t2 = std::chrono::steady_clock::now();
    one = std::min(one, std::chrono::duration<double, std::milli>(t1 - t0).count());
    many = std::min(many, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::printf("256x512 font page redrawn at 1024x2048: %.1f ms on the renderer's thread, %.1f ms on 16 threads "
              "(%.2fx)\n",
              one, many, one / many);
}

}  // namespace
