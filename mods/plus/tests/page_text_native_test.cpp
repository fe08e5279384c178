// The page texts: the table's rows in every language, placeholders, numbers, times, column
// headings, default player texts and level names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "page_text_rules.h"

namespace {

// The languages that the loops in these tests walk. The cases further down also pass codes outside
// this list: "english" still gets the English "New name...", so the lookup has to answer for an
// unlisted code too.
const char* const kCodes[] = {"en", "it", "fr", "de", "es"};

TEST(PageTexts, EveryRowInEveryLanguagePlainAscii) {
  for (int row = 0; row < kPageRows; ++row) {
    // ASSERT rather than EXPECT: the key is streamed into the messages below, so a null one has to
    // end the test here.
    ASSERT_NE(PageRowKey(row), nullptr);
    for (const char* code : kCodes) {
      const char* text = PageBuiltInText(code, row);
      EXPECT_GT(std::strlen(text), 0u) << PageRowKey(row) << " " << code;
      EXPECT_LE(std::strlen(text), kPageTextOverride) << PageRowKey(row) << " " << code;
      // Accents are spelled out, as in "Piu' record". A byte of 128 or more fails whether char is
      // signed (it is negative, below 32) or unsigned (it is above 126).
      for (const char* c = text; *c; ++c) EXPECT_TRUE(*c >= 32 && *c <= 126) << PageRowKey(row) << " " << code;
    }
  }
  // The row one past the end gives null, so kPageRows must match the table's length exactly.
  EXPECT_EQ(PageRowKey(kPageRows), nullptr);
  struct {
    PageRow row;
    const char* key;
    const char* code;
    const char* text;
  } cases[] = {
      {PageRow::PlayersMenu, "PlayersMenu", "en", "Covenry"},
      {PageRow::PlayersTitle, "PlayersTitle", "en", "Covenry"},
      {PageRow::StatsTitle, "StatsTitle", "en", "Statistics"},
      {PageRow::FoeOrcs, "FoeOrcs", "en", "Orcs"},
      {PageRow::RecordsMost, "RecordsMost", "it", "Piu' record: {name} ({n})"},
      {PageRow::PlayersWinner, "PlayersWinner", "es", "Gana {name}: {hero}"},
      {PageRow::LastPvpCols, "LastPvpCols", "de", "Besiegt  Niederlagen  Runden"},
      {PageRow::StatVsDowns, "StatVsDowns", "fr", "A mis a terre {name}"},
      {PageRow::PlayersThousands, "PlayersThousands", "fr", " "},
      {PageRow::MultiTitle, "MultiTitle", "en", "Multiplayer"},
      {PageRow::HeroVaskel, "HeroVaskel", "en", "Vaskel"},
      {PageRow::HeroCaspel, "HeroCaspel", "fr", "Caspelon"},
      {PageRow::HeroDathen, "HeroDathen", "xx", "Dathen"},
      {PageRow::WhoNew, "WhoNew", "english", "New name..."},
  };
  for (const auto& c : cases) {
    // The enum value is the index into the table. Comparing the key as well as the text catches a
    // row added to one of the two but not to the other, which would shift the rows after it.
    int row = static_cast<int>(c.row);
    EXPECT_STREQ(PageRowKey(row), c.key);
    EXPECT_STREQ(PageBuiltInText(c.code, row), c.text) << c.key;
  }
  // Fixed positions: a row inserted above one of these moves its number and fails here, even if
  // enum and table still agree.
  EXPECT_EQ(static_cast<int>(PageRow::PlayersThousands), 190);
  EXPECT_EQ(static_cast<int>(PageRow::HeroVaskel), 191);
  EXPECT_EQ(static_cast<int>(PageRow::LevelAmberfield), 111);
}

TEST(PageTexts, Numbers) {
  struct {
    // Groups of three count from the right and leave the sign out, so -999 gets no separator while
    // -1234 becomes -1,234. The last case is the smallest long long, whose positive value does not
    // fit the type: code that simply negates n overflows on it.
    long long n;
    const char* separator;
    const char* text;
  } cases[] = {{1234567, ",", "1,234,567"}, {1234567, ".", "1.234.567"}, {1234567, " ", "1 234 567"},
               {999, ",", "999"},           {-1234, ",", "-1,234"},      {0, ",", "0"},
               {1000, ".", "1.000"},        {-999, ",", "-999"},         {-9223372036854775807LL - 1, ",",
                                                                          "-9,223,372,036,854,775,808"}};
  for (const auto& c : cases) EXPECT_EQ(PagesNumberText(c.n, c.separator), c.text) << c.n;
}

TEST(PageTexts, Times) {
  // Below an hour the text has minutes and two-digit seconds; from 3600 on it has hours and
  // two-digit minutes, and the seconds are dropped. 7322 is 2 * 3600 + 2 * 60 + 2, shown as 2h
  // 02m.
  struct {
    long long seconds;
    const char* text;
  } cases[] = {{59, "0m 59s"}, {3599, "59m 59s"}, {3600, "1h 00m"}, {7322, "2h 02m"}, {0, "0m 00s"}};
  for (const auto& c : cases) EXPECT_EQ(PagesTimeText(c.seconds), c.text) << c.seconds;
}

TEST(PageTexts, PlaceholdersFilledOnce) {
  // The search has to go on after the inserted text. Starting again from the front would find the
  // {name} inside "A{name}" and never finish.
  EXPECT_EQ(PagesReplaceAll("{name} / {name}", "{name}", "A{name}"), "A{name} / A{name}");
  EXPECT_EQ(PagesReplaceAll("Profile of {name}", "{name}", "Anna"), "Profile of Anna");
  EXPECT_EQ(PagesReplaceAll("no placeholder", "{name}", "Anna"), "no placeholder");
  EXPECT_EQ(PagesReplaceAll("{n}{n}", "{n}", ""), "");
  EXPECT_EQ(PagesReplaceAll("{hero}", "{name}", "x"), "{hero}") << "another placeholder stays as it is";
}

TEST(PageTexts, ColumnHeadings) {
  using V = std::vector<std::string>;
  // Two or more spaces part the columns, while a single space belongs to the heading, as in
  // "Knocked down".
  EXPECT_EQ(PagesSplitColumns("Knocked down  Falls  Rounds won"), (V{"Knocked down", "Falls", "Rounds won"}));
  EXPECT_EQ(PagesSplitColumns("Kills   Assists"), (V{"Kills", "Assists"}));
  EXPECT_EQ(PagesSplitColumns(""), V{});
  // A gap at the end adds no empty column.
  EXPECT_EQ(PagesSplitColumns("Kills  "), V{"Kills"});
  EXPECT_EQ(PagesSplitColumns(PageBuiltInText("en", static_cast<int>(PageRow::PlayersDetailCols))).size(), 6u);
  for (const char* code : kCodes) {
    // A translation that has one space where two are needed joins two headings, and the count
    // drops below 3.
    EXPECT_EQ(PagesSplitColumns(PageBuiltInText(code, static_cast<int>(PageRow::LastCols))).size(), 3u) << code;
    EXPECT_EQ(PagesSplitColumns(PageBuiltInText(code, static_cast<int>(PageRow::LastPvpCols))).size(), 3u) << code;
    EXPECT_EQ(PagesSplitColumns(PageBuiltInText(code, static_cast<int>(PageRow::PlayersDetailCols))).size(), 6u)
        << code;
  }
}

TEST(PageTexts, SummaryLines) {
  const char* heroes[9] = {"Vaskel", "Thessar", "Korrin", "Orrick", "Pellam", "Caspel", "Mabry", "Hollis", "Dathen"};
  const std::string line = PageBuiltInText("en", static_cast<int>(PageRow::PlayersSumLine));
  // Hero 2 is the third name, Korrin, counting from 0. The numbers go in as kills, assists,
  // deaths.
  EXPECT_EQ(PagesSummaryLineFrom(line, "Anna", heroes, 2, 1234, 3, 0, ","),
            "Anna (Korrin): 1,234 kills, 3 assists, 0 deaths");
  // Hero 9 is one past the nine names and shows as "?".
  EXPECT_EQ(PagesSummaryLineFrom(line, "{k}", heroes, 9, 1, 2, 3, ","), "{k} (?): 1 kills, 2 assists, 3 deaths")
      << "a name is never filled again";
  // The versus line has no place for the middle number, so the 0 is not shown.
  EXPECT_EQ(PagesSummaryLineFrom(PageBuiltInText("fr", static_cast<int>(PageRow::PlayersSumPvpLine)), "Bo", heroes, 5,
                                 1000, 0, 2, " "),
            "Bo (Caspel) : 1 000 a terre, 2 chutes");
}

TEST(PageTexts, DefaultPlayerTexts) {
  EXPECT_EQ(PagesCutPlayerText("Player 3", 3), "Player 3");
  // The text ends after the player's own digit, which drops the "(pad)" behind it.
  EXPECT_EQ(PagesCutPlayerText("Giocatore 2 (pad)", 2), "Giocatore 2");
  EXPECT_EQ(PagesCutPlayerText(std::string(30, 'x') + "1", 1), std::string(30, 'x') + "1") << "digit too far in";
  EXPECT_EQ(PagesCutPlayerText("Player", 4), "Player");
}

TEST(PageTexts, LevelNames) {
  // The shown name is the game's text unless that is of no use: blanks, "?", "123" or a raw id
  // such as "amb02_name". Levels 7, 13 and 14 then take the three names passed in, and others
  // their code, such as had01 for level 0.
  struct {
    int level;
    std::string gameText;
    const char* shown;
    const char* log;
  } cases[] = {
      {7, "amb02_name", "Amberfield", "amb02_name"},
      {0, "?", "had01", "?"},
      {0, "had01", "had01", "had01"},
      {13, "  ", "Malgor", "  "},
      {14, "far02_x", "Vharn", "far02_x"},
      {1, "\tThe Road\n", "The Road", " The Road "},
      {2, "Cit\xE9", "Cit\xE9", "Cit\\xE9"},
      {3, "\xC9", "\xC9", "\\xC9"},
      {4, "123", "hol01", "123"},
  };
  for (const auto& c : cases) {
    std::string copy;
    // The copy holds the game's text for the log, not the name shown: level 13 shows Malgor but
    // logs two blanks. Control characters become spaces and bytes such as E9 are written as \xE9;
    // nothing is trimmed.
    EXPECT_EQ(PagesLevelNameRule(c.level, c.gameText, "Amberfield", "Malgor", "Vharn", &copy), c.shown) << c.level;
    EXPECT_EQ(copy, c.log) << c.level;
  }
  EXPECT_STREQ(PageLevelCode(7), "amb02");
  // A level without a code gives an empty string, not null.
  EXPECT_STREQ(PageLevelCode(15), "");
}

}  // namespace
