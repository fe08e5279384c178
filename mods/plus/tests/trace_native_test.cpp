// The level's traces: the budget, the per-key limits and summaries, printable names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "trace_rules.h"

namespace {

// The callback given to records captures this, so a Traces must stay where it was built: a copy's
// records would still write into the first one's log. log stands before records so that it exists
// before the callback can be used.
struct Traces {
  std::vector<std::string> log;
  TraceRecords records{[this](const std::string& l) { log.push_back(l); }};
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

}  // namespace

TEST(Trace, BudgetOfALevel) {
  Traces t;
  // Counting from 1 makes 39,999 calls, so the next line takes the last of the budget and the one
  // after it is the first refusal.
  for (uint32_t i = 1; i < kTraceLinesPerLevel; ++i) ASSERT_TRUE(t.records.Budget(true));
  EXPECT_TRUE(t.records.Budget(true));  // the 40,000th
  EXPECT_FALSE(t.records.Budget(true));
  // A retry keeps counting; a new level starts again; detail off writes nothing.
  t.records.LevelStart(true);
  EXPECT_FALSE(t.records.Budget(true));
  t.records.LevelStart(false);
  EXPECT_TRUE(t.records.Budget(true));
  EXPECT_FALSE(t.records.Budget(false));
}

// Limits hold for the log lines, not for the counts: 150 calls of one command write 100 lines but
// show as x150 in the summary, and the footsteps tags write no line yet show as x5. Effects are
// listed among the tags with "fx " before their name.
TEST(Trace, ScriptsTagsEffectsAndSummaries) {
  Traces t;
  const float at[3] = {1, 2.5f, -3};
  for (int i = 0; i < 150; ++i) t.records.Script(true, 1, 0x45DB40, i == 0 ? at : nullptr);
  t.records.Script(true, 9, 0x45DB40, nullptr);
  EXPECT_EQ(t.Count("trace: script 1/0045DB40"), 100);
  EXPECT_EQ(t.log.front(), "trace: script 1/0045DB40 (1 2.5 -3)");
  for (int i = 0; i < 5; ++i) t.records.Tag(true, "footsteps left", 0x15, 0x1000);
  t.records.Tag(true, "swing", -1, 0x1000);
  for (int i = 0; i < 5; ++i) t.records.Effect(true, "fire", 0x15, 0x2000);
  EXPECT_EQ(t.Count("trace: tag \"footsteps"), 0);
  EXPECT_EQ(t.Count("trace: tag \"swing\" on 00001000 (type FFFFFFFF)"), 1);
  EXPECT_EQ(t.Count("trace: effect \"fire\" on 00002000 (type 15)"), 3);
  t.log.clear();
  t.records.Summary(true);
  EXPECT_EQ(t.log, (std::vector<std::string>{"trace: script calls of the level: 1/0045DB40 x150 9/0045DB40 x1",
                                             "trace: tags of the level: footsteps left/15 x5 fx fire/15 x5 swing/FFFFFFFF x1"}));
  // Twelve commands a line.
  Traces many;
  for (uint32_t c = 0; c < 13; ++c) many.records.Script(true, c, 0x45DB40, nullptr);
  many.log.clear();
  many.records.Summary(true);
  ASSERT_EQ(many.log.size(), 2u);
  EXPECT_EQ(many.log[1], "trace: script calls of the level: C/0045DB40 x1");
}

TEST(Trace, ManyDistinctCallsStayBounded) {
  Traces t;
  // Once the table is full, a new key is neither kept nor logged, so the lines equal the keys of
  // both tables together. Address 0x500000 came first and was kept, which is why one more call
  // brings it to x2.
  for (uint32_t a = 0; a < 100000; ++a) t.records.Script(true, 1, 0x500000 + a, nullptr);
  for (uint32_t a = 0; a < 100000; ++a) t.records.Tag(true, "t" + std::to_string(a), 1, 0);
  EXPECT_EQ(t.records.ScriptKeys(), kTraceKeysPerLevel);
  EXPECT_EQ(t.records.TagKeys(), kTraceKeysPerLevel);
  EXPECT_EQ(t.Count("trace: "), static_cast<int>(2 * kTraceKeysPerLevel));
  // The calls of a known command go on counting.
  t.records.Script(true, 1, 0x500000, nullptr);
  t.log.clear();
  t.records.Summary(true);
  EXPECT_NE(t.log.front().find(" 1/00500000 x2"), std::string::npos);
}

TEST(Trace, PrintableNamesAndEnemyTypes) {
  // A name needs 4 to 40 characters and a closing zero within the given size, so "abcd" passes
  // with its zero and fails without it.
  struct Case {
    std::string bytes;
    bool name;
  } cases[] = {{std::string("abc") + '\0', false},
               {std::string(40, 'a') + '\0', true},
               {std::string(41, 'a') + '\0', false},
               {std::string("abcd") + '\0', true},
               {std::string("ab\x07d") + '\0', false},
               {"abcd", false}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(TracePrintableName(c.bytes.data(), c.bytes.size(), &out), c.name) << c.bytes.size();
    if (c.name) EXPECT_EQ(out, c.bytes.substr(0, c.bytes.size() - 1));
  }
  Traces t;
  EXPECT_TRUE(t.records.EnemyTypeFirst(0x15));
  t.records.LevelStart(false);
  EXPECT_FALSE(t.records.EnemyTypeFirst(0x15));
  EXPECT_FALSE(t.records.EnemyTypeFirst(-1));
  int named = 0;
  // The types already seen outlive LevelStart(false). With 0x15 known before, only 63 of these
  // hundred types are still answered as first, 64 in all.
  for (int32_t type = 100; type < 200; ++type) named += t.records.EnemyTypeFirst(type);
  EXPECT_EQ(named, 63);
}
