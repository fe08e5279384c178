// The journey's reading of the games' achievements files: the reader's line rules, whole and
// broken files, the 2-second cache, which files belong to which game, and the three queries the
// journey is built on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/achievements.h"
#include "front/journey_tables.h"
#include "journey_fakes.h"

using namespace journey_test;

namespace {

// The reader's return value is the problem it found, empty for a whole file. Callers that don't
// pass problem look at the parsed contents alone, so a damaged text would go unnoticed there.
AchievementsFile Parse(const std::string& text, std::string* problem = nullptr) {
  AchievementsFile f;
  std::string p = ParseAchievementsText(text, f);
  if (problem) *problem = p;
  return f;
}

// The pointer leads into f.entries, so f must outlive it. Of two entries with the same id the
// first is returned, and null means that the id was not listed.
const AchievementEntry* Entry(const AchievementsFile& f, const std::string& id) {
  for (const AchievementEntry& e : f.entries)
    if (e.id == id) return &e;
  return nullptr;
}

TEST(JourneyReader, TheGamesShapeIsReadAsItStands) {
  GameFileText g;
  g.unlocked = {{"kills_100", "2025-03-01 20:15"}, {"region_brennock", "2025-03-02 09:00"}};
  g.counters = {{"enemies_defeated", 140}, {"kills@region_brennock", 60}, {"levels_completed", 1}};
  g.list = {"region_brennock", "kills_100", "kills_250"};
  // A value that the reader does not return, so the check below shows that problem was really set
  // to empty.
  std::string problem = "unset";
  AchievementsFile f = Parse(g.Text(), &problem);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(f.entries.size(), 3u);
  // Entries follow the order of [list], not of [unlocked], where kills_100 comes first. The unlock
  // time is joined to them by id, and kills_250, which has none, gets an empty string.
  EXPECT_EQ(f.entries[0].id, "region_brennock");
  EXPECT_EQ(f.entries[0].name, "Name of region_brennock");
  EXPECT_EQ(f.entries[0].description, "Description of region_brennock.");
  EXPECT_EQ(f.entries[0].unlocked, "2025-03-02 09:00");
  EXPECT_EQ(f.entries[1].unlocked, "2025-03-01 20:15");
  EXPECT_EQ(f.entries[2].unlocked, "");
  EXPECT_EQ(f.enemiesDefeated, 140u);
  // enemies_defeated is given in a field of its own but stays in the map too, hence three counters
  // and not two.
  EXPECT_EQ(f.counters.size(), 3u);
  EXPECT_EQ(f.counters.at("kills@region_brennock"), 60u);
}

// The line rules of the reader, one file per case.
struct LineCase {
  // Printed with a failing check, since the cases share one loop.
  const char* what;
  std::string text;
  const char* id;            // an entry to look at, or null
  const char* name;          // its expected name (null: it must not be listed)
  const char* description;
  const char* unlocked;
  const char* counter;       // a counter to look at, or null
  unsigned long long value;  // its value
  // Tells a counter that was read as 0 from one that was not read at all; value alone cannot, as
  // both rows carry 0.
  bool counterPresent;
};

TEST(JourneyReader, LineRules) {
  // Each case ends with or contains this header, because a file without a [list] section is
  // reported as a problem and the check for an empty problem would fail.
  const std::string list = "[list]\r\n";
  const std::vector<LineCase> cases = {
      {"a header with trailing spaces is recognised", "[unlocked]   \r\na = x\r\n" + list + "a = A | d\r\n", "a", "A",
       "d", "x", nullptr, 0, false},
      {"a header followed by a comment names no section: its lines are ignored",
       "[unlocked] ; earned\r\na = x\r\n" + list + "a = A | d\r\n", "a", "A", "d", "", nullptr, 0, false},
      {"spaces around the equals sign are dropped", "[unlocked]\r\n  a   =    when  \r\n" + list + "a=A | d\r\n", "a",
       "A", "d", "when", nullptr, 0, false},
      {"an empty unlocked value means not earned", "[unlocked]\r\na =\r\n" + list + "a = A | d\r\n", "a", "A", "d", "",
       nullptr, 0, false},
      {"a bar without spaces is all name", list + "a = A|d\r\n", "a", "A|d", "", "", nullptr, 0, false},
      {"the description is split at the first spaced bar", list + "a = A | d | e\r\n", "a", "A", "d | e", "", nullptr, 0,
       false},
      {"tabs stay at the end of a value", "[unlocked]\r\na = x\t\r\n" + list + "a = A\r\n", "a", "A", "", "x\t",
       nullptr, 0, false},
      {"leading tabs and comment lines are skipped", "\t; a comment\r\n\t[unlocked]\r\n\ta = x\r\n" + list + "a = A\r\n",
       "a", "A", "", "x", nullptr, 0, false},
      {"an unlocked id without a list line is not listed", "[unlocked]\r\nb = x\r\n" + list + "a = A\r\n", "b", nullptr,
       nullptr, nullptr, nullptr, 0, false},
      {"a later unlocked line replaces an earlier one", "[unlocked]\r\na = 1\r\na = 2\r\n" + list + "a = A\r\n", "a",
       "A", "", "2", nullptr, 0, false},
      {"lines before the first section are ignored", "a = x\r\n[counters]\r\nk = 5\r\n" + list, nullptr, nullptr,
       nullptr, nullptr, "k", 5, true},
      {"a counter that is not a number counts 0", "[counters]\r\nk = many\r\n" + list, nullptr, nullptr, nullptr,
       nullptr, "k", 0, true},
      {"a counter takes its leading digits", "[counters]\r\nk = 12abc\r\n" + list, nullptr, nullptr, nullptr, nullptr,
       "k", 12, true},
      {"a negative counter counts 0", "[counters]\r\nk = -5\r\n" + list, nullptr, nullptr, nullptr, nullptr, "k", 0,
       true},
      {"a counter beyond 64 bits stops at the largest value",
       "[counters]\r\nk = 99999999999999999999999\r\n" + list, nullptr, nullptr, nullptr, nullptr, "k",
       18446744073709551615ull, true},
      {"a later counter line replaces an earlier one", "[counters]\r\nk = 1\r\nk = 7\r\n" + list, nullptr, nullptr,
       nullptr, nullptr, "k", 7, true},
      {"a line without an equals sign is ignored", "[counters]\r\nk 5\r\n" + list, nullptr, nullptr, nullptr, nullptr,
       "k", 0, false},
      {"an unknown section is ignored", "[extra]\r\nk = 5\r\n" + list, nullptr, nullptr, nullptr, nullptr, "k", 0,
       false},
  };
  for (const LineCase& c : cases) {
    std::string problem;
    AchievementsFile f = Parse(c.text, &problem);
    EXPECT_EQ(problem, "") << c.what;
    if (c.id) {
      const AchievementEntry* e = Entry(f, c.id);
      // A null name turns the case round: the id was unlocked but not listed, so no entry may
      // exist for it.
      if (!c.name) {
        EXPECT_EQ(e, nullptr) << c.what;
      } else {
        // The checks below dereference e, so a missing entry must end the test here.
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->name, c.name) << c.what;
        EXPECT_EQ(e->description, c.description) << c.what;
        EXPECT_EQ(e->unlocked, c.unlocked) << c.what;
      }
    }
    if (c.counter) {
      auto it = f.counters.find(c.counter);
      EXPECT_EQ(it != f.counters.end(), c.counterPresent) << c.what;
      // The value is compared only where the counter exists; a wrongly missing one has already
      // failed the line above, and the iterator must not be dereferenced.
      if (it != f.counters.end()) EXPECT_EQ(it->second, c.value) << c.what;
    }
  }
}

