// The records of completed levels as the journey window lists them, the minstrel's piece names and
// where the map goes in the tab.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "front/journey_records.h"
#include "front/journey_tables.h"

namespace {

// The launcher's scanner reads the same format with the C99 scanner of the Windows runtime.
int Scan(const char* line, char* when, char* level, long* seconds, unsigned long long* enemies, int* fate) {
  // The widths 23 and 63 leave room for the closing zero, so `when` must hold at least 24 bytes
  // and `level` 64. A date of more than 23 bytes fails, because the next character has to be a
  // bar. The date keeps blanks before the bar, while the level stops at a blank. The result is the
  // number of fields read: 5 with a fate, 4 without.
  return std::sscanf(line, "%23[^|]| %63[^ |] | %ld | %llu | %d", when, level, seconds, enemies, fate);
}

std::vector<LevelRecord> Read(const std::string& text) {
  std::vector<LevelRecord> records;
  // Appending to a vector made here keeps the records of one text out of the next check.
  AppendRecords(text, Scan, records);
  return records;
}

TEST(JourneyRecords, LinesAreReadAndBadOnesSkipped) {
  struct Case {
    const char* text;
    size_t count;
    const char* when;
    const char* level;
    long seconds;
    // This needs 64 bits: the first case has 1099511627776, which is 2 to the power of 40.
    unsigned long long enemies;
    // A line with only four fields leaves this false, as the second case expects.
    bool fate;
  } cases[] = {
      {"2025-03-04 21:10 | region_brennock | 125 | 1099511627776 | 1\n", 1, "2025-03-04 21:10", "region_brennock", 125,
       1099511627776ull, true},
      {"2025-03-04 21:10   | region_brennock | 125 | 9\n", 1, "2025-03-04 21:10", "region_brennock", 125, 9, false},
      {"; when | level | seconds | enemies\n", 0},
      {"2025-03-04 | region_brennock | 125\n", 0},       // three fields
      {"2025-03-04 | region_brennock | soon | 9\n", 0},  // a time that is no number
      {"no separators at all\r\n", 0},
      {"\n\n\n", 0},
      {"2025-03-04 | level_a | 5 | 1\r\n2025-03-05 | level_b | 6 | 2", 2, "2025-03-04", "level_a", 5, 1, false},
  };
  for (const Case& c : cases) {
    std::vector<LevelRecord> got = Read(c.text);
    ASSERT_EQ(got.size(), c.count) << c.text;
    // The cases without records leave `when` and `level` null, so they must not reach the
    // comparisons below.
    if (!c.count) continue;
    EXPECT_EQ(got[0].when, c.when) << c.text;
    EXPECT_EQ(got[0].level, c.level) << c.text;
    EXPECT_EQ(got[0].seconds, c.seconds) << c.text;
    EXPECT_EQ(got[0].enemies, c.enemies) << c.text;
    EXPECT_EQ(got[0].fate, c.fate) << c.text;
  }
}

TEST(JourneyRecords, LongLinesAndFieldsStayInBounds) {
  // A 10,000-byte line is looked at up to 255 bytes and its rest is not read as further lines.
  std::string text = "2025-03-04 | level_a | 5 | 1 | 0 " + std::string(10000, 'x') + "\n";
  // The date field needs at least one character that is no bar, so this line fails at its first
  // byte.
  text += std::string(10000, '|') + "\n";
  // After 23 of the w's the scanner wants a bar and meets another w, so only one field is read and
  // the line is dropped.
  text += std::string(300, 'w') + " | " + std::string(300, 'l') + " | 1 | 2\n";
  std::vector<LevelRecord> got = Read(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].level, "level_a");
}

TEST(JourneyRecords, NewestFirstByteByByte) {
  std::vector<LevelRecord> records;
  // The accented text starts with byte 0xC3, which is above the digits only when bytes compare as
  // unsigned. The date without a time is a prefix of the one with 21:10 and so counts as older.
  for (const char* when : {"2025-03-04", "2025-03-04 21:10", "2024-12-31 23:59", "\xc3\xa9t\xc3\xa9", "2025-03-05"}) {
    records.push_back(LevelRecord{when, "x"});
  }
  SortRecordsNewestFirst(records);
  const char* expected[] = {"\xc3\xa9t\xc3\xa9", "2025-03-05", "2025-03-04 21:10", "2025-03-04", "2024-12-31 23:59"};
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].when, expected[i]) << i;
}

TEST(JourneyRecords, BestRowsPerLevel) {
  std::vector<LevelRecord> records = Read(
      "2025-03-06 | region_harrowdale | -1 | 7\n"
      "2025-03-05 | region_brennock | 95 | 12\n"
      "2025-03-04 | region_brennock | 125 | 1099511627776\n"
      "2025-03-03 | region_brennock | -1 | 3\n");
  SortRecordsNewestFirst(records);
  // Harrowdale comes first through its newer record, though Brennock precedes it in the alphabet.
  // For Brennock the three runs give 95 seconds as the fastest, since -1 marks a run without a
  // time, and the most enemies come from a different run.
  std::vector<BestRecordRow> rows = BestRecordRows(records);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].level, "region_harrowdale");
  EXPECT_EQ(RecordTimeText(rows[0].fastest), "-") << "no timed run";
  EXPECT_EQ(rows[1].level, "region_brennock");
  EXPECT_EQ(rows[1].times, 3);
  EXPECT_EQ(RecordTimeText(rows[1].fastest), "1:35");
  EXPECT_EQ(rows[1].mostEnemies, 1099511627776ull);
  EXPECT_EQ(RecordTimeText(0), "0:00");
  // Minutes are not split into hours: 3725 is 62 times 60 plus 5.
  EXPECT_EQ(RecordTimeText(3725), "62:05");
  EXPECT_EQ(LevelNameForId("region_brennock"), "Brennock");
  EXPECT_EQ(LevelNameForId("no_such_level"), "no_such_level");
}

TEST(JourneyRecords, MinstrelNames) {
  const char* cases[][2] = {{"MSX_Town_Theme.wav", "Town Theme"}, {"msx_battle.wav", "battle"}, {"MSX_.wav", "MSX "},
                            {"Intro.WAV", "Intro"},            {"no_dot", "no dot"},         {"a.b.wav", "a.b"}};
  // The prefix goes in either case unless nothing would be left, only the last extension is cut,
  // and underscores become blanks.
  for (auto& c : cases) EXPECT_EQ(MinstrelDisplayName(c[0]), c[1]) << c[0];
}

TEST(JourneyMap, PlacementInTheTab) {
  struct Case {
    float w, h, u, mapW, mapH, shift;
  } cases[] = {
      {1000, 400, 1, 765.05f, 394, 117.48f},
      {1000, 600, 1, 1000, 515, 0},
      {1000, 180, 1, 1000, 515, 0},  // too low an area: the map scrolls instead
      {2000, 800, 2, 1530.10f, 788, 234.95f},
  };
  for (const Case& c : cases) {
    // The map keeps 1000 to 515 and leaves 6 units of `u` free in the height. With 400 high, 394 /
    // 0.515 gives a width of 765.05, and half of the remaining 234.95 is the shift.
    MapPlacement p = PlaceJourneyMap(c.w, c.h, c.u);
    EXPECT_NEAR(p.width, c.mapW, 0.01f) << c.w << "x" << c.h;
    EXPECT_NEAR(p.height, c.mapH, 0.01f) << c.w << "x" << c.h;
    EXPECT_NEAR(p.shift, c.shift, 0.01f) << c.w << "x" << c.h;
  }
}

}  // namespace
