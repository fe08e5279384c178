// Achievements, records and the level tracker, the hit hook and the character select in the
// stand-in game: its damage routine, its progress memory written by the scene, the level files it
// opens, and the files the fix keeps in QuennetFix.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "game_run.h"

namespace {

// The file a first start writes: nothing earned, no counters, the whole list.
const char kFirstFile[] =
    "; Achievements earned in this game (kept by Quennet Fix; Lanthorn shows them).\r\n"
    "[unlocked]\r\n"
    "\r\n"
    "[counters]\r\n"
    "enemies_defeated = 0\r\n"
    "\r\n"
    "[list]\r\n"
    "level_hadrics_hold = Hadric's Hold | Complete Hadric's Hold.\r\n"
    "level_road_to_corvath = Road to Corvath | Complete Road to Corvath.\r\n"
    "level_vellan = Escape from Vellan | Complete Escape from Vellan.\r\n"
    "level_hollow_roads = Hollow Roads | Complete Hollow Roads.\r\n"
    "level_hollow_king = Hollow King | Complete Hollow King.\r\n"
    "level_ashen_gate = The Ashen Gate | Complete the Ashen Gate.\r\n"
    "level_top_of_the_wall = Top of the Wall | Complete Top of the Wall.\r\n"
    "level_barbican = The Barbican | Complete the Barbican.\r\n"
    "level_amberfield = Amberfield | Complete Amberfield.\r\n"
    "level_vrennas_lair = Vrenna's Lair | Complete Vrenna's Lair.\r\n"
    "level_carnstair = Carnstair | Complete Carnstair.\r\n"
    "level_iron_gate = The Iron Gate | Complete the Iron Gate.\r\n"
    "level_ember_rift = The Ember Rift | Complete the Ember Rift.\r\n"
    "hero_vaskel = Vaskel | Complete a level as Vaskel.\r\n"
    "hero_thessar = Thessar | Complete a level as Thessar.\r\n"
    "hero_korrin = Korrin | Complete a level as Korrin.\r\n"
    "hero_orrick = Orrick | Complete a level as Orrick.\r\n"
    "hero_pellam = Pellam | Complete a level as Pellam.\r\n"
    "hero_caspel = Caspel | Complete a level as Caspel.\r\n"
    "hero_mabry = Mabry | Complete a level as Mabry (a hero you unlock).\r\n"
    "hero_hollis = Hollis | Complete a level as Hollis (a hero you unlock).\r\n"
    "hero_dathen = Dathen | Complete a level as Dathen (a hero you unlock).\r\n"
    "coop = Side by Side | Complete a level in co-op.\r\n"
    "hero_level_10 = Seasoned Hero | Raise a hero to level 10.\r\n"
    "every_level = Quennet | Complete every level.\r\n"
    "every_level_every_hero = Every Path Walked | Complete every level with every hero.\r\n"
    "kills_100 = A Hundred Foes | Defeat 100 enemies.\r\n"
    "kills_250 = Foe-hewer | Defeat 250 enemies.\r\n"
    "kills_500 = Blade of the Vale | Defeat 500 enemies.\r\n"
    "kills_1000 = A Thousand Foes | Defeat 1,000 enemies.\r\n"
    "kills_5000 = Bane of the Enemy | Defeat 5,000 enemies.\r\n"
    "fate_one = Fated | Complete a level on Fate.\r\n"
    "fate_all = Ruda-dired | Complete every level on Fate.\r\n";

const std::regex kRecord(R"(\d{4}-\d\d-\d\d \d\d:\d\d \| level_[a-z_]+ \| -?\d+ \| \d+ \| [01]\r\n)");
const char kRecordsHeader[] =
    "; Each level completed: when | level | seconds (-1: not timed) | enemies defeated | fate\r\n";

// An environment variable for the games this test starts, removed again at the end of the scope.
struct Env {
  const char* name;
  Env(const char* n, const char* value) : name(n) { SetEnvironmentVariableA(n, value); }
  ~Env() { SetEnvironmentVariableA(name, nullptr); }
};

// The launcher's three variables are set only where a case asks for them.
const bool kLauncherVariablesCleared = [] {
  for (const char* name : {"LANTHORN_FATE", "LANTHORN_VIRTUES", "LANTHORN_COVENRY"}) SetEnvironmentVariableA(name, nullptr);
  return true;
}();

std::wstring FixFile(const GameRun& run, const wchar_t* name) { return run.folder + L"\\QuennetFix\\" + name; }

std::string Achievements(const GameRun& run) { return ReadText(FixFile(run, L"achievements.txt")); }

bool Earned(const std::string& file, const std::string& id) {
  size_t list = file.find("[counters]");
  return std::regex_search(file.substr(0, list), std::regex("\r\n" + id + R"( = \d{4}-\d\d-\d\d \d\d:\d\d\r\n)"));
}

bool Has(const std::string& file, const std::string& line) { return file.find("\r\n" + line + "\r\n") != std::string::npos; }

GameRun RunWithFiles(const std::wstring& name, const char* ini, const std::string& play,
                     const std::string& priorAchievements = "") {
  GameRun run = Prepare(L"deeds_" + name, StandInOptions{}, ini, play.c_str());
  if (!priorAchievements.empty()) {
    CreateDirectoryW((run.folder + L"\\QuennetFix").c_str(), nullptr);
    WriteText(FixFile(run, L"achievements.txt"), priorAchievements);
  }
  Start(run);
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.exitCode, 0u);
  return run;
}

}  // namespace