// The reader takes a line in pieces of at most 511 characters and applies the line rules to each
// piece as if it were a line of its own.
TEST(JourneyReader, LongLinesAreReadInPiecesOf511) {
  // A list line of 600 characters: its first 511 are one line, the other 89 (which hold an
  // equals sign of their own) another.
  std::string first = "a = " + std::string(507, 'n');  // 511 characters
  // 4 + 85 = 89 characters, so the second piece starts exactly at "b" and parses as an ordinary
  // list line. Changing either length would move the cut and put part of one row into the other.
  std::string rest = "b = " + std::string(85, 'm');    // 89 characters
  AchievementsFile f = Parse("[list]\r\n" + first + rest + "\r\n");
  ASSERT_EQ(f.entries.size(), 2u);
  EXPECT_EQ(f.entries[0].id, "a");
  EXPECT_EQ(f.entries[0].name.size(), 507u);
  EXPECT_EQ(f.entries[1].id, "b");
  EXPECT_EQ(f.entries[1].name, std::string(85, 'm'));
  // A line of exactly 511 characters and its line feed: one line, then an empty one.
  AchievementsFile g = Parse("[list]\r\n" + first.substr(0, 510) + "x\nc = C\r\n");
  // 510 characters and the x make 511, so the line feed is left over as a piece of its own. That
  // empty piece must add no entry and must not swallow the line for c.
  ASSERT_EQ(g.entries.size(), 2u);
  EXPECT_EQ(g.entries[1].id, "c");
}

