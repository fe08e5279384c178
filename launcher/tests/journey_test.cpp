// The journey under Wine, with the files real programs write: the synthetic title's port
// (TitlePort.exe of the x64 build, installed as the second game's port) plays its level with the
// journey the launcher stored and writes its achievements file, which the journey then reads; a
// file in the PC fix's format; torn, damaged and hostile files; and the stand-in port
// (test_port.exe), which records the journey's variables it was started with.
//
// The program runs from a folder of its own (its "launcher folder"): the port folders and
// Lanthorn.ini it makes lie there. The interface clock is Dear ImGui's, moved by the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "front/front.h"
#include "front/journey.h"
#include "front/journey_map.h"
#include "front/journey_tables.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "launcher_tests.h"
#include "ports/launcher_values.h"
#include "ports/port_run.h"
#include "ports/ports.h"
#include "shell/shell_services.h"
#include "shell/state.h"

namespace {

using namespace launcher_test;

// The interface clock: seconds of Dear ImGui's frame time.
void Advance(double seconds) {
  if (!ImGui::GetCurrentContext()) ImGui::CreateContext();
  ImGui::GetCurrentContext()->Time += seconds;
}

std::string Variable(const char* name) {
  char value[256];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n == 0 || n >= sizeof(value) ? std::string("(unset)") : std::string(value, n);
}

std::string QuestsSection() {
  char text[4096] = {};
  DWORD n = GetPrivateProfileSectionA("Quests", text, sizeof(text), LauncherIniPath().c_str());
  std::string s;
  for (DWORD i = 0; i < n; ++i) s += text[i] ? text[i] : '\n';
  return s;
}

int NoQuestions(const AskRequest&) { return -1; }

GameEntry Entry(GameKind kind, const std::string& location) {
  GameEntry e;
  e.kind = kind;
  e.location = location;
  e.regionFlags = 1;
  return e;
}

// The PC fix's achievements file as the fix writes it: its comment line, the earned ones in table
// order, the total and the named counters, then all 33 achievements.
std::string FixFileText(const std::vector<std::pair<std::string, std::string>>& earned,
                        const std::vector<std::pair<std::string, unsigned long long>>& counters,
                        unsigned long long enemies) {
  struct Row {
    const char* id;
    const char* name;
    const char* description;
  };
  static const Row rows[] = {
      {"level_hadrics_hold", "Hadric's Hold", "Complete Hadric's Hold."},
      {"level_road_to_corvath", "Road to Corvath", "Complete Road to Corvath."},
      {"level_vellan", "Escape from Vellan", "Complete Escape from Vellan."},
      {"level_hollow_roads", "Hollow Roads", "Complete Hollow Roads."},
      {"level_hollow_king", "Hollow King", "Complete Hollow King."},
      {"level_ashen_gate", "The Ashen Gate", "Complete the Ashen Gate."},
      {"level_top_of_the_wall", "Top of the Wall", "Complete Top of the Wall."},
      {"level_barbican", "The Barbican", "Complete the Barbican."},
      {"level_amberfield", "Amberfield", "Complete Amberfield."},
      {"level_vrennas_lair", "Vrenna's Lair", "Complete Vrenna's Lair."},
      {"level_carnstair", "Carnstair", "Complete Carnstair."},
      {"level_iron_gate", "The Iron Gate", "Complete the Iron Gate."},
      {"level_ember_rift", "The Ember Rift", "Complete the Ember Rift."},
      {"hero_vaskel", "Vaskel", "Complete a level as Vaskel."},
      {"hero_thessar", "Thessar", "Complete a level as Thessar."},
      {"hero_korrin", "Korrin", "Complete a level as Korrin."},
      {"hero_orrick", "Orrick", "Complete a level as Orrick."},
      {"hero_pellam", "Pellam", "Complete a level as Pellam."},
      {"hero_caspel", "Caspel", "Complete a level as Caspel."},
      {"hero_mabry", "Mabry", "Complete a level as Mabry (a hero you unlock)."},
      {"hero_hollis", "Hollis", "Complete a level as Hollis (a hero you unlock)."},
      {"hero_dathen", "Dathen", "Complete a level as Dathen (a hero you unlock)."},
      {"coop", "Side by Side", "Complete a level in co-op."},
      {"hero_level_10", "Seasoned Hero", "Raise a hero to level 10."},
      {"every_level", "Quennet", "Complete every level."},
      {"every_level_every_hero", "Every Path Walked", "Complete every level with every hero."},
      {"kills_100", "A Hundred Foes", "Defeat 100 enemies."},
      {"kills_250", "Foe-hewer", "Defeat 250 enemies."},
      {"kills_500", "Blade of the Vale", "Defeat 500 enemies."},
      {"kills_1000", "A Thousand Foes", "Defeat 1,000 enemies."},
      {"kills_5000", "Bane of the Enemy", "Defeat 5,000 enemies."},
      {"fate_one", "Fated", "Complete a level on Fate."},
      {"fate_all", "Ruda-dired", "Complete every level on Fate."},
  };
  std::string t = "; Achievements earned in this game (kept by Quennet Fix; Lanthorn shows them).\r\n[unlocked]\r\n";
  for (const Row& r : rows) {
    for (const auto& [id, when] : earned)
      if (id == r.id) t += id + " = " + when + "\r\n";
  }
  t += "\r\n[counters]\r\nenemies_defeated = " + std::to_string(enemies) + "\r\n";
  for (const auto& [name, value] : counters) t += name + " = " + std::to_string(value) + "\r\n";
  t += "\r\n[list]\r\n";
  for (const Row& r : rows) t += std::string(r.id) + " = " + r.name + " | " + r.description + "\r\n";
  return t;
}

class Journey : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DeleteFileA(LauncherIniPath().c_str());
    for (const PortInfo& p : kPorts) DeleteFolderTree(Home() + "\\" + p.portFolder);
    AskUser = NoQuestions;
    Advance(100);
  }
  void SetUp() override {
    LauncherState fresh;
    SelectPortTab(fresh, 1);
    SelectPortTab(fresh, 0);
  }
  static std::string BelmarkFile() { return Home() + "\\Belmark-Xbox\\achievements.txt"; }
};

