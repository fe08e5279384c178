// Settings rows: reading a settings table into bound variables, writing them back without
// losing what the writer does not know, the text form, and the JSON description's strings.
#include <gtest/gtest.h>

#include "app/cfg/cfg.h"

namespace {

// A small set of rows of every kind, bound to one record.
struct Record {
  bool flag = true;
  int level = 50;
  float gain = 1.0f;
  int fps = 30;        // numeric choice: holds the value
  int look = 0;        // word choice: holds the index
  std::string screen = "main";  // string choice
  std::string name = "Ada";
  int legacy_rate = 30;
};

struct Rows {
  Record r;
  std::vector<cfg::Desc> descs;
  cfg::Rows rows;
  Rows() {
    using namespace cfg;
    descs = {
        {.section = "display", .key = "flag", .type = kBool, .label = "Flag", .b = &r.flag},
        {.section = "display", .key = "level", .type = kInt, .label = "Level", .i = &r.level, .min = 0, .max = 100},
        {.section = "graphics", .key = "gain", .type = kFloat, .label = "Gain", .min = 50, .max = 200, .f = &r.gain},
        {.section = "graphics", .key = "fps", .type = kChoice, .label = "Frame rate", .i = &r.fps,
         .choices = {"30", "60", "0"}, .legacy = "fps", .choice_labels = {"30 fps", "60 fps", "Unlocked"}},
        {.section = "graphics", .key = "look", .type = kChoice, .label = "Look", .i = &r.look,
         .choices = {"original", "film", "vivid"}},
        {.section = "display", .key = "screen", .type = kChoice, .label = "Screen", .s = &r.screen,
         .choices = {"main", "DISPLAY2"}},
        {.section = "player", .key = "name", .type = kString, .label = "Name", .s = &r.name},
        {.section = "game", .key = "rate", .type = kInt, .label = "Rate", .i = &r.legacy_rate, .min = 1,
         .max = 500, .legacy = "old.rate"},
    };
    for (auto& d : descs) rows.push_back(&d);
  }
};

toml::table ParseOk(const std::string& text) {
  toml::table t;
  std::string why;
  EXPECT_TRUE(cfg::Parse(text, t, why)) << why;
  return t;
}

TEST(Settings, ReadsEachKindAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* text;
    bool flag;
    int level;
    float gain;
    int fps, look;
    const char* screen;
    const char* name;
    int rate;
  };
  const Case cases[] = {
      // Plain values of each kind.
      {"[display]\nflag = false\nlevel = 70\nscreen = \"DISPLAY2\"\n[graphics]\ngain = 1.5\nfps = \"60\"\n"
       "look = \"film\"\n[player]\nname = \"Bo\"\n[game]\nrate = 120\n",
       false, 70, 1.5f, 60, 1, "DISPLAY2", "Bo", 120},
      // Numbers written bare, a choice word in another letter case, a whole number as a float.
      {"[graphics]\nfps = 0\nlook = \"VIVID\"\ngain = 2\n[display]\nlevel = 40.0\n", true, 40, 2.0f, 0, 2, "main",
       "Ada", 30},
      // Out of range: clamped; not a choice: kept; wrong kinds: kept.
      {"[display]\nlevel = 900\nflag = \"yes\"\nscreen = \"DISPLAY9\"\n[graphics]\ngain = 0.1\nfps = 75\n"
       "look = true\n",
       true, 100, 0.5f, 30, 0, "main", "Ada", 30},
      // A word choice written as its index; a bare number for a text row.
      {"[graphics]\nlook = 2\n[player]\nname = 42\n", true, 50, 1.0f, 30, 2, "main", "42", 30},
      // Legacy keys are read when the row's own key is missing, and lose against it.
      {"fps = 60\n[old]\nrate = 250\n", true, 50, 1.0f, 60, 0, "main", "Ada", 250},
      {"fps = 60\n[graphics]\nfps = \"0\"\n", true, 50, 1.0f, 0, 0, "main", "Ada", 30},
      // A table where a value is wanted, and a value where a table is wanted, change nothing.
      {"display = 5\n[graphics.fps]\nx = 1\n", true, 50, 1.0f, 30, 0, "main", "Ada", 30},
  };
  for (const Case& c : cases) {
    Rows rows;
    cfg::Apply(ParseOk(c.text), rows.rows);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rows.r.flag, c.flag);
    EXPECT_EQ(rows.r.level, c.level);
    EXPECT_FLOAT_EQ(rows.r.gain, c.gain);
    EXPECT_EQ(rows.r.fps, c.fps);
    EXPECT_EQ(rows.r.look, c.look);
    EXPECT_EQ(rows.r.screen, c.screen);
    EXPECT_EQ(rows.r.name, c.name);
    EXPECT_EQ(rows.r.legacy_rate, c.rate);
  }
}