// Rows of [list] are not merged by id. The unlock time is looked up for each of them, so one
// [unlocked] line marks both.
TEST(JourneyReader, DuplicateListIdsAreBothKept) {
  AchievementsFile f = Parse("[unlocked]\r\na = x\r\n[list]\r\na = One\r\na = Two\r\n");
  ASSERT_EQ(f.entries.size(), 2u);
  EXPECT_EQ(f.entries[0].unlocked, "x");
  EXPECT_EQ(f.entries[1].unlocked, "x");
}

// The limit holds for each table by itself: entries and counters both reach kMaxAchievementsRows
// in the same file. Rows beyond it are dropped without a problem being needed to stop the reading.
// The lines here end in a bare line feed, which the reader accepts as well as CR LF.
TEST(JourneyReader, ManyRowsAreBounded) {
  std::string text = "[unlocked]\n";
  for (int i = 0; i < 6000; ++i) text += "u" + std::to_string(i) + " = x\n";
  text += "[counters]\n";
  for (int i = 0; i < 6000; ++i) text += "c" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  // c0 was among the first counters stored, so this line changes a value and needs no new row. A
  // limit check made before looking for the name would lose it.
  text += "c0 = 42\n[list]\n";
  for (int i = 0; i < 6000; ++i) text += "u" + std::to_string(i) + " = Name\n";
  AchievementsFile f = Parse(text);
  EXPECT_EQ(f.entries.size(), kMaxAchievementsRows);
  EXPECT_EQ(f.counters.size(), kMaxAchievementsRows);
  EXPECT_EQ(f.counters.at("c0"), 42u) << "a known counter is still replaced once the map is full";
  EXPECT_EQ(f.entries[0].unlocked, "x");
}

TEST(JourneyReader, TornAndDamagedFilesAreNamed) {
  GameFileText g;
  g.unlocked = {{"a", "x"}};
  g.counters = {{"enemies_defeated", 3}};
  g.list = {"a", "b"};
  std::string whole = g.Text();
  // Each damaged text isolates or ranks a problem. Cutting 5 characters takes the line end and the
  // last three characters of the description. Cutting at [list] leaves a finished blank line, so
  // the missing section is what remains to report. The NUL text also lacks [list], yet the NUL
  // bytes are named. A header followed by a comment does not count as the section.
  const struct {
    std::string text;
    const char* problem;
  } cases[] = {
      {whole, ""},
      {whole.substr(0, whole.size() - 5), "its last line is cut off"},
      {whole.substr(0, whole.find("[list]")), "it has no [list] section"},
      {whole.substr(0, 40) + std::string(200, '\0') + "\r\n", "it holds NUL bytes"},
      {"", "it is empty"},
      {"[unlocked]\r\na = x\r\n[list] ; all deeds\r\na = A\r\n", "it has no [list] section"},
  };
  for (const auto& c : cases) {
    std::string problem;
    Parse(c.text, &problem);
    EXPECT_EQ(problem, c.problem) << c.text.substr(0, 60);
  }
}