TEST(Achievements, FirstStartWritesTheWholeListAndUnknownIdsGo) {
  GameRun first = RunWithFiles(L"first", nullptr, "");
  SCOPED_TRACE(Dump(first));
  EXPECT_EQ(Achievements(first), kFirstFile);
  EXPECT_TRUE(first.Logged("achievements: 0 of 33 earned"));
  EXPECT_FALSE(FileExists(FixFile(first, L"achievements.txt.new")));

  // A file from before: a known id and its date stay, an unknown one goes, counters are kept.
  GameRun again = RunWithFiles(L"again", nullptr, "",
                               "[unlocked]\r\nlevel_vellan = 2024-05-06 07:08\r\nlevel_nowhere = 2024-05-06 07:09\r\n"
                               "\r\n[counters]\r\n  enemies_defeated =  42\r\nkills@level_vellan = 7\r\n");
  SCOPED_TRACE(Dump(again));
  std::string file = Achievements(again);
  EXPECT_TRUE(Has(file, "level_vellan = 2024-05-06 07:08")) << file;
  EXPECT_EQ(file.find("level_nowhere"), std::string::npos) << file;
  EXPECT_TRUE(Has(file, "enemies_defeated = 42")) << file;
  EXPECT_TRUE(Has(file, "kills@level_vellan = 7")) << file;
  EXPECT_TRUE(again.Logged("achievements: 1 of 33 earned"));
}

