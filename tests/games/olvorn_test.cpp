// Olvorn's port: its bindings' expectations for the shared tests, and its record's hooks and the
// game's hooks on a synthetic guest stack, with stand-ins of the game's own routines, a fake
// clock and the real achievements in a temporary folder.
#include <windows.h>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cfg/desc.h"
#include "bindings/data.h"
#include "common/clock.h"
#include "common/prompts.h"
#include "common/sharp.h"
#include "games_test.h"
#include "gpu/backend.h"
#include "gpu/pack.h"
#include "gpu/state.h"
#include "input/keys.h"
#include "input/pad.h"
#include "kernel/dispatch.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "olvorn/olvorn.h"

namespace fs = std::filesystem;

// The action point test calls this routine directly as sub_001EEC40, because it passes its values
// in edi and esi, and a Call can set only ecx, edx and eax.
X86_DECLARE(001EEC40);

namespace {

// The game's movie stop: the movie objects it was called with.
std::vector<uint32_t> g_stopped;
void MovieStop(X86Context& ctx, uint8_t*) {
  g_stopped.push_back(ctx.eax);
  ctx.esp += 4;
}

// The clock the hooks read: milliseconds of the steady clock and nanoseconds of the guest clock,
// moved by the tests.
std::atomic<int64_t> g_ms{100000000}, g_ns{5000000000};
// One clock serves all tests and is not set back between them. A test that depends on a gap first
// moves past what earlier ones left: the movie tests add 10,000 ms before a new playback, since
// reads less than 5,000 ms apart count as one movie. The lambdas capture nothing and so convert to
// plain function pointers.
const games::clock::Source kFakeClock = {[] { return g_ms.load(); }, [] { return g_ns.load(); }};

}  // namespace

namespace games::test {
// 21 sound and 7 controller bindings; the handled list holds those 21 and 54 pseudo ids. Nine
// guest hooks: the movie start, the frame clock, damage, action points, two camera functions
// and five GPU stubs.
const Counts kBound = {.dsound = 21, .xapi = 7, .hooks = 11};
const size_t kHandled = 75;
const uint32_t kGamepadTable = 0x00239C14, kSecondTable = 0x00239B78;
// The damage cases count on the virtues set here: at a setting of 100, a blow of 1,000 on the
// party arrives as 250. The movie stop is bound by address, so a skip that calls the game's stop
// routine lands in g_stopped, where the skip test looks for it.
void Prepare() {
  // The launcher's virtues: damage dealt as the game's, damage taken at a quarter.
  _putenv_s("LANTHORN_VIRTUES", "100,25");
  dispatch::Bind(games::data::kMovieStop, &MovieStop);
  games::clock::Use(&kFakeClock);
}
}  // namespace games::test