// The first four sources follow the order of the folders given. The PC edition, when there is one,
// comes fifth and shares the tag "quennet" with the port, so a query by tag covers both files.
TEST(JourneySources, FourPortsAndOnePcEdition) {
  std::vector<GameEntry> games;
  std::vector<AchievementsSource> four = AchievementsSourcesFor(kTestFolders, games, "");
  ASSERT_EQ(four.size(), 4u);
  const char* tags[] = {"belmark", "saldris", "quennet", "olvorn"};
  const char* titles[] = {"Belmark", "Saldris", "Quennet (Xbox)", "Olvorn"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(four[i].tag, tags[i]);
    EXPECT_EQ(four[i].title, titles[i]);
    EXPECT_EQ(four[i].path, kTestFolders[i] + "\\achievements.txt");
    EXPECT_FALSE(four[i].pcEdition);
  }
  GameEntry xbox, pc1, pc2;
  xbox.kind = kKindQuennetXbox;
  xbox.location = "D:\\quennet.iso";
  pc1.kind = pc2.kind = kKindQuennetPc;
  pc1.location = "C:\\Games\\First";
  pc2.location = "C:\\Games\\Second";
  // The Xbox entry adds no source, since the port's file is there already. Of the two PC entries
  // the one earlier in this list wins while no managed folder is named.
  games = {xbox, pc1, pc2};
  std::vector<AchievementsSource> five = AchievementsSourcesFor(kTestFolders, games, "");
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[4].tag, "quennet");
  EXPECT_EQ(five[4].title, "Quennet (PC)");
  EXPECT_EQ(five[4].path, "C:\\Games\\First\\QuennetFix\\achievements.txt") << "only the first";
  EXPECT_TRUE(five[4].pcEdition);
  // The copy in the PC game folder the launcher manages is the one played: its file is read.
  std::vector<AchievementsSource> managed = AchievementsSourcesFor(kTestFolders, games, "c:\\games\\SECOND");
  ASSERT_EQ(managed.size(), 5u);
  // The managed folder is matched without regard to case, but the path is built from the entry's
  // own location, so its spelling is kept.
  EXPECT_EQ(managed[4].path, "C:\\Games\\Second\\QuennetFix\\achievements.txt");
  // A managed folder that belongs to no listed game changes nothing: the first PC entry is used
  // again.
  EXPECT_EQ(AchievementsSourcesFor(kTestFolders, games, "C:\\Elsewhere")[4].path, five[4].path);
}

TEST(JourneyCache, FilesAreReadAtMostEveryTwoSeconds) {
  FakeJourney j;
  const std::string path = PortFile("belmark");
  // The reference is kept for the whole test and has to see later readings, so the cache must
  // update a path's record in place.
  const AchievementsFile& f = j.cache.Read(path, j.clock);
  EXPECT_FALSE(f.exists);
  EXPECT_EQ(j.reads, 1);
  // A missing file is probed only every 2 seconds too.
  GameFileText g;
  g.counters = {{"enemies_defeated", 5}};
  j.disk[path] = g.Text();
  // The clock stands at 1.9, still within 2 seconds of the probe at 0, so the new file is not
  // noticed. The further 0.1 brings it to 2.0, and exactly 2 seconds is enough to read again.
  j.Later(1.9);
  EXPECT_FALSE(j.cache.Read(path, j.clock).exists);
  EXPECT_EQ(j.reads, 1);
  j.Later(0.1);
  const AchievementsFile& again = j.cache.Read(path, j.clock);
  EXPECT_EQ(&again, &f) << "the record stays where it is";
  EXPECT_TRUE(f.exists);
  EXPECT_EQ(f.enemiesDefeated, 5u);
  // Two requests within 2 seconds see the same contents.
  g.counters = {{"enemies_defeated", 9}};
  j.disk[path] = g.Text();
  j.Later(1);
  EXPECT_EQ(j.cache.Read(path, j.clock).enemiesDefeated, 5u);
  j.Later(1);
  EXPECT_EQ(j.cache.Read(path, j.clock).enemiesDefeated, 9u);
  // The file was probed at 0, 2 and 4 seconds; the requests at 1.9 and 3 were answered from the
  // record.
  EXPECT_EQ(j.reads, 3);
  // A deleted file reads as empty again.
  j.disk.erase(path);
  j.Later();
  EXPECT_EQ(j.cache.Read(path, j.clock).counters.size(), 0u);
  EXPECT_FALSE(f.exists);
  // A missing file is a normal state and not a problem, so neither its absence nor its removal is
  // logged.
  EXPECT_TRUE(j.log.empty());
}