// 1. The stored journey reaches the real port, whose deeds come back into the journey and into
// what the next game gets.
TEST_F(Journey, ARealPortPlaysTheStoredJourneyAndItsDeedsComeBack) {
  const std::string titlePort = EnvPath("LANTHORN_TITLE_PORT");
  const std::string titleGame = EnvPath("LANTHORN_TITLE_GAME");
  ASSERT_NE(GetFileAttributesA(titlePort.c_str()), INVALID_FILE_ATTRIBUTES) << titlePort;
  WriteLauncherValue("Journey", "Virtues", "1");
  WriteLauncherValue("Journey", "Fate", "1");
  WriteLauncherValue("Journey", "Covenry", "1");
  WritePrivateProfileStringA("Ports", "BelmarkPort", titlePort.c_str(), LauncherIniPath().c_str());
  Fresh("Belmark-Xbox");
  Write(Home() + "\\Belmark-Xbox\\settings.toml", "[window]\npause_unfocused = false\nmute_unfocused = false\n");

  LauncherState state;
  state.games = {Entry(kKindBelmarkXbox, titleGame)};
  TickJourney(state);
  EXPECT_EQ(ReadLauncherValue("Quests", "Dk0", ""), "0:-1");
  EXPECT_EQ(ReadLauncherValue("Quests", "Dk1", ""), "2:-1") << "no file yet: the daily quests count everywhere";
  EXPECT_EQ(ReadLauncherValue("Quests", "Dk2", ""), "-");
  EXPECT_EQ(Variable("LANTHORN_VIRTUES"), "80,150") << "no ranks yet, on Fate";
  EXPECT_EQ(Variable("LANTHORN_FATE"), "1");
  EXPECT_EQ(Variable("LANTHORN_COVENRY"), "1");

  ASSERT_TRUE(PlayPortEntry(state, 0)) << state.port.error;
  ASSERT_NE(state.gameProcess, nullptr) << state.statusText;
  EXPECT_EQ(FinishGame(state), 0u);
  std::string log = Read(Home() + "\\Belmark-Xbox\\belmarkx.log");
  EXPECT_NE(log.find("title: journey values 80,150 covenry 1"), std::string::npos) << log;
  EXPECT_NE(log.find("fate: on (enemies count twice towards the kill deeds)"), std::string::npos);

  // The port's file, read into the journey.
  Advance(2);
  const AchievementsFile& file = ReadAchievementsFile(BelmarkFile());
  ASSERT_TRUE(file.exists);
  EXPECT_EQ(file.problem, "");
  EXPECT_EQ(file.enemiesDefeated, 300u) << "150 enemies on Fate";
  EXPECT_EQ(DeedCounter(state, "kills@region_brennock"), 150u);
  EXPECT_EQ(DeedCounter(state, "levels_completed"), 1u);
  EXPECT_TRUE(IsLevelCompleted(state, "belmark", "region_brennock"));
  EXPECT_FALSE(IsLevelCompleted(state, "saldris", "region_brennock"));
  EXPECT_EQ(VirtueRank(state, kValour), 3) << "kills_100, kills_250 and fate_one";
  EXPECT_EQ(VirtueRank(state, kDetermination), 1) << "story_complete, earned by the relaunched copy";
  EXPECT_EQ(VirtueRank(state, kFortitude), 0);
  int32_t dealt = 0, taken = 0;
  VirtueBonuses(state, dealt, taken);
  EXPECT_EQ(dealt, 107);
  EXPECT_EQ(taken, 97);
  EXPECT_NE(Read(Home() + "\\Belmark-Xbox\\records.txt").find(" | region_brennock | "), std::string::npos);

  // The tick: the day's kill quest is done; the place quests are drawn now that a file exists.
  TickJourney(state);
  EXPECT_EQ(ReadLauncherValue("Quests", "Dd0", ""), "1");
  EXPECT_EQ(ReadQuestsDone(), 1);
  std::vector<Quest> today = BuildQuests(state, false);
  ASSERT_EQ(today.size(), 3u);
  EXPECT_LE(today[1].place, 6) << "a place of the second game";
  EXPECT_EQ(ReadLauncherValue("Quests", "Dk1", ""), "1:" + std::to_string(today[1].place));
  EXPECT_EQ(Variable("LANTHORN_VIRTUES"), "85,145") << "107 x 80 / 100 and 97 x 150 / 100";

  // The next game started gets them: the stand-in port as the third game's.
  std::string saldris = Fresh("SALDRIS-Xbox");
  ASSERT_TRUE(CopyFileA(EnvPath("LANTHORN_TEST_PORT").c_str(), (saldris + "\\SaldrisPort.exe").c_str(), FALSE));
  Write(saldris + "\\exits.txt", "0\n0\n");
  state.games.push_back(Entry(kKindSaldrisXbox, titleGame));
  state.quit = false;
  ASSERT_TRUE(PlayPortEntry(state, 1)) << state.port.error;
  FinishGame(state);
  // Switched off: the variables go at the next frame, and the next game starts without them.
  WriteLauncherValue("Journey", "Virtues", "0");
  WriteLauncherValue("Journey", "Fate", "0");
  WriteLauncherValue("Journey", "Covenry", "0");
  TickJourney(state);
  EXPECT_EQ(Variable("LANTHORN_VIRTUES"), "(unset)");
  EXPECT_EQ(Variable("LANTHORN_FATE"), "(unset)");
  EXPECT_EQ(Variable("LANTHORN_COVENRY"), "(unset)");
  ASSERT_TRUE(PlayPortEntry(state, 1));
  FinishGame(state);
  std::string runs = Read(saldris + "\\runs.txt");
  size_t second = runs.find("--\r\n");
  ASSERT_NE(second, std::string::npos) << runs;
  EXPECT_NE(runs.substr(0, second).find("LANTHORN_VIRTUES: 85,145\r\nLANTHORN_FATE: 1\r\nLANTHORN_COVENRY: 1\r\n"),
            std::string::npos)
      << runs;
  EXPECT_NE(runs.substr(second).find("LANTHORN_VIRTUES: (unset)\r\nLANTHORN_FATE: (unset)\r\nLANTHORN_COVENRY: (unset)\r\n"),
            std::string::npos)
      << runs;
  WritePrivateProfileStringA("Ports", "BelmarkPort", nullptr, LauncherIniPath().c_str());
}