TEST(Settings, SavingKeepsKeysAndTablesItDoesNotKnow) {
  const std::string user =
      "\xEF\xBB\xBF# the user's own notes\n"
      "top = \"kept\"\n"
      "[display]\nflag = true\nunknown_in_known = [1, 2, 3]\n"
      "[mods]\nlist = [\"a\", \"b\"]\n[mods.deep]\nx = { y = 1, z = \"w\" }\n"
      "[[servers]]\nhost = \"one\"\n[[servers]]\nhost = \"two\"\n";
  Rows rows;
  toml::table t = ParseOk(user);
  cfg::Apply(t, rows.rows);
  rows.r.flag = false;
  rows.r.gain = 0.333333f;
  rows.r.look = 2;
  rows.r.name = "Quote \" and \\ back";
  cfg::Store(t, rows.rows);
  std::string text = cfg::Format(t);
  toml::table back = ParseOk(text);
  EXPECT_EQ(back["top"].value<std::string>(), "kept");
  EXPECT_EQ(back["display"]["unknown_in_known"].as_array()->size(), 3u);
  EXPECT_EQ(back["mods"]["list"][1].value<std::string>(), "b");
  EXPECT_EQ(back["mods"]["deep"]["x"]["z"].value<std::string>(), "w");
  EXPECT_EQ(back["servers"][1]["host"].value<std::string>(), "two");
  EXPECT_EQ(back["display"]["flag"].value<bool>(), false);
  EXPECT_DOUBLE_EQ(*back["graphics"]["gain"].value<double>(), 0.33);  // floats are kept to hundredths
  EXPECT_EQ(back["graphics"]["look"].value<std::string>(), "vivid");
  EXPECT_EQ(back["graphics"]["fps"].value<std::string>(), "30");  // choices are written as their text
  EXPECT_EQ(back["player"]["name"].value<std::string>(), "Quote \" and \\ back");
  // Every line ends in CR LF and strings are plain double-quoted ones.
  for (size_t k = 0; k < text.size(); ++k)
    if (text[k] == '\n') ASSERT_TRUE(k > 0 && text[k - 1] == '\r') << text;
  EXPECT_EQ(text.find('\''), std::string::npos) << text;
  // Reading what was written gives the same values.
  Rows again;
  cfg::Apply(back, again.rows);
  EXPECT_EQ(again.r.flag, false);
  EXPECT_EQ(again.r.look, 2);
  EXPECT_EQ(again.r.name, rows.r.name);
}

TEST(Settings, SavingDoesNotReplaceAValueWhereItsTableWouldGo) {
  Rows rows;
  toml::table t = ParseOk("display = 5\n");
  cfg::Store(t, rows.rows);
  EXPECT_EQ(t["display"].value<int64_t>(), 5);
  EXPECT_TRUE(t["graphics"].is_table());
}

TEST(Settings, TextThatWouldNotReadBackIsRefused) {
  // Tables nested deeper than the library reads can be made (a game's save hook could), but
  // written out such text must not replace the user's file.
  toml::table t;
  toml::table* at = &t;
  for (int n = 0; n < 300; ++n) at = at->insert_or_assign("k", toml::table{}).first->second.as_table();
  at->insert_or_assign("v", 1);
  std::string text, why;
  EXPECT_FALSE(cfg::FormatChecked(t, text, why));
  EXPECT_NE(why.find("would not read back"), std::string::npos) << why;
  EXPECT_TRUE(cfg::FormatChecked(ParseOk("[a]\nb = 1\n"), text, why));
}