// While a file is broken its record keeps the entries and counters of the last whole reading and
// only the problem changes. Each turn of the loop breaks the file, asks twice, repairs it and then
// restores the first contents, so the next turn starts from the same state.
TEST(JourneyCache, ABrokenFileKeepsTheLastWholeReadingAndIsReadAgainWhenWhole) {
  FakeJourney j;
  const std::string path = PortFile("saldris");
  GameFileText g;
  g.unlocked = {{"kills_100", "x"}};
  g.counters = {{"enemies_defeated", 120}};
  g.list = {"kills_100"};
  std::string whole = g.Text();
  j.disk[path] = whole;
  const AchievementsFile& f = j.cache.Read(path, j.clock);
  ASSERT_EQ(f.enemiesDefeated, 120u);
  struct Broken {
    std::string bytes;
    // kRead here means that no failure is forced. The oversized text still does not reach the
    // reader as bytes: the fake folder answers kTooLarge for it by itself.
    FileReadResult failure;
    const char* problem;
  };
  const Broken broken[] = {
      {whole.substr(0, whole.size() / 2), FileReadResult::kRead, "its last line is cut off"},
      {std::string(300, '\0'), FileReadResult::kRead, "it holds NUL bytes"},
      {std::string(kMaxAchievementsBytes + 1, 'x'), FileReadResult::kRead, "it is larger than 4 MiB"},
      {whole, FileReadResult::kFailed, "it could not be read (Windows error 32)"},
  };
  for (const Broken& b : broken) {
    j.log.clear();
    j.disk[path] = b.bytes;
    // An entry in failing comes before the disk, so the whole bytes stored above are not handed
    // over in the last case.
    if (b.failure != FileReadResult::kRead) j.failing[path] = b.failure;
    j.Later();
    const AchievementsFile& r = j.cache.Read(path, j.clock);
    EXPECT_EQ(r.problem, b.problem);
    EXPECT_TRUE(r.exists);
    // 120 comes from the earlier reading, as none of the broken cases delivers a counter to the
    // cache as a whole file.
    EXPECT_EQ(r.enemiesDefeated, 120u) << b.problem;
    ASSERT_EQ(r.entries.size(), 1u) << b.problem;
    EXPECT_EQ(r.entries[0].unlocked, "x");
    ASSERT_EQ(j.log.size(), 1u) << b.problem;
    EXPECT_EQ(j.log[0], "journey: " + path + " is skipped: " + b.problem +
                            "; the journey keeps what it read of it before");
    // Asked again while it stays broken: no further line.
    j.Later();
    j.cache.Read(path, j.clock);
    EXPECT_EQ(j.log.size(), 1u);
    // Whole again: read, and said so.
    j.failing.clear();
    // A count other than 120 shows that the file was read anew and that the kept reading was
    // replaced.
    g.counters = {{"enemies_defeated", 130}};
    j.disk[path] = g.Text();
    j.Later();
    EXPECT_EQ(j.cache.Read(path, j.clock).enemiesDefeated, 130u);
    // r refers to the cache's record, so the read just made has cleared its problem as well.
    EXPECT_EQ(r.problem, "");
    ASSERT_EQ(j.log.size(), 2u);
    EXPECT_EQ(j.log[1], "journey: " + path + " is whole again and read");
    g.counters = {{"enemies_defeated", 120}};
    // Back to 120 and read once more, so that the check for the kept count holds in the next turn.
    j.disk[path] = whole;
    j.Later();
    j.cache.Read(path, j.clock);
  }
}

// A missing file does not hold settling up, but a broken one does until its problem has lasted 10
// seconds.
TEST(JourneyCache, FilesSettleOnceTheirProblemIsTenSecondsOld) {
  FakeJourney j;
  // The read function inside files points at j and takes its clock at the moment of the call. One
  // JourneyFiles therefore follows Later, but j must outlive it.
  JourneyFiles files = j.Files();
  EXPECT_TRUE(JourneyFilesSettled(files, j.clock));
  j.disk[PortFile("olvorn")] = "[unlocked]\r\narea_tess";
  j.Later();
  // This call is what reads the torn file, so the problem dates from 2 seconds on the clock. At
  // 11.9 it is 9.9 seconds old and not settled; at 12 it is 10 seconds old and settled.
  EXPECT_FALSE(JourneyFilesSettled(files, j.clock));
  j.Later(9.9);
  EXPECT_FALSE(JourneyFilesSettled(files, j.clock));
  j.Later(0.1);
  EXPECT_TRUE(JourneyFilesSettled(files, j.clock));
}

TEST(JourneyQueries, NoFilesAnywhereGiveNothing) {
  FakeJourney j;
  JourneyFiles files = j.Files();
  EXPECT_EQ(files.sources.size(), 4u);
  EXPECT_EQ(DeedCounter(files, "enemies_defeated"), 0u);
  EXPECT_FALSE(IsLevelCompleted(files, "belmark", "region_brennock"));
  const char* ids[] = {"kills_100", "coop"};
  EXPECT_EQ(CountEarnedDeeds(files, ids, 2), 0);
  // A count of 0 looks at none of the ids.
  EXPECT_EQ(CountEarnedDeeds(files, ids, 0), 0);
}