TEST(Achievements, BadFilesAndAnUnwritableFolder) {
  // A binary file, a line of 10 MB, and 200 counters: read as far as they are lines of the
  // file, at most 96 counters kept.
  std::string binary(4096, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37 + 11);
  std::string huge = "[unlocked]\r\nlevel_vellan = " + std::string(10 << 20, '7') + "\r\nlevel_carnstair = 2024-01-02 03:04\r\n";
  std::string many = "[counters]\r\n";
  for (int i = 0; i < 200; ++i) many += "kills@c" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  struct Case {
    const wchar_t* name;
    std::string prior;
  } cases[] = {{L"binary", binary}, {L"huge", huge}, {L"many", many}};
  for (const Case& c : cases) {
    GameRun run = RunWithFiles(c.name, nullptr, "", c.prior);
    SCOPED_TRACE(Utf8Of(c.name) + "\n" + Dump(run));
    std::string file = Achievements(run);
    EXPECT_EQ(file.substr(0, 80), std::string(kFirstFile).substr(0, 80));
    EXPECT_NE(file.find("[list]\r\nlevel_hadrics_hold = "), std::string::npos);
    EXPECT_LT(file.size(), 8000u);
    if (std::wstring(c.name) == L"huge") {
      EXPECT_TRUE(Earned(file, "level_carnstair")) << file;
      EXPECT_FALSE(Earned(file, "level_vellan"));
    }
    if (std::wstring(c.name) == L"many") {
      EXPECT_TRUE(Has(file, "kills@c95 = 95"));
      EXPECT_EQ(file.find("kills@c96 "), std::string::npos);
    }
  }

  // The new file can't be made (a folder stands in its place): the old one stays as it was, and
  // the log says so once.
  GameRun run = Prepare(L"deeds_unwritable", StandInOptions{}, nullptr, nullptr);
  CreateDirectoryW((run.folder + L"\\QuennetFix").c_str(), nullptr);
  const std::string old = "[unlocked]\r\nlevel_vellan = 2024-05-06 07:08\r\n";
  WriteText(FixFile(run, L"achievements.txt"), old);
  CreateDirectoryW(FixFile(run, L"achievements.txt.new").c_str(), nullptr);
  Start(run);
  SCOPED_TRACE(Dump(run));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(Achievements(run), old);
  EXPECT_EQ(CountMatching(run, R"(achievements: could not write QuennetFix\\achievements\.txt \(error \d+\); the old file is kept)"), 1);

  // Another program holds the file and lets nobody read it: it is left as it was (not written
  // again from an empty list), and the log says why once.
  GameRun held = Prepare(L"deeds_held", StandInOptions{}, nullptr, nullptr);
  CreateDirectoryW((held.folder + L"\\QuennetFix").c_str(), nullptr);
  WriteText(FixFile(held, L"achievements.txt"), old);
  HANDLE holder = CreateFileW(FixFile(held, L"achievements.txt").c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  Start(held);
  CloseHandle(holder);
  SCOPED_TRACE(Dump(held));
  EXPECT_EQ(held.exitCode, 0u);
  EXPECT_EQ(Achievements(held), old);
  EXPECT_EQ(CountMatching(held, R"(achievements: could not read QuennetFix\\achievements\.txt \(error 32\); it is left as it )"
                                R"(is, and this session's deeds are not saved)"),
            1);
}

TEST(Gameplay, DamageScaledFilteredAndTheCoopBonus) {
  // Players 0 and 1, enemies 2 and 3.
  GameRun run = Prepare(L"deeds_damage", StandInOptions{}, "[Gameplay]\r\nDamageTaken=50\r\nEnemyDamage=10\r\n",
                        "Characters=ppee\r\n"
                        "Script=hit:0:2:1|hit:0:2:3|hit:2:0:4|hit:2:0:100|hit:2:3:7|hit:2:0:13:5|hit:2:0:0\r\n");
  CreateDirectoryW((run.folder + L"\\QuennetFix").c_str(), nullptr);
  CreateDirectoryW((run.folder + L"\\QuennetFix\\mods").c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((BinDirW() + L"test_hitmod.dll").c_str(), (run.folder + L"\\QuennetFix\\mods\\hitmod.dll").c_str(), FALSE));
  Start(run);
  SCOPED_TRACE(Dump(run));
  EXPECT_TRUE(run.Logged("gameplay: damage taken 50%, damage enemies take 10%"));
  EXPECT_EQ(run.Played("hit.0"), "1,999,1");  // 1 x 50 = 50: (50 + 50) / 100
  EXPECT_EQ(run.Played("hit.1"), "2,998,1");
  EXPECT_EQ(run.Played("hit.2"), "1,999,1");  // 4 x 10 below 50
  EXPECT_EQ(run.Played("hit.3"), "10,990,1");
  EXPECT_EQ(run.Played("hit.4"), "7,993,1");  // an enemy's hit on an enemy stays
  EXPECT_EQ(run.Played("hit.5"), "-1,0,0");   // cancelled by the mod: the routine never ran
  EXPECT_EQ(run.Played("hit.6"), "0,1000,1");
  EXPECT_TRUE(run.Logged("gameplay: first hit on a player 1 scaled to 1"));
  EXPECT_TRUE(run.Logged("gameplay: first hit by a player 4 scaled to 1"));
  // The cancelled hit on an enemy of 5 health killed nobody.
  EXPECT_TRUE(Has(Achievements(run), "enemies_defeated = 0"));

  // The launcher's rewards multiply the settings, within 10..500.
  {
    Env virtues("LANTHORN_VIRTUES", "300,25");
    GameRun rewarded = RunWithFiles(L"virtues", "[Gameplay]\r\nDamageTaken=200\r\nEnemyDamage=200\r\n", "");
    SCOPED_TRACE(Dump(rewarded));
    EXPECT_TRUE(rewarded.Logged("gameplay: damage taken 50%, damage enemies take 500%"));
  }
  {
    Env virtues("LANTHORN_VIRTUES", "300");
    GameRun unparsed = RunWithFiles(L"virtues_bad", "[Gameplay]\r\nDamageTaken=200\r\n", "");
    EXPECT_TRUE(unparsed.Logged("gameplay: damage taken 200%, damage enemies take 100%"));
  }

  // Two different players within 4999 ms: 10 % more; one player alone, or hits too far apart:
  // none.
  const std::string coopPlay =
      "Characters=ppee\r\nScript=hit:2:0:100|hit:2:0:100|hit:3:1:100|hit:2:0:100|wait:5200|hit:2:1:100\r\n";
  {
    Env covenry("LANTHORN_COVENRY", "1");
    GameRun coop = RunWithFiles(L"coop", nullptr, coopPlay);
    SCOPED_TRACE(Dump(coop));
    EXPECT_TRUE(coop.Logged("gameplay: hits followed for the achievements (damage as the game's)"));
    EXPECT_EQ(coop.Played("hit.0"), "100,900,1");
    EXPECT_EQ(coop.Played("hit.1"), "100,900,1");
    EXPECT_EQ(coop.Played("hit.2"), "110,890,1");
    EXPECT_EQ(coop.Played("hit.3"), "110,890,1");
    EXPECT_EQ(coop.Played("hit.4"), "100,900,1");
  }
  GameRun alone = RunWithFiles(L"nocoop", nullptr, "Characters=ppee\r\nScript=hit:2:0:100|hit:3:1:100|hit:2:0:100\r\n");
  EXPECT_EQ(alone.Played("hit.1"), "100,900,1");
  EXPECT_EQ(alone.Played("hit.2"), "100,900,1");
}

TEST(Gameplay, HeroesOfferedAndEverythingUnlocked) {
  // Level 3 and 9 completed by some hero.
  GameRun run = RunWithFiles(L"heroes", "[Gameplay]\r\nAllHeroes=1\r\n",
                             "Script=rule:1|hero:5:8:200:1|select:4:3:0|select:4:5:0|select:2:0:0|select:1:0:0|select:4:3:1|"
                             "select:4:9:1|select:4:9:0|select:9:3:0|select:4:13:0\r\n");
  SCOPED_TRACE(Dump(run));
  EXPECT_TRUE(run.Logged("gameplay: every hero offered in completed levels (AllHeroes)"));
  const char* answers[] = {"2", "1", "0", "1", "2", "1", "2", "1", "1"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(run.Played("select." + std::to_string(i)), answers[i]) << i;
  EXPECT_TRUE(run.Logged("gameplay: hero 4 offered for level 3 (AllHeroes; the game said 1)"));
  EXPECT_EQ(run.Code(0x4F6F60), 0xA0);

  GameRun unlocked = RunWithFiles(L"unlocked", "[Gameplay]\r\nUnlockAll=1\r\n", "Script=select:4:5:0\r\n");
  SCOPED_TRACE(Dump(unlocked));
  EXPECT_TRUE(unlocked.Logged("gameplay: every level and character unlocked (UnlockAll)"));
  EXPECT_EQ(unlocked.Code(0x4F6F60), 0xB0);
  EXPECT_EQ(unlocked.Played("select.0"), "2");
}

TEST(Achievements, ProgressLevelsAndRecords) {
  GameRun run = RunWithFiles(
      L"progress", nullptr,
      "Script=open:data\\had01_level.scw|open:data\\char_vas.dat|wait:1400|hero:0:1:0:10.0|wait:1400|"
      "hero:0:1:1:10.0|wait:1400|open:data\\cor01_level.scw|delete:QuennetFix\\records.txt|hero:0:41:1:10.0|wait:1400|"
      "hero:0:1FFF:0:10|hero:1:1FFF:0:3|hero:2:1FFF:0:3|hero:3:1FFF:0:3|hero:4:1FFF:0:3|hero:5:1FFF:0:3|"
      "hero:6:1FFF:0:3|hero:7:1FFF:0:3|hero:8:1FFF:0:3|wait:1400\r\n");
  SCOPED_TRACE(Dump(run));
  std::string file = Achievements(run);
  for (const char* id : {"level_hadrics_hold", "level_road_to_corvath", "level_ember_rift", "hero_vaskel",
                         "hero_dathen", "hero_level_10", "coop", "every_level", "every_level_every_hero"})
    EXPECT_TRUE(Earned(file, id)) << id << "\n" << file;
  EXPECT_FALSE(Earned(file, "fate_one"));
  EXPECT_FALSE(Earned(file, "kills_100"));
  // Hadric's Hold completed twice in one visit (alone, then in co-op) counts once.
  EXPECT_EQ(CountMatching(run, R"(record: level_hadrics_hold in \d+s, 0 enemies)"), 1);
  EXPECT_TRUE(Has(file, "completed@level_hadrics_hold = 1")) << file;
  EXPECT_TRUE(Has(file, "completed@level_road_to_corvath = 1")) << file;
  EXPECT_TRUE(Has(file, "levels_completed = 2")) << file;
  // Levels completed without their file opened are not records.
  EXPECT_EQ(CountMatching(run, R"(record: .*)"), 2);
  // The records file was deleted after the first record: the header comes again.
  std::string records = ReadText(FixFile(run, L"records.txt"));
  ASSERT_EQ(records.find(kRecordsHeader), 0u) << records;
  std::string line = records.substr(sizeof kRecordsHeader - 1);
  EXPECT_TRUE(std::regex_match(line, kRecord)) << line;
  EXPECT_TRUE(std::regex_search(line, std::regex(R"(\| level_road_to_corvath \| [012] \| 0 \| 0\r\n$)"))) << line;
  EXPECT_TRUE(run.Logged("achievements: earned \"Seasoned Hero\" (hero_level_10)"));
}

TEST(Achievements, FateKillsAndEveryLevelOnFate) {
  // Twelve levels done on Fate before; the thirteenth now, with 50 enemies counting twice. A hero
  // level of 100 is not a hero's level.
  std::string prior = "[counters]\r\n";
  for (const char* id : {"level_hadrics_hold", "level_road_to_corvath", "level_vellan", "level_hollow_roads",
                         "level_hollow_king", "level_ashen_gate", "level_top_of_the_wall", "level_barbican",
                         "level_amberfield", "level_vrennas_lair", "level_carnstair", "level_iron_gate"})
    prior += std::string("fate@") + id + " = 1\r\n";
  Env fate("LANTHORN_FATE", "1");
  GameRun run = RunWithFiles(L"fate", nullptr,
                             "Characters=pe\r\nScript=open:data\\emb01_level.scx|wait:1400|kills:50|"
                             "hero:0:1000:0:100.0|wait:1400\r\n",
                             prior);
  SCOPED_TRACE(Dump(run));
  EXPECT_TRUE(run.Logged("fate: on (enemies count twice towards the kill deeds)"));
  std::string file = Achievements(run);
  for (const char* id : {"kills_100", "fate_one", "fate_all", "level_ember_rift"})
    EXPECT_TRUE(Earned(file, id)) << id << "\n" << file;
  EXPECT_FALSE(Earned(file, "kills_250"));
  EXPECT_FALSE(Earned(file, "hero_level_10"));
  EXPECT_TRUE(Has(file, "enemies_defeated = 100")) << file;
  EXPECT_TRUE(Has(file, "kills@level_ember_rift = 50")) << file;
  EXPECT_TRUE(Has(file, "fate@level_ember_rift = 1")) << file;
  std::string records = ReadText(FixFile(run, L"records.txt"));
  ASSERT_EQ(records.find(kRecordsHeader), 0u) << records;
  std::string line = records.substr(sizeof kRecordsHeader - 1);
  EXPECT_TRUE(std::regex_match(line, kRecord)) << line;
  EXPECT_TRUE(std::regex_search(line, std::regex(R"(\| level_ember_rift \| [1-4] \| 50 \| 1\r\n$)"))) << line;
  EXPECT_EQ(CountMatching(run, R"(record: level_ember_rift in [1-4]s, 50 enemies \(Fate\))"), 1);
}

namespace {

// A stand-in for Discord's local pipe, run by the test: it records every frame the game sends
// and answers the handshake (with a short reply, with garbage, or not at all: it never reads).
// With `dropAfter`, the first session ends after the frame that holds that text, and the pipe
// is made again half a second later.
struct FakeDiscord {
  enum Mode { Answer, Garbage, NeverRead } mode = Answer;
  std::string dropAfter;
  CRITICAL_SECTION lock;
  std::vector<std::pair<uint32_t, std::string>> frames;  // opcode, payload
  volatile LONG sessions = 0;
  volatile LONG stop = 0;
  HANDLE thread = nullptr;

  explicit FakeDiscord(Mode m, std::string drop = "") : mode(m), dropAfter(std::move(drop)) {
    InitializeCriticalSection(&lock);
    thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
    Sleep(200);
  }
  ~FakeDiscord() {
    InterlockedExchange(&stop, 1);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    DeleteCriticalSection(&lock);
  }
  std::vector<std::pair<uint32_t, std::string>> Frames() {
    EnterCriticalSection(&lock);
    auto copy = frames;
    LeaveCriticalSection(&lock);
    return copy;
  }

  // Waits for the overlapped operation; false when it failed or the server stops.
  bool Finish(HANDLE pipe, OVERLAPPED* o, BOOL started, DWORD* done) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    while (WaitForSingleObject(o->hEvent, 100) == WAIT_TIMEOUT)
      if (stop) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, o, done, TRUE);
        return false;
      }
    return GetOverlappedResult(pipe, o, done, FALSE) != 0;
  }
  bool Read(HANDLE pipe, HANDLE event, void* buffer, DWORD size) {
    DWORD got = 0;
    while (got < size) {
      OVERLAPPED o = {};
      o.hEvent = event;
      ResetEvent(event);
      DWORD n = 0;
      if (!Finish(pipe, &o, ReadFile(pipe, static_cast<char*>(buffer) + got, size - got, nullptr, &o), &n) || !n)
        return false;
      got += n;
    }
    return true;
  }
  bool Write(HANDLE pipe, HANDLE event, const std::string& bytes) {
    OVERLAPPED o = {};
    o.hEvent = event;
    ResetEvent(event);
    DWORD n = 0;
    return Finish(pipe, &o, WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &o), &n);
  }

  void Serve(HANDLE pipe, HANDLE event) {
    if (mode == NeverRead) {
      while (!stop) Sleep(50);
      return;
    }
    for (;;) {
      uint32_t header[2];
      if (!Read(pipe, event, header, 8) || header[1] > (1u << 20)) return;
      std::string payload(header[1], '\0');
      if (header[1] && !Read(pipe, event, payload.data(), header[1])) return;
      EnterCriticalSection(&lock);
      frames.push_back({header[0], payload});
      LeaveCriticalSection(&lock);
      if (header[0] == 0) {
        std::string reply;
        if (mode == Garbage) {
          for (int i = 0; i < 3000; ++i) reply += static_cast<char>(i * 131 + 7);
        } else {
          std::string json = "{\"cmd\":\"DISPATCH\",\"evt\":\"READY\"}";
          uint32_t h[2] = {1, static_cast<uint32_t>(json.size())};
          reply.assign(reinterpret_cast<const char*>(h), 8);
          reply += json;
        }
        if (!Write(pipe, event, reply)) return;
      }
      if (!dropAfter.empty() && sessions == 1 && payload.find(dropAfter) != std::string::npos) return;
    }
  }

  static DWORD WINAPI Run(void* self) {
    auto* s = static_cast<FakeDiscord*>(self);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    while (!s->stop) {
      HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\discord-ipc-0", PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) {
        Sleep(100);
        continue;
      }
      OVERLAPPED o = {};
      o.hEvent = event;
      ResetEvent(event);
      DWORD n = 0;
      BOOL connected = ConnectNamedPipe(pipe, &o);
      if (!connected && GetLastError() == ERROR_PIPE_CONNECTED) connected = TRUE;
      if (!connected && GetLastError() == ERROR_IO_PENDING) connected = s->Finish(pipe, &o, FALSE, &n) || false;
      if (!connected && !s->stop) {
        // Pending: wait for the client.
        while (!s->stop && WaitForSingleObject(event, 100) == WAIT_TIMEOUT) {}
        connected = !s->stop;
      }
      if (connected && !s->stop) {
        InterlockedIncrement(&s->sessions);
        s->Serve(pipe, event);
      }
      FlushFileBuffers(pipe);
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
      if (!s->stop) Sleep(500);
    }
    CloseHandle(event);
    return 0;
  }
};

