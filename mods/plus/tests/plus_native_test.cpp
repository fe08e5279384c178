// The code mod's rules that need no system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lang_table.h"
#include "mod_rules.h"
#include "pads_rules.h"
#include "players_rules.h"

namespace {

// A line as the log writer makes it: the 15-byte time prefix, then the message as vsnprintf
// wrote it into the rest of the buffer.
std::string Line(const std::string& message) {
  char line[kModLogLineMax];
  const char prefix[] = "[12:34:56.789] ";
  // Exactly the 15 characters of the prefix are copied, without its zero, so the message starts
  // where that zero would have been.
  std::memcpy(line, prefix, 15);
  // snprintf returns the length the whole message would need, not what it wrote. For a message too
  // long for the buffer, formatted is therefore larger than the room left, and ModLogFinishLine
  // has to cut it down.
  int formatted = std::snprintf(line + 15, sizeof line - 15, "%s", message.c_str());
  // The string is built from the returned length because the finished line is not promised to end
  // in a zero.
  return std::string(line, ModLogFinishLine(line, 15, formatted));
}

}  // namespace

TEST(ModLogLine, ShortLongAndFailedMessages) {
  EXPECT_EQ(Line("co-op: on"), "[12:34:56.789] co-op: on\n");
  EXPECT_EQ(Line(""), "[12:34:56.789] \n");
  // 1006 characters of message still fit with their line break: 1022 bytes.
  std::string fits(1006, 'a');
  EXPECT_EQ(Line(fits), "[12:34:56.789] " + fits + "\n");
  // 1007 is the first length that loses a character: 15 of prefix, 1006 of message and the line
  // break make 1022. The longer lengths must end at the same size, however far formatted runs past
  // the buffer.
  for (size_t length : {1007u, 1008u, 2000u, 100000u}) {
    std::string line = Line(std::string(length, 'b'));
    EXPECT_EQ(line.size(), 1022u) << length;
    EXPECT_EQ(line.back(), '\n') << length;
    EXPECT_EQ(line.substr(15, 1006), std::string(1006, 'b')) << length;
  }
  // A formatter that failed (or, as the Windows one does, ran out of room): a whole-length line.
  char line[kModLogLineMax];
  // With spaces everywhere there is no zero to find, so the length for a failed formatter has to
  // come from the buffer's size and not from a search for the text's end.
  std::memset(line, ' ', sizeof line);
  EXPECT_EQ(ModLogFinishLine(line, 15, -1), 1022u);
  EXPECT_EQ(line[1021], '\n');
}

TEST(ModClaim, OnlyThisProcessAndBothBars) {
  char path[260], description[160];
  struct Case {
    const char* value;
    unsigned long pid;
    bool mine;
    const char* path;
    const char* description;
  };
  // The number before the first bar must equal the pid exactly, the path runs to the second bar,
  // and all that follows is the description, further bars included. An empty number does not count
  // as 0, and one too large for any integer type must not wrap round to a match.
  const Case cases[] = {
      {"1234|C:\\game\\QuennetFix\\mods\\QuennetPlus.dll|QuennetPlus 1.4.0, the Lanthorn mod", 1234, true,
       "C:\\game\\QuennetFix\\mods\\QuennetPlus.dll", "QuennetPlus 1.4.0, the Lanthorn mod"},
      {"1234||", 1234, true, "", ""},
      {"1234|a|b|c", 1234, true, "a", "b|c"},
      {"12345|a|b", 1234, false, nullptr, nullptr},  // inherited from another process
      {"1234|a", 1234, false, nullptr, nullptr},     // one bar only
      {"1234 |a|b", 1234, false, nullptr, nullptr},
      {"|a|b", 0, false, nullptr, nullptr},
      {"99999999999999999999|a|b", 1234, false, nullptr, nullptr},
      {"", 0, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModClaimOf(c.value, c.pid, path, sizeof path, description, sizeof description), c.mine) << c.value;
    // The buffers are compared only for an accepted claim. What they hold after a refused one is
    // not laid down here.
    if (c.mine) {
      EXPECT_STREQ(path, c.path);
      EXPECT_STREQ(description, c.description);
    }
  }
  // Longer parts are cut to their buffers.
  std::string value = "7|" + std::string(400, 'p') + "|" + std::string(300, 'd');
  // ASSERT stops the test here, because after a refusal the lengths below would measure what an
  // earlier case left in the buffers. Each buffer keeps one byte for its zero, hence 259 of 260
  // and 159 of 160.
  ASSERT_TRUE(ModClaimOf(value.c_str(), 7, path, sizeof path, description, sizeof description));
  EXPECT_EQ(std::strlen(path), 259u);
  EXPECT_EQ(std::strlen(description), 159u);
}