namespace {

using namespace games::test;

// PutParty is given only the first two of these, so the hooks can know the other two as enemies
// just by their absence from the party table.
constexpr uint32_t kParty = 0x1001, kParty2 = 0x1002, kEnemy = 0x2001, kEnemy2 = 0x2002;

// Copies the closing zero as well, since the guest reads C strings. The caller sees to the room:
// the scene table test sets its texts 0x20 bytes apart, which leaves 31 characters for each.
void Put(uint32_t address, const std::string& text) {
  std::memcpy(kernel::g_base + address, text.c_str(), text.size() + 1);
}
// Writes the count and the first word of each 32-byte row; the other 28 bytes keep what they held.
// Rows past the count are not cleared either, so after two members and then one, the second id
// still stands in the table and the count alone rules it out.
void PutParty(std::initializer_list<uint32_t> ids) {
  Wr(games::data::kPartyCount, static_cast<uint32_t>(ids.size()));
  uint32_t at = games::data::kPartyTable;
  for (uint32_t id : ids) Wr(at, id), at += 32;
}
// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string, so the deeds test then fails on its search for "[unlocked]" and not here.
std::string Read(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// Lines of a file that are not comments.
void StartDeeds(const fs::path& folder) {
  // Each call points the achievements at another folder. The deeds test uses a fresh folder for
  // each of its runs, so the lines it counts in records.txt come from that run alone.
  ach::Setup s;
  s.folder = folder;
  s.game_title = "Olvorn Xbox";
  s.defs = app::kGame.achievements;
  ach::Start(s);
}

// A setting that becomes live, or stops being so, has to change lists here too, because the shared
// check tests both directions.
TEST(Olvorn, TheLiveKeysAreTheFieldOfViewTheDrawDistanceAndTheBattleSpeed) {
  ExpectLiveKeys({"graphics.fov", "graphics.draw_distance", "gameplay.battle_speed"},
                 {"graphics.sharp_text", "graphics.fps"});
}

// The first Init relies on g_second_core being on from the start. The flag is global, so it is put
// back at the end; a later test that calls Init would otherwise turn the render thread off again.
TEST(Olvorn, InitMakesTheRendererDrawOnACoreOfItsOwnUnlessTurnedOff) {
  olvorn::Init();
  EXPECT_EQ(gpu::g_render_thread.load(), 1);
  olvorn::g_second_core = false;
  olvorn::Init();
  EXPECT_EQ(gpu::g_render_thread.load(), 0);
  olvorn::g_second_core = true;
}

TEST(Olvorn, TheRecordFillsItsHooks) {
  EXPECT_EQ(app::kGame.loaded, &olvorn::Loaded);
  EXPECT_EQ(app::kGame.file_opened, &olvorn::FileOpened);
  EXPECT_EQ(app::kGame.file_read, &olvorn::FileRead);
  EXPECT_EQ(app::kGame.in_menus, &olvorn::InMenus);
  EXPECT_EQ(app::kGame.activity, &olvorn::Activity);
  // Nine area deeds come first, in story order, then seven others ending with fate_all. The
  // indices 0 and 8 below rest on that order, so a deed put among the areas shifts them.
  ASSERT_EQ(app::kGame.achievements.size(), 9u + 7u);
  EXPECT_STREQ(app::kGame.achievements[0].id, "area_tessary");
  EXPECT_STREQ(app::kGame.achievements[8].id, "area_quillmoor_fields");
  EXPECT_STREQ(app::kGame.achievements[8].title, "Quillmoor Fields");
  EXPECT_STREQ(app::kGame.achievements.back().id, "fate_all");
  olvorn::Init();
  EXPECT_EQ(gpu::g_movie_fit_max.load(), 4.0f);
  EXPECT_NE(gpu::g_draw_observer, nullptr);
  EXPECT_EQ(gpu::g_ortho_place, &olvorn::Place2D);
  ASSERT_NE(gpu::g_projection_hook, nullptr);
  // A live row changed in the overlay: the draw distance reaches the fog at once.
  ASSERT_EQ(app::kGame.setting_changed, &olvorn::SettingChanged);
  // The hook is handed an empty description and still has to bring the fog up to date, so it must
  // not depend on which row is named. 150 % gives a scale of 1.5.
  olvorn::g_draw_percent = 150;
  app::kGame.setting_changed(cfg::Desc{});
  EXPECT_FLOAT_EQ(gpu::g_fog_scale.load(), 1.5f);
  olvorn::g_draw_percent = 100;
  app::kGame.setting_changed(cfg::Desc{});
  EXPECT_FLOAT_EQ(gpu::g_fog_scale.load(), 1.0f);
}

// --- Deeds -----------------------------------------------------------------------------------------------

TEST(Olvorn, StoryScenesEarnTheAreasBeforeThemAndCompleteOnlyTheStepIntoTheNext) {
  const fs::path first = EmptyTempFolder("olvorn-test-deeds-1");
  StartDeeds(first);
  olvorn::FileOpened("d:\\scenes\\e01c01.scx");
  EXPECT_FALSE(ach::Has("area_tessary")) << "the first scene only starts its level";
  // This is the step from the first story scene to the second. It earns the first area's deed,
  // logs it as completed and adds one line to records.txt, whereas a jump over several areas earns
  // deeds without a record.
  olvorn::FileOpened("d:\\scenes\\e01c02.scx");
  EXPECT_TRUE(ach::Has("area_tessary"));
  EXPECT_EQ(LogCount("olvorn: Tessary completed"), 1u);
  const std::string file = Read(first / "achievements.txt");
  const size_t unlocked = file.find("[unlocked]"), tessary = file.find("area_tessary", unlocked);
  ASSERT_NE(unlocked, std::string::npos);
  EXPECT_NE(tessary, std::string::npos);
  EXPECT_EQ(TextLines(Read(first / "records.txt")), 1u) << "one completed level";
  EXPECT_EQ(olvorn::Activity(), "Western Duskhall");
  olvorn::FileOpened("d:\\scenes\\e01c02.scx");
  EXPECT_EQ(LogCount("olvorn: scene e01c02"), 1u) << "the same scene again changes nothing";

  // A save loaded straight into a later area.
  const fs::path second = EmptyTempFolder("olvorn-test-deeds-2");
  StartDeeds(second);
  olvorn::FileOpened("d:\\scenes\\e02c05.scx");
  // The story scenes run e01c01, e01c02, e01c04, e02c01, e02c03, e02c05, e03c01, e03c02, e03c03,
  // one for each area. e02c05 is the sixth, so the five areas before it are earned, and its own,
  // Tarrow Keep, is not.
  const char* earlier[] = {"area_tessary", "area_western_duskhall", "area_eastern_duskhall",
                           "area_brackwold_gullies", "area_plains_of_sarvant"};
  for (const char* id : earlier) EXPECT_TRUE(ach::Has(id)) << id;
  EXPECT_FALSE(ach::Has("area_tarrow_keep"));
  EXPECT_FALSE(fs::exists(second / "records.txt")) << "no level was completed";

  // No scene follows the last area, so its deed comes from reaching it, and the log says "reached"
  // where other areas say "completed". The jump from the sixth scene to the ninth leaves fate_all
  // unearned.
  olvorn::FileOpened("d:\\scenes\\e03c03.scx");
  EXPECT_TRUE(ach::Has("area_quillmoor_fields"));
  EXPECT_EQ(LogCount("olvorn: Quillmoor Fields reached"), 1u);
  EXPECT_FALSE(ach::Has("fate_all"));
  olvorn::FileOpened("d:\\scenes\\test01.scx");  // not a story scene
  EXPECT_EQ(olvorn::Activity(), "");

  // The whole story on Fate: the step into the last area, which completes the eighth, earns
  // fate_all; the last area itself is never completed.
  const fs::path third = EmptyTempFolder("olvorn-test-deeds-3");
  // The variable needs to be set only while the achievements start; the run stays on Fate after it
  // is cleared. Clearing it at once keeps the later StartDeeds call off Fate.
  _putenv_s("LANTHORN_FATE", "1");
  StartDeeds(third);
  _putenv_s("LANTHORN_FATE", "");
  // Eight scenes in order make seven steps from one area into the next, hence seven records. The
  // ninth scene adds the eighth record and with it fate_all.
  const char* story[] = {"e01c01", "e01c02", "e01c04", "e02c01", "e02c03", "e02c05", "e03c01", "e03c02"};
  for (const char* scene : story) olvorn::FileOpened((std::string("d:\\scenes\\") + scene + ".scx").c_str());
  EXPECT_FALSE(ach::Has("fate_all"));
  EXPECT_EQ(TextLines(Read(third / "records.txt")), 7u);
  olvorn::FileOpened("d:\\scenes\\e03c03.scx");
  EXPECT_TRUE(ach::Has("fate_all"));
  EXPECT_EQ(TextLines(Read(third / "records.txt")), 8u);
  // Leaves the achievements running on an ordinary folder, not on the Fate run, for the tests
  // after this one; the damage test reads its kill counter from them.
  StartDeeds(second);
}

// --- Scene and movie tracking ------------------------------------------------------------------------------

TEST(Olvorn, SceneFilesSetTheSceneAndTheFrontEnd) {
  // The scene's name is lower-cased, and it is the name that marks the front end: wide::Menus gets
  // the same result with this scene under another folder.
  olvorn::FileOpened("d:\\FRONT\\E98C01.SCX");
  EXPECT_EQ(olvorn::Scene(), "e98c01");
  EXPECT_TRUE(olvorn::InMenus());
  EXPECT_EQ(olvorn::Activity(), "");
  EXPECT_EQ(LogCount("olvorn: scene e98c01 (front end)"), 1u);
  // The extension counts in all lower or all upper case, but not mixed as in "x.Scx". The two
  // helper scenes, names too short to hold one, an empty path and null must each leave the current
  // scene standing.
  const char* ignored[] = {"d:\\x.Scx", "d:\\globscen.scx", "d:\\loadonce.SCX", "a.s", "scx", "", nullptr};
  for (const char* path : ignored) {
    olvorn::FileOpened(path);
    EXPECT_EQ(olvorn::Scene(), "e98c01") << (path ? path : "null");
  }
  olvorn::FileOpened("d:/scenes/e02c03.scx");
  EXPECT_FALSE(olvorn::InMenus());
  EXPECT_EQ(olvorn::Activity(), "Plains of Sarvant");
  // The name begins after the last slash of either kind and ends at a dot within that part. A
  // colon does not separate, so "d:" stays, and the dot in the folder "b.c" cuts nothing.
  EXPECT_EQ(olvorn::SceneName("d:intro.vid"), "d:intro");
  EXPECT_EQ(olvorn::SceneName("a\\b.c\\NoDot"), "nodot");
}

TEST(Olvorn, MovieReadsFiveSecondsApartAreTwoMovies) {
  olvorn::g_movie_zoom = 115;
  g_ms += 100000;
  olvorn::FileRead("d:\\movies\\intro.vid");
  EXPECT_EQ(gpu::g_movie_fit_zoom.load(), 1.15f);
  g_ms += 4900;
  olvorn::FileRead("d:\\movies\\intro.vid");
  EXPECT_EQ(LogCount("olvorn: movie intro (fit, zoom 115%)"), 1u) << "4,900 ms apart: one movie";
  // The limit is inclusive: a gap of exactly 5,000 ms makes a second movie, while 4,900 ms above
  // did not.
  g_ms += 5000;
  olvorn::FileRead("d:\\movies\\intro.vid");
  EXPECT_EQ(LogCount("olvorn: movie intro (fit, zoom 115%)"), 2u) << "5,000 ms apart: two";
  g_ms += 10000;
  // The logo is shown at 100 % although the zoom setting is still 115. Its name is matched after
  // lower-casing.
  olvorn::FileRead("d:\\movies\\LOGO.VID");
  EXPECT_EQ(gpu::g_movie_fit_zoom.load(), 1.0f);
  EXPECT_EQ(LogCount("olvorn: movie logo (fit, zoom 100%)"), 1u);
  const char* ignored[] = {"vid", "d:\\x.Vid", nullptr};
  g_ms += 10000;
  for (const char* path : ignored) olvorn::FileRead(path);
  // Two lines for intro and one for the logo. Counts run over the whole log so far, so a new test
  // that reads a movie ahead of this one would change the figure.
  EXPECT_EQ(LogCount("(fit, zoom"), 3u);
}

// One playback: the movie's file read, then draws while the object says it plays.
struct Playback {
  // art() takes the pending request and leaves an empty string in one locked step, so a request is
  // seen once and "" means none has come since the last look. draw() stands for one draw of the
  // renderer: the observer looks at the movie object on it, so a change of the object's state
  // shows only after a draw.
  uint32_t object;
  std::string art() {
    std::lock_guard lock(gpu::g_art_shot_lock);
    return std::exchange(gpu::g_art_shot, std::string());
  }
  void draw() { gpu::g_draw_observer(gpu::State{}); }
};

TEST(Olvorn, EachStoryMoviePlaybackAsksForOneArtShotWhenItsPictureIsMissing) {
  olvorn::InitMovies();
  ClearScratch();
  const uint32_t object = Scratch(0x400);
  // The observer finds the playing movie through this guest address. The word at +0xC0 is its
  // state: here 3 and 4 count as playing and 0 as ended.
  olvorn::g_movie_slot = object;
  Playback p{object};
  const fs::path art = app::ExeDir() / "art";
  // Pictures left by an earlier run would suppress the requests this test waits for.
  fs::remove(art / "intro.png");
  fs::remove(art / "dintro.png");
  // The second pass shows that a new playback may ask again, although the first one already had
  // its shot.
  for (int playback = 0; playback < 2; ++playback) {
    g_ms += 10000;
    olvorn::FileRead("d:\\movies\\intro.vid");
    Wr(object + 0xC0, 4);
    p.draw();
    EXPECT_TRUE(gpu::g_movie.load());
    g_ms += 2499;
    p.draw();
    EXPECT_EQ(p.art(), "") << "before 2,500 ms";
    g_ms += 1;
    p.draw();
    EXPECT_EQ(fs::u8path(p.art()), art / "intro.png");
    g_ms += 1000;
    p.draw();
    EXPECT_EQ(p.art(), "") << "one request a playback";
    Wr(object + 0xC0, 0);
    p.draw();
    EXPECT_FALSE(gpu::g_movie.load());
  }
  // With the picture there, none.
  fs::create_directories(art);
  std::ofstream(art / "intro.png") << "x";
  g_ms += 10000;
  olvorn::FileRead("d:\\movies\\intro.vid");
  Wr(object + 0xC0, 3);
  g_ms += 3000;
  p.draw();
  p.draw();
  EXPECT_EQ(p.art(), "");
  fs::remove(art / "intro.png");
  // A draw with state 0 closes the playback, so that the next file read starts a new one with its
  // own wait and its own request.
  Wr(object + 0xC0, 0);
  p.draw();
  // The logo never; a name from a guest path with a drive keeps to the art folder.
  g_ms += 10000;
  olvorn::FileRead("d:\\logo.vid");
  Wr(object + 0xC0, 4);
  p.draw();
  g_ms += 3000;
  p.draw();
  EXPECT_EQ(p.art(), "");
  Wr(object + 0xC0, 0);
  p.draw();
  g_ms += 10000;
  olvorn::FileRead("d:intro.vid");
  Wr(object + 0xC0, 4);
  p.draw();
  g_ms += 3000;
  p.draw();
  // The colon is dropped from "d:intro". Joining a path that carries a drive of its own to the art
  // folder would replace the folder, and the picture would be written elsewhere.
  EXPECT_EQ(fs::u8path(p.art()), art / "dintro.png");
  Wr(object + 0xC0, 0);
  p.draw();
  // A movie object in uncommitted memory reads as not playing; no object ends a movie.
  olvorn::g_movie_slot = 0x50000000;
  p.draw();
  EXPECT_FALSE(gpu::g_movie.load());
  Wr(object + 0xC0, 4);
  olvorn::g_movie_slot = object;
  p.draw();
  EXPECT_TRUE(gpu::g_movie.load());
  // The object still says 4 here; a slot of 0 ends the movie without a look at any state.
  olvorn::g_movie_slot = 0;
  p.draw();
  EXPECT_FALSE(gpu::g_movie.load());
}

// --- Battles -------------------------------------------------------------------------------------------

unsigned Speed() { return app::SpeedFactor(); }

TEST(Olvorn, BattlesStartOnACountingBlowAndEndByTheirRules) {
  olvorn::FileOpened("d:\\scenes\\e02c01.scx");
  // Speed 1: never a battle.
  olvorn::g_battle_speed = 1;
  // The arguments are the target, whether it is of the party, the attacker, whether that one is,
  // and whether the blow fells the target.
  olvorn::BattleBlow(kEnemy, false, kParty, true, false);
  olvorn::BattleTick();
  EXPECT_EQ(Speed(), 1u);
  EXPECT_EQ(LogCount("olvorn: battle start"), 0u);

  olvorn::g_battle_speed = 3;
  olvorn::BattleTick();
  EXPECT_EQ(Speed(), 1u);
  // The second blow joins the battle that the first one started, so the start is logged once. The
  // speed is checked after a BattleTick because the tick is what sets it.
  olvorn::BattleBlow(kEnemy, false, kParty, true, false);
  olvorn::BattleBlow(kEnemy, false, kParty, true, false);
  EXPECT_EQ(LogCount("olvorn: battle start (an enemy hit)"), 1u);
  olvorn::BattleTick();
  EXPECT_EQ(Speed(), 3u);
  // The 30 s run from the last blow or party action. After 29,999 ms, an action and another 29,999
  // ms the battle is still on, although almost a minute has passed since the blow; 1 ms more makes
  // exactly 30,000 and ends it.
  g_ms += 29999;
  olvorn::BattleAp();  // a party action keeps it on
  g_ms += 29999;
  olvorn::BattleTick();
  EXPECT_EQ(Speed(), 3u);
  g_ms += 1;
  olvorn::BattleTick();
  EXPECT_EQ(Speed(), 1u);
  EXPECT_EQ(LogCount("olvorn: battle end (no blow for 30 s; 1 enemies hit, 0 down)"), 1u);

  // Two enemies felled: over 1,500 ms after the second.
  olvorn::BattleBlow(kEnemy, false, kParty, true, true);
  g_ms += 700;
  // Falls within the first enemy's 1,500 ms, so the battle lives on and the wait starts anew from
  // this blow: it ends 1,500 ms after the second enemy fell, which is 2,200 ms after the first.
  olvorn::BattleBlow(kEnemy2, false, kParty2, true, true);
  g_ms += 1499;
  olvorn::BattleTick();
  EXPECT_EQ(Speed(), 3u);
  g_ms += 1;
  olvorn::BattleTick();
  EXPECT_EQ(Speed(), 1u);
  EXPECT_EQ(LogCount("olvorn: battle end (every enemy hit is down; 2 enemies hit, 2 down)"), 1u);

  // One of them hit again without a fell: it goes on.
  olvorn::BattleBlow(kEnemy, false, kParty, true, true);
  olvorn::BattleBlow(kEnemy2, false, kParty, true, true);
  // A blow that does not fell takes the enemy off the list of those down. One of two is then still
  // standing, so 5,000 ms later the battle goes on, and its end reports 2 hit and 1 down.
  olvorn::BattleBlow(kEnemy, false, kParty, true, false);
  g_ms += 5000;
  olvorn::BattleTick();
  EXPECT_EQ(Speed(), 3u);
  olvorn::FileOpened("d:\\scenes\\e02c03.scx");
  EXPECT_EQ(LogCount("olvorn: battle end (a new scene; 2 enemies hit, 1 down)"), 1u);
  olvorn::BattleTick();
  EXPECT_EQ(Speed(), 1u);

  // An enemy hitting an enemy starts one but joins no hit set; an enemy's blow on the party too.
  olvorn::BattleBlow(kEnemy, false, kEnemy2, false, true);
  EXPECT_EQ(LogCount("olvorn: battle start (an enemy hit)"), 4u);
  gpu::g_movie = true;
  olvorn::BattleTick();
  gpu::g_movie = false;
  EXPECT_EQ(LogCount("olvorn: battle end (a movie; 0 enemies hit, 0 down)"), 1u);
  olvorn::BattleBlow(kParty, true, kEnemy, false, false);
  EXPECT_EQ(LogCount("olvorn: battle start (an enemy's blow)"), 1u);
  olvorn::FileOpened("d:\\front\\e98c02.scx");
  olvorn::BattleBlow(kParty, true, kEnemy, false, false);
  olvorn::BattleTick();
  EXPECT_EQ(LogCount("olvorn: battle end (the front end; 0 enemies hit, 0 down)"), 1u);
  EXPECT_EQ(Speed(), 1u);
  // The party hitting itself, or a blow from no one on the party, does not count.
  olvorn::FileOpened("d:\\scenes\\e02c01.scx");
  olvorn::BattleBlow(kParty, true, kParty2, true, false);
  olvorn::BattleBlow(0, false, 0, false, false);
  // The two starts are the blow in the story scene and the one in the front end, whose battle the
  // tick ended at once. The two blows just above must not add a third.
  EXPECT_EQ(LogCount("olvorn: battle start (an enemy's blow)"), 2u);
  // At speed 1 the tick closes whatever is still open, so no battle speeds up the tests that
  // follow.
  olvorn::g_battle_speed = 1;
  olvorn::BattleTick();
}

// --- Guest hooks -------------------------------------------------------------------------------------------

X86Context Hook(uint32_t address, const Call& call) { return CallBinding(address, call); }

TEST(Olvorn, TheFrameClockCountsRealTimeAt1200TicksASecond) {
  const uint32_t clock = games::data::kFrameClock;
  // The guest's clock record as the hook fills it: the vblank count at +0, this frame's seconds at
  // +4, a reset flag at +8, the running ticks at +12 and the fraction of a tick carried over at
  // +16.
  auto ticks = [&] { return Rd(clock + 12); };
  auto seconds = [&] {
    const uint32_t v = Rd(clock + 4);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  };
  olvorn::g_unlocked = false;
  const size_t own = GameRuns(0x0011F640);
  EXPECT_EQ(Hook(0x0011F640, {}).esp, StackTop());
  EXPECT_EQ(GameRuns(0x0011F640), own + 1) << "at 30 fps the game's own clock runs";

  olvorn::g_unlocked = true;
  Wr(clock + 8, 0), Wr(clock + 12, 0), Wr(clock + 16, 0);
  Wr(games::data::kVblankCount, 777);
  X86Context ctx = Hook(0x0011F640, {});  // the first call: about no time
  EXPECT_EQ(ctx.esp, StackTop() + 4);
  EXPECT_EQ(GameRuns(0x0011F640), own + 1) << "replaced";
  EXPECT_EQ(Rd(clock), 777u);
  EXPECT_EQ(ticks(), 0u);
  // The step is cut to 0.1 s, and 0.1 x 1,200 gives 120 ticks. Without the cut the game would
  // advance by 2,400 ticks in one frame.
  g_ns += 2000000000;  // a pause of 2 s
  Hook(0x0011F640, {});
  EXPECT_EQ(ticks(), 120u) << "held to 0.1 s";
  EXPECT_FLOAT_EQ(seconds(), 0.1f);
  g_ns += 25000000;  // 25 ms: 30 ticks
  Hook(0x0011F640, {});
  EXPECT_EQ(ticks(), 150u);
  // A negative step must count as zero and not wrap or run the ticks backwards. The earlier time
  // then becomes the new base.
  g_ns -= 1000000000;  // a clock stepping back adds nothing
  Hook(0x0011F640, {});
  EXPECT_EQ(ticks(), 150u);
  EXPECT_EQ(seconds(), 0.0f);
  // A reset ignores the real 1 ms and takes one console frame, 0.033366702 s. Times 1,200 that is
  // 40.04: the ticks restart at 40 instead of adding to 150, and the 0.04 goes into the carried
  // fraction.
  Wr(clock + 8, 1);  // a reset
  g_ns += 1000000;
  Hook(0x0011F640, {});
  EXPECT_EQ(kernel::g_base[clock + 8], 0u);
  EXPECT_EQ(ticks(), 40u);
  EXPECT_FLOAT_EQ(seconds(), 0.033366702f);
  const uint32_t fraction = Rd(clock + 16);
  float f;
  std::memcpy(&f, &fraction, 4);
  EXPECT_NEAR(f, 0.04f, 0.001f) << "the fraction carried";
  olvorn::g_unlocked = false;
}

TEST(Olvorn, DamageIsScaledInSixtyFourBitsAndTheKillCountedAfterTheGame) {
  PutParty({kParty, kParty2});
  struct Seen {
    int32_t ecx = 0;
    uint8_t fells = 0;
    uint64_t kills = 0;
  } seen;
  // Reads what the hook passes on at the moment the game's routine runs: the scaled change in ecx,
  // the fell flag as the first stack argument above the return address, and the kill counter,
  // which shows whether the kill was counted before or after.
  OnGameRoutine(0x001F4E30, [&](X86Context& ctx) {
    seen.ecx = static_cast<int32_t>(ctx.ecx);
    seen.fells = kernel::g_base[ctx.esp + 4];
    seen.kills = ach::Counter("enemies_defeated");
  });
  struct Case {
    const char* what;
    uint32_t attacker, target;
    int32_t change;
    int taken, dealt;
    bool invulnerable;
    uint32_t fells;
    int32_t applied;
    uint8_t fells_applied;
  };
  // Traced: 20 % of 3 is 0.6, raised to 1 so that a blow still hurts. A virtue of 25 turns a
  // setting of 100 into 25 % and one of 500 into 125 %; a setting of 10 would give 2.5 %, but the
  // blow lands at 10 %. INT32_MIN at 500 % needs 64 bits and is held at -INT32_MAX, whose negation
  // still fits in 32.
  const Case cases[] = {
      {"-3 at 20 % is at least 1", kParty, kEnemy, -3, 100, 20, false, 0, -1, 0},
      {"-250 at 150 %", kParty, kEnemy, -250, 100, 150, false, 0, -375, 0},
      {"two enemies: the enemy setting", kEnemy2, kEnemy, -100, 100, 50, false, 0, -50, 0},
      {"settings 10 with virtue 25: 10 %", kEnemy, kParty, -1000, 10, 100, false, 0, -100, 0},
      {"settings 100 with virtue 25", kEnemy, kParty, -1000, 100, 100, false, 0, -250, 0},
      {"settings 500 with virtue 25", kEnemy, kParty, -1000, 500, 100, false, 0, -1250, 0},
      {"the largest blow", kParty, kEnemy, INT32_MIN, 100, 500, false, 0, -INT32_MAX, 0},
      {"invulnerable: nothing and no fell", kEnemy, kParty, -90, 100, 100, true, 1, 0, 0},
      {"healing is the game's", kEnemy, kParty, 40, 10, 10, false, 0, 40, 0},
      {"a killing blow", kParty, kEnemy, -10, 100, 100, false, 1, -10, 1},
  };
  for (const Case& c : cases) {
    olvorn::g_damage_percent = c.taken;
    olvorn::g_enemy_damage_percent = c.dealt;
    olvorn::g_invulnerable = c.invulnerable;
    // ecx carries the change, negative for damage, edx the target and eax the attacker; the fell
    // flag goes on the stack.
    X86Context ctx = Hook(0x001F4E30, Call{{c.fells}, static_cast<uint32_t>(c.change), c.target, c.attacker});
    EXPECT_EQ(ctx.esp, StackTop()) << c.what;
    EXPECT_EQ(seen.ecx, c.applied) << c.what;
    EXPECT_EQ(seen.fells, c.fells_applied) << c.what;
  }
  // The kill of a party member's blow is counted once, after the game's function applied it;
  // an enemy's killing blow is not.
  const uint64_t before = ach::Counter("enemies_defeated");
  Hook(0x001F4E30, Call{{1}, static_cast<uint32_t>(-10), kEnemy, kParty});
  EXPECT_EQ(seen.kills, before);
  EXPECT_EQ(ach::Counter("enemies_defeated"), before + 1);
  Hook(0x001F4E30, Call{{1}, static_cast<uint32_t>(-10), kParty, kEnemy});
  EXPECT_EQ(ach::Counter("enemies_defeated"), before + 1);
  // The killing blow among the cases wrote this line already; the second kill adds to the counter
  // but not to the log.
  EXPECT_EQ(LogCount("olvorn: first enemy defeated counted (kill deeds)"), 1u);
  OnGameRoutine(0x001F4E30, nullptr);
  olvorn::g_damage_percent = olvorn::g_enemy_damage_percent = 100;
  olvorn::g_invulnerable = false;
}

TEST(Olvorn, InfiniteApCostsThePartyNothingAndPutsTheRegisterBack) {
  PutParty({kParty});
  int32_t applied = 0;
  OnGameRoutine(0x001EEC40, [&](X86Context& ctx) {
    applied = static_cast<int32_t>(ctx.edi);
    // Spoils the register on purpose. Without a restore in the hook, the caller would go on with
    // this value in place of its own -12.
    ctx.edi = 0xDEAD;
  });
  olvorn::g_infinite_ap = true;
  // The hook takes the change in action points from edi and the one who pays from esi. The word at
  // esp stands for the return address.
  X86Context ctx;
  ctx.esp = StackTop();
  ctx.edi = static_cast<uint32_t>(-12);
  ctx.esi = kParty;
  Wr(ctx.esp, 0);
  sub_001EEC40(ctx, kernel::g_base);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(ctx.edi, static_cast<uint32_t>(-12)) << "the caller's register";
  ctx.edi = static_cast<uint32_t>(-12);
  ctx.esi = kEnemy;
  sub_001EEC40(ctx, kernel::g_base);
  EXPECT_EQ(applied, -12) << "an enemy still pays";
  olvorn::g_infinite_ap = false;
  ctx.edi = static_cast<uint32_t>(-12);
  ctx.esi = kParty;
  sub_001EEC40(ctx, kernel::g_base);
  EXPECT_EQ(applied, -12);
  OnGameRoutine(0x001EEC40, nullptr);
}

TEST(Olvorn, TheGpuStubsEndTheCallAsTheGameWould) {
  struct Case {
    uint32_t address;
    uint32_t pops;
    bool eax_one;
    const char* message;
  };
  // The bytes popped are the return address and the arguments the routine cleans up: 32 is 4 plus
  // seven words, 8 is 4 plus one, 4 is the return address alone. A wrong count would shift the
  // caller's stack. Where eax_one is false, eax must come back as it went in.
  const Case cases[] = {
      {0x0023150F, 32, true, "olvorn: tile registers left to the host (0x23150F)"},
      {0x002316FC, 8, true, "olvorn: tile clear left to the host (0x2316FC)"},
      {0x0022A530, 4, false, "olvorn: viewport shader constants left to the host (0x22A530)"},
      {0x0022E880, 4, false, "olvorn: the state flush left to the host renderer (0x22E880)"},
      {0x0022C360, 4, false, "olvorn: GPU register flush left to the host (0x22C360)"},
  };
  // All bits are set first, so that the final value shows which ones the stubs clear: bits 4 to 6
  // and 30 to 31 remain, giving 0xC0000070.
  Wr(games::data::kGpuFlags, 0xFFFFFFFF);
  for (const Case& c : cases) {
    const size_t runs = GameRuns(c.address);
    // Called twice so that the count below proves one log line per stub and not one per call.
    for (int i = 0; i < 2; ++i) {
      X86Context ctx = Hook(c.address, Call{{1, 2, 3, 4, 5, 6, 7}, 0, 0, 0x5A5A5A5A});
      EXPECT_EQ(ctx.esp, StackTop() + c.pops) << std::hex << c.address;
      EXPECT_EQ(ctx.eax, c.eax_one ? 1u : 0x5A5A5A5Au) << std::hex << c.address;
    }
    EXPECT_EQ(GameRuns(c.address), runs) << "the game's own never runs";
    EXPECT_EQ(LogCount(c.message), 1u);
  }
  EXPECT_EQ(Rd(games::data::kGpuFlags), 0xC0000070u);
}

TEST(Olvorn, TheFrameWaitEndsAtOnceOnlyAtAnUnlockedRate) {
  X86Context ctx;
  const uint32_t frame = olvorn::g_frame_no.load();
  olvorn::g_fps = 30;
  olvorn::InitFrameRate();
  EXPECT_FALSE(OLVORN_FrameWait(ctx, kernel::g_base));
  olvorn::g_fps = 0;
  olvorn::InitFrameRate();
  EXPECT_TRUE(OLVORN_FrameWait(ctx, kernel::g_base));
  EXPECT_EQ(app::Get().frame_rate, 0);
  EXPECT_EQ(LogCount("olvorn: frame rate unlimited (the console's is 30)"), 1u);
  // Each call counts a frame, whether it ends the wait or leaves it to the game, hence two more.
  // The placing of 2D pieces at the edges tells frames apart by this number.
  EXPECT_EQ(olvorn::g_frame_no.load(), frame + 2);
  olvorn::g_fps = 30;
  olvorn::InitFrameRate();
  olvorn::g_unlock_all = false;
  // false lets the game's own check go on; true answers in its place. The second true answer below
  // adds no log line.
  EXPECT_FALSE(OLVORN_NightfoldUnlocked(ctx, kernel::g_base));
  olvorn::g_unlock_all = true;
  EXPECT_TRUE(OLVORN_NightfoldUnlocked(ctx, kernel::g_base));
  EXPECT_TRUE(OLVORN_NightfoldUnlocked(ctx, kernel::g_base));
  EXPECT_EQ(LogCount("olvorn: unlock_all: Nightfold Mode open for every save"), 1u);
  olvorn::g_unlock_all = false;
}

TEST(Olvorn, TheTestSceneTakesEntryTwosPlace) {
  ClearScratch();
  const uint32_t table = games::data::kSceneTable;
  // Entry 2 is the first story scene. The test scene replaces it by pointing entry 2 at the other
  // entry's text; the texts themselves are not moved or changed.
  const char* scenes[14] = {"e98c/e98c01", "e98c/e98c02", "e01c/e01c01", "e01c/e01c02", "e01c/e01c04",
                            "e02c/e02c01", "e02c/e02c03", "e02c/e02c05", "e03c/e03c01", "e03c/e03c02",
                            "e03c/e03c03", "test/t01",    "test/t02",    "test/t03"};
  // Each entry points to its own text, 0x20 bytes apart from Scratch(0x100), so Scratch(0x100 +
  // 0x20 * n) tells which entry a pointer belongs to. Loaded changes the table, so it is rebuilt
  // for each case.
  auto reset = [&] {
    for (uint32_t i = 0; i < 14; ++i) {
      Wr(table + 4 * i, Scratch(0x100 + 0x20 * i));
      Put(Scratch(0x100 + 0x20 * i), scenes[i]);
    }
  };
  reset();
  struct Case {
    const char* value;
    uint32_t entry;  // the entry whose text entry 2 then points to
    const char* message;
  };
  const std::string long_value(300, 'e');
  // The name must match in case and in full. Naming e01c01 itself is accepted and points entry 2
  // to its own text. For the 300-character value only the end of the message is checked. An empty
  // value removes the variable, so nothing is replaced.
  const Case cases[] = {
      {"e02c03", 6, "olvorn: test scene e02c03 in e01c01's place"},
      {"e01c01", 2, "olvorn: test scene e01c01 in e01c01's place"},
      {"E02C03", 2, "olvorn: test scene E02C03 is not in the scene table"},
      {long_value.c_str(), 2, "is not in the scene table"},
      {"", 2, nullptr},
  };
  for (const Case& c : cases) {
    reset();
    _putenv_s("OLVORN_LEVEL", c.value);
    // Taken fresh for each case, since the shorter text also matches the line logged for E02C03.
    const size_t before = c.message ? LogCount(c.message) : 0;
    olvorn::Loaded();
    EXPECT_EQ(Rd(table + 8), Scratch(0x100 + 0x20 * c.entry)) << c.value;
    if (c.message) {
      EXPECT_EQ(LogCount(c.message), before + 1) << c.value;
    }
  }
  // A table whose entries lie in uncommitted memory, or another executable's: left alone.
  _putenv_s("OLVORN_LEVEL", "e02c03");
  for (uint32_t i = 0; i < 14; ++i) Wr(table + 4 * i, 0x50000000 + 0x20 * i);
  const size_t before = LogCount("olvorn: the scene table isn't where it was expected (0x0026AFDC)");
  olvorn::Loaded();
  // Entry 2 keeps its own pointer, 0x50000000 + 2 x 0x20. The texts have to be found unreadable
  // before a name is compared.
  EXPECT_EQ(Rd(table + 8), 0x50000040u);
  reset();
  // Scratch(0x140) is entry 2's text, here one character short. That is enough to take the table
  // for another executable's and to log the line a second time.
  Put(Scratch(0x140), "e01c/e01c0");
  olvorn::Loaded();
  EXPECT_EQ(LogCount("olvorn: the scene table isn't where it was expected (0x0026AFDC)"), before + 2);
  _putenv_s("OLVORN_LEVEL", "");
}

// --- Movie skips ---------------------------------------------------------------------------------------

TEST(Olvorn, TheLogosOrEveryMovieEndAsTheyStart) {
  ClearScratch();
  const uint32_t object = Scratch(0x800);
  // The record holds the file name at +0x115 and the state at +0xC0; a movie about to play has
  // state 4. A skip must stop the movie exactly once, pop the return address and keep the game's
  // start from running; otherwise the game's start runs instead. Either way the hook notes the
  // object in g_movie_slot.
  auto start = [&](const char* name, uint32_t state) {
    Put(object + 0x115, name);
    Wr(object + 0xC0, state);
    g_stopped.clear();
    const size_t runs = GameRuns(0x001CB9F0);
    X86Context ctx = Hook(0x001CB9F0, Call{{}, 0, 0, object});
    EXPECT_EQ(olvorn::g_movie_slot.load(), object);
    const bool skipped = !g_stopped.empty();
    EXPECT_EQ(GameRuns(0x001CB9F0), runs + (skipped ? 0 : 1)) << name;
    EXPECT_EQ(ctx.esp, StackTop() + (skipped ? 4 : 0)) << name;
    if (skipped) {
      EXPECT_EQ(g_stopped, std::vector<uint32_t>{object});
    }
    return skipped;
  };
  olvorn::g_skip_logos = true;
  EXPECT_TRUE(start("LOGO1.vid", 4));
  EXPECT_TRUE(start("lOgO2.vid", 4));
  EXPECT_FALSE(start("intro.vid", 4));
  EXPECT_FALSE(start("logo1.vid", 3)) << "not about to play";
  EXPECT_EQ(LogCount("olvorn: movie skipped (skip_logos)"), 2u);
  olvorn::g_skip_all_videos = true;
  // With the two logo skips these make 20 lines, where the log stops; further skips still happen
  // in silence.
  for (int i = 0; i < 18; ++i) EXPECT_TRUE(start("intro.vid", 4));
  EXPECT_EQ(LogCount("olvorn: movie skipped (skip_all_videos)"), 18u);
  EXPECT_TRUE(start("intro.vid", 4)) << "the 21st: done";
  EXPECT_EQ(LogCount("olvorn: movie skipped"), 20u) << "but silent";
  EXPECT_FALSE(start("intro.vid", 0));
  // A movie object in uncommitted memory: the game's own function.
  const size_t runs = GameRuns(0x001CB9F0);
  // Neither name nor state can be read at this address, so even with every skip turned on the call
  // goes through to the game.
  Hook(0x001CB9F0, Call{{}, 0, 0, 0x50000000});
  EXPECT_EQ(GameRuns(0x001CB9F0), runs + 1);
  olvorn::g_skip_logos = olvorn::g_skip_all_videos = false;
  olvorn::g_movie_slot = 0;
}

// --- Button prompts --------------------------------------------------------------------------------------

constexpr uint64_t kPrompt = 0xACA5EACD437FA203ull;

// Looks into the first level, four bytes a pixel, row by row, without a check of the range. The
// pointer is good until the image's levels are replaced.
const uint8_t* Pixel(const gpu::pack::Image& image, int x, int y) {
  return image.levels[0].data() + (size_t(y) * image.width + x) * 4;
}

TEST(Olvorn, ThePromptIsReplacedOnlyForItsFamily) {
  // The setting's values are 0 for automatic, 1 for xbox, 2 for playstation and 3 for nintendo.
  // For 1 nothing is installed, so the game's own texture stays.
  gpu::pack::g_builtin = nullptr;
  olvorn::g_button_pictures = 1;
  olvorn::InitPrompts();
  EXPECT_EQ(gpu::pack::g_builtin, nullptr) << "xbox: the game's own";
  olvorn::g_button_pictures = 0;
  olvorn::InitPrompts();
  EXPECT_EQ(gpu::pack::g_builtin, &olvorn::Builtin);
  gpu::pack::g_builtin = nullptr;

  gpu::pack::Image out, picture;
  olvorn::g_button_pictures = 2;
  // Both the key and the size must match: the right key at 64 x 64 is refused, and so is a key one
  // bit off at the right size.
  EXPECT_FALSE(olvorn::Builtin(kPrompt, 64, 64, out));
  EXPECT_FALSE(olvorn::Builtin(kPrompt ^ 1, 32, 32, out));
  ASSERT_TRUE(olvorn::Builtin(kPrompt, 32, 32, out));
  EXPECT_EQ(out.width, 256u);
  EXPECT_EQ(out.height, 256u);
  EXPECT_EQ(out.format, gpu::pack::kRgba8);
  ASSERT_EQ(out.levels.size(), 1u);
  ASSERT_TRUE(games::prompts::Decode(games::prompts::kPlayStation, "A", picture));
  for (size_t i = 0; i < out.levels[0].size(); i += 4) {
    const uint8_t* p = &picture.levels[0][i];
    // A fully transparent pixel must come out as all zeros whatever colour the embedded picture
    // holds there; other pixels pass unchanged.
    const uint8_t want[4] = {p[3] ? p[0] : uint8_t(0), p[3] ? p[1] : uint8_t(0), p[3] ? p[2] : uint8_t(0), p[3]};
    ASSERT_EQ(std::memcmp(&out.levels[0][i], want, 4), 0) << "pixel " << i / 4;
  }
  const gpu::pack::Image playstation = out;
  olvorn::g_button_pictures = 3;
  ASSERT_TRUE(olvorn::Builtin(kPrompt, 32, 32, out));
  EXPECT_NE(out.levels[0], playstation.levels[0]);
  EXPECT_EQ(LogCount("olvorn: playstation button picture for A (256x256)"), 1u);
  EXPECT_EQ(LogCount("olvorn: nintendo button picture for A (256x256)"), 1u);

  // Auto: no pad, the keyboard for player 1: the key cap of the key bound to A.
  olvorn::g_button_pictures = 0;
  app::Settings& s = app::Get();
  {
    std::lock_guard ui(app::UiLock());
    // Two keys are bound to the button; the hint shows the first one in the list.
    s.keyboard.keys[keys::kA] = "Space, E";
  }
  s.keyboard.enabled = true;
  s.keyboard.player = 1;
  input::Init();
  ASSERT_FALSE(input::Raw(0).connected);
  EXPECT_EQ(games::prompts::KeyLabel(keys::kA), keys::ShortName("Space"));
  ASSERT_TRUE(olvorn::Builtin(kPrompt, 32, 32, out));
  EXPECT_EQ(Pixel(out, 0, 0)[3], 0) << "a key cap's corner";
  EXPECT_EQ(Pixel(out, 120, 200)[3], 255) << "inside the key";
  EXPECT_EQ(LogCount("olvorn: keyboard key pictures in the hints"), 1u);
  s.keyboard.player = 2;
  EXPECT_FALSE(olvorn::Builtin(kPrompt, 32, 32, out)) << "the keyboard plays for player 2: Xbox";
  s.keyboard.player = 1;

  // A pad of the second family on port 0: its picture, keyboard or not.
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
  // The pad is picked up some time after it is attached, so this polls for up to 3,000 x 10 ms, 30
  // s, until port 0 is connected and reports its family.
  for (int i = 0; i < 3000 && !(input::Raw(0).connected && input::Style(0) == 1); ++i) Sleep(10);
  ASSERT_EQ(input::Style(0), 1);
  ASSERT_TRUE(olvorn::Builtin(kPrompt, 32, 32, out));
  EXPECT_EQ(out.levels[0], playstation.levels[0]);
  SDL_DetachVirtualJoystick(id);
  // Waits for the port to be free again; with the pad still there, the check of an unbound key
  // below would get the pad's picture.
  for (int i = 0; i < 3000 && input::Raw(0).connected; ++i) Sleep(10);
  {
    std::lock_guard ui(app::UiLock());
    s.keyboard.keys[keys::kA] = "";
  }
  EXPECT_FALSE(olvorn::Builtin(kPrompt, 32, 32, out)) << "no key bound to A";
  {
    std::lock_guard ui(app::UiLock());
    s.keyboard.keys[keys::kA] = app::kKeyActions[keys::kA].keys;
  }
}

// The key caps as GDI draws them, by their structure: the label's height by its length and its
// width, the label centred on the key, the corners clear. Written beside the test as PNGs.
TEST(Olvorn, KeyCapsShrinkLongLabelsAndCentreThem) {
  namespace p = games::prompts;
  const fs::path folder = EmptyTempFolder("olvorn-test-keycaps");
  struct Case {
    const char* label;
    int height;  // 0: shrunk below the start of 92, to a width under 200
  };
  // One letter is drawn at 158, two at 128 and three at 92. Longer labels start at 92 and shrink
  // by 2 until they are narrower than 200, but not below 12, where the last label stays too wide.
  const Case cases[] = {{"A", 158}, {"F1", 128}, {"Tab", 92}, {"Space", 0}, {"WWWWWW", 0},
                        {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 12}};
  for (const Case& c : cases) {
    gpu::pack::Image cap;
    int height = 0, width = 0;
    ASSERT_TRUE(p::KeyCap(c.label, p::kKeyCap256, cap, &height, &width)) << c.label;
    // The pixels are handed over as a copy, because the write happens later and cap ends with this
    // pass of the loop. WaitForWrites has to come before the check that a file exists.
    gpu::pack::WritePngLater(folder / (std::string(c.label).substr(0, 8) + ".png"), 256, 256,
                             std::vector<uint8_t>(cap.levels[0]));
    if (c.height) {
      EXPECT_EQ(height, c.height) << c.label;
    } else {
      EXPECT_LT(height, 92) << c.label;
      EXPECT_EQ((92 - height) % 2, 0) << c.label;
      EXPECT_LT(width, 200) << c.label;
      EXPECT_GT(height, 12) << c.label;
    }
    if (c.height == 12) {
      EXPECT_GE(width, 200) << "too wide even at 12: drawn at 12";
    }
    for (int corner : {0, 255})
      for (int other : {0, 255}) EXPECT_EQ(Pixel(cap, corner, other)[3], 0) << c.label << " corner";
    EXPECT_EQ(Pixel(cap, 20, 120)[3], 255) << "the key's body";
    // The label: near-white pixels on the key top, centred on it.
    int x0 = 256, x1 = -1, y0 = 256, y1 = -1;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint8_t* px = Pixel(cap, x, y);
        if (px[0] > 200 && px[1] > 200 && px[2] > 200) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    if (c.height == 12) continue;  // a label too wide for the key runs off it
    ASSERT_GE(x1, x0) << c.label << ": no label drawn";
    // The key top is not in the middle of the picture: the label's centre is expected near 120.3,
    // left of the picture's own 127.5.
    EXPECT_NEAR((x0 + x1) / 2.0, 120.3, 6) << c.label;
    EXPECT_GT(y0, 11) << c.label << ": on the key top";
    EXPECT_LT(y1, 230) << c.label << ": on the key top";
    const uint8_t* face = Pixel(cap, 120, 30);
    EXPECT_LT(face[0], 80) << "a dark key top";
    EXPECT_GT(face[2], face[0]) << "blue-grey";
  }
  gpu::pack::WaitForWrites();
  EXPECT_TRUE(fs::exists(folder / "A.png"));
  gpu::pack::Image none;
  EXPECT_FALSE(p::KeyCap("", p::kKeyCap256, none));
}

TEST(Olvorn, TheEmbeddedPicturesAreTenButtonsOfTwoFamilies) {
  namespace p = games::prompts;
  const char* buttons[] = {"A", "B", "X", "Y", "WHITE", "BLACK", "LT", "RT", "START", "BACK"};
  for (const char* family : {"playstation", "nintendo"})
    for (const char* button : buttons) EXPECT_NE(p::Find(family, button), nullptr) << family << " " << button;
  EXPECT_EQ(p::Find("xbox", "A"), nullptr);
  // Goes through the whole table, so a picture added under another name is checked as well.
  for (const p::Picture& pic : p::kPromptPictures) {
    gpu::pack::Image img;
    EXPECT_TRUE(gpu::pack::DecodePng(pic.bytes, pic.size, img)) << pic.family << " " << pic.button;
    EXPECT_EQ(img.width, 256u);
    EXPECT_EQ(img.height, 256u);
  }
}

// --- Read guards --------------------------------------------------------------------------------------

TEST(Olvorn, TheCrashNoteNamesTheLastCallbackOnlyOnItsThread) {
  ASSERT_NE(app::g_crash_note, nullptr) << "installed by static initialisation";
  ClearScratch();
  const uint32_t request = Scratch(0x600);
  // The request record holds the callback's address at +0x1C and a further value at +0x0C. With
  // esi, eax and edx at the time of the hook, they make up the line expected below.
  Wr(request + 0x1C, 0x00123450);
  Wr(request + 0x0C, 0x0000BEEF);
  std::atomic<uint32_t> id{0};
  std::atomic<bool> done{false}, result{true};
  // The note is kept for each thread, so the hook runs on a thread of its own whose id is then
  // asked for. result starts as true, so the false checked later really came from the hook.
  kernel::StartHostThread("read test", [&](X86Context& ctx) {
    id = kernel::ThreadId(kernel::Current());
    ctx.esi = request;
    ctx.eax = 0x11111111;
    ctx.edx = 0x22222222;
    result = OLVORN_ReadDone(ctx, kernel::g_base);
    done = true;
  });
  for (int i = 0; i < 3000 && !done; ++i) Sleep(10);
  ASSERT_TRUE(done);
  EXPECT_FALSE(result.load()) << "the game's own work goes on";
  ASSERT_NE(id.load(), 0u);
  const char* line =
      "olvorn: the last file-read callback started on this thread: request %08X, callback 00123450, values "
      "11111111 22222222, [request+0C] 0000BEEF (GitHub #40)";
  char want[256];
  std::snprintf(want, sizeof want, line, request);
  app::g_crash_note(id + 1);
  EXPECT_EQ(LogCount(want), 0u) << "another thread";
  app::g_crash_note(id);
  EXPECT_EQ(LogCount(want), 1u);
  // A request of 0 leaves no callback to name.
  X86Context ctx;
  // The hook sees a null request on the test's own thread and must record nothing; the count of 1
  // is the line from the other thread.
  ctx.esi = 0;
  OLVORN_ReadDone(ctx, kernel::g_base);
  app::g_crash_note(0);
  EXPECT_EQ(LogCount("the last file-read callback"), 1u);
}

TEST(Olvorn, LateStreamBlocksAreDropped) {
  X86Context ctx;
  Wr(games::data::kStreamHandle, 0x1234);
  // While a stream is open the block belongs to it, and false lets the game handle it. With the
  // handle at 0, true drops the block; five are dropped but three logged.
  EXPECT_FALSE(OLVORN_StreamReadDone(ctx, kernel::g_base));
  Wr(games::data::kStreamHandle, 0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(OLVORN_StreamReadDone(ctx, kernel::g_base));
  EXPECT_EQ(LogCount("olvorn: a streamed sound block arrived after its stream was stopped: dropped (GitHub #40)"), 3u);
}

}  // namespace

// --- The wide picture ------------------------------------------------------------------------------------

namespace wide {

constexpr float kPi = 3.14159265f;

// A texture header of a swizzled A8R8G8B8 texture (sides powers of two) with its texels.
uint32_t Texture(uint32_t log_w, uint32_t log_h) {
  // Textures are cut one after another from a single 4 MiB block that is not given back, each
  // taking 64 bytes of header and four bytes a texel. The 1024 x 512 one uses half of it, so all
  // textures of the tests together have to stay within the block.
  static uint32_t memory = mem::AllocSystem(4u << 20, 4096);
  static uint32_t next = 0;
  const uint32_t header = memory + next, data = header + 64;
  next += 64 + (4u << (log_w + log_h));
  const uint32_t words[5] = {gpu::kTypeTexture, mem::PhysicalFromVirtual(data), 0,
                             (2u << gpu::kFormatDimensionShift) | (0x06u << gpu::kFormatCodeShift) |
                                 (1u << gpu::kFormatLevelsShift) | (log_w << gpu::kFormatUSizeShift) |
                                 (log_h << gpu::kFormatVSizeShift),
                             0};
  std::memcpy(kernel::g_base + header, words, sizeof words);
  return header;
}

// The aspect the tests reckon with comes from these two sides. The tests set them to 0 x 0 when
// they finish, so that no wide window stays behind.
void Window(int width, int height, bool on = true) {
  app::Get().display.width = width, app::Get().display.height = height;
  app::Get().graphics.widescreen = on;
}

struct Placed {
  bool placed;
  float scale, offset;
};
// The sides are given in the -1 to 1 range of the screen. A target_size other than 0 binds a
// colour surface of that size, which makes the draw one to another target and not to the screen.
Placed Place(uint32_t texture, float x0, float x1, float y0 = -0.5f, float y1 = 0.5f, uint32_t target_size = 0) {
  gpu::State state;
  state.textures[0] = texture;
  if (target_size) {
    Wr(Scratch(0x9000), gpu::kTypeSurface);
    state.colour_surface.header = Scratch(0x9000), state.colour_surface.size = target_size;
  }
  // Starts at scale 1 and offset 0, which leaves a piece where it is, in case Place2D refuses and
  // writes nothing.
  Placed p{false, 1, 0};
  p.placed = olvorn::Place2D(state, x0, x1, y0, y1, p.scale, p.offset);
  return p;
}
void Menus(bool on) { olvorn::FileOpened(on ? "d:\\scenes\\E98C01.SCX" : "d:\\scenes\\e01c01.scx"); }

}  // namespace wide

TEST(Olvorn, TwoDPiecesAreSqueezedOrMovedToTheEdgesAsOne) {
  using namespace wide;
  const uint32_t piece = Texture(5, 5), screen = Texture(10, 9);
  olvorn::InitHud();
  ASSERT_EQ(gpu::g_ortho_place, &olvorn::Place2D);
  olvorn::g_hud_edges = false;
  Menus(false);
  Window(1920, 1080);
  // In battle at 16:9: the piece keeps its shape in the middle.
  Placed p = Place(piece, -0.5f, 0.5f);
  EXPECT_TRUE(p.placed);
  // 4:3 over 16:9 is 0.75, the share of the width the console's picture takes.
  EXPECT_FLOAT_EQ(p.scale, 0.75f);
  EXPECT_FLOAT_EQ(p.offset, 0.0f);
  EXPECT_TRUE(Place(0, -0.5f, 0.5f).placed) << "untextured pieces are squeezed too";
  // Never: screen pictures, fades, letterbox strips, other targets, movies, without widescreen.
  EXPECT_FALSE(Place(screen, -0.5f, 0.5f).placed);
  EXPECT_FALSE(Place(piece, -1, 1, -1, 1).placed);
  EXPECT_FALSE(Place(piece, -1, 1, 0.8f, 1).placed);
  EXPECT_FALSE(Place(piece, -1, 0.2f, -1, -0.8f).placed);
  EXPECT_FALSE(Place(0, -1, 1).placed);
  EXPECT_FALSE(Place(piece, -0.5f, 0.5f, -0.5f, 0.5f, 319 | 239 << 12 | 19 << 24).placed);
  gpu::g_movie = true;
  EXPECT_FALSE(Place(piece, -0.5f, 0.5f).placed);
  gpu::g_movie = false;
  Window(1920, 1080, false);
  EXPECT_FALSE(Place(piece, -0.5f, 0.5f).placed);
  // Menus: whole at 16:9, up to 21:9 at 32:9 with the share published.
  Menus(true);
  Window(1920, 1080);
  EXPECT_FALSE(Place(piece, -0.5f, 0.5f).placed);
  Window(3840, 1080);
  // Set to the full width first, so that the value read below must come from the menu piece: 21:9
  // over 32:9 is 21/32 = 0.65625.
  gpu::g_frame_sides = 1;
  p = Place(piece, -0.5f, 0.5f);
  EXPECT_TRUE(p.placed);
  EXPECT_FLOAT_EQ(p.scale, 0.65625f);
  EXPECT_FLOAT_EQ(gpu::g_frame_sides.load(), 0.65625f);
  olvorn::g_hud_edges = true;
  EXPECT_FLOAT_EQ(Place(piece, -0.5f, 0.5f).scale, 0.65625f) << "the menus stay centred";
  // At the edges: a panel and its text join in one frame and move left as one in the next.
  Menus(false);
  Window(1920, 1080);
  EXPECT_FALSE(Place(0, -0.5f, 0.5f).placed) << "untextured pieces stay where they are";
  for (int frame = 0; frame < 2; ++frame) {
    // The frame number is what separates one frame's pieces from the next, and groups found in one
    // frame guide the placing in the following one. Without the step both passes would count as a
    // single frame.
    olvorn::g_frame_no.fetch_add(1);
    const Placed panel = Place(piece, -0.95f, -0.55f, 0.5f, 0.9f), text = Place(piece, -0.90f, -0.60f, 0.6f, 0.8f);
    EXPECT_FLOAT_EQ(panel.scale, 0.75f);
    // Squeezed by 0.75, the left edge at -1 comes to -0.75, and an offset of -0.25 takes it back
    // to -1. The same holds to the right with +0.25, and a piece across the middle gets 0.
    EXPECT_FLOAT_EQ(panel.offset, -0.25f) << frame;
    EXPECT_FLOAT_EQ(text.offset, -0.25f) << frame;
    EXPECT_FLOAT_EQ(Place(piece, -0.3f, 0.3f, -0.9f, -0.8f).offset, 0.0f) << frame;
    EXPECT_FLOAT_EQ(Place(piece, 0.2f, 0.9f, -0.3f, -0.1f).offset, 0.25f) << frame;
  }
  // A piece reaching the middle inside the left panel's group follows it.
  olvorn::g_frame_no.fetch_add(1);
  EXPECT_FLOAT_EQ(Place(piece, -0.8f, 0.0f, 0.7f, 0.75f).offset, -0.25f);
  olvorn::g_hud_edges = false;
  Window(0, 0);
}

TEST(Olvorn, TheProjectionWidensFourThreeViewsAndPushesTheBackPlane) {
  using namespace wide;
  Window(1920, 1080);
  const size_t said = LogCount("olvorn: widescreen on (16:9)");
  olvorn::InitWidescreen();
  EXPECT_EQ(LogCount("olvorn: widescreen on (16:9)"), said + 1);
  ASSERT_NE(gpu::g_projection_hook, nullptr);
  EXPECT_TRUE(gpu::g_wide_targets.load());
  EXPECT_FLOAT_EQ(app::g_max_frame_aspect, 32.0f / 9.0f);
  // Builds a perspective matrix from the full vertical angle in degrees; dividing by 360 instead
  // of 180 gives the half angle. m[10] and m[14] hold the two planes, which the checks below solve
  // for again.
  auto matrix = [](float degrees, float aspect, float n, float f, float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = 0;
    m[5] = 1 / std::tan(degrees * kPi / 360);
    m[0] = m[5] / aspect;
    m[10] = f / (f - n), m[11] = 1, m[14] = -n * f / (f - n);
  };
  float m[16];
  matrix(60, 4.0f / 3, 1, 1000, m);
  gpu::g_projection_hook(m);
  EXPECT_NEAR(m[0], m[5] * 9 / 16, 1e-6);
  EXPECT_FLOAT_EQ(gpu::g_program_widen.load(), 0.75f);
  EXPECT_EQ(LogCount("olvorn: 3D camera 60.0 deg at aspect 1.3333: widened"), 1u);
  // Cameras are told apart by a rounded angle, so 60.3 falls together with 60.0. This keeps a
  // camera that moves slightly from filling the log.
  matrix(60.3f, 4.0f / 3, 1, 1000, m);  // the same camera: logged once
  gpu::g_projection_hook(m);
  EXPECT_EQ(LogCount("olvorn: 3D camera 60."), 1u);
  matrix(50, 1.78f, 1, 1000, m);
  const float x = m[0];
  gpu::g_projection_hook(m);
  EXPECT_EQ(m[0], x);
  EXPECT_EQ(LogCount("olvorn: 3D camera 50.0 deg at aspect 1.7800: left as it is (not 4:3)"), 1u);
  // Draw distance 200: planes at 1 and 1000 become 1 and 2000, the fog goes along.
  olvorn::g_draw_percent = 200;
  olvorn::ApplyCameraSettings();
  EXPECT_FLOAT_EQ(gpu::g_fog_scale.load(), 2.0f);
  EXPECT_EQ(LogCount("olvorn: draw distance 200%"), 1u);
  matrix(60, 4.0f / 3, 1, 1000, m);
  gpu::g_projection_hook(m);
  // With m[10] = f / (f - n) and m[14] = -n * f / (f - n), the near plane is -m[14] / m[10] and
  // the far plane m[14] / (1 - m[10]). The near one must stay at 1 while the far one doubles to
  // 2,000.
  EXPECT_NEAR(-m[14] / m[10], 1, 1e-3);
  EXPECT_NEAR(m[14] / (1 - m[10]), 2000, 2);
  // Not beyond the front, or NaN terms: kept.
  matrix(60, 4.0f / 3, 1, 1000, m);
  // These terms give a near plane of 1 and a far plane that rounds to 1 too, so there is no depth
  // to stretch and the matrix must keep its values.
  m[10] = 1e30f, m[14] = -1e30f;
  gpu::g_projection_hook(m);
  EXPECT_EQ(m[10], 1e30f);
  EXPECT_EQ(m[14], -1e30f);
  for (int i : {0, 5, 10, 11, 14, 15}) {
    matrix(60, 4.0f / 3, 1, 1000, m);
    m[i] = std::nanf("");
    float before[16];
    std::memcpy(before, m, sizeof m);
    gpu::g_projection_hook(m);
    // Compares bytes, because a NaN is unequal to itself and a comparison of floats would fail
    // even on an untouched matrix.
    EXPECT_EQ(std::memcmp(before, m, sizeof m), 0) << i;
  }
  olvorn::g_draw_percent = 100;
  olvorn::ApplyCameraSettings();
  // Widescreen off: nothing widened, no widening of programs.
  Window(1920, 1080, false);
  matrix(70, 4.0f / 3, 1, 1000, m);
  const float x43 = m[0];
  gpu::g_projection_hook(m);
  EXPECT_EQ(m[0], x43);
  // 0 tells the renderer to widen no programs; the 0.75 of the earlier camera must not stay
  // behind.
  EXPECT_EQ(gpu::g_program_widen.load(), 0.0f);
  EXPECT_EQ(LogCount("olvorn: 3D camera 70.0 deg at aspect 1.3333: widescreen off"), 1u);
  Window(0, 0);
}

TEST(Olvorn, TheFieldOfViewWidensTheAngleOnlyDuringTheGamesCall) {
  using namespace wide;
  ClearScratch();
  const uint32_t camera = Scratch(0x100), object = Scratch(0x40);
  // The object holds a pointer to the camera at +4, and the camera holds its angle in radians at
  // +0xE0.
  Wr(object + 4, camera);
  auto angle = [&] {
    float a;
    const uint32_t v = Rd(camera + 0xE0);
    std::memcpy(&a, &v, 4);
    return a;
  };
  auto set = [&](float degrees) {
    const float a = degrees * kPi / 180;
    uint32_t v;
    std::memcpy(&v, &a, 4);
    Wr(camera + 0xE0, v);
  };
  float seen = 0;
  for (uint32_t address : {0x0011F450u, 0x000C8060u}) {
    OnGameRoutine(address, [&](X86Context&) { seen = angle() * 180 / kPi; });
    // One routine gets the camera itself in eax, the other the object in ecx, from which the hook
    // has to follow the pointer.
    const Call call = address == 0x0011F450u ? Call{{}, 0, 0, camera} : Call{{}, object, 0, 0};
    struct Case {
      int fov;
      // The percentage scales the tangent of the half angle, not the angle: 60 degrees at 150 % is
      // 2 x atan(1.5 x tan 30) = 81.79, and 90 at 50 % is 2 x atan(0.5) = 53.13. Angles as narrow
      // as 20 or as wide as 175 are left alone.
      float in, during;
    } cases[] = {{150, 60, 81.79f}, {150, 20, 20}, {100, 60, 60}, {50, 90, 53.13f}, {150, 175, 175}};
    for (const Case& c : cases) {
      olvorn::g_fov_percent = c.fov;
      set(c.in);
      const float before = angle();
      Hook(address, call);
      EXPECT_NEAR(seen, c.during, 0.05f) << address << " fov " << c.fov << " at " << c.in;
      // Compared exactly: the stored value itself has to be put back. One worked out in reverse
      // would pick up rounding errors, and a frame's widening left in place would be widened again
      // on the next call.
      EXPECT_EQ(angle(), before) << "put back";
    }
    OnGameRoutine(address, nullptr);
  }
  // Without a camera record the game's function just runs.
  olvorn::g_fov_percent = 150;
  Wr(object + 4, 0);
  const size_t runs = GameRuns(0x000C8060);
  Hook(0x000C8060, Call{{}, object, 0, 0});
  EXPECT_EQ(GameRuns(0x000C8060), runs + 1);
  EXPECT_EQ(olvorn::WidenFov(0), -1.0f);
  olvorn::g_fov_percent = 100;
}

// The borders are filled in again before each call, so every pass shows the hook clearing them,
// while the log gets one line for the three.
TEST(Olvorn, TheSafeAreaOffClearsBothBordersWithOneLine) {
  auto put = [] {
    const uint16_t x = 64, y = 32;
    std::memcpy(kernel::g_base + games::data::kSafeBorderX, &x, 2);
    std::memcpy(kernel::g_base + games::data::kSafeBorderY, &y, 2);
  };
  auto border = [](uint32_t a) {
    uint16_t v;
    std::memcpy(&v, kernel::g_base + a, 2);
    return v;
  };
  X86Context ctx{};
  olvorn::g_safe_area = true;
  put();
  OLVORN_SafeArea(ctx, kernel::g_base);
  EXPECT_EQ(border(games::data::kSafeBorderX), 64);
  EXPECT_EQ(border(games::data::kSafeBorderY), 32);
  olvorn::g_safe_area = false;
  for (int i = 0; i < 3; ++i) {
    put();
    OLVORN_SafeArea(ctx, kernel::g_base);
    EXPECT_EQ(border(games::data::kSafeBorderX), 0);
    EXPECT_EQ(border(games::data::kSafeBorderY), 0);
  }
  EXPECT_EQ(LogCount("olvorn: no TV-safe border, the picture fills the screen"), 1u);
}

// --- Sharper text ----------------------------------------------------------------------------------------

namespace sharp {

// A font chunk in scratch memory: the atlas at +offset, w x h 4-bit values, two a byte.
uint32_t FontChunk(uint32_t offset, uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)>& v) {
  ClearScratch();
  const uint32_t chunk = Scratch(0);
  Wr(chunk, 0x544E4F46);
  Wr(chunk + 0x1C, offset);
  // Offsets outside the 0x10000 bytes of scratch memory are written into the chunk but no atlas is
  // placed, so the test for such offsets does not itself write past the memory.
  if (offset >= 0x10000 - 16) return chunk;
  const uint32_t at = chunk + offset;
  const uint16_t sides[2] = {uint16_t(w), uint16_t(h)};
  std::memcpy(kernel::g_base + at + 4, sides, 4);
  for (uint32_t i = 0; i < w * h && at + 16 + i / 2 < chunk + 0x10000; ++i) {
    uint8_t& b = kernel::g_base[at + 16 + i / 2];
    // Two values share a byte, the even one in the low half. They are combined with OR, which
    // works because ClearScratch has zeroed the bytes first.
    b |= (v(i % w, i / w) & 0xF) << ((i & 1) * 4);
  }
  return chunk;
}
void FontMade(uint32_t chunk) {
  X86Context ctx{};
  ctx.eax = chunk;
  OLVORN_FontMade(ctx, kernel::g_base);
}
// Cells of 6 x 9 with a solid stroke of 15 in the first four columns of every third cell, and a
// faint 7 on each eleventh column elsewhere. (1, 4) gives 15 and (5, 4), the gap beside it, gives
// 0.
uint8_t Glyph(uint32_t x, uint32_t y) { return ((x / 6 + y / 9) % 3 == 0 && x % 6 < 4) ? 15 : (x % 11 == 0 ? 7 : 0); }

gpu::pack::Contents P8(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h, const uint32_t* palette) {
  gpu::pack::Contents c;
  // The contents point into the caller's bytes and palette, so both must outlive the call they are
  // passed to.
  c.format = 11, c.width = w, c.height = h, c.levels = 1, c.bytes = bytes.data(), c.size = uint32_t(bytes.size());
  c.palette = palette;
  return c;
}
gpu::pack::Contents Page(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h) {
  gpu::pack::Contents c;
  c.format = 31, c.width = w, c.height = h, c.levels = 1, c.bytes = bytes.data(), c.size = uint32_t(bytes.size());
  return c;
}
// Letters of a text page: bars of coverage in a box.
void Word(std::vector<uint8_t>& page, uint32_t w, uint32_t x0, uint32_t y0, uint32_t width, uint8_t seed) {
  // Writes the blanks as well as the strokes, so a new seed replaces the old word without clearing
  // first. At (20, 10) with seed 1 the sum is 140 + 30 + 1 = 171, which leaves 1 when divided by
  // 5, so the texel is 255.
  for (uint32_t y = y0; y < y0 + 12; ++y)
    for (uint32_t x = x0; x < x0 + width; ++x) page[size_t(y) * w + x] = ((x * 7 + y * 3 + seed) % 5 < 2) ? 255 : 0;
}

}  // namespace sharp

TEST(Olvorn, TheGamesFontsAreReadOnceAndRedrawnAtFourTimesTheirSize) {
  using namespace sharp;
  olvorn::g_sharp_text = true;
  olvorn::InitSharpText();
  ASSERT_EQ(gpu::pack::g_builtin_contents, &olvorn::ReplaceText);
  EXPECT_TRUE(gpu::pack::g_upscale(0x4B5F42409D384D12ull));
  EXPECT_FALSE(gpu::pack::g_upscale(0x4B5F42409D384D13ull));
  const size_t before = olvorn::FontAtlases();
  // Bad chunks: offsets out of range, a side of 2049, an address too low.
  FontMade(FontChunk(19, 100, 60, Glyph));
  FontMade(FontChunk(0x100001, 100, 60, Glyph));
  FontMade(FontChunk(0x20, 2049, 60, Glyph));
  FontMade(FontChunk(0x20, 100, 0, Glyph));
  FontMade(0x1000);
  EXPECT_EQ(olvorn::FontAtlases(), before);
  // A 100 x 60 atlas: read once, however often the game builds that font.
  const uint32_t chunk = FontChunk(0x20, 100, 60, Glyph);
  for (int i = 0; i < 3; ++i) FontMade(chunk);
  EXPECT_EQ(olvorn::FontAtlases(), before + 1);
  EXPECT_EQ(LogCount("olvorn: sharp text: font atlas 100x60 read (texture 128x64)"), 1u);
  // An atlas whose sharpened map alone would pass the fonts' budget keeps its own size, and says so.
  {
    // 2048 x 1024 values at two a byte take 0x100000 bytes, and the rest of the block holds the
    // headers. At four times each side the map would have 8192 x 4096 values, about 33.5 million.
    static const uint32_t big = mem::AllocSystem(0x120000, 4096);
    ASSERT_NE(big, 0u);
    std::memset(kernel::g_base + big, 0, 0x120000);
    Wr(big, 0x544E4F46);
    Wr(big + 0x1C, 0x20);
    const uint16_t sides[2] = {2048, 1024};
    std::memcpy(kernel::g_base + big + 0x20 + 4, sides, 4);
    FontMade(big);
    EXPECT_EQ(olvorn::FontAtlases(), before + 1);
    EXPECT_EQ(LogCount("olvorn: sharp text: font atlas 2048x1024 left at its own size (the sharpened fonts would "
                       "take more than 64 MiB)"),
              1u);
  }
  // The game's 128 x 64 texture of it (its sum tells it) becomes 512 x 256, palette colours ramped.
  std::vector<uint8_t> tex(128 * 64, 0);
  // Rebuilds the atlas as the game's texture: the 100 x 60 glyphs in the corner of the next powers
  // of two, 128 x 64, with zeros around them. The match goes by the sum over the contents, so each
  // byte has to agree.
  for (uint32_t y = 0; y < 60; ++y)
    for (uint32_t x = 0; x < 100; ++x) tex[y * 128 + x] = Glyph(x, y);
  uint32_t palette[256] = {};
  // The sixteen values share one colour and differ in alpha, 0x11 x i from 0 to 255. The result
  // therefore has to keep that colour in all its pixels and vary in alpha alone.
  for (uint32_t i = 0; i < 16; ++i) palette[i] = (0x11u * i) << 24 | 0x00FF8000u;
  gpu::pack::Image out;
  ASSERT_TRUE(olvorn::ReplaceText(P8(tex, 128, 64, palette), out));
  EXPECT_EQ(out.width, 512u);
  EXPECT_EQ(out.height, 256u);
  EXPECT_EQ(out.format, 87u);
  // Levels from 512 down to 1 are ten halvings of the longer side, the first included.
  EXPECT_EQ(out.levels.size(), 10u);
  std::set<uint32_t> alphas;
  for (size_t i = 0; i < out.levels[0].size(); i += 4) {
    uint32_t px;
    std::memcpy(&px, &out.levels[0][i], 4);
    ASSERT_EQ(px & 0x00FFFFFF, 0x00FF8000u) << i / 4;
    alphas.insert(px >> 24);
  }
  EXPECT_TRUE(alphas.count(0) && alphas.count(255)) << "blank ground and solid strokes";
  EXPECT_GT(alphas.size(), 8u) << "anti-aliased edges";
  // The changed byte breaks the match with the font already read, and a value above 15 keeps the
  // texture from being taken as a new palettised font.
  tex[5] = 16;  // not this font, nor any
  EXPECT_FALSE(olvorn::ReplaceText(P8(tex, 128, 64, palette), out));
  olvorn::g_sharp_text = false;
  FontMade(FontChunk(0x20, 90, 60, Glyph));
  EXPECT_EQ(olvorn::FontAtlases(), before + 1) << "off: the font hook does nothing";
}

TEST(Olvorn, APalettisedAtlasIsTakenOnceAndOtherTexturesAreNoFonts) {
  using namespace sharp;
  uint32_t palette[256] = {};
  for (uint32_t i = 0; i < 16; ++i) palette[i] = (0x11u * i) << 24 | 0x00FFFFFFu;
  // 256 x 256 glyphs in the console's swizzled order.
  std::vector<uint8_t> tex(256 * 256, 0);
  uint32_t mx, my;
  // Gives the bits of a swizzled offset that belong to x and to y. Deposit spreads a coordinate
  // over its own bits, and the two parts joined are the texel's place.
  games::sharp::Masks(256, 256, mx, my);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) tex[games::sharp::Deposit(x, mx) | games::sharp::Deposit(y, my)] = Glyph(x, y);
  olvorn::FontAtlas atlas;
  ASSERT_TRUE(olvorn::FontLike(P8(tex, 256, 256, palette), atlas));
  EXPECT_EQ(atlas.sharp.size(), 1024u * 1024u);
  // Its strokes come out where they are in the picture, not in the swizzled order.
  EXPECT_GT(atlas.sharp[(4 * 4 + 2) * 1024 + 4 * 1 + 2], 0.9f);   // (1, 4): a stroke
  // A texel becomes 4 x 4 values, and + 2 picks one near their middle: texel (5, 4) is read at
  // column 22 of row 18 in a map 1,024 wide.
  EXPECT_LT(atlas.sharp[(4 * 4 + 2) * 1024 + 4 * 5 + 2], 0.1f);   // (5, 4): the gap
  const size_t before = olvorn::FontAtlases();
  gpu::pack::Image out;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(olvorn::ReplaceText(P8(tex, 256, 256, palette), out));
  EXPECT_EQ(olvorn::FontAtlases(), before + 1) << "the same texture again adds nothing";
  EXPECT_EQ(out.width, 1024u);
  // No fonts: a byte above 15, under 2 % of texels set, no palette, a bright entry 0.
  std::vector<uint8_t> bright = tex;
  bright[77] = 16;
  EXPECT_FALSE(olvorn::FontLike(P8(bright, 256, 256, palette), atlas));
  std::vector<uint8_t> sparse(256 * 256, 0);
  // 2 % of 65,536 texels is 1,310.72. This sets 1,309 of them, just too few; the loop after the
  // check sets 1,311, the first number to reach the limit.
  for (size_t i = 0; i < sparse.size() / 50 - 1; ++i) sparse[i * 50] = 9;
  EXPECT_FALSE(olvorn::FontLike(P8(sparse, 256, 256, palette), atlas));
  for (size_t i = 0; i < sparse.size(); i += 50) sparse[i] = 9;
  EXPECT_TRUE(olvorn::FontLike(P8(sparse, 256, 256, palette), atlas)) << "2 % exactly";
  EXPECT_FALSE(olvorn::FontLike(P8(tex, 256, 256, nullptr), atlas));
  uint32_t lit[256];
  std::memcpy(lit, palette, sizeof lit);
  // Entry 0 is the blank ground of a font, and an alpha of 0x21 is already too visible for that.
  lit[0] = 0x21FFFFFF;
  EXPECT_FALSE(olvorn::FontLike(P8(tex, 256, 256, lit), atlas));
  EXPECT_FALSE(olvorn::FontLike(P8(tex, 2048, 32, palette), atlas)) << "wider than 1024";
}

