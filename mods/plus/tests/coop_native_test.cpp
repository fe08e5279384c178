// Co-op rules: the extra players' heroes and packages, the stuck-player rule, the camera's
// points and the game's settings file path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coop_rules.h"

namespace {

// Runs the co-op rules on small hand-made games, with no game process behind them. The hero tests
// build a package list and a menu choice with the helpers here, let CoopChooseHeroesIn change both
// in place, then compare the list, the result and the log lines this sink collects. The
// stuck-player test steps a clock by hand and keeps its slots between calls, since the rule
// measures time across them. The camera, path and name tests are plain tables of inputs and
// answers.
struct Lines : CoopLogSink {
  std::vector<std::string> lines;
  void Line(const char* text) override { lines.push_back(text); }
  bool Has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
};

// The index is the hero number used in the cases below: 0 Vaskel, 1 Thessar, 2 Korrin, 3 Orrick, 4
// Pellam. Package names are these with a "w" at the end, so the order and spelling must match the
// expected paths.
const char* const kTable[kHeroes] = {"char_vaskel", "char_thessar", "char_korrin", "char_orrick", "char_pellam",
                                     "char_caspel", "char_mabry",   "char_hollis", "char_dathen"};

// A count of -1 takes the number of entries; another value lets a test claim more entries than the
// list holds. The list starts zeroed because strncpy writes no terminator when it cuts a text at
// 63 characters.
PackageList List(const std::vector<std::string>& entries, int count = -1) {
  PackageList list = {};
  for (size_t i = 0; i < entries.size() && i < 8; ++i) std::strncpy(list.entries[i], entries[i].c_str(), 63);
  list.count = count >= 0 ? count : static_cast<int>(entries.size());
  return list;
}

std::vector<std::string> Entries(const PackageList& list) {
  std::vector<std::string> out;
  // Stops at eight even when the count claims more, so a list with a false count can still be
  // read.
  for (int i = 0; i < list.count && i < 8; ++i) out.push_back(list.entries[i]);
  return out;
}

// Hero numbers are indexes into kTable. Allies left out keep the default of HeroChoice, and a test
// that needs a one-player game clears twoPlayer afterwards.
HeroChoice Game(int players, int p1, int p2, std::vector<int> allies) {
  HeroChoice game;
  game.heroP1 = p1;
  game.heroP2 = p2;
  for (size_t i = 0; i < allies.size(); ++i) game.allies[i] = allies[i];
  game.twoPlayer = true;
  game.menuHasThird = players >= 3;
  game.menuPlayers = players;
  for (int i = 0; i < kHeroes; ++i) game.heroTable[i] = kTable[i];
  return game;
}

}  // namespace

// Players 1 and 2 are always Korrin (2) and Thessar (1) here. The menu's choice comes first, then
// the ini hero, then the automatic order, which in these cases gives Vaskel (0) before Orrick (3).
// With both of those taken as allies nobody is added, although other heroes are free.
TEST(CoopHeroes, ChoiceOrderAndTakenHeroes) {
  struct Case {
    int players;
    // 9 is one past the last hero and means no ally; the log prints it as -1.
    std::vector<int> allies;
    int selection3, iniHero;
    int hero3, hero4;
    int extraLines;  // lines on a taken menu choice
  } cases[] = {
      {3, {0, 9, 9}, -1, -1, 3, -1, 0},  // Korrin, Thessar and ally Vaskel taken: Orrick
      {3, {9, 9, 9}, -1, 2, 0, -1, 0},   // [Coop] Hero=korrin taken: automatic, no line
      {3, {9, 9, 9}, 2, -1, 0, -1, 1},   // the menu's taken choice is named
      {3, {9, 9, 9}, 6, 4, 6, -1, 0},    // the menu's choice before [Coop] Hero
      {3, {9, 9, 9}, -1, 7, 7, -1, 0},
      {4, {9, 9, 9}, -1, -1, 0, 3, 0},
      {4, {0, 3, 9}, -1, -1, -1, -1, 0},  // all four of the order taken
  };
  for (const auto& c : cases) {
    PackageList list = List({"Data/Player/char_korrinw", "Data/Player/char_thessarw", "Data/Level/ash01.lvl"});
    HeroChoice game = Game(c.players, 2, 1, c.allies);
    // selection[0] belongs to player 3, the first extra player; -1 means nothing was chosen.
    game.selection[0] = c.selection3;
    game.iniHero = c.iniHero;
    Lines log;
    HeroChoiceResult r = CoopChooseHeroesIn(list, game, log);
    EXPECT_EQ(r.extra[0], c.hero3);
    EXPECT_EQ(r.extra[1], c.hero4);
    // Each comparison adds 1 for a hero found, so 0 and 3 give 2, while 0 and -1 give 1.
    EXPECT_EQ(r.extraCount, (c.hero3 >= 0) + (c.hero4 >= 0));
    int taken = 0;
    for (const auto& l : log.lines) taken += l.find("is already in the game") != std::string::npos;
    EXPECT_EQ(taken, c.extraLines);
    EXPECT_TRUE(r.hasLevelName);
    // The name is the level package's path without its folder and ".lvl".
    EXPECT_EQ(r.levelName, "ash01");
    // The level's own package stays last.
    EXPECT_EQ(Entries(list).back(), "Data/Level/ash01.lvl");
  }
  PackageList list = List({"Data/Player/char_korrinw", "Data/Player/char_thessarw", "Data/Level/ash01.lvl"});
  HeroChoice game = Game(3, 2, 1, {0, 9, 9});
  Lines log;
  CoopChooseHeroesIn(list, game, log);
  // The new package goes in before the level's, which moves from index 2 to 3.
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"Data/Player/char_korrinw", "Data/Player/char_thessarw",
                                                     "Data/Player/char_orrickw", "Data/Level/ash01.lvl"}));
  EXPECT_TRUE(log.Has("co-op: player 3 is Orrick (Data/Player/char_orrickw), 4 packages"));
  EXPECT_TRUE(log.Has("co-op with 3 players: Korrin and Thessar, allies 0 -1 -1"));
  // The number in this line counts from 0, so package 3 is the last of four.
  EXPECT_TRUE(log.Has("    package 3: Data/Level/ash01.lvl"));
}

