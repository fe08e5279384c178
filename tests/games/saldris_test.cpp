// Saldris's port: its bindings' expectations for the shared tests, its handled list and library
// data, the x87 conversion only it carries, and its record's hooks (the game's state from its
// file opens, the files it can't do without, F1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "app/app.h"
#include "audio/dsound.h"
#include "d3d8/d3d8.h"
#include "games_test.h"
#include "saldris/saldris.h"

int64_t x87_to_i64(X86Context& ctx, double value);

namespace games::test {
// 53 Direct3D rows and 29 render-state setters, 5 x87, 64 sound, 7 controller and 1 movie
// binding; the handled list has 75 entries.
const Counts kBound = {.d3d8 = 82, .math = 5, .dsound = 64, .xapi = 7, .bink = 1};
const size_t kHandled = 75;
const uint32_t kGamepadTable = 0x00168634, kSecondTable = 0x001686E0;
void Prepare() {}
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

}  // namespace