TEST(Olvorn, TextPagesAreRedrawnWhereTheyChangedAndRestWhenTheyChangeEveryFrame) {
  using namespace sharp;
  olvorn::g_sharp_text = true;
  const uint32_t w = 512, h = 64;
  std::vector<uint8_t> page(w * h, 0);
  gpu::pack::Image out;
  // Moves more than a second on, so that earlier redraws no longer count towards the limit on
  // changes a second.
  auto later = [] { g_ms += 1100; };
  later();
  EXPECT_FALSE(olvorn::ReplaceText(Page(page, w, h), out)) << "a blank page keeps its picture";
  Word(page, w, 20, 10, 60, 1);
  Word(page, w, 200, 30, 80, 2);
  later();
  ASSERT_TRUE(olvorn::ReplaceText(Page(page, w, h), out));
  EXPECT_EQ(out.width, 2048u);
  EXPECT_EQ(out.height, 256u);
  EXPECT_EQ(out.format, 87u);
  // A longer side of 2,048 gives twelve levels down to 1.
  EXPECT_EQ(out.levels.size(), 12u);
  const gpu::pack::Image first = out;
  // One word changes: only its box and margins are drawn again, and the result is the page's.
  Word(page, w, 200, 30, 80, 3);
  later();
  ASSERT_TRUE(olvorn::ReplaceText(Page(page, w, h), out));
  const gpu::pack::Image changed = out;
  // A full redraw of the new page: another page size in between empties the cache.
  std::vector<uint8_t> other(256 * 64, 0);
  Word(other, 256, 10, 10, 30, 1);
  later();
  ASSERT_TRUE(olvorn::ReplaceText(Page(other, 256, 64), out));
  later();
  ASSERT_TRUE(olvorn::ReplaceText(Page(page, w, h), out));
  const gpu::pack::Image full = out;
  size_t differ = 0, moved = 0;
  for (uint32_t y = 0; y < 4 * h; ++y)
    for (uint32_t x = 0; x < 4 * w; ++x) {
      const size_t i = (size_t(y) * 4 * w + x) * 4 + 3;
      // The word covers x 200 to 280 and y 30 to 42; with four texels of margin on each side and
      // four pixels a texel, this is the area that may change. Outside it the picture has to equal
      // the one from before.
      const bool in_box = x >= 4 * (200 - 4) && x < 4 * (280 + 4) && y >= 4 * (30 - 4) && y < 4 * (42 + 4);
      if (!in_box) moved += changed.levels[0][i] != first.levels[0][i];
      // Holds the largest difference found, not a count, so the check below allows each alpha to
      // be off by one step.
      differ = std::max<size_t>(differ, std::abs(int(changed.levels[0][i]) - int(full.levels[0][i])));
    }
  EXPECT_EQ(moved, 0u) << "nothing outside the changed word's box";
  EXPECT_LE(differ, 1u) << "the same picture as a full redraw";
  for (size_t l = 1; l < full.levels.size(); ++l)
    for (size_t i = 3; i < full.levels[l].size(); i += 4)
      ASSERT_LE(std::abs(int(changed.levels[l][i]) - int(full.levels[l][i])), 1) << "level " << l;
  // Five changes within a second: the fifth rests the page 2 s, with one line.
  later();
  int handled = 0;
  for (int i = 0; i < 6; ++i) {
    // Consecutive seeds differ in their remainder by 5, so each pass really changes the word.
    // Changes one to four are drawn, the fifth starts the rest and the sixth falls into it, which
    // gives 4.
    Word(page, w, 20, 10, 60, uint8_t(10 + i));
    handled += olvorn::ReplaceText(Page(page, w, h), out);
    g_ms += 100;
  }
  EXPECT_EQ(handled, 4);
  EXPECT_EQ(LogCount("olvorn: sharp text: a text page changing every frame is left at its own size for a while"), 1u);
  // The rest began at the fifth change, 400 ms into the loop, and lasts to 2,400. The loop ends at
  // 600, so this makes 2,100, still inside, and the further 600 make 2,700, past the end.
  g_ms += 1500;
  EXPECT_FALSE(olvorn::ReplaceText(Page(page, w, h), out)) << "still resting";
  g_ms += 600;
  EXPECT_TRUE(olvorn::ReplaceText(Page(page, w, h), out));
  for (int i = 0; i < 6; ++i) olvorn::ReplaceText(Page(page, w, h), out);
  EXPECT_EQ(LogCount("a text page changing every frame"), 1u) << "once per process";
  // Out of range: not a page.
  std::vector<uint8_t> small(127 * 64, 255);
  EXPECT_FALSE(olvorn::ReplaceText(Page(small, 127, 64), out));
  // Leaves time for any rest of a page to run out before other tests use the same clock.
  g_ms += 5000;
  olvorn::g_sharp_text = false;
}
