// The Mods tab's rules: a data mod's folder from its zip's name, the data mods' order, and the
// games a code mod is for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fix/pages/mod_rules.h"

TEST(ModRules, FolderNameOfZip) {
  const struct {
    const char *zip, *folder;
  } cases[] = {
      {"C:\\Mods\\MyMod.zip", "MyMod"},
      {"C:\\Mods\\My.Great Mod v1.2.ZIP", "My_Great Mod v1_2"},
      {"C:\\Mods\\   .zip", "Mod"},
      {"C:\\Mods\\data.zip", "Mod"},
      {"C:\\Mods\\Data", "Mod"},
      {"C:\\Mods\\.zip", "_zip"},
      {"C:\\Mods\\con.zip", "con_"},
      {"C:\\Mods\\NUL.zip", "NUL_"},
      {"C:\\Mods\\aux.zip", "aux_"},
      {"C:\\Mods\\com1.zip", "com1_"},
      {"C:\\Mods\\LPT1.zip", "LPT1_"},
      {"C:\\Mods\\console.zip", "console"},
      {"C:\\Mods\\trail  .zip", "trail"},
      {"C:\\Mods\\caf\xC3\xA9.zip", "caf__"},
  };
  for (const auto& c : cases) EXPECT_EQ(DataModFolderName(c.zip), c.folder) << c.zip;
  const std::string longName = "C:\\Mods\\" + std::string(300, 'x') + ".zip";
  EXPECT_EQ(DataModFolderName(longName), std::string(60, 'x'));
}

TEST(ModRules, Order) {
  using List = std::vector<std::string>;
  const List present = {"Alpha", "Beta", "Gamma", "Delta"};
  EXPECT_EQ(OrderDataMods(present, ""), present);
  EXPECT_EQ(OrderDataMods(present, "gamma|Gone|ALPHA"), (List{"Gamma", "Alpha", "Beta", "Delta"}));
  EXPECT_EQ(OrderDataMods(present, " Beta|Delta|Delta"), (List{"Delta", "Alpha", "Beta", "Gamma"}))
      << "parts are not trimmed and a folder is taken once";
  EXPECT_EQ(OrderDataMods({}, "Gone|Away"), List{});
  EXPECT_EQ(JoinModOrder({"MyMod", "Other"}), "MyMod|Other");
  EXPECT_EQ(JoinModOrder({}), "");
  List many;
  for (int i = 0; i < 500; ++i) many.push_back("mod" + std::to_string(i));
  EXPECT_EQ(OrderDataMods(many, JoinModOrder(many)), many);
}

TEST(ModRules, Games) {
  using List = std::vector<std::string>;
  EXPECT_EQ(SplitModGames(" quennet-pc ,\tall\r\n,, belmark-xbox"), (List{"quennet-pc", "all", "belmark-xbox"}));
  CodeMod m;
  m.games = {"ALL", "quennet-xbox"};
  EXPECT_TRUE(ModIsForGame(m, "olvorn-xbox"));
  m.games = {"Quennet-Xbox"};
  EXPECT_TRUE(ModIsForGame(m, "quennet-xbox"));
  EXPECT_FALSE(ModIsForGame(m, "quennet-pc"));
  m.allGames = true;
  EXPECT_TRUE(ModIsForGame(m, "quennet-pc"));
  EXPECT_EQ(ModGameTitle("BELMARK-xbox"), "Belmark (Xbox)");
  EXPECT_EQ(ModGameTitle("all"), "All Games");
  EXPECT_EQ(ModGameTitle("something-else"), "something-else");
  EXPECT_STREQ(ModGameCodeOfKind(4), "belmark-xbox");
  EXPECT_STREQ(ModGameCodeOfKind(1), "quennet-pc");
}
