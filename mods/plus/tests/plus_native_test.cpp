// The code mod's rules that need no system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lang_table.h"
#include "mod_rules.h"

namespace {

// A line as the log writer makes it: the 15-byte time prefix, then the message as vsnprintf
// wrote it into the rest of the buffer.
std::string Line(const std::string& message) {
  char line[kModLogLineMax];
  const char prefix[] = "[12:34:56.789] ";
  std::memcpy(line, prefix, 15);
  int formatted = std::snprintf(line + 15, sizeof line - 15, "%s", message.c_str());
  return std::string(line, ModLogFinishLine(line, 15, formatted));
}

}  // namespace

TEST(ModLogLine, ShortLongAndFailedMessages) {
  EXPECT_EQ(Line("co-op: on"), "[12:34:56.789] co-op: on\n");
  EXPECT_EQ(Line(""), "[12:34:56.789] \n");
  // 1006 characters of message still fit with their line break: 1022 bytes.
  std::string fits(1006, 'a');
  EXPECT_EQ(Line(fits), "[12:34:56.789] " + fits + "\n");
  for (size_t length : {1007u, 1008u, 2000u, 100000u}) {
    std::string line = Line(std::string(length, 'b'));
    EXPECT_EQ(line.size(), 1022u) << length;
    EXPECT_EQ(line.back(), '\n') << length;
    EXPECT_EQ(line.substr(15, 1006), std::string(1006, 'b')) << length;
  }
  // A formatter that failed (or, as the Windows one does, ran out of room): a whole-length line.
  char line[kModLogLineMax];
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
    if (c.mine) {
      EXPECT_STREQ(path, c.path);
      EXPECT_STREQ(description, c.description);
    }
  }
  // Longer parts are cut to their buffers.
  std::string value = "7|" + std::string(400, 'p') + "|" + std::string(300, 'd');
  ASSERT_TRUE(ModClaimOf(value.c_str(), 7, path, sizeof path, description, sizeof description));
  EXPECT_EQ(std::strlen(path), 259u);
  EXPECT_EQ(std::strlen(description), 159u);
}

TEST(ModCrashCallers, CallsBeforeAReturnAddress) {
  struct Case {
    uint8_t before[6];
    bool call;
  };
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
  const Case cases[] = {{"Giocatore 1", "it"}, {"Joueur 1", "fr"},  {"Spieler 1", "de"}, {"Jugador 1", "es"},
                        {"Player 1", "en"},    {"", "en"},         {nullptr, "en"},     {"GIOCATORE 1", "en"}};
  for (const Case& c : cases) EXPECT_STREQ(LangRecognise(c.text), c.code) << (c.text ? c.text : "null");
}

TEST(LangTable, PlaceholdersAreFilledOnce) {
  EXPECT_EQ(LangFill("Player {n} wins: {hero}", 2, "Thessar", nullptr), "Player 2 wins: Thessar");
  EXPECT_EQ(LangFill("{label} and {hero}", 0, "Korrin", "Anna"), "Anna and Korrin");
  EXPECT_EQ(LangFill("{n} lives", -2, nullptr, nullptr), "-2 lives");
  EXPECT_EQ(LangFill("{label}{label} {n}{n}", 7, "", "x"), "xx 77");
  EXPECT_EQ(LangFill("{hero} {label}", 1, nullptr, nullptr), " ");
  // Texts put in are not read again: a name that looks like a placeholder stays as it is.
  EXPECT_EQ(LangFill("{label} downs {hero}", 3, "{label}", "{n}{hero}"), "{n}{hero} downs {label}");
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
  EXPECT_FALSE(LangPlayerFromGameText("Joueur un", 2, &out));
  EXPECT_FALSE(LangPlayerFromGameText(nullptr, 2, &out));
}