TEST(ModCrashCallers, CallsBeforeAReturnAddress) {
  struct Case {
    // The six bytes that end right at the return address, the nearest one last. Shorter calls sit
    // at the end of the array with filler in front: E8 with its four bytes starts at index 1, a
    // two-byte call at index 4.
    uint8_t before[6];
    bool call;
  };
  // After FF, the middle three bits of the next byte choose the operation: 2 is a near call, 4 a
  // near jump. 0x15 is 00 010 101 and so a call, while 0x25 is 00 100 101 and so a jump. The same
  // bits part 0xD0 from 0xE0.
  const Case cases[] = {
      {{0x90, 0xE8, 1, 2, 3, 4}, true},        // call rel32
      {{0xFF, 0x15, 1, 2, 3, 4}, true},        // call [disp32]
      {{0xFF, 0x90, 1, 2, 3, 4}, true},        // call [eax+disp32]
      {{0x90, 0x90, 0x90, 0x90, 0xFF, 0xD0}, true},  // call eax
      {{0x90, 0x90, 0x90, 0x90, 0xFF, 0x10}, true},  // call [eax]
      {{0x90, 0xE9, 1, 2, 3, 4}, false},       // jmp rel32
      {{0xFF, 0x25, 1, 2, 3, 4}, false},       // jmp [disp32] (/4)
      {{0x90, 0x90, 0x90, 0x90, 0xFF, 0xE0}, false},  // jmp eax
      {{0x90, 0x90, 0x90, 0x90, 0x90, 0x90}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ModIsReturnFromCall(c.before), c.call) << int(c.before[5]);
  // The range is half open: 0x401005 is the first address taken and 0x535000 the first one
  // refused.
  EXPECT_FALSE(ModIsGameInRange(0x401004));
  EXPECT_TRUE(ModIsGameInRange(0x401005));
  EXPECT_TRUE(ModIsGameInRange(0x534FFF));
  EXPECT_FALSE(ModIsGameInRange(0x535000));
  EXPECT_FALSE(ModIsGameInRange(0x10001000));
}

TEST(LangTable, RowsFallBackToEnglish) {
  EXPECT_STREQ(LangBuiltInText("en", TextKey::Coop), "Co-op");
  EXPECT_STREQ(LangBuiltInText("it", TextKey::Coop), "Cooperativo");
  EXPECT_STREQ(LangBuiltInText("fr", TextKey::Player), "Joueur {n}");
  EXPECT_STREQ(LangBuiltInText("de", TextKey::KnockDown), "{label} streckt {hero} nieder");
  EXPECT_STREQ(LangBuiltInText("es", TextKey::SuddenDeath), "Muerte subita: el proximo derribo gana!");
  // Only a code that is exactly a row's.
  for (const char* other : {"xx", "", "EN", "fr ", "f", "french"})
    EXPECT_STREQ(LangBuiltInText(other, TextKey::Draw), "Draw") << other;
  EXPECT_STREQ(LangBuiltInText(nullptr, TextKey::Draw), "Draw");
  // Count is not a text of its own. LangBuiltInText answers it with an empty string, so the result
  // can still be read, while LangKeyName answers null for it and for a negative key.
  EXPECT_STREQ(LangBuiltInText("de", TextKey::Count), "");
  EXPECT_STREQ(LangKeyName(TextKey::TeamCupWinner), "TeamCupWinner");
  EXPECT_STREQ(LangKeyName(TextKey::SuddenDeath), "SuddenDeath");
  EXPECT_EQ(LangKeyName(TextKey::Count), nullptr);
  EXPECT_EQ(LangKeyName(static_cast<TextKey>(-1)), nullptr);
  // Every text is plain ASCII.
  for (const char* code : {"en", "it", "fr", "de", "es"})
    for (int k = 0; k < kTextKeys; ++k)
      for (const char* c = LangBuiltInText(code, static_cast<TextKey>(k)); *c; ++c)
        EXPECT_TRUE(*c >= 0x20 && *c < 0x7F) << code << " " << k;
}

TEST(LangTable, GameTextsNameTheirLanguage) {
  struct Case {
    const char* text;
    const char* code;
  };
  // The match respects case, so the capitals of the last row fall back to English just as an empty
  // or null text does.
  const Case cases[] = {{"Giocatore 1", "it"}, {"Joueur 1", "fr"},  {"Spieler 1", "de"}, {"Jugador 1", "es"},
                        {"Player 1", "en"},    {"", "en"},         {nullptr, "en"},     {"GIOCATORE 1", "en"}};
  for (const Case& c : cases) EXPECT_STREQ(LangRecognise(c.text), c.code) << (c.text ? c.text : "null");
}

TEST(LangTable, PlaceholdersAreFilledOnce) {
  // The arguments after the text are the number, the {hero} text and the {label} text, in that
  // order wherever the placeholders stand.
  EXPECT_EQ(LangFill("Player {n} wins: {hero}", 2, "Thessar", nullptr), "Player 2 wins: Thessar");
  EXPECT_EQ(LangFill("{label} and {hero}", 0, "Korrin", "Anna"), "Anna and Korrin");
  EXPECT_EQ(LangFill("{n} lives", -2, nullptr, nullptr), "-2 lives");
  EXPECT_EQ(LangFill("{label}{label} {n}{n}", 7, "", "x"), "xx 77");
  // Null texts count as empty, so only the space between the two placeholders is left.
  EXPECT_EQ(LangFill("{hero} {label}", 1, nullptr, nullptr), " ");
  // Texts put in are not read again: a name that looks like a placeholder stays as it is.
  EXPECT_EQ(LangFill("{label} downs {hero}", 3, "{label}", "{n}{hero}"), "{n}{hero} downs {label}");
  // Without its closing brace a placeholder is ordinary text and is copied as it stands.
  EXPECT_EQ(LangFill("{label", 1, "h", "l"), "{label");
  EXPECT_EQ(LangFill(nullptr, 1, "h", "l"), "");
}

TEST(LangTable, PlayerNumberIntoTheGamesText) {
  std::string out;
  ASSERT_TRUE(LangPlayerFromGameText("Giocatore 1", 3, &out));
  EXPECT_EQ(out, "Giocatore 3");
  ASSERT_TRUE(LangPlayerFromGameText("P1 Spieler 1 ", 4, &out));
  EXPECT_EQ(out, "P1 Spieler 4 ");  // the last 1
  ASSERT_TRUE(LangPlayerFromGameText("Giocatore 1", 12, &out));
  EXPECT_EQ(out, "Giocatore 12");  // any number, in decimal
  ASSERT_TRUE(LangPlayerFromGameText("1 joueur", -3, &out));
  EXPECT_EQ(out, "-3 joueur");
  // With no digit 1 in the text there is nothing to replace, and the caller learns it from the
  // result. The content of out is not checked after a refusal.
  EXPECT_FALSE(LangPlayerFromGameText("Joueur un", 2, &out));
  EXPECT_FALSE(LangPlayerFromGameText(nullptr, 2, &out));
}

TEST(PlayersNames, WhichNamesAreTaken) {
  struct Case { std::string name; bool allowed; };
  // The length limit is 12 characters: "Averyverylon" just fits and one more letter is refused. A
  // space may stand inside a name but not in front. The bar is refused because it parts the names
  // in the known list.
  const Case cases[] = {
      {"Anna", true}, {"Averyverylon", true}, {"Averyverylong", false}, {"", false}, {" Bo", false},
      {"Bo Cy", true}, {"Ren\xE9", true}, {"A\xA9", false}, {"A|B", false}, {"A=B", false}, {"A]", false},
      {"[A", false}, {"A;", false}, {"A\"", false}, {"A@", false}, {"A\\", false}, {"A\tB", false},
      {"A\x7F", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayersNameAllowed(c.name), c.allowed) << c.name;
}

TEST(PlayersNames, KnownListSplitWithoutRepeats) {
  // Names are compared without regard to case, so "bo" repeats "Bo" and the first spelling stays.
  // Empty parts and names that PlayersNameAllowed refuses, here one of 17 letters, are dropped
  // without ending the split.
  EXPECT_EQ(PlayersSplitKnown("Bo|bo||Averyverylongname|Cy"), (std::vector<std::string>{"Bo", "Cy"}));
  EXPECT_EQ(PlayersSplitKnown("A=1|B]|C|D@"), (std::vector<std::string>{"C"}));
  EXPECT_TRUE(PlayersSplitKnown("").empty());
  EXPECT_EQ(PlayersJoinKnown({"Bo", "Cy"}), "Bo|Cy");
  EXPECT_TRUE(PlayersNamesEqual("ANNA", "anna"));
  EXPECT_FALSE(PlayersNamesEqual("Anna", "Ann"));
  // Plain byte order would put "Bo" first, since 'B' is 0x42 and 'a' is 0x61. The order has to
  // ignore case as PlayersNamesEqual does.
  EXPECT_TRUE(PlayersNameLess("anna", "Bo"));
  EXPECT_FALSE(PlayersNameLess("Bo", "anna"));
}

TEST(PlayersSections, BlocksBothWays) {
  const char block[] = "Kills=5\0=7\0NoValue\0Deaths=-3\0Odd=a=b\0";
  // The size leaves out the zero the compiler adds, so the block ends with the zero of its last
  // entry. "=7" has no key and "NoValue" no equals sign, so both are dropped. An entry is split at
  // its first equals sign, which leaves "a=b" whole as a value.
  SectionPairs pairs = PlayersParseSection(block, sizeof block - 1);
  EXPECT_EQ(pairs, (SectionPairs{{"Kills", "5"}, {"Deaths", "-3"}, {"Odd", "a=b"}}));
  std::string built = PlayersBuildSection({{"A", "1"}, {"B", "-2"}});
  // Ten bytes: four for "A=1" with its zero, five for "B=-2" with its zero, and one more zero to
  // close the block. The length is given because a string made from a plain literal would stop at
  // the first zero.
  EXPECT_EQ(built, std::string("A=1\0B=-2\0\0", 10));
  EXPECT_EQ(PlayersBuildSection({}), std::string("\0", 1));
  // A block without its final zero, as a cut read leaves it.
  const char cut[] = {'K', '=', '1', 0, 'L', '=', '2'};
  // The last entry has no zero after it, so the given size must be what ends it.
  EXPECT_EQ(PlayersParseSection(cut, sizeof cut), (SectionPairs{{"K", "1"}, {"L", "2"}}));
}

TEST(PlayersStats, CountsFromText) {
  struct Case { const char* text; int32_t count; };
  // Reading stops at the first character that is not a digit, and text without a leading number
  // gives 0. Values beyond 32 bits stop at the nearest limit instead of wrapping. The lowest one
  // is written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {{"17", 17}, {"-4", -4}, {"+3", 3}, {"12ab", 12}, {"abc", 0}, {"", 0},
                        {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(StatsParseCount(c.text), c.count) << c.text;
  // A later pair replaces an earlier one of the same key, and a value that is no number is still
  // stored, as 0.
  PlayerStats later = StatsFromPairs({{"Kills", "5"}, {"Kills", "7"}, {"Deaths", "x"}});
  EXPECT_EQ(later, (PlayerStats{{"Deaths", 0}, {"Kills", 7}}));
  // Pairs come out in the order of their keys, not in the order given, and "Kill" precedes "Kills"
  // as the shorter of the two.
  EXPECT_EQ(StatsToPairs({{"Kills", 1}, {"Deaths", -2}, {"Kill", 3}}),
            (SectionPairs{{"Deaths", "-2"}, {"Kill", "3"}, {"Kills", "1"}}));
}

TEST(PlayersStats, AddRaiseAndMerge) {
  PlayerStats s;
  // Raising a missing count to 0 does not create it, whereas adding 0 does, as the next two steps
  // show.
  StatsRaise(s, "BestKills", 0);
  EXPECT_EQ(s.count("BestKills"), 0u);
  StatsAdd(s, "Kills", 0);
  EXPECT_EQ(s.count("Kills"), 1u);
  StatsRaise(s, "BestKills", 4);
  StatsRaise(s, "BestKills", 2);
  EXPECT_EQ(StatsGet(s, "BestKills"), 4);
  EXPECT_EQ(StatsGet(s, "Missing"), 0);
  StatsAdd(s, "Kills", 2147483647);
  // The count is already at the int32_t maximum, so the sum has to stay there: overflow of a
  // signed integer is undefined.
  StatsAdd(s, "Kills", 5);
  EXPECT_EQ(StatsGet(s, "Kills"), 2147483647);

  struct Case { const char* key; int target; bool missing; int source; int merged; };
  // The start of the key picks the rule. "Fastest" keeps the smaller value, but a 0 or missing
  // target means no time yet, so 0 and 30 give 30. "Best" keeps the larger. All other keys add up,
  // among them "bestKills" (10 + 7 = 17), since case counts, and "Fast" (5 + 9 = 14), which is too
  // short for the rule.
  const Case cases[] = {
      {"FastestPvpWin", 0, true, 61, 61}, {"FastestPvpWin", 45, false, 61, 45}, {"FastestPvpWin", 61, false, 45, 45},
      {"FastestPvpWin", 0, false, 30, 30}, {"BestKills", 10, false, 7, 10}, {"BestKills", 7, false, 10, 10},
      {"Kills", 10, false, 7, 17}, {"bestKills", 10, false, 7, 17}, {"Best", 3, false, 9, 9},
      {"Fastest", 5, false, 9, 5}, {"Fast", 5, false, 9, 14},
  };
  for (const Case& c : cases) {
    PlayerStats target, source{{c.key, c.source}};
    // A missing key and a stored 0 are set up differently, so that both ways of having no time are
    // tried.
    if (!c.missing) target[c.key] = c.target;
    StatsMergeInto(target, source);
    EXPECT_EQ(StatsGet(target, c.key), c.merged) << c.key << " " << c.target << " " << c.source;
  }
}

TEST(Pads, SticksWithARadialDeadZone) {
  struct Case { float x, y; bool kept; };
  // The length of the stick's vector decides, not each axis alone. 0.1 and 0.05 give about 0.112
  // and are dropped, while 0.1 and 0.08 give about 0.128 and are kept. Kept values come through
  // without being stretched from the edge of the dead zone.
  const Case cases[] = {{0.1f, 0.05f, false}, {0.1f, 0.08f, true}, {0.0f, 0.0f, false}, {-0.12f, 0.01f, true},
                        {0.0f, -1.0f, true}, {1.0f, 0.0f, true}};
  for (const Case& c : cases) {
    // The int16_t range is uneven, so each sign has its own scale: 1.0 times 32768 would not fit.
    int16_t rx = static_cast<int16_t>(c.x < 0 ? c.x * 32768 : c.x * 32767);
    int16_t ry = static_cast<int16_t>(c.y < 0 ? c.y * 32768 : c.y * 32767);
    // Starting from 9 shows that PadsStick writes both zeros inside the dead zone and does not
    // just leave the values alone.
    float x = 9, y = 9;
    PadsStick(rx, ry, &x, &y);
    if (c.kept) {
      EXPECT_NEAR(x, c.x, 1e-4) << c.x << "," << c.y;
      EXPECT_NEAR(y, c.y, 1e-4) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(x, 0.0f);
      EXPECT_EQ(y, 0.0f);
    }
  }
  EXPECT_EQ(PadsAxisValue(-32768), -1.0f);
  EXPECT_EQ(PadsAxisValue(32767), 1.0f);
}

TEST(Pads, ButtonsWordWithTheGamesMasks) {
  // A zero entry means that the table has no mask for that button, and 1 << b is used instead.
  uint16_t masks[16] = {};
  masks[5] = 0x0100;  // the game's own mask of button 5; the others are 1 << b
  struct Case { std::vector<int> sdl; int16_t lt, rt; bool table; uint16_t word; };
  // Pad button 0 feeds game button 5, so it gives 1 << 5 without a table and 0x0100 with one. The
  // triggers count as pressed from 9831, just above three tenths of 32767, and set 256 on the left
  // and 2048 on the right. Buttons 5 and 15 set nothing.
  const Case cases[] = {
      {{0}, 0, 0, false, 1 << 5},       {{0}, 0, 0, true, 0x0100},  {{1}, 0, 0, true, 1 << 7},
      {{2, 3}, 0, 0, true, (1 << 6) | (1 << 4)}, {{11, 12, 13, 14}, 0, 0, true, 0x000F},
      {{4, 6}, 0, 0, true, (1 << 13) | (1 << 12)}, {{7, 8}, 0, 0, true, 0xC000}, {{9, 10}, 0, 0, true, 0x0600},
      {{}, 9830, 0, true, 0}, {{}, 9831, 0, true, 256}, {{}, 0, 32767, true, 2048}, {{5, 15}, 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    bool buttons[21] = {};
    for (int b : c.sdl) buttons[b] = true;
    EXPECT_EQ(PadsButtonsWord(buttons, c.lt, c.rt, c.table ? masks : nullptr), c.word) << c.sdl.size();
  }
}

TEST(Pads, IdentityKeys) {
  // FNV-1a over 64 bits from the offset 0x14650FB0739D0383, worked out apart from the code.
  EXPECT_EQ(PadsIdentityKey("a", "/dev/input/event7"), "S44bd8ad473cd9906");
  // The first argument is preferred and gives a key starting with S; the path is used only when
  // the first is empty or null, and its key starts with P. The letter is followed by the hash as
  // 16 hex digits. With neither there is no key at all.
  EXPECT_EQ(PadsIdentityKey("0123456789AB", nullptr), "Sd9c5005bbdecc9cb");
  EXPECT_EQ(PadsIdentityKey("", "/dev/input/event7"), "Pb1eec25bd5a5be80");
  EXPECT_EQ(PadsIdentityKey(nullptr, "/dev/input/event7"), PadsIdentityKey("", "/dev/input/event7"));
  EXPECT_EQ(PadsIdentityKey("", ""), "");
  EXPECT_EQ(PadsIdentityKey(nullptr, nullptr), "");
}

TEST(Pads, WhichControllerQualifies) {
  // When the first flag is set and the filter is not empty, the name alone decides, and the last
  // flag no longer refuses the pad. The match respects case and a null name fails it. In the other
  // cases the pad qualifies just when the last flag is false.
  EXPECT_TRUE(PadsQualifies(true, "Xbox", "Xbox Series Controller", true));
  EXPECT_FALSE(PadsQualifies(true, "xbox", "Xbox Series Controller", false));
  EXPECT_FALSE(PadsQualifies(true, "Xbox", nullptr, false));
  EXPECT_TRUE(PadsQualifies(true, "", "Any", false));
  EXPECT_FALSE(PadsQualifies(true, "", "Any", true));
  EXPECT_TRUE(PadsQualifies(false, "Xbox", "Other", false));
  EXPECT_FALSE(PadsQualifies(false, "Xbox", "Xbox", true));
}

TEST(Pads, ShoulderSteps) {
  // Bit 1 is left and bit 2 is right, each set by its button or by its trigger beyond about half
  // way. That is a deeper pull than PadsButtonsWord asks for.
  EXPECT_EQ(PadsShoulderBits(false, 16383, false, 0), 0);
  EXPECT_EQ(PadsShoulderBits(false, 16385, false, 0), 1);
  EXPECT_EQ(PadsShoulderBits(false, 0, true, 0), 2);
  EXPECT_EQ(PadsShoulderBits(true, 0, false, 32767), 3);
  // The table carries each pad's last bits from one step to the next, so the calls below depend on
  // their order. A step reports only bits that were not set the time before: 1 for right, -1 for
  // left, 0 for nothing new.
  std::vector<ShoulderEntry> table;
  // The first pad newly presses left, the second right: the later one wins.
  EXPECT_EQ(PadsShoulderStep(table, {{1, 1}, {2, 2}}), 1);
  EXPECT_EQ(PadsShoulderStep(table, {{1, 1}, {2, 2}}), 0);  // held
  EXPECT_EQ(PadsShoulderStep(table, {{1, 1}, {2, 0}}), 0);
  EXPECT_EQ(PadsShoulderStep(table, {{1, 1}, {2, 3}}), -1);  // both new on one pad: left
  // Both pads let go here, which makes the left press in the next step count as new again.
  EXPECT_EQ(PadsShoulderStep(table, {{1, 0}, {2, 0}}), 0);
  EXPECT_EQ(PadsShoulderStep(table, {{1, 1}, {2, 0}}), -1);
  std::vector<ShoulderEntry> many;
  // Index 9 is the tenth pad. Its right press would give 1 if it were read, so the 0 below shows
  // that it is passed over, and the table stops at eight entries.
  for (uint32_t id = 1; id <= 10; ++id) many.push_back({id, 0});
  many[9].bits = 2;  // a ninth pad and beyond are not looked at
  EXPECT_EQ(PadsShoulderStep(table, many), 0);
  EXPECT_EQ(table.size(), 8u);
}