TEST(Settings, PendingValuesAreWrittenInsteadOfTheBoundOnes) {
  Rows rows;
  cfg::Value later;
  later.i = 60;
  toml::table t;
  cfg::Store(t, rows.rows, [&](const cfg::Desc& d) { return d.i == &rows.r.fps ? &later : nullptr; });
  EXPECT_EQ(t["graphics"]["fps"].value<std::string>(), "60");
  EXPECT_EQ(rows.r.fps, 30);
}

TEST(Settings, ParseErrorsSayWhere) {
  toml::table t;
  std::string why;
  EXPECT_FALSE(cfg::Parse("[display]\nflag = \n", t, why));
  EXPECT_NE(why.find("line 2"), std::string::npos) << why;
  EXPECT_FALSE(cfg::Parse(std::string("\x00\xFF garbage", 10), t, why));
  EXPECT_TRUE(cfg::Parse("", t, why));  // an empty file is no error
  // Letters outside quotes and comments are refused before the TOML library sees them (it
  // misbehaves on some), as is text that is not UTF-8.
  EXPECT_FALSE(cfg::Parse("[display]\nflag = true\xC2\xA7\n", t, why));
  EXPECT_NE(why.find("line 2"), std::string::npos) << why;
  EXPECT_FALSE(cfg::Parse("k\xEF\xBB\xB7 = 1\n", t, why));
  EXPECT_FALSE(cfg::Parse("s = \"\xC3\x28\"\n", t, why));
  // In text and comments they are fine, in every kind of string.
  ASSERT_TRUE(cfg::Parse("# caf\xC3\xA9\ns = \"\xC2\xA7 \xEF\xBB\xB7\"\nm = \"\"\"a\n\xC2\xA7\"\"\"\n"
                         "l = '\xC2\xA7 \\ \"q\"'\nml = '''x\\\n\xF0\x9F\x98\x80'''\n"
                         "e = \"\"\"\\\n   \xC2\xA7\"\"\"\n[\"t\xC3\xA9\"]\nk = 1\n",
                         t, why))
      << why;
  EXPECT_EQ(t["s"].value<std::string>(), "\xC2\xA7 \xEF\xBB\xB7");
  EXPECT_EQ(t["m"].value<std::string>(), "a\n\xC2\xA7");
  EXPECT_EQ(t["l"].value<std::string>(), "\xC2\xA7 \\ \"q\"");
  EXPECT_EQ(t["ml"].value<std::string>(), "x\\\n\xF0\x9F\x98\x80");
  EXPECT_EQ(t["e"].value<std::string>(), "\xC2\xA7");  // the line-ending backslash joins the lines
  EXPECT_EQ(t["t\xC3\xA9"]["k"].value<int64_t>(), 1);
}