TEST(JourneyQueries, CountersAddUpOverGamesAndDeedsCountOnce) {
  FakeJourney j;
  GameFileText a, b;
  a.unlocked = {{"kills_100", "x"}, {"coop", "y"}};
  a.counters = {{"enemies_defeated", 100}, {"levels_completed", 2}};
  a.list = {"kills_100", "coop"};
  // An empty time is written as "fate_one = ", which the reader takes as not earned although the
  // id is listed.
  b.unlocked = {{"kills_100", "x"}, {"fate_one", ""}};
  b.counters = {{"enemies_defeated", 18446744073709551615ull}};
  b.list = {"kills_100", "fate_one"};
  j.disk[PortFile("belmark")] = a.Text();
  j.disk[PortFile("olvorn")] = b.Text();
  JourneyFiles files = j.Files();
  EXPECT_EQ(DeedCounter(files, "levels_completed"), 2u);
  // Plain addition of 100 and the largest value would wrap round to 99.
  EXPECT_EQ(DeedCounter(files, "enemies_defeated"), 18446744073709551615ull) << "the sum stops at the largest value";
  EXPECT_EQ(DeedCounter(files, "no_such_counter"), 0u);
  const char* ids[] = {"kills_100", "coop", "fate_one", "kills_100"};
  EXPECT_EQ(CountEarnedDeeds(files, ids, 3), 2) << "kills_100 in two files counts once; fate_one is not earned";
  // The count runs over the ids asked for, not over the files: kills_100 adds one for each of its
  // two places in the list and nothing extra for its second file.
  EXPECT_EQ(CountEarnedDeeds(files, ids, 4), 3) << "an id asked twice counts twice";
}

TEST(JourneyQueries, TheFourthGamesLevelsCountFromThePortOrThePcEdition) {
  FakeJourney j;
  // The sources are fixed when Files is called, so the PC edition has to be added before it.
  j.AddPcEdition();
  JourneyFiles files = j.Files();
  // The level of the fourth game's first row: the port calls it level_tarrow_keep, the PC edition
  // level_hadrics_hold.
  const JourneyLevel& first = kJourneyLevels[19];
  // The row is picked by its index; this stops the test if the table is reordered, as the checks
  // below would then speak of another level.
  ASSERT_STREQ(first.levelId, "level_tarrow_keep");
  GameFileText port, pc;
  port.unlocked = {{"level_tarrow_keep", "x"}};
  port.list = {"level_tarrow_keep"};
  pc.unlocked = {{"level_hadrics_hold", "x"}, {"level_iron_gate", "y"}, {"hero_thessar", "z"}};
  pc.counters = {{"kills@level_hadrics_hold", 7}};
  pc.list = {"level_hadrics_hold", "level_iron_gate", "hero_thessar"};

  // Writing the file after Files was called is fine, because nothing is read before the first
  // query.
  j.disk[PortFile("quennet")] = port.Text();
  EXPECT_TRUE(IsLevelCompleted(files, "quennet", "level_tarrow_keep"));
  EXPECT_TRUE(IsJourneyLevelCompleted(files, first));
  EXPECT_FALSE(IsLevelCompleted(files, "olvorn", "level_tarrow_keep")) << "the tag is compared exactly";

  // With the port's file gone, an answer can come from the PC file alone. The clock must move on
  // too, or the cache would still answer with the port's earlier reading.
  j.disk.erase(PortFile("quennet"));
  j.disk[kPcFile] = pc.Text();
  j.Later();
  // The question uses the port's id while the file holds level_hadrics_hold, so ids are translated
  // for the PC edition.
  EXPECT_TRUE(IsLevelCompleted(files, "quennet", "level_tarrow_keep"));
  EXPECT_TRUE(IsJourneyLevelCompleted(files, first));
  EXPECT_TRUE(IsJourneyLevelCompleted(files, kJourneyLevels[30])) << "the second Ashen Gate is the PC's Iron Gate";
  // This row matches none of the ids in the PC file, so sharing a game with completed levels is
  // not enough.
  EXPECT_FALSE(IsJourneyLevelCompleted(files, kJourneyLevels[24]));
  // The translation also reaches the level name behind "kills@" in a counter's key.
  EXPECT_EQ(DeedCounter(files, "kills@level_tarrow_keep"), 7u);
  const char* heroes[] = {"hero_ithrel"};
  // The file holds hero_thessar, and the hero is asked for by the id hero_ithrel.
  EXPECT_EQ(CountEarnedDeeds(files, heroes, 1), 1) << "the hero in the PC edition's second slot";
}

}  // namespace