const char kDiscordOn[] = "[Discord]\r\nEnabled=1\r\nAppId=123\r\n";

}  // namespace

TEST(Presence, ActivityFollowsTheLevelAndTheHeroAcrossARestart) {
  FakeDiscord discord(FakeDiscord::Answer, "As Vaskel");
  GameRun run = RunWithFiles(L"presence", kDiscordOn,
                             "Script=wait:3000|open:data\\had01_level.scw|wait:2500|open:data\\char_vas.dat|"
                             "wait:9000\r\n");
  SCOPED_TRACE(Dump(run));
  auto frames = discord.Frames();
  ASSERT_GE(frames.size(), 6u);
  EXPECT_EQ(discord.sessions, 2);
  const std::regex activity(
      R"re(\{"cmd":"SET_ACTIVITY","args":\{"pid":\d+,"activity":\{"details":"([^"]*)"(,"state":"([^"]*)")?,)re"
      R"re("timestamps":\{"start":(\d+)\}\}\},"nonce":"(\d+)"\})re");
  std::vector<std::string> seen;
  std::string start;
  int handshakes = 0, nonce = 0;
  for (const auto& [opcode, payload] : frames) {
    if (opcode == 0) {
      EXPECT_EQ(payload, "{\"v\":1,\"client_id\":\"123\"}");
      ++handshakes;
      continue;
    }
    EXPECT_EQ(opcode, 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(payload, m, activity)) << payload;
    seen.push_back(m[3].matched ? m[1].str() + " / " + m[3].str() : m[1].str());
    if (start.empty()) start = m[4];
    EXPECT_EQ(m[4], start);  // fixed when the client started
    EXPECT_EQ(std::stoi(m[5]), ++nonce);
  }
  EXPECT_EQ(handshakes, 2);
  std::vector<std::string> expected = {"In the menus", "Hadric's Hold", "Hadric's Hold / As Vaskel",
                                       "Hadric's Hold / As Vaskel"};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(run.Logged("discord: connected"));
  EXPECT_TRUE(run.Logged("discord: status \"In the menus\""));
  EXPECT_TRUE(run.Logged("discord: status \"Hadric's Hold\" / As Vaskel"));
  EXPECT_EQ(run.LogCount("discord: connection closed"), 1);
}

TEST(Presence, NoApplicationIdAndPeersThatMisbehave) {
  {
    FakeDiscord discord(FakeDiscord::Answer);
    GameRun run = RunWithFiles(L"presence_noid", "[Discord]\r\nEnabled=1\r\n", "Script=wait:3500\r\n");
    SCOPED_TRACE(Dump(run));
    EXPECT_TRUE(run.Logged("discord: no application id, status off"));
    EXPECT_EQ(discord.sessions, 0);
  }
  {
    GameRun run = RunWithFiles(L"presence_none", kDiscordOn, "Script=wait:3000\r\n");
    EXPECT_TRUE(run.Logged("discord: Discord isn't running, trying again now and then"));
  }
  for (FakeDiscord::Mode mode : {FakeDiscord::Garbage, FakeDiscord::NeverRead}) {
    FakeDiscord discord(mode);
    GameRun run = RunWithFiles(mode == FakeDiscord::Garbage ? L"presence_garbage" : L"presence_deaf", kDiscordOn,
                               "Script=wait:3500|open:data\\had01_level.scw|wait:2500\r\n");
    SCOPED_TRACE(Dump(run));
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.Logged("discord: connected"));
    if (mode == FakeDiscord::Garbage) {
      EXPECT_TRUE(run.Logged("discord: status \"Hadric's Hold\""));
    }
  }
}