// 2. A file in the PC fix's format: the PC edition's own ids of the fourth game's levels and
// heroes count for the journey's rows of that game.
TEST_F(Journey, ThePcFixFileIsReadIntoTheJourney) {
  std::string first = Fresh("PcFirst"), other = Fresh("PcOther");
  CreateDirectoryA((first + "\\QuennetFix").c_str(), nullptr);
  CreateDirectoryA((other + "\\QuennetFix").c_str(), nullptr);
  Write(first + "\\QuennetFix\\achievements.txt",
        FixFileText({{"level_hadrics_hold", "2025-03-04 21:10"}, {"hero_thessar", "2025-03-04 21:10"},
                     {"kills_100", "2025-03-04 21:12"}},
                    {{"kills@level_hadrics_hold", 120}, {"completed@level_hadrics_hold", 1}, {"levels_completed", 1}},
                    120));
  Write(other + "\\QuennetFix\\achievements.txt",
        FixFileText({{"coop", "2025-03-04 21:10"}}, {}, 5000));
  LauncherState state;
  state.games = {Entry(kKindQuennetXbox, "D:\\quennet.iso"), Entry(kKindQuennetPc, first),
                 Entry(kKindQuennetPc, other)};
  std::vector<AchievementsSource> sources = ListAchievementsFiles(state);
  ASSERT_EQ(sources.size(), 5u);
  EXPECT_EQ(sources[0].path, Home() + "\\Belmark-Xbox\\achievements.txt");
  EXPECT_EQ(sources[1].path, Home() + "\\SALDRIS-Xbox\\achievements.txt");
  EXPECT_EQ(sources[2].path, Home() + "\\Quennet-Xbox\\achievements.txt");
  EXPECT_EQ(sources[3].path, Home() + "\\OLVORN-Xbox\\achievements.txt");
  EXPECT_EQ(sources[4].path, first + "\\QuennetFix\\achievements.txt") << "one PC edition: the first";
  EXPECT_EQ(sources[4].title, "Quennet (PC)");
  state.pcFolder = other;
  EXPECT_EQ(ListAchievementsFiles(state)[4].path, other + "\\QuennetFix\\achievements.txt")
      << "the one in the PC game folder the launcher manages";
  state.pcFolder.clear();

  Advance(2);
  const AchievementsFile& pc = ReadAchievementsFile(sources[4].path);
  EXPECT_EQ(pc.entries.size(), 33u);
  EXPECT_EQ(pc.problem, "");
  EXPECT_TRUE(IsLevelCompleted(state, "quennet", "level_tarrow_keep")) << "the PC edition's Hadric's Hold";
  EXPECT_EQ(DeedCounter(state, "kills@level_tarrow_keep"), 120u);
  EXPECT_EQ(VirtueRank(state, kZeal), 1) << "Thessar, the PC edition's hero in the port's second slot";
  EXPECT_EQ(VirtueRank(state, kFidelity), 0) << "co-op of the other PC edition does not count";
  const char* kills[] = {"kills_100"};
  EXPECT_GE(CountEarnedDeeds(state, kills, 1), 1);
  // The quests: the fourth game's places join the candidates, and its PC kills count at them.
  JourneyFiles files = JourneyFilesOf(state);
  bool quennetPlace = false;
  for (int32_t day = 20000; day < 20040; ++day) {
    for (const Quest& q : BuildQuests(files, day, false)) quennetPlace = quennetPlace || q.place >= 10;
  }
  EXPECT_TRUE(quennetPlace) << "places beyond the second game's come from the PC edition's file";
  EXPECT_EQ(QuestProgress(state, Quest{kQuestDefeatAtPlace, kJourneyLevels[19].place, 60, ""}), 120u)
      << "the PC edition's kills in Hadric's Hold count at Tarrow Keep";
}