TEST(CoopHeroes, FullListsAndTwoPlayerGames) {
  // Eight entries fill the list, so an extra hero fits only if another package leaves.
  std::vector<std::string> eight = {"Data/Player/char_korrinw", "Data/Player/char_thessarw", "Data/Player/FOLL_VASKELw",
                                    "Data/Player/foll_pellamw", "Data/a",  "Data/b", "Data/c", "Data/Level/irn01.lvl"};
  {
    // The third ally's package gives way first.
    PackageList list = List(eight);
    HeroChoice game = Game(3, 2, 1, {0, 9, 4});
    Lines log;
    HeroChoiceResult r = CoopChooseHeroesIn(list, game, log);
    EXPECT_EQ(r.extra[0], 3);
    // The ally is removed from the game as well as from the list, so no ally remains whose package
    // isn't loaded. Ally 0 keeps its place, as one free entry is enough.
    EXPECT_EQ(game.allies[2], -1);
    EXPECT_EQ(game.allies[0], 0);
    EXPECT_TRUE(log.Has("co-op: package list full, ally 2 (Pellam) removed"));
    EXPECT_EQ(list.count, 8);
    // Pellam's package leaves index 3 and the entries behind it move down one: "Data/a" from 4 to
    // 3, "Data/c" from 6 to 5. Orrick takes the freed index 6 and the level stays at 7, so the
    // count is 8 again.
    EXPECT_EQ(Entries(list)[3], "Data/a");
    EXPECT_EQ(Entries(list)[6], "Data/Player/char_orrickw");
    EXPECT_EQ(Entries(list)[7], "Data/Level/irn01.lvl");
  }
  {
    // Without an ally package in the list the extra player stays out.
    std::vector<std::string> noAlly = eight;
    noAlly[2] = "Data/x";
    noAlly[3] = "Data/y";
    PackageList list = List(noAlly);
    HeroChoice game = Game(4, 2, 1, {0, 9, 4});
    Lines log;
    HeroChoiceResult r = CoopChooseHeroesIn(list, game, log);
    EXPECT_EQ(r.extraCount, 0);
    EXPECT_TRUE(log.Has("co-op: package list full (8), player 3 not loaded"));
    // The whole list is compared because a refused player must leave no half-made change behind.
    EXPECT_EQ(Entries(list), noAlly);
  }
  {
    // A count the list can't hold: nothing read or written past its eight entries.
    PackageList list = List(eight, 200);
    HeroChoice game = Game(3, 2, 1, {0, 9, 4});
    Lines log;
    HeroChoiceResult r = CoopChooseHeroesIn(list, game, log);
    EXPECT_EQ(r.extraCount, 0);
    EXPECT_EQ(list.count, 200);
    EXPECT_TRUE(log.Has("co-op: package list full (200), player 3 not loaded"));
    // The level name still comes from the eighth entry, the last real one, and not from index 199.
    EXPECT_EQ(r.levelName, "irn01");
  }
  {
    PackageList list = List({"Data/Player/char_korrinw", "Data/Player/char_thessarw", "Data/Level/ash01.lvl"});
    HeroChoice game = Game(2, 2, 1, {});
    Lines log;
    HeroChoiceResult r = CoopChooseHeroesIn(list, game, log);
    EXPECT_EQ(r.extraCount, 0);
    // The screen heroes are reset even when no extra player joins, but not for the empty list
    // further down.
    EXPECT_TRUE(r.resetScreenHeroes);
    EXPECT_TRUE(log.Has("co-op: 2 players chosen in the menu, no extra players"));
    EXPECT_EQ(list.count, 3);
  }
  {
    // A one-player game is never widened.
    PackageList list = List({"Data/Player/char_korrinw", "Data/Level/ash01.lvl"});
    HeroChoice game = Game(3, 2, 1, {});
    game.twoPlayer = false;
    Lines log;
    EXPECT_EQ(CoopChooseHeroesIn(list, game, log).extraCount, 0);
    EXPECT_TRUE(log.lines.empty());
  }
  {
    PackageList list = List({});
    HeroChoice game = Game(3, 2, 1, {});
    Lines log;
    HeroChoiceResult r = CoopChooseHeroesIn(list, game, log);
    // With a count of 0 there is no last entry to take a level name from.
    EXPECT_FALSE(r.hasLevelName);
    EXPECT_FALSE(r.resetScreenHeroes);
  }
}

