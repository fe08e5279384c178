// The versus HUD state with a clock of the test's own, the audio command lists, the arenas-only
// map's cursor, what heroes-only games create and the damage of finishing moves.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "versus_audio_rules.h"
#include "versus_game_rules.h"
#include "versus_hud_rules.h"

// Plain values go into the versus rules and the results are compared with worked numbers. The tick
// is passed in as an argument or read from a fake, so the wrap of the 32-bit count, late frames
// and timeouts are reproduced without waiting. Most tests walk a table of cases through one
// function. The HUD and audio objects keep state between calls, so the order of the steps inside
// their tests matters: a later expectation often depends on what an earlier call stored, logged or
// cached.
TEST(VersusHud, BannerRequestsAndEnds) {
  // The duration runs from the first frame drawn, not from the request. In the first case that
  // frame comes 1000 ms after the request, so 3000 ms end at +4000. In the second, 0xFFFFF000 to
  // 0x100 is a delay of 4096 + 256 = 4352 ms, which is still accepted, while 61000 ms in the third
  // is too late.
  struct Case {
    const char* what;
    uint32_t asked, firstFrame, ms;
    std::vector<std::pair<uint32_t, bool>> frames;  // tick, banner on the screen
  } cases[] = {
      {"3000 ms asked at 0xFFFFF000, ending after the wrap of the tick count", 0xFFFFF000u, 0xFFFFF000u + 1000, 3000,
       {{0xFFFFF000u + 1000, true}, {0xFFFFF000u + 3999, true}, {0xFFFFF000u + 4000, false}, {50, false}}},
      {"asked at 0xFFFFF000, its first frame after the wrap", 0xFFFFF000u, 0x100, 3000,
       {{0x100, true}, {0x100 + 2999, true}, {0x100 + 3000, false}}},
      {"asked 61 s before the next HUD frame: never shown", 1000, 62000, 3000, {{62000, false}, {63000, false}}},
      {"a duration of 0 lasts 1 ms", 5000, 5000, 0, {{5000, true}, {5001, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VersusHudState hud;
    hud.ShowBanner("@Round 2", c.ms, false, c.asked);
    // A banner that has been asked for counts as active before any frame has drawn it.
    EXPECT_TRUE(hud.BannerActive(c.asked));
    for (auto [tick, on] : c.frames) {
      // BannerFrame goes before BannerActive, since the first frame is what starts the duration or
      // drops a request that is too old.
      HudBannerShown shown = hud.BannerFrame(tick);
      EXPECT_EQ(shown.draw, on) << tick;
      EXPECT_EQ(hud.BannerActive(tick), on) << tick;
    }
  }
  // The request is logged once, with its delay.
  VersusHudState hud;
  hud.ShowBanner("@A", 4000, true, 100);
  // The delay is the first frame's tick less the request's: 350 - 100 = 250.
  HudBannerShown first = hud.BannerFrame(350), second = hud.BannerFrame(400);
  EXPECT_TRUE(first.logged);
  EXPECT_EQ(first.delay, 250u);
  EXPECT_FALSE(second.logged);
  EXPECT_TRUE(hud.BannerBadge());
  // A text beyond 95 characters is cut.
  hud.ShowBanner(std::string(200, 'x').c_str(), 1, false, 0);
  EXPECT_EQ(std::strlen(hud.BannerText()), 95u);
}

TEST(VersusHud, FeedShowsTheTwoNewestLines) {
  VersusHudState hud;
  hud.PushFeedLine("P1 downs P2", 0, 1000);
  hud.PushFeedLine("P2 downs P3", 1, 2000);
  hud.PushFeedLine("P3 downs P1", 2, 2900);
  // LiveFeed fills this with indices for Feed(), newest first, and returns how many it wrote. It
  // needs room for two.
  int live[2];
  // All three lines are still alive at 3000, yet two are returned, so the line from 1000 is left
  // out.
  ASSERT_EQ(hud.LiveFeed(3000, live), 2);
  EXPECT_STREQ(hud.Feed(live[0]).text, "P3 downs P1");
  EXPECT_STREQ(hud.Feed(live[1]).text, "P2 downs P3");
  EXPECT_EQ(hud.Feed(live[0]).colour, 2);
  // The oldest ends at 4001 (kept, not shown till then); at 5100 the second is gone too.
  ASSERT_EQ(hud.LiveFeed(4500, live), 2);
  ASSERT_EQ(hud.LiveFeed(5100, live), 1);
  EXPECT_STREQ(hud.Feed(live[0]).text, "P3 downs P1");
  // The last line was pushed at 2900, so it is 3001 ms old here and gone.
  EXPECT_EQ(hud.LiveFeed(5901, live), 0);
  hud.PushFeedLine("again", 0, 6000);
  hud.ClearFeed();
  EXPECT_EQ(hud.LiveFeed(6001, live), 0);
  // Lines and rows are cut to 47 characters, at most 10 score rows.
  hud.PushFeedLine(std::string(5000, 'y').c_str(), 3, 7000);
  // Index 0 can be read directly because the feed was cleared just before, so the new line takes
  // the first place.
  EXPECT_EQ(std::strlen(hud.Feed(0).text), 47u);
  std::vector<std::string> rows(12, "1");
  std::vector<int> colours(12, 1);
  hud.SetScoreRows(12, rows.data(), colours.data());
  EXPECT_EQ(hud.ScoreRowCount(), 10);
  // With a count of 0 the arrays may be null; this empties the table.
  hud.SetScoreRows(0, nullptr, nullptr);
  EXPECT_EQ(hud.ScoreRowCount(), 0);
}

TEST(VersusHud, BannerScaleLabelsAndTexts) {
  // The factor is 0.86 / width, held between 0.45 and 1. A width of 1.72 gives 0.5, while 3.0
  // would give about 0.29 and stops at 0.45.
  struct Width {
    float width, factor;
  } widths[] = {{0.5f, 1.0f}, {0.86f, 1.0f}, {1.0f, 0.86f}, {1.72f, 0.5f}, {3.0f, 0.45f}, {40.0f, 0.45f}};
  for (const Width& w : widths) {
    HudBannerPlace p = HudBannerLayout(w.width);
    EXPECT_FLOAT_EQ(p.factor, w.factor) << w.width;
    EXPECT_FLOAT_EQ(p.scale, 1.6f * w.factor);
    // The scaled text is centred on 0.5: 1.72 * 0.5 = 0.86 wide starts at 0.07. At the lower limit
    // a wide text starts left of 0, as 3.0 does at 0.5 - 1.35 / 2 = -0.175.
    EXPECT_FLOAT_EQ(p.x, 0.5f - w.width * w.factor / 2);
    EXPECT_FLOAT_EQ(p.y, 0.42f);
  }
  EXPECT_EQ(HudLabelCaption("2 lives", false, "kills"), "@2 lives");
  EXPECT_EQ(HudLabelCaption("2 lives", true, "kills"), "@2 lives, kills");
  EXPECT_EQ(HudLabelSlot(true, false), 0);
  EXPECT_EQ(HudLabelSlot(true, true), 3);
  EXPECT_EQ(HudLabelSlot(false, false), 1);
  EXPECT_EQ(HudLabelSlot(false, true), 2);
  auto lookup = [](const char* key) { return std::string(std::strcmp(key, "killsLabel") == 0 ? "uccisioni" : ""); };
  // A leading @ marks literal text, and other values are keys for the lookup. Null, an unknown key
  // and an @ with nothing after it fall back to "kills".
  EXPECT_EQ(HudKillsWord(nullptr, lookup), "kills");
  EXPECT_EQ(HudKillsWord("@Kills", lookup), "Kills");
  EXPECT_EQ(HudKillsWord("killsLabel", lookup), "uccisioni");
  EXPECT_EQ(HudKillsWord("otherKey", lookup), "kills");
  EXPECT_EQ(HudKillsWord("@", lookup), "kills");
  EXPECT_EQ(HudKillsWord(("@" + std::string(100, 'k')).c_str(), lookup).size(), 47u);
  // The whole name has to match, in either case: "under" is too short and "underrings" too long.
  for (const char* ring : {"underring", "UnderRing", "thealth", "MOUTH"}) EXPECT_TRUE(HudBossRingText(ring)) << ring;
  for (const char* other : {"under", "underrings", "", "health"}) EXPECT_FALSE(HudBossRingText(other)) << other;
  EXPECT_FALSE(HudBossRingText(nullptr));
}

TEST(VersusHud, RingSearchGivesUpAfterThirtyAttempts) {
  HudRingSearch ring;
  uint32_t now = 10000;
  EXPECT_FALSE(ring.Due(3, now));  // only in screen mode 0
  int searches = 0;
  // Steps of 1002 ms get past the pause after a failed search, which still holds at 1000 ms. The
  // 60 rounds are twice what is needed, so the count of 30 comes from the search giving up and not
  // from the loop running out.
  for (int i = 0; i < 60 && ring.result == -1; ++i, now += 1002) {
    if (ring.Due(0, now)) {
      ++searches;
      ring.Searched(-1, now);
      EXPECT_FALSE(ring.Due(0, now + 1000));
    }
  }
  EXPECT_EQ(searches, 30);
  // A result of -1 means still searching; 0 is the final answer after the last failure, and it
  // ends the loop above.
  EXPECT_EQ(ring.result, 0);
  HudRingSearch found;
  found.Searched(12, 5000);
  EXPECT_EQ(found.result, 12);
}

TEST(VersusHud, OverlayPlaces) {
  // The row flag wins over the other two. Without it, the fourth flag gives the narrowest place,
  // the third alone a wider one, and neither gives the same centred place as the row.
  struct Case {
    bool row, third, fourth;
    float x, width;
  } cases[] = {{true, true, true, 0.5f, 0.5f}, {false, true, true, 0.64f, 0.115f}, {false, true, false, 0.52f, 0.2f},
               {false, false, false, 0.5f, 0.5f}};
  for (const Case& c : cases) {
    HudOverlayPlace p = HudOverlayLayout(c.row, 0.1f, c.third, c.fourth);
    EXPECT_FLOAT_EQ(p.x, c.x);
    EXPECT_FLOAT_EQ(p.maxWidth, c.width);
  }
  float x, y;
  HudOutMarkPlace(2, 0.1f, -0.72f, &x, &y);
  EXPECT_FLOAT_EQ(x, 0.775f);
  // The vertical offset is added for index 2, giving 0.115, but index 0 below stays at 0.835 with
  // the same argument.
  EXPECT_FLOAT_EQ(y, 0.835f - 0.72f);
  HudOutMarkPlace(0, 0.1f, -0.72f, &x, &y);
  EXPECT_FLOAT_EQ(x, 0.165f);
  EXPECT_FLOAT_EQ(y, 0.835f);
}

namespace {

// Stands in for the settings, clock, audio calls and log that VersusAudio reaches through its
// interface. A missing key reads as an empty string, and reads counts the lookups so that caching
// can be checked.
struct FakeAudio : VersusAudioIo {
  std::map<std::string, std::string> values;
  uint32_t now = 0;
  int reads = 0;
  bool fault = false;
  std::vector<AudioCommand> calls;
  std::vector<std::string> log;
  std::string ReadValue(const std::string& key) override {
    ++reads;
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
  uint32_t Now() override { return now; }
  bool Call(const AudioCommand& c) override {
    // The command is recorded before the fault is reported, so a failed call still shows up in
    // calls.
    calls.push_back(c);
    return !fault;
  }
  void Log(const char* line) override { log.push_back(line); }
};

}  // namespace

TEST(VersusAudio, CommandListsFromTheSettings) {
  FakeAudio io;
  VersusAudio audio(io);
  // No Cheer_irn01: the built-in ten commands, every time, read once.
  EXPECT_TRUE(audio.Commands("Cheer_irn01"));
  EXPECT_TRUE(audio.Commands("Cheer_irn01"));
  ASSERT_EQ(io.calls.size(), 20u);
  // The missing value is remembered as well: two runs, one read. This is why each later step uses
  // a new key and sets its value before the first Commands call for it.
  EXPECT_EQ(io.reads, 1);
  const int emitters[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(io.calls[i].command, 1);
    EXPECT_EQ(io.calls[i].emitter, emitters[i]);
    EXPECT_EQ(io.calls[i].n, 2);
    EXPECT_FLOAT_EQ(io.calls[i].a, 5.0f);
    EXPECT_FLOAT_EQ(io.calls[i].b, 255.0f);
  }
  EXPECT_EQ(io.log[0], "pvp: Cheer_irn01: 10 audio command(s)");
  // Two alternatives, chosen by the tick count.
  io.values["Cheer_ash01"] = "7 1 0;8 2 0 0.5";
  io.calls.clear();
  // With two alternatives an odd tick takes the second and an even one the first: 11 gives command
  // 8, 12 gives command 7.
  io.now = 11;
  audio.Commands("Cheer_ash01");
  io.now = 12;
  audio.Commands("Cheer_ash01");
  ASSERT_EQ(io.calls.size(), 2u);
  EXPECT_EQ(io.calls[0].command, 8);
  EXPECT_FLOAT_EQ(io.calls[0].a, 0.5f);
  EXPECT_EQ(io.calls[1].command, 7);
  // "1 2" is skipped with its line, the others run.
  io.values["Music_brb01"] = "3 4 5+1 2+6 7 8 1 2 3";
  io.calls.clear();
  io.log.clear();
  EXPECT_TRUE(audio.Commands("Music_brb01"));
  // Semicolons separate alternatives, while plus signs join commands that run together. Of the
  // three parts here, the middle one lacks its third number.
  ASSERT_EQ(io.calls.size(), 2u);
  EXPECT_FLOAT_EQ(io.calls[1].c, 3.0f);
  EXPECT_EQ(io.log, (std::vector<std::string>{"pvp: [PvP] Music_brb01: \"1 2\" is not \"command emitter n a b c\"",
                                              "pvp: Music_brb01: 2 audio command(s)"}));
  // A key without a value does nothing and says so to the caller; a fault is not a cheer.
  EXPECT_FALSE(audio.Commands("Cheer_"));
  io.values["Cheer_x"] = "1 1 1";
  io.fault = true;
  io.log.clear();
  EXPECT_FALSE(audio.Commands("Cheer_x"));
  EXPECT_EQ(io.log, std::vector<std::string>{"pvp: Cheer_x: 1 audio command(s) FAILED"});
}

TEST(VersusAudio, AlternativesAndBadValues) {
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += std::to_string(i) + " 0 0;";
  // Seventeen are given and the list stops at 16.
  EXPECT_EQ(AudioAlternatives(seventeen).size(), 16u);
  // A trailing semicolon adds no alternative, but an empty stretch between two semicolons counts
  // as one, hence 3 on the next line.
  EXPECT_EQ(AudioAlternatives("1 0 0;").size(), 1u);
  EXPECT_EQ(AudioAlternatives("1 0 0;;2 0 0").size(), 3u);
  EXPECT_TRUE(AudioAlternatives("").empty());
  AudioCommand c;
  // The first three numbers are required; the fourth is optional, and "nan" there does not make
  // the parse fail.
  EXPECT_FALSE(AudioParseCommand("1 2", &c));
  EXPECT_FALSE(AudioParseCommand("a b c", &c));
  EXPECT_TRUE(AudioParseCommand("1 2 3 nan", &c));
  // 5,000 characters of one value: 1,023 are used; the malformed lines stop after 5, the
  // summaries after 30.
  FakeAudio io;
  VersusAudio audio(io);
  io.values["Cheer_long"] = std::string(5000, '+');
  io.values["Cheer_many"] = std::string(5000, '9');
  for (int i = 0; i < 40; ++i) {
    audio.Commands("Cheer_long");
    audio.Commands("Cheer_many");
  }
  int malformed = 0, summaries = 0;
  for (const std::string& line : io.log) {
    malformed += line.find("is not \"command") != std::string::npos;
    summaries += line.find("audio command(s)") != std::string::npos;
    // A malformed line quotes the value, up to 1,023 characters of it, so 1200 leaves room for the
    // words around it.
    EXPECT_LT(line.size(), 1200u);
  }
  EXPECT_EQ(malformed, 5);
  EXPECT_EQ(summaries, 0);  // a number of 1,023 digits is no command
  // The code comes back in lower case for 3; the other two numbers give an empty string whatever
  // the name.
  EXPECT_EQ(VersusLevelCodeOf(3, "IRN01"), "irn01");
  EXPECT_EQ(VersusLevelCodeOf(18, "irn01"), "");
  EXPECT_EQ(VersusLevelCodeOf(0xFFFFFFFFu, "irn01"), "");
}

TEST(VersusMap, ArenasAlongEachDirection) {
  // A map of 28 places: a row 0 - 1 - 2 - 3 - 4 - 5 - 6 - 7 - 8 going right (direction 1) and
  // left (0); up (2) from 3 leads to 10, 11 and back to 10 (a loop); down (3) leaves the map.
  int32_t n[kMapPlaces * 4];
  for (int p = 0; p < kMapPlaces; ++p) {
    n[p * 4 + 0] = p > 0 ? p - 1 : 0;
    n[p * 4 + 1] = p < 8 ? p + 1 : p;
    n[p * 4 + 2] = p;
    n[p * 4 + 3] = p;
  }
  // These go in after the loop, which would otherwise overwrite them.
  n[3 * 4 + 2] = 10;
  n[10 * 4 + 2] = 11;
  n[11 * 4 + 2] = 10;
  n[3 * 4 + 3] = 99;
  // The walk follows one direction to the next arena, 3, 5 or 8: from 3 going right it passes 4
  // and stops at 5. If it finds none, a cursor on an arena gets -1, while one elsewhere or out of
  // range gets the remembered arena. From 10 going up the loop finds nothing, so the answer is the
  // remembered 5.
  struct Case {
    int from, direction, remembered, target;
  } cases[] = {
      {3, 1, 3, 5}, {5, 1, 3, 8}, {3, 0, 3, -1}, {8, 1, 3, -1}, {3, 2, 3, -1}, {3, 3, 3, -1},
      {0, 1, 5, 3}, {6, 1, 3, 8}, {6, 0, 3, 5}, {10, 2, 5, 5}, {20, 1, 8, 8}, {-1, 1, 3, 3}, {99, 1, 5, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VersusMapTarget(c.from, c.direction, n, c.remembered), c.target) << c.from << " " << c.direction;
  for (int p = 0; p <= 27; ++p) EXPECT_EQ(VersusIsArena(p), p == 3 || p == 5 || p == 8) << p;
  EXPECT_FALSE(VersusIsArena(-1));
  // The indices match the columns of the neighbour table: left, right, up, down. Other bits give
  // -1.
  EXPECT_EQ(VersusDirectionIndex(256), 0);
  EXPECT_EQ(VersusDirectionIndex(512), 1);
  EXPECT_EQ(VersusDirectionIndex(64), 2);
  EXPECT_EQ(VersusDirectionIndex(128), 3);
  EXPECT_EQ(VersusDirectionIndex(1), -1);
}

TEST(VersusHeroesOnly, WhatIsCreated) {
  // The character flag matters as much as the number: 0x10 is refused and 18 becomes an ally only
  // with it set, yet 0x4E is refused without it. Type -1 is created even as a character.
  struct Case {
    int type;
    bool character;
    CreateRule rule;
  } cases[] = {
      {0x10, true, CreateRule::Refuse}, {0x10, false, CreateRule::Create}, {0x4E, false, CreateRule::Refuse},
      {8, true, CreateRule::Create},    {89, true, CreateRule::Create},    {18, true, CreateRule::Ally},
      {18, false, CreateRule::Create},  {57, true, CreateRule::Ally},      {65, true, CreateRule::Refuse},
      {66, true, CreateRule::Ally},     {86, true, CreateRule::Ally},      {90, true, CreateRule::Ally},
      {-1, true, CreateRule::Create},   {0x53, true, CreateRule::Refuse},  {61, true, CreateRule::Refuse},
  };
  for (const Case& c : cases) EXPECT_EQ(VersusCreateRule(c.type, c.character), c.rule) << c.type;
  EXPECT_STREQ(VersusHeroNameOfType(8), "Vaskel");
  EXPECT_STREQ(VersusHeroNameOfType(89), "Dathen");
  EXPECT_STREQ(VersusHeroNameOfType(9), "?");
}

TEST(VersusHits, ExecutionsDealHalfTheFullHealth) {
  EXPECT_EQ(VersusHalfHealth(300), 150);
  // Half of 1 would round down to 0, so the result is kept at 1 or more.
  EXPECT_EQ(VersusHalfHealth(1), 1);
  EXPECT_EQ(VersusHalfHealth(0), 1);
  float big = 10000.0f, small = 9998.0f;
  uint32_t asFloat, asSmall;
  // Payload entries are 32-bit words that may hold a whole number or a float, so the float's bits
  // are copied unchanged.
  std::memcpy(&asFloat, &big, 4);
  std::memcpy(&asSmall, &small, 4);
  // In the second case the whole number in entry 2 is chosen although entry 1 holds 10000 as a
  // float. In the third, 9998 as a float is passed over, and its bits, a huge value when read as a
  // whole number, do not count either.
  struct Case {
    std::vector<uint32_t> payload;
    int entry;
    bool isFloat;
  } cases[] = {
      {{1, 2, 9999, 10000, 0, 0, 0, 0}, 2, false},
      {{asSmall, asFloat, 10000, 0, 0, 0, 0, 0}, 2, false},
      {{asSmall, 0, asFloat, 0, 0, 0, 0, 0}, 2, true},
      {{0, 0, 0, 0, 0, 0, 0, 0}, -1, false},
      {{0, 0, 0, 0, 0, 0, 0, 0}, -1, false},
  };
  for (Case& c : cases) {
    bool isFloat = false;
    // The function writes into the payload itself, so a copy is needed to show that nothing else
    // changed.
    std::vector<uint32_t> before = c.payload;
    int entry = VersusExecutionPayload(c.payload.data(), 150, &isFloat);
    EXPECT_EQ(entry, c.entry);
    if (entry < 0) {
      EXPECT_EQ(c.payload, before);
      continue;
    }
    EXPECT_EQ(isFloat, c.isFloat);
    for (int i = 0; i < 8; ++i)
      if (i != entry) EXPECT_EQ(c.payload[i], before[i]);
    // The damage is written back in the form the entry already had, float or whole number.
    if (isFloat) {
      float f;
      std::memcpy(&f, &c.payload[entry], 4);
      EXPECT_FLOAT_EQ(f, 150.0f);
    } else {
      EXPECT_EQ(c.payload[entry], 150u);
    }
  }
}