// 3. A file a game is writing is skipped with a line on standard error; the quests wait; once it
// is whole it is read again.
TEST_F(Journey, ATornFileIsSkippedWithALogLineAndReadAgainWhenWhole) {
  LauncherState state;
  std::string whole = Read(BelmarkFile());
  ASSERT_NE(whole.find("[list]"), std::string::npos) << "the port's file of the first test";
  Advance(2);
  uint64_t enemies = ReadAchievementsFile(BelmarkFile()).enemiesDefeated;
  TickJourney(state);
  std::string quests = QuestsSection();
  Write(BelmarkFile(), whole.substr(0, whole.size() / 2));
  std::string err = StandardErrorOf([&] {
    Advance(2);
    const AchievementsFile& torn = ReadAchievementsFile(BelmarkFile());
    EXPECT_EQ(torn.problem, "its last line is cut off");
    EXPECT_EQ(torn.enemiesDefeated, enemies) << "what was read before stays";
    EXPECT_TRUE(IsLevelCompleted(state, "belmark", "region_brennock"));
    Advance(1);
    TickJourney(state);
  });
  EXPECT_EQ(err, "Lanthorn: journey: " + BelmarkFile() +
                     " is skipped: its last line is cut off; the journey keeps what it read of it before\n");
  EXPECT_EQ(QuestsSection(), quests) << "the quests wait for the file";
  err = StandardErrorOf([&] {
    Write(BelmarkFile(), whole);
    Advance(2);
    EXPECT_EQ(ReadAchievementsFile(BelmarkFile()).problem, "");
  });
  EXPECT_EQ(err, "Lanthorn: journey: " + BelmarkFile() + " is whole again and read\n");
}