// A player is moved after standing still for 1.5 s with a recent edge time and a teammate far
// enough away. The cases lie on both sides of these rules: 10 apart is enough and 7 isn't, a step
// of 0.2 still counts as standing and 0.31 doesn't.
TEST(CoopStuck, HeldAtTheEdgeBroughtBack) {
  struct Case {
    float teammateDistance;
    bool edge;
    float step;  // movement a frame
    bool moved;
  } cases[] = {
      {10, true, 0, true}, {7, true, 0, false}, {10, false, 0, false}, {10, true, 0.2f, true}, {10, true, 0.31f, false},
  };
  for (const auto& c : cases) {
    CoopStuckSlot slots[4];
    CoopPlayerView views[4] = {{true, false, 0, 0, 0}, {true, false, c.teammateDistance, 2, 0}, {false}, {false}};
    // The clock starts well above 0, since 0 is what stillSince and edgeTime are reset to.
    uint32_t now = 50000;
    int moves = 0;
    CoopMove move[4];
    float x = 0;
    // 100 frames of 16 ms reach 1584 ms, just past the 1500 ms needed; the move is due at frame
    // 94, which is 1504 ms.
    for (int frame = 0; frame < 100 && moves == 0; ++frame, now += 16) {
      // Back and forth, so the nearest teammate stays where it was.
      x = (frame % 2) ? c.step : 0;
      views[0].x = x;
      // Renewed each frame so that the edge contact is always 100 ms old and can't run out during
      // the wait.
      if (c.edge) slots[0].edgeTime = now - 100;
      moves = CoopStuckStep(slots, views, now, move);
    }
    EXPECT_EQ(moves > 0, c.moved) << c.teammateDistance << " " << c.step;
    if (moves > 0) {
      EXPECT_EQ(move[0].slot, 0);
      // The player lands beside the teammate, not on top: 1 further in x, 0.5 in y (2 becomes 2.5)
      // and 1 in z.
      EXPECT_FLOAT_EQ(move[0].x, c.teammateDistance + 1);
      EXPECT_FLOAT_EQ(move[0].y, 2.5f);
      EXPECT_FLOAT_EQ(move[0].z, 1);
      // Both times are cleared after a move, so the wait has to start over before the next one.
      EXPECT_EQ(slots[0].stillSince, 0u);
      EXPECT_EQ(slots[0].edgeTime, 0u);
    }
  }
  // Not moved before 1.5 s of standing still; a down teammate is never the target.
  CoopStuckSlot slots[4];
  CoopPlayerView views[4] = {{true, false, 0, 0, 0}, {true, true, 20, 0, 0}, {true, false, 12, 0, 0}, {false}};
  CoopMove move[4];
  uint32_t start = 1000;
  CoopStuckStep(slots, views, start, move);
  slots[0].edgeTime = start + 1400;
  EXPECT_EQ(CoopStuckStep(slots, views, start + 1499, move), 0);
  // Exactly 1500 ms is enough. The result is 1 although the player at 12 has stood still just as
  // long, because only slot 0 has an edge time.
  ASSERT_EQ(CoopStuckStep(slots, views, start + 1500, move), 1);
  EXPECT_FLOAT_EQ(move[0].x, 13);
  EXPECT_FLOAT_EQ(move[0].distance, 12);
  // A down player's measuring starts again.
  views[2].down = true;
  CoopStuckStep(slots, views, start + 1600, move);
  EXPECT_EQ(slots[2].stillSince, 0u);
}