TEST(Settings, FilesNestedDeeperThanAnyRealOneOrTooLargeAreRefusedBeforeTheLibrary) {
  auto repeat = [](const std::string& part, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += part;
    return s;
  };
  const std::string kDeep = "nested more than 100 deep";
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    std::string why;  // part of the reason, with its line
  };
  const Case cases[] = {
      {"a dotted key of 50,000 parts", "a" + repeat(".b", 50000) + " = 1\n", false, "line 1: keys, tables and values are " + kDeep},
      {"a table header of 50,000 parts", "x = 1\n[a" + repeat(".b", 50000) + "]\ny = 2\n", false, "line 2: keys"},
      {"an array of tables of 50,000 parts", "[[a" + repeat(".b", 50000) + "]]\n", false, "line 1: keys"},
      {"arrays 300 deep", "v = " + repeat("[", 300) + repeat("]", 300) + "\n", false, kDeep},
      {"inline tables 60 deep with two-part keys", "v = " + repeat("{a.b = ", 60) + "1" + repeat("}", 60) + "\n",
       false, kDeep},
      {"a key of 100 parts below a header of 2", "[s.t]\nk" + repeat(".k", 99) + " = 1\n", false, "line 2: keys"},
      {"a header of 99 parts and a key", "[a" + repeat(".b", 98) + "]\nx = 1\n", true, ""},
      {"arrays 99 deep", "v = " + repeat("[", 99) + repeat("]", 99) + "\n", true, ""},
      {"dots in numbers, dates, strings and comments",
       "f = 1.5\ng = [1.5, 2.5, {a.b = 1}]\n# a.b.c.d.e\n[x]\n'q.r' = 2\n\"s.t\".u = 3\n"
       "d = 1979-05-27T07:32:00.999\nm = \"\"\"" + repeat(".", 500) + "\"\"\"\n" + "l = '" + repeat(".", 500) + "'\n",
       true, ""},
      {"arrays of tables and empty inline tables", "[[p.q]]\nn = 1\n[[p.q]]\nn = 2\nt = {}\nu = { }\n", true, ""},
      {"a string of 200 kB on one line", "s = \"" + std::string(200000, 'x') + "\"\n", true, ""},
      {"more than 16 MiB", std::string(cfg::kMaxSettingsBytes + 1, ' '), false, "the file is larger than 16 MiB"},
      {"UTF-16 with its byte-order mark", std::string("\xFF\xFE[\0a\0]\0", 8), false, "line 1: the text is UTF-16"},
      {"UTF-16 without one", std::string("[\0a\0]\0\r\0\n\0", 10), false, "line 1: the text is UTF-16"},
      {"big-endian UTF-16", std::string("\0[\0a\0]", 6), false, "line 1: the text is UTF-16"},
  };
  for (const Case& c : cases) {
    toml::table t;
    std::string why;
    EXPECT_EQ(cfg::Parse(c.text, t, why), c.ok) << c.what << ": " << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
  }
  // A file just inside the limit reads and is written back.
  toml::table t = ParseOk("[a" + repeat(".b", 97) + "]\nc.d = 1\n");
  std::string out, why;
  EXPECT_TRUE(cfg::FormatChecked(t, out, why)) << why;
}

TEST(Settings, ChoiceHelpers) {
  Rows rows;
  const cfg::Desc& fps = rows.descs[3];
  const cfg::Desc& look = rows.descs[4];
  EXPECT_TRUE(cfg::NumericChoices(fps));
  EXPECT_FALSE(cfg::NumericChoices(look));
  rows.r.fps = 0;
  EXPECT_EQ(cfg::ChoiceIndex(fps), 2);
  EXPECT_STREQ(cfg::ChoiceLabel(fps, 2), "Unlocked");
  EXPECT_STREQ(cfg::ChoiceLabel(look, 1), "film");  // no labels: the value
  rows.r.fps = 75;
  EXPECT_EQ(cfg::ChoiceIndex(fps), -1);
  EXPECT_EQ(cfg::ChoiceText(fps), "75");
  cfg::SelectChoice(look, 2);
  EXPECT_EQ(rows.r.look, 2);
  cfg::SelectChoice(look, 7);  // out of range: unchanged
  EXPECT_EQ(rows.r.look, 2);
}

TEST(Settings, JsonStrings) {
  EXPECT_EQ(cfg::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(cfg::JsonString("\n\t\x01"), "\"\\n\\t\\u0001\"");
  EXPECT_EQ(cfg::JsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
  // Bad UTF-8 (a lone continuation byte, a cut sequence, an overlong form) becomes U+FFFD.
  EXPECT_EQ(cfg::JsonString("\x80"), "\"\xEF\xBF\xBD\"");
  EXPECT_EQ(cfg::JsonString("\xE2\x82"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(cfg::JsonString("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(cfg::JsonString("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // a surrogate
}

TEST(Settings, DescriptionLeavesOutPresetValuesThatAreNoTomlValue) {
  Rows rows;
  cfg::Preset good{"Good", {{"graphics.fps", "\"60\""}, {"display.flag", "false"}, {"graphics.gain", "1.25"}}};
  cfg::Preset bad{"Bad", {{"graphics.fps", "not toml"}, {"display.level", "7"}}};
  std::string json = cfg::Describe("v 1", rows.rows, {&good, &bad});
  EXPECT_NE(json.find("\"Good\": {\"graphics.fps\": \"60\", \"display.flag\": false, \"graphics.gain\": 1.25}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"Bad\": {\"display.level\": 7}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"min\": 0.5, \"max\": 2"), std::string::npos) << json;  // float bounds in units
}

}  // namespace