// 4. Hostile files: huge, duplicate and unknown keys, numbers out of range. Bounded, no crash,
// and the journey the launcher stored stays.
TEST_F(Journey, BadFilesAreBoundedAndTheStoredJourneyStays) {
  LauncherState state;
  WriteLauncherValue("Journey", "Slots", "valour,zeal");
  Advance(2);
  TickJourney(state);
  std::string done = ReadLauncherValue("Quests", "Done", "0");
  std::string slot0 = ReadLauncherValue("Quests", "Db0", "");

  std::string olvorn = Fresh("OLVORN-Xbox");
  {
    std::string huge = "[unlocked]\r\n";
    while (huge.size() < (6u << 20)) huge += "kills_100 = x\r\nkills_250 = y\r\n";
    Write(olvorn + "\\achievements.txt", huge + "[list]\r\nkills_100 = A\r\n");
  }
  std::string saldris = Fresh("SALDRIS-Xbox");
  {
    std::string t = "[unlocked]\r\nkills_500 = x\r\nkills_500 = \r\nkills_1000 = y\r\nno_such_deed = z\r\n[counters]\r\n";
    t += "enemies_defeated = 99999999999999999999999999\r\nenemies_defeated = 18446744073709551615\r\n";
    t += "levels_completed = -3\r\nkills@level_ravensmoor = 1e9\r\n";
    for (int i = 0; i < 9000; ++i) t += "unknown_" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
    t += "[Counters]\r\nlevels_completed = 50\r\n[list]\r\nkills_500 = A\r\nkills_1000 = B\r\nkills_1000 = C\r\n";
    t += std::string(2000, 'x') + "\r\n";
    Write(saldris + "\\achievements.txt", t);
  }
  std::string err = StandardErrorOf([&] {
    Advance(2);
    EXPECT_EQ(ReadAchievementsFile(olvorn + "\\achievements.txt").problem, "it is larger than 4 MiB");
    const AchievementsFile& odd = ReadAchievementsFile(saldris + "\\achievements.txt");
    EXPECT_EQ(odd.problem, "");
    EXPECT_EQ(odd.enemiesDefeated, 18446744073709551615ull);
    EXPECT_EQ(odd.counters.size(), kMaxAchievementsRows);
    EXPECT_EQ(odd.counters.at("levels_completed"), 0u) << "a negative count is 0; [Counters] is another section";
    EXPECT_EQ(odd.counters.at("kills@level_ravensmoor"), 1u);
    ASSERT_EQ(odd.entries.size(), 3u) << "the long line's pieces have no equals sign";
    EXPECT_EQ(odd.entries[0].unlocked, "") << "a later empty time replaces the earlier one";
    EXPECT_EQ(odd.entries[1].unlocked, "y");
    // Everything stays within its bounds.
    EXPECT_EQ(DeedCounter(state, "enemies_defeated"), 18446744073709551615ull);
    int32_t dealt = 0, taken = 0;
    VirtueBonuses(state, dealt, taken);
    EXPECT_GE(dealt, 100);
    EXPECT_LE(dealt, 130);
    EXPECT_GE(taken, 70);
    EXPECT_LE(taken, 100);
    TickJourney(state);
  });
  EXPECT_NE(err.find(" is skipped: it is larger than 4 MiB;"), std::string::npos) << err;
  // The stored journey: the quests waited for the damaged file; nothing was counted done.
  EXPECT_EQ(ReadLauncherValue("Quests", "Done", "0"), done);
  EXPECT_EQ(ReadLauncherValue("Quests", "Db0", ""), slot0);
  EXPECT_EQ(ReadLauncherValue("Journey", "Slots", ""), "valour,zeal");
  // Once the damaged file has stood for 10 seconds it is left out and the quests go on; what was
  // stored stays.
  Advance(10);
  TickJourney(state);
  EXPECT_GE(ReadQuestsDone(), std::stoi(done));
  EXPECT_EQ(ReadLauncherValue("Quests", "Db0", ""), slot0);
  EXPECT_EQ(ReadLauncherValue("Quests", "Dd0", ""), "1") << "done before, and done stays final";
  char ini[64] = {};
  GetPrivateProfileStringA("Journey", "Slots", "", ini, sizeof(ini), LauncherIniPath().c_str());
  EXPECT_STREQ(ini, "valour,zeal");
  DeleteFolderTree(olvorn);
  DeleteFolderTree(saldris);
}