TEST(Sound, DsoalAnswersTheGamesDeviceOrTheGameKeepsItsOwn) {
  struct Case {
    const wchar_t* name;
    const char* ini;
    bool disc;
    const wchar_t* dsound;  // DSOAL's dsound.dll as built, or none
    bool driver;            // dsoal-aldrv.dll beside it
    bool eax;               // the game's eax.dll
    std::vector<std::string> lines;
    std::string calls;   // sound_calls.txt ("dsoal" with its ALSOFT_CONF, "eax")
    std::string device;  // what the game got
  };
  const std::string headphones = "[Sound]\r\nMode=headphones\r\n";
  const std::string off = "[Sound]\r\nMode=off\r\n";
  const Case cases[] = {
      {L"headphones", headphones.c_str(), false, L"test_dsoal.dll", true, true,
       {"sound: ready to restore 3D sound and EAX (headphones)",
        "sound: DirectSound 3D and EAX through DSOAL / OpenAL Soft (headphones, HRTF)"},
       "dsoal *\n", "0xd50a"},
      {L"speakers_no_dsoal", nullptr, false, nullptr, true, true,
       {"sound: ready to restore 3D sound and EAX (speakers)",
        "sound: QuennetFix\\sound\\dsound.dll not found; using the game's own sound"},
       "eax\n", "0xeaea"},
      {L"dsoal_fails", nullptr, false, L"test_dsoal_fails.dll", true, true,
       {"sound: DSOAL could not start (0x88780078); using the game's own sound"}, "dsoal *\neax\n", "0xeaea"},
      {L"no_driver", nullptr, false, L"test_dsoal.dll", false, true,
       {"sound: could not load DSOAL (error 126) - the Microsoft Visual C++ 2015-2022 x86 runtime may be missing; "
        "using the game's own sound"},
       "eax\n", "0xeaea"},
      {L"off", off.c_str(), false, L"test_dsoal.dll", true, true, {"sound: [Sound] Mode=off, the game's own sound"},
       "eax\n", "0xeaea"},
      {L"disc", nullptr, true, L"test_dsoal.dll", true, true,
       {"sound: disc version - 3D sound attaches when the game starts",
        "sound: ready to restore 3D sound and EAX (speakers; disc version)",
        "sound: DirectSound 3D and EAX through DSOAL / OpenAL Soft (speakers)"},
       "dsoal *\n", "0xd50a"},
      {L"disc_dsoal_fails", nullptr, true, L"test_dsoal_fails.dll", true, true,
       {"sound: ready to restore 3D sound and EAX (speakers; disc version)",
        "sound: DSOAL could not start (0x88780078); using the game's own sound"},
       "dsoal *\neax\n", "0xeaea"},
      {L"disc_no_eax", nullptr, true, L"test_dsoal.dll", true, false,
       {"sound: eax.dll not recognised; using the game's own sound"}, "", "0"},
  };
  for (const Case& c : cases) {
    StandInOptions o;
    o.discVersion = c.disc;
    GameRun run = Prepare(L"sound_" + std::wstring(c.name), o, c.ini,
                          c.disc ? "Script=sound:system\r\n" : "Script=sound\r\n");
    const std::wstring sound = run.folder + L"\\QuennetFix\\sound";
    CreateDirectoryW((run.folder + L"\\QuennetFix").c_str(), nullptr);
    CreateDirectoryW(sound.c_str(), nullptr);
    const std::pair<const wchar_t*, std::wstring> copies[] = {
        {c.eax ? L"test_eax.dll" : nullptr, run.folder + L"\\eax.dll"},
        {c.dsound, sound + L"\\dsound.dll"},
        {c.driver ? L"test_aldrv.dll" : nullptr, sound + L"\\dsoal-aldrv.dll"}};
    for (const auto& [built, to] : copies) {
      if (built) {
        ASSERT_TRUE(CopyFileW((BinDirW() + built).c_str(), to.c_str(), FALSE)) << Utf8Of(to);
      }
    }
    Start(run);
    SCOPED_TRACE(Utf8Of(c.name) + "\n" + Dump(run));
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.exitCode, 0u);
    for (const std::string& line : c.lines) EXPECT_TRUE(run.Logged(line)) << line;
    // The set-up, the disc version's attach and the device: one line each at most.
    EXPECT_LE(CountMatching(run, "sound: .*"), 3);
    std::string calls = ReadText(run.folder + L"\\sound_calls.txt");
    const std::string conf = "dsoal " + Utf8Of(sound) + "\\alsoft.ini";
    std::string wanted = c.calls;
    size_t star = wanted.find('*');
    if (star != std::string::npos) wanted.replace(star - 6, 7, conf);
    std::string got = calls;
    // The path as the game folder is named on the Windows side.
    for (char& ch : got) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : wanted) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(got, wanted);
    EXPECT_EQ(run.Played("sound.device"), c.device);
    EXPECT_EQ(run.Played("sound.result"), c.device == "0" ? "0x80004002" : "0");
    // The game's import slot: taken only when the sound is on and the game has its own.
    EXPECT_EQ(run.InFix(run.slotGetProcAddress), !c.disc && c.ini != off.c_str());
    if (c.dsound && c.driver && !c.disc && c.ini != off.c_str()) {
      std::string ini = ReadText(sound + L"\\alsoft.ini");
      const std::string head =
          "# Written by Quennet Fix at every launch from QuennetFix.ini ([Sound] Mode) - edit that instead.\r\n"
          "[general]\r\n";
      EXPECT_EQ(ini, c.ini == headphones.c_str()
                         ? head + "channels = stereo\r\nstereo-mode = headphones\r\nstereo-encoding = hrtf\r\n"
                         : head + "stereo-mode = speakers\r\n");
    }
  }
}