// Distance is measured in all three axes: in the fourth case points 1 and 2 are about 4.24 apart,
// against 3 for the other pairs, and without y the answer would be 0 and 1.
TEST(CoopCamera, FarthestPair) {
  struct Case {
    std::vector<std::vector<float>> points;
    int i, j;
  } cases[] = {
      {{{0, 0, 0}, {1, 0, 0}, {5, 0, 0}}, 0, 2},
      {{{0, 0, 0}, {4, 0, 0}, {2, 0, 0}, {-3, 0, 0}}, 1, 3},
      {{{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}, 1, 2},
      {{{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, 1, 2},
      {{{0, 0, 0}, {3, 0, 0}, {1.5f, 0, 0}}, 0, 1},
      {{{0, 0, 0}, {0, 0, 3}, {0, 0, -3}, {0, 3, 0}}, 1, 2},
  };
  for (const auto& c : cases) {
    // Rows beyond the count passed stay unset, so the function may read only that many.
    float points[6][3];
    for (size_t k = 0; k < c.points.size(); ++k)
      for (int a = 0; a < 3; ++a) points[k][a] = c.points[k][a];
    int i = -1, j = -1;
    CoopFarthestPair(points, static_cast<int>(c.points.size()), &i, &j);
    EXPECT_EQ(i, c.i);
    EXPECT_EQ(j, c.j);
  }
  // A pair as far apart as the best keeps the earlier one.
  float tie[3][3] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}};
  int i, j;
  CoopFarthestPair(tie, 3, &i, &j);
  // Pairs 0-1 and 0-2 are both 2 apart. The first must win, and 0 * 10 + 1 checks both indexes at
  // once.
  EXPECT_EQ(i * 10 + j, 1);
}

// The last part of the path must be the whole file name, in any letter case; a folder before it
// isn't required.
TEST(CoopSettingsPath, OnlyATerminatedQuennetIni) {
  struct Case {
    std::string raw;
    size_t capacity;
    bool accepted;
  } cases[] = {
      {"C:\\Users\\p\\Documents\\Quennet\\Quennet.ini", 260, true},
      {"C:\\Users\\p\\Documents\\Quennet\\QUENNET.INI", 260, true},
      {"Quennet.ini", 260, true},
      {"C:\\Windows\\win.ini", 260, false},
      {"C:\\x\\Quennet.ini.bak", 260, false},
      {"C:\\x\\NotQuennet.ini", 260, false},
      {"C:\\Quennet.ini\\", 260, false},
      {"", 260, false},
      {"C:\\x\\Quennet.ini", 10, false},  // not terminated inside the buffer
  };
  for (const auto& c : cases) {
    std::vector<char> buffer(c.raw.begin(), c.raw.end());
    // The buffer is at least as long as the capacity claims and always ends in a zero. In the last
    // case that zero lies past the 10 bytes the function may look at, so the text counts as
    // unterminated.
    buffer.resize(std::max(buffer.size() + 1, c.capacity), 0);
    std::string out;
    EXPECT_EQ(CoopSettingsPathAccepted(buffer.data(), c.capacity, &out), c.accepted) << c.raw;
    if (c.accepted) EXPECT_EQ(out, c.raw);
  }
}

TEST(CoopHeroes, Names) {
  EXPECT_STREQ(CoopHeroName(0), "Vaskel");
  EXPECT_STREQ(CoopHeroName(8), "Dathen");
  // Numbers outside 0..8 give a printable text instead of a null pointer or a read past the table.
  EXPECT_STREQ(CoopHeroName(9), "?");
  EXPECT_STREQ(CoopHeroName(-1), "?");
  EXPECT_EQ(CoopHeroFromText("korrin"), 2);
  EXPECT_EQ(CoopHeroFromText("dathen"), 8);
  EXPECT_EQ(CoopHeroFromText("bob"), -1);
}