// The map's parchment: the same pixels every time, and two art pictures change only the pixels of
// their rectangles (fractions of the map: left, top, width, height).
TEST(JourneyMapParchment, ArtChangesOnlyItsRectanglesAndEveryRunIsTheSame) {
  const float rects[2][4] = {{0.32f, 0.27f, 0.42f, 0.41f}, {0.257f, 0.515f, 0.42f, 0.41f}};
  // Bright squares of 16 pixels on a darker ground, each picture tinted apart.
  std::vector<MapArtPicture> art(2);
  for (int i = 0; i < 2; ++i) {
    art[i].slot = i;
    art[i].width = art[i].height = 128;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        const unsigned char v = ((x / 16 + y / 16) % 2) ? 220 : 70;
        const unsigned char tint[4] = {v, static_cast<unsigned char>(v - 30 * i),
                                       static_cast<unsigned char>(v - 60 + 40 * i), 255};
        art[i].rgba.insert(art[i].rgba.end(), tint, tint + 4);
      }
    }
  }
  std::vector<MapArtPicture> dark = art;  // luminance below 35 everywhere: blended in at no weight
  for (MapArtPicture& p : dark) std::fill(p.rgba.begin(), p.rgba.end(), static_cast<unsigned char>(20));
  const std::vector<unsigned char> plain = MakeJourneyMapPixels({});
  const std::vector<unsigned char> withArt = MakeJourneyMapPixels(art);
  ASSERT_EQ(plain.size(), size_t{1024} * 512 * 4);
  EXPECT_EQ(MakeJourneyMapPixels({}), plain) << "a second run";
  EXPECT_EQ(MakeJourneyMapPixels(art), withArt) << "a second run with art";
  EXPECT_EQ(MakeJourneyMapPixels(dark), plain);
  size_t inside = 0, changedInside = 0, changedOutside = 0;
  for (int py = 0; py < 512; ++py) {
    for (int px = 0; px < 1024; ++px) {
      const float u = (px + 0.5f) / 1024, v = (py + 0.5f) / 512;
      bool in = false;
      for (const auto& r : rects) {
        const float a = (u - r[0]) / r[2], c = (v - r[1]) / r[3];
        in = in || (a > 0 && a < 1 && c > 0 && c < 1);
      }
      const size_t at = (static_cast<size_t>(py) * 1024 + static_cast<size_t>(px)) * 4;
      const bool changed = std::memcmp(&plain[at], &withArt[at], 4) != 0;
      inside += in;
      changedInside += in && changed;
      changedOutside += !in && changed;
    }
  }
  EXPECT_EQ(changedOutside, 0u);
  EXPECT_GT(changedInside, inside / 2) << inside << " pixels inside the rectangles";
  // A picture in a slot the map has no place for, or with fewer pixels than it claims, is left out.
  std::vector<MapArtPicture> odd(2, art[0]);
  odd[0].slot = 2;
  odd[1].rgba.resize(100);
  EXPECT_EQ(MakeJourneyMapPixels(odd), plain);
}

}  // namespace
