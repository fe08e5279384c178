// The ports manager's pure half: exit codes in words, settings value texts, a port's command line,
// the last exit reason, the exit messages, session records, the description of a port's settings,
// settings.toml kept as lines, and the typed values and summary of the live port.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "shell/state.h"
#include "shell/window_rules.h"

namespace {

// Cuts each wide character down to one char, which is only correct for ASCII such as the arguments
// used here.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(PortText, ExitCodesInWords) {
  struct Case {
    // The state is looked at before the code: the first two rows both carry code 0, yet neither
    // reads as "exit 0".
    ProcessResult result;
    const char* text;
  };
  // Codes up to 65535 are written in decimal and larger ones as eight hex digits. A few well-known
  // Windows status codes also get an explanation; 0xFFFFFFFF has none and stays a bare number.
  const Case cases[] = {
      {{ProcessState::kTimedOut, 0}, "timed out: no answer in time"},
      {{ProcessState::kNotStarted, 0}, "it couldn't be started"},
      {{ProcessState::kEnded, 0}, "exit 0"},
      {{ProcessState::kEnded, 65535}, "exit 65535"},
      {{ProcessState::kEnded, 65536}, "exit 0x00010000"},
      {{ProcessState::kEnded, 0xC0000005u}, "exit 0xC0000005: it crashed (access violation)"},
      {{ProcessState::kEnded, 0xC0000135u}, "exit 0xC0000135: a DLL it needs is missing"},
      {{ProcessState::kEnded, 0xC0000409u}, "exit 0xC0000409: it crashed (stack buffer overrun)"},
      {{ProcessState::kEnded, 0xFFFFFFFFu}, "exit 0xFFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExitCodeText(c.result), c.text);
  EXPECT_EQ(HexCodeText(7), "0x00000007");
  EXPECT_TRUE((ProcessResult{ProcessState::kEnded, 0}).Succeeded());
  // Code 0 alone isn't success: the process must also have ended by itself.
  EXPECT_FALSE((ProcessResult{ProcessState::kTimedOut, 0}).Succeeded());
}

TEST(PortText, NumbersAndQuotedStrings) {
  EXPECT_EQ(NumberText(60), "60");
  EXPECT_EQ(NumberText(-3), "-3");
  EXPECT_EQ(NumberText(0.5), "0.5");
  EXPECT_EQ(NumberText(0.1), "0.1");
  // Numbers keep at most six significant digits, so large values switch to an exponent and
  // 0.1234567 is rounded to 0.123457.
  EXPECT_EQ(NumberText(1e20), "1e+20");
  EXPECT_EQ(NumberText(0.1234567), "0.123457");
  EXPECT_EQ(QuoteTomlString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // Single quotes mark a literal TOML string, so its backslashes are kept and not read as escapes.
  EXPECT_EQ(UnquoteTomlValue("'C:\\Games\\x'"), "C:\\Games\\x");
  EXPECT_EQ(UnquoteTomlValue("\"a\\\"b\""), "a\"b");
  EXPECT_EQ(UnquoteTomlValue("\"ends\\\""), "ends\\");  // a backslash before the closing quote stays
  EXPECT_EQ(UnquoteTomlValue("plain"), "plain");
  // Without a closing quote the text isn't a string, and it comes back unchanged, opening quote
  // included.
  EXPECT_EQ(UnquoteTomlValue("\"open"), "\"open");
  // Every text comes back, control characters included: a line feed in a value would otherwise
  // make a file the port refuses.
  for (std::string text : {std::string("two\nlines\tand\r\x01\x7f"), std::string("\xc3\xa9t\xc3\xa9"), std::string()}) {
    std::string quoted = QuoteTomlString(text);
    // A raw line feed would split the value over two entries once the file is read as lines.
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    EXPECT_EQ(UnquoteTomlValue(quoted), text);
  }
  EXPECT_EQ(UnquoteTomlValue("\"\\u00e9\\U0001F600\""), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(PortText, GameArgumentsReadBackWhole) {
  // A drive root or a folder ending in a backslash must not swallow the options after it.
  PortGameOptions o;
  // The backslash at the end is the point here. Written as "E:\", it would escape the closing
  // quote, and the next options would become part of the path.
  o.game = "E:\\";
  o.config = "C:\\Lanthorn\\SALDRIS-Xbox\\settings.toml";
  o.textures = "C:\\Lanthorn\\SALDRIS-Xbox\\textures";
  o.log = "C:\\Lanthorn\\SALDRIS-Xbox\\saldris.log";
  o.saves = "C:\\My Games\\saves\\";
  o.shaderCache = "C:\\Lanthorn\\SALDRIS-Xbox\\shadercache";
  o.screenshots = "C:\\Lanthorn\\Screenshots";
  std::string text = PortGameArguments(o);
  // rfind with position 0 tests for a prefix. Only the backslash before the closing quote is
  // doubled; those inside the paths stay single.
  EXPECT_EQ(text.rfind("--game \"E:\\\\\" --config \"C:\\Lanthorn\\SALDRIS-Xbox\\settings.toml\"", 0), 0u) << text;
  // Reading the text back with SplitCommandLine checks the quoting as a whole: each path must
  // return as one argument, whatever it ends with.
  std::vector<std::wstring> args = SplitCommandLine(std::wstring(text.begin(), text.end()));
  std::vector<std::string> expected = {"--game", o.game, "--config", o.config, "--textures", o.textures,
                                       "--log", o.log, "--saves", o.saves, "--shader-cache", o.shaderCache,
                                       "--screenshots", o.screenshots, "--no-dialogs"};
  // ASSERT, because the loop below indexes both lists by the same number.
  ASSERT_EQ(args.size(), expected.size());
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(Narrow(args[i]), expected[i]);
  o.fixIni = "D:\\Quennet\\QuennetFix.ini";
  o.anyRelease = true;
  // The two optional parts come after --no-dialogs and appear only when their fields are set; the
  // exact list above proves that they are absent otherwise.
  text = PortGameArguments(o);
  EXPECT_NE(text.find("--no-dialogs --ini \"D:\\Quennet\\QuennetFix.ini\" --any-release"), std::string::npos);
  // " --any-release" is 14 characters long, so this checks that it is the last option and has no
  // value after it.
  EXPECT_EQ(text.substr(text.size() - 14), " --any-release");
}

TEST(PortText, ExitReasonOfTheLastExitLine) {
  // With two exit lines, the later one counts. The reason runs to the end of its line, without the
  // blanks before the line end, and the lines after it don't matter.
  EXPECT_EQ(ParseExitReason("[    0.100] error: Exit (1): first\r\n[    0.200] error: Exit (2): second one  \r\nmore\r\n"),
            "second one");
  EXPECT_EQ(ParseExitReason("[ 1.0] error: Exit (5): no line end"), "no line end");
  EXPECT_EQ(ParseExitReason("Exit (3)\r\n): later"), "");  // the line ends before "): "
  EXPECT_EQ(ParseExitReason("no exit line\n"), "");
}

TEST(PortText, ExitMessagesByCode) {
  const std::string log = "C:\\L\\SALDRIS-Xbox\\saldris.log";
  // A normal exit gives no message, even when a reason was found in the log.
  EXPECT_EQ(PortExitMessage(0, "x", "Saldris", log), "");
  // The log path is split for the reader: the file name first, then its folder without the closing
  // backslash.
  EXPECT_EQ(PortExitMessage(1, "the window couldn't open", "Saldris", log),
            "The game couldn't start: the window couldn't open. Details are in saldris.log in C:\\L\\SALDRIS-Xbox.");
  EXPECT_EQ(PortExitMessage(1, "", "Saldris", log),
            "The game couldn't start. Details are in saldris.log in C:\\L\\SALDRIS-Xbox.");
  // The port's own "The game couldn't start" and a final full stop are not said twice.
  for (const char* reason : {"The game couldn't start: the window couldn't open.", "the window couldn't open.",
                             "THE GAME COULDN'T START: the window couldn't open"})
    EXPECT_EQ(PortExitMessage(1, reason, "Saldris", log),
              "The game couldn't start: the window couldn't open. Details are in saldris.log in C:\\L\\SALDRIS-Xbox.")
        << reason;
  EXPECT_EQ(PortExitMessage(1, "The game couldn't start.", "Saldris", log),
            "The game couldn't start. Details are in saldris.log in C:\\L\\SALDRIS-Xbox.");
  // For code 2 the port's reason is the whole message. The next check shows that a missing full
  // stop is added, while here an existing one isn't doubled.
  EXPECT_EQ(PortExitMessage(2, "No default.xbe in D:\\x.", "Saldris", log), "No default.xbe in D:\\x.");
  EXPECT_EQ(PortExitMessage(2, "No default.xbe in D:\\x", "Saldris", log), "No default.xbe in D:\\x.");
  // Without a reason, a general text with the game's name takes its place.
  EXPECT_EQ(PortExitMessage(2, "", "Saldris", log),
            "The game files couldn't be found there, or they aren't Saldris. Check the game's location in the About tab.");
  EXPECT_EQ(PortExitMessage(5, "", "Saldris", log),
            "The settings file is damaged. Use \"Reset to defaults\" below, then Play again.");
  // A reason goes into brackets inside the sentence; without one, as above, the brackets are left
  // out too.
  EXPECT_EQ(PortExitMessage(5, "line 3", "Saldris", log),
            "The settings file is damaged (line 3). Use \"Reset to defaults\" below, then Play again.");
  EXPECT_EQ(PortExitMessage(6, "", "Saldris", log).rfind("The graphics driver stopped responding during play. Try", 0),
            0u);
  // A code with no text of its own falls back to the general message with the code in hex.
  EXPECT_EQ(PortExitMessage(7, "", "Saldris", log),
            "The game closed unexpectedly (0x00000007). Details are in saldris.log in C:\\L\\SALDRIS-Xbox.");
  EXPECT_NE(PortExitMessage(0xC0000135u, "", "Saldris", log).find("Visual C++ Redistributable (x64)"),
            std::string::npos);
  // A game's exit(-1) is the real code 0xFFFFFFFF; an end whose code couldn't be read has none.
  EXPECT_EQ(PortExitMessage(0xFFFFFFFFu, "", "Saldris", log),
            "The game closed unexpectedly (0xFFFFFFFF). Details are in saldris.log in C:\\L\\SALDRIS-Xbox.");
  EXPECT_EQ(PortExitMessage(std::nullopt, "x", "Saldris", log),
            "The game ended, but its exit code couldn't be read. Details are in saldris.log in C:\\L\\SALDRIS-Xbox.");
  // Which ends count as play time and offer a report.
  for (uint32_t code : {1u, 2u, 3u, 4u, 5u, 0xC0000135u}) EXPECT_FALSE(PortExitCountsPlayTime(code)) << code;
  // Play time and problem are separate questions. Code 1 and the missing DLL show a problem but
  // count no time, 7 and 255 count time but show no problem, and 6 and a crash do both.
  for (uint32_t code : {0u, 6u, 7u, 255u, 0xC0000005u}) EXPECT_TRUE(PortExitCountsPlayTime(code)) << code;
  // 256 shows a problem and 255, in the next row, doesn't, so the limit for codes without a
  // special meaning lies between them.
  for (uint32_t code : {1u, 6u, 256u, 0xC0000135u, 0xC0000005u}) EXPECT_TRUE(PortExitShowsProblem(code)) << code;
  for (uint32_t code : {0u, 2u, 3u, 4u, 5u, 7u, 255u}) EXPECT_FALSE(PortExitShowsProblem(code)) << code;
  EXPECT_TRUE(PortExitCountsPlayTime(0xFFFFFFFFu));
  EXPECT_FALSE(PortExitCountsPlayTime(std::nullopt));
  EXPECT_TRUE(PortExitShowsProblem(0xFFFFFFFFu));
  // An unreadable exit code shows a problem, but, as checked above, it doesn't count as play time.
  EXPECT_TRUE(PortExitShowsProblem(std::nullopt));
  std::string title = PortReportTitle("Saldris", 0xC0000005u, "SaldrisPort 0.1.0", "x64");
  // Only the start and the end of the title are compared; what stands after "Lanthorn " is left
  // open.
  EXPECT_EQ(title.rfind("Saldris: closed (0xC0000005) - Lanthorn ", 0), 0u);
  // The expected ending is 23 characters long and joins the port's version and the architecture.
  EXPECT_EQ(title.substr(title.size() - 23), ", SaldrisPort 0.1.0 x64");
  // Code 1 and code 6 get words of their own in the title, and the others are shown as "closed"
  // with the hex code. The port version and architecture may be empty.
  EXPECT_EQ(PortReportTitle("Saldris", 1, "", "").rfind("Saldris: doesn't start - Lanthorn ", 0), 0u);
  EXPECT_EQ(PortReportTitle("Saldris", 6, "", "").rfind("Saldris: graphics driver stopped - Lanthorn ", 0), 0u);
  EXPECT_EQ(PortReportTitle("Saldris", 0xFFFFFFFFu, "", "").rfind("Saldris: closed (0xFFFFFFFF) - Lanthorn ", 0), 0u);
  EXPECT_EQ(PortReportTitle("Saldris", std::nullopt, "", "").rfind("Saldris: closed (exit code unknown) - Lanthorn ", 0),
            0u);
}

TEST(PortText, SessionRecords) {
  // 185 seconds become 3 min 5 s. The exit code appears in decimal and hex, and the empty note
  // leaves no dash after it. The title keeps its colon here, because this is text inside a file
  // and not a folder name.
  std::string text = SessionText("Sal:dris", "2026-01-02 10-00-00", "2026-01-02 10-03-05", 185, 0xC0000005u, "",
                                 "C:\\p.exe", "--game \"x\"");
  EXPECT_EQ(text,
            "Game: Sal:dris\r\nStarted: 2026-01-02 10-00-00\r\nEnded: 2026-01-02 10-03-05\r\nPlayed: 3 min 5 s\r\n"
            "Exit code: 3221225477 (0xC0000005)\r\nProgram: C:\\p.exe\r\nArguments: --game \"x\"\r\n");
  EXPECT_NE(SessionText("S", "a", "b", 0, 0, "closed normally", "", "").find(
                "Played: 0 min 0 s\r\nExit code: 0 (0x00000000) - closed normally\r\n"),
            std::string::npos);
  EXPECT_NE(SessionText("S", "a", "b", 0, 0xFFFFFFFFu, "", "", "").find("Exit code: 4294967295 (0xFFFFFFFF)\r\n"),
            std::string::npos);
  // Without a code, the word "unknown" stands in place of both number forms, and the note still
  // follows.
  EXPECT_NE(SessionText("S", "a", "b", 0, std::nullopt, "ended", "", "").find("Exit code: unknown - ended\r\n"),
            std::string::npos);
  // The nine characters that Windows forbids in file names each become one dash, so the length
  // doesn't change.
  EXPECT_EQ(CleanSessionTitle("a\\b/c:d*e?f\"g<h>i|j"), "a-b-c-d-e-f-g-h-i-j");
  // A session folder is a full date and time, a blank and a title. The time uses dashes because a
  // folder name can't hold colons.
  EXPECT_TRUE(IsSessionFolderName("2026-01-02 10-00-00 Saldris"));
  EXPECT_TRUE(IsSessionFolderName("2026-01-02 10-00-00 Saldris (2)"));
  // A folder of the user's that merely begins with a digit is never taken for an old session.
  EXPECT_FALSE(IsSessionFolderName("2019 notes"));
  // The time stamp alone isn't enough; a title must follow it.
  EXPECT_FALSE(IsSessionFolderName("2026-01-02 10-00-00"));
  EXPECT_FALSE(IsSessionFolderName("Saldris"));
}

TEST(PortText, SafeRelativePaths) {
  // Only a part that is exactly ".." leads upwards, so "..." and "a..b" are ordinary names. Parts
  // that are "." or empty are accepted.
  for (const char* p : {"saves/E/a.bin", "./a", "a//b", "a\\.\\b", "...", "a..b"}) EXPECT_TRUE(IsSafeRelativePath(p)) << p;
  // Slash and backslash both separate parts, so ".." is found in either style. A leading
  // separator, a colon anywhere and an empty path are refused as well.
  for (const char* p : {"", "/a", "\\a", "C:a", "a:b", "..", "a/../b", "a\\..\\b", "a/.."})
    EXPECT_FALSE(IsSafeRelativePath(p)) << p;
}

// --- settings.toml as lines ------------------------------------------------------------------

TEST(PortSettingsLines, ReadingAndJoining) {
  // The UTF-8 byte order mark is dropped, since it would otherwise hide the first header. CRLF and
  // a bare line feed both end a line, empty lines are kept, and a last line without an end still
  // counts.
  EXPECT_EQ(SplitTextLines("\xEF\xBB\xBF[a]\r\nk = 1\r\n# c\n\nlast"),
            (std::vector<std::string>{"[a]", "k = 1", "# c", "", "last"}));
  EXPECT_TRUE(SplitTextLines("").empty());
  // A line feed at the end closes the last line and doesn't start an empty one.
  EXPECT_EQ(SplitTextLines("one\n"), std::vector<std::string>{"one"});
  // The last line gets its CRLF too, so files are written with Windows line ends whatever they had
  // before.
  EXPECT_EQ(JoinTextLines({"a", ""}), "a\r\n\r\n");
}

TEST(PortSettingsLines, RecognisingLines) {
  std::string name, key, value;
  EXPECT_TRUE(TomlSectionOfLine("  [ display ] # x", &name));
  EXPECT_EQ(name, "display");
  // An empty name is still accepted as a header, unlike the double-bracket form below, which is no
  // plain table.
  EXPECT_TRUE(TomlSectionOfLine("[]", &name));
  EXPECT_EQ(name, "");
  EXPECT_FALSE(TomlSectionOfLine("[[array]]", &name));
  EXPECT_FALSE(TomlSectionOfLine("[open", &name));
  struct Case {
    const char* line;
    bool isKey;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"fps=60 # a comment", true, "fps", "60"},
      {"  name = \"a # b\" # c", true, "name", "\"a # b\""},
      {"p = \"C:\\\\\" # c", true, "p", "\"C:\\\\\""},
      {"q = \"say \\\"hi\\\"\" x", true, "q", "\"say \\\"hi\\\"\""},
      {"s = 'a\\' b", true, "s", "'a\\'"},
      {"open = \"no end", true, "open", "\"no end"},
      {"# k = 1", false, "", ""},
      {"= 1", false, "", ""},
      {"no equals", false, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseTomlKeyLine(c.line, &key, &value), c.isKey) << c.line;
    // key and value are shared by all rows and may hold leftovers from an earlier one, so they are
    // compared only when the line is a key line.
    if (c.isKey) {
      EXPECT_EQ(key, c.key) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

TEST(PortSettingsLines, GettingSettingAndRemovingKeys) {
  std::vector<std::string> lines = {"top = 1", "[display]", "  width=1280 # mine", "width = 2", "", "# after",
                                    "[[graphics]]", "[graphics]", "fps = 30", "", "[other]", "x = 1"};
  EXPECT_EQ(GetTomlValue(lines, "", "top", "d"), "1");
  EXPECT_EQ(GetTomlValue(lines, "display", "width", "d"), "1280");  // the first of two
  EXPECT_EQ(GetTomlValue(lines, "graphics", "fps", "d"), "30");
  EXPECT_EQ(GetTomlValue(lines, "graphics", "nope", "d"), "d");
  SetTomlValue(lines, "display", "width", "1920");
  // Setting rewrites the whole line, so its indentation and the comment behind the value are gone.
  // Only the first of the two width lines changes.
  EXPECT_EQ(lines[2], "width = 1920");
  SetTomlValue(lines, "display", "height", "1080");  // after the table's last key, before the blank line
  EXPECT_EQ(lines[4], "height = 1080");
  EXPECT_EQ(lines[5], "");
  SetTomlValue(lines, "audio", "volume", "80");
  // 12 lines at the start, one for height, and three for the new table: a blank line, the header
  // and the key.
  EXPECT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[13], "");
  EXPECT_EQ(lines[14], "[audio]");
  EXPECT_EQ(lines[15], "volume = 80");
  RemoveTomlKey(lines, "display", "width");
  // Removing deletes only the first match, so the second width line, hidden until now, becomes the
  // value that is read.
  EXPECT_EQ(GetTomlValue(lines, "display", "width", "d"), "2");
  // A new table after a file that ends blank, or an empty one, gets no separator line.
  std::vector<std::string> blank = {"a = 1", ""};
  SetTomlValue(blank, "t", "k", "v");
  EXPECT_EQ(blank, (std::vector<std::string>{"a = 1", "", "[t]", "k = v"}));
  std::vector<std::string> empty;
  SetTomlValue(empty, "t", "k", "v");
  EXPECT_EQ(empty, (std::vector<std::string>{"[t]", "k = v"}));
  // Keys before the first header: read and removed as the table with the empty name, never set there.
  std::vector<std::string> loose = {"k = 1"};
  SetTomlValue(loose, "", "k", "2");
  // The existing "k = 1" isn't found for writing, so a table with the empty name is added at the
  // end.
  EXPECT_EQ(loose, (std::vector<std::string>{"k = 1", "", "[]", "k = 2"}));
}

PortCatalog Described(const std::string& json) {
  PortCatalog c;
  // EXPECT doesn't stop the helper, so after a failed parse it still returns the catalog, and the
  // error text in the message says why.
  EXPECT_TRUE(ParsePortDescription(json, c)) << c.error;
  return c;
}

TEST(PortDescription, ReadingADescription) {
  // The text is meant to be awkward: a greeting before the JSON, more text behind it, a label that
  // is empty, a list of labels that is too short, numbers where texts are usual, an unknown type
  // and entries that can't be used. The parser drops or repairs single entries and doesn't refuse
  // the whole description.
  PortCatalog c = Described(
      "Olvorn says hello\n{\"settings\": ["
      "{\"section\": \"display\", \"key\": \"mode\", \"type\": \"choice\", \"label\": \"\", \"default\": \"borderless\","
      " \"choices\": [\"borderless\", \"fullscreen\", \"windowed\"], \"choice_labels\": [\"B\", \"F\"]},"
      "{\"section\": \"graphics\", \"key\": \"fps\", \"type\": \"choice\", \"default\": 30, \"choices\": [30, 60]},"
      "{\"section\": \"graphics\", \"key\": \"gamma\", \"type\": \"float\", \"default\": 0.1, \"min\": \"0\", \"max\": 2.5},"
      "{\"section\": \"graphics\", \"key\": \"vsync\", \"type\": \"bool\", \"default\": null},"
      "{\"section\": \"input\", \"key\": \"name\", \"type\": \"mystery\", \"default\": \"a\\\"b\"},"
      "{\"section\": \"x\", \"type\": \"int\"}, 7],"
      "\"presets\": {\"High\": {\"graphics.fps\": 60, \"nope.key\": 1, \"graphics.vsync\": true},"
      " \"Ghost\": {\"nope.key\": 1}, \"Bad\": 3}} trailing text");
  ASSERT_EQ(c.settings.size(), 5u);  // the element without a key and the number are dropped
  const PortSettingDesc& mode = c.settings[0];
  // An empty label falls back to the key, so the page has something to show.
  EXPECT_EQ(mode.label, "mode");
  EXPECT_EQ(mode.defaultValue, "\"borderless\"");
  EXPECT_EQ(mode.choices.size(), 3u);
  // Labels match choices by position, so a list of a different length is dropped whole.
  EXPECT_TRUE(mode.choiceLabels.empty());  // one label short
  // The default of a choice is stored as a quoted string even if the port wrote a number, while
  // its choices are kept without quotes.
  EXPECT_EQ(c.settings[1].defaultValue, "\"30\"");
  EXPECT_EQ(c.settings[1].choices, (std::vector<std::string>{"30", "60"}));
  EXPECT_EQ(c.settings[2].defaultValue, "0.1");
  // The limit came as the text "0" and is still read as a number.
  EXPECT_EQ(c.settings[2].minimum, 0.0);
  EXPECT_EQ(c.settings[2].maximum, 2.5);
  // A null default of a bool becomes false.
  EXPECT_EQ(c.settings[3].defaultValue, "false");
  // An unknown type is handled like a string: quoted and escaped.
  EXPECT_EQ(c.settings[4].defaultValue, "\"a\\\"b\"");
  // "Ghost" names only an unknown setting and "Bad" isn't an object, so neither stays as a preset.
  ASSERT_EQ(c.presets.size(), 1u);
  EXPECT_EQ(c.presets[0].name, "High");
  // Preset values are stored in the form the settings file uses, so 60 for a choice becomes "60"
  // in quotes. The key that no setting has is left out.
  EXPECT_EQ(c.presets[0].values,
            (std::vector<std::pair<std::string, std::string>>{{"graphics.fps", "\"60\""}, {"graphics.vsync", "true"}}));
  // Takes the frame rate out of the presets, so choosing one no longer changes graphics.fps.
  AdjustOpenedCatalog(c);
  EXPECT_TRUE(c.presets[0].values.size() == 1 && c.presets[0].values[0].first == "graphics.vsync");
}

TEST(PortDescription, UnusableDescriptions) {
  struct Case {
    const char* output;
    const char* error;
  };
  // The JSON is taken from the first brace on, which is why a brace in the greeting spoils it.
  // Cut-off text, settings that are no list and a top-level list are refused alike. Only a
  // readable list without a single usable entry gets the second message; an empty key counts as
  // missing.
  const Case cases[] = {
      {"no json here", "The port's settings list couldn't be read."},
      {"{ here } {\"settings\": []}", "The port's settings list couldn't be read."},  // a brace in the greeting
      {"{\"settings\": [{\"key\": \"a\"", "The port's settings list couldn't be read."},
      {"{\"settings\": {}}", "The port's settings list couldn't be read."},
      {"[1, 2]", "The port's settings list couldn't be read."},
      {"{\"settings\": [{\"key\": \"\"}, {\"section\": \"a\"}]}", "The port listed no settings."},
  };
  for (const Case& c : cases) {
    PortCatalog catalog;
    EXPECT_FALSE(ParsePortDescription(c.output, catalog)) << c.output;
    EXPECT_EQ(catalog.error, c.error) << c.output;
    // A failed parse leaves no half-filled list of settings behind.
    EXPECT_TRUE(catalog.settings.empty());
  }
}

// --- Values of the live port -----------------------------------------------------------------

struct LivePort {
  LauncherState state;
  LivePort() {
    // "High" has only the scale, and its value differs from 1 by a tiny amount, to test the
    // tolerant comparison. "Original" also sets the frame rate. The presets' order matters,
    // because CurrentPortPreset returns a position.
    state.port = Described(
        "{\"settings\": ["
        "{\"section\": \"display\", \"key\": \"mode\", \"type\": \"choice\", \"default\": \"borderless\","
        " \"choices\": [\"borderless\", \"fullscreen\", \"windowed\"]},"
        "{\"section\": \"display\", \"key\": \"width\", \"type\": \"int\", \"default\": 0},"
        "{\"section\": \"display\", \"key\": \"height\", \"type\": \"int\", \"default\": 0},"
        "{\"section\": \"display\", \"key\": \"screen\", \"type\": \"string\", \"default\": \"main\"},"
        "{\"section\": \"graphics\", \"key\": \"fps\", \"type\": \"choice\", \"default\": 60, \"choices\": [30, 60, 120]},"
        "{\"section\": \"graphics\", \"key\": \"scale\", \"type\": \"float\", \"default\": 1}],"
        "\"presets\": {\"Original\": {\"graphics.fps\": 30, \"graphics.scale\": 1},"
        " \"High\": {\"graphics.scale\": 1.0000001}}}");
    state.port.exePath = "C:\\L\\OLVORN-Xbox\\OlvornPort.exe";
    DisplayInfo one, two;
    one.deviceName = "\\\\.\\DISPLAY1";
    one.width = 1920;
    one.height = 1080;
    two.deviceName = "\\\\.\\DISPLAY2";
    two.width = 2560;
    two.height = 1440;
    // The primary display is second in the list on purpose, so code that simply takes the first
    // one gives the wrong width.
    two.primary = true;
    state.displays = {one, two};
  }
};

TEST(PortValues, SettingAndReading) {
  LivePort live;
  LauncherState& s = live.state;
  SetPortSetting(s, "graphics", "fps", "120");
  SetPortSetting(s, "display", "width", "1280");
  // The port doesn't describe this key, so nothing is written for it.
  SetPortSetting(s, "display", "unknown", "1");
  // Tables stand in the order of their first write, with a blank line between them. The choice is
  // quoted and the int is bare, following the described type.
  EXPECT_EQ(s.portLines, (std::vector<std::string>{"[graphics]", "fps = \"120\"", "", "[display]", "width = 1280"}));
  // The quotes around a choice are taken off before the number is read.
  EXPECT_EQ(IntPortSetting(s, "graphics", "fps", -1), 120);
  // The setting exists, so the fallback of -1 isn't used; its text has no number in it and gives
  // 0.
  EXPECT_EQ(IntPortSetting(s, "display", "mode", -1), 0);   // not a number
  EXPECT_EQ(IntPortSetting(s, "nope", "x", -1), -1);        // not described
  EXPECT_EQ(PortDisplayMode(s), 0);
  SetPortSetting(s, "display", "mode", "windowed");
  // The number is the position in the mode's choices: borderless 0, fullscreen 1, windowed 2.
  EXPECT_EQ(PortDisplayMode(s), 2);
  // Written straight into the lines, past SetPortSetting, the way a value edited by hand would get
  // there.
  SetTomlValue(s.portLines, "display", "mode", "\"tiny\"");  // no such choice: the default
  EXPECT_EQ(DisplaySettingText(s, "mode", "x"), "borderless");
  EXPECT_EQ(SelectedPortDisplay(s).width, 2560);  // "main": the primary display
  SetPortSetting(s, "display", "screen", "display1");
  EXPECT_EQ(SelectedPortDisplay(s).width, 1920);
  // With no such display, the primary one is used, the same as for "main".
  SetPortSetting(s, "display", "screen", "DISPLAY9");  // no longer connected
  EXPECT_EQ(SelectedPortDisplay(s).width, 2560);
}

TEST(PortValues, SameValuesAndPresets) {
  // Two numbers are equal if they differ only by a tiny amount: 0.0000001 passes and 0.00001
  // doesn't. This works only if both texts are numbers from start to end; "1x", an empty text or a
  // quoted number is compared as text.
  EXPECT_TRUE(SameSettingValue("1", "1.0000001"));
  EXPECT_FALSE(SameSettingValue("1", "1.00001"));
  EXPECT_FALSE(SameSettingValue("", "0"));
  EXPECT_TRUE(SameSettingValue("", ""));
  EXPECT_FALSE(SameSettingValue("\"1\"", "1"));
  EXPECT_FALSE(SameSettingValue("1x", "1"));
  LivePort live;
  LauncherState& s = live.state;
  // fps is 60 by default, so "Original" with its 30 doesn't match. "High" doesn't mention fps, and
  // a preset is judged only by the settings it lists.
  EXPECT_EQ(CurrentPortPreset(s), 1);  // scale 1 is High's 1.0000001
  SetPortSetting(s, "graphics", "fps", "30");
  // Both presets match now, and the first in the list is taken.
  EXPECT_EQ(CurrentPortPreset(s), 0);
  SetPortSetting(s, "graphics", "scale", "2");
  EXPECT_EQ(CurrentPortPreset(s), -1);
}

TEST(PortValues, RefreshRateFollowsTheFrameRateInFullscreen) {
  LauncherState s;
  s.port = Described(
      "{\"settings\": ["
      "{\"section\": \"display\", \"key\": \"mode\", \"type\": \"choice\", \"default\": \"borderless\","
      " \"choices\": [\"borderless\", \"fullscreen\", \"windowed\"]},"
      "{\"section\": \"display\", \"key\": \"width\", \"type\": \"int\", \"default\": 0},"
      "{\"section\": \"display\", \"key\": \"height\", \"type\": \"int\", \"default\": 0},"
      "{\"section\": \"display\", \"key\": \"refresh\", \"type\": \"int\", \"default\": 0},"
      "{\"section\": \"graphics\", \"key\": \"fps\", \"type\": \"choice\", \"default\": 30,"
      " \"choices\": [30, 50, 60, 144]}]}");
  DisplayInfo screen;
  screen.width = 1920;
  screen.height = 1080;
  screen.refreshRate = 60;
  screen.primary = true;
  screen.modes = {{1280, 720, {50, 60}}, {1920, 1080, {60, 120, 144}}};
  s.displays = {screen};
  // In fullscreen the refresh rate is the lowest rate of the chosen size that is a multiple of the
  // frame rate: 30 takes 60 rather than 120. If none fits, the highest is used, so 50 at 1920 x
  // 1080 gives 144, while 1280 x 720 has a 50 of its own. In the other two modes it is 0.
  struct Case {
    const char* mode;
    const char* size;  // width x height, "" for the screen's own
    const char* fps;
    const char* refresh;
  } cases[] = {
      {"fullscreen", "", "30", "60"},   {"fullscreen", "", "144", "144"}, {"fullscreen", "", "50", "144"},
      {"fullscreen", "", "60", "60"},   {"fullscreen", "1280x720", "50", "50"},
      {"fullscreen", "1600x900", "30", "60"},  // no such mode: the screen's own rate
      {"borderless", "", "144", "0"},   {"windowed", "1280x720", "50", "0"},
  };
  for (const Case& c : cases) {
    // The state is shared by all rows, so the lines are emptied first; otherwise the size of an
    // earlier row would stay in force.
    s.portLines.clear();
    SetPortSetting(s, "display", "mode", c.mode);
    std::string size = c.size;
    // An empty size writes nothing, and the default of 0 x 0 stands for the screen's own size.
    if (!size.empty()) {
      SetPortSetting(s, "display", "width", size.substr(0, size.find('x')));
      SetPortSetting(s, "display", "height", size.substr(size.find('x') + 1));
    }
    SetPortSetting(s, "graphics", "fps", c.fps);
    PreparePortLinesToSave(s);
    EXPECT_EQ(GetTomlValue(s.portLines, "display", "refresh", "(none)"), c.refresh) << c.mode << " " << c.size << " "
                                                                                     << c.fps;
  }
  // Written first, before the described settings in their order.
  s.portLines.clear();
  SetTomlValue(s.portLines, "graphics", "fps", "\"144\"");
  SetTomlValue(s.portLines, "display", "mode", "\"fullscreen\"");
  // Added at the end, this line falls into the [display] table, which is the last one so far.
  s.portLines.push_back("fps_cap = 1");
  PreparePortLinesToSave(s);
  // Saving fills in the described settings that the file lacks, with their defaults, and takes the
  // fps_cap line out. Values already there keep their place and their table.
  EXPECT_EQ(s.portLines, (std::vector<std::string>{"[graphics]", "fps = \"144\"", "", "[display]",
                                                   "mode = \"fullscreen\"", "refresh = 144", "width = 0", "height = 0"}));
  // A port without display.refresh gets none.
  s.port.settings.erase(s.port.settings.begin() + 3);
  // The erased entry at position 3 was display.refresh, so the catalog no longer describes it.
  s.portLines.clear();
  SetPortSetting(s, "display", "mode", "fullscreen");
  PreparePortLinesToSave(s);
  EXPECT_EQ(GetTomlValue(s.portLines, "display", "refresh", "(none)"), "(none)");
}

TEST(PortValues, SummaryLine) {
  LivePort live;
  LauncherState& s = live.state;
  // The tab is chosen first because this swaps in that port's own slot; a catalog assigned earlier
  // would not be the one in use afterwards.
  SelectPortTab(s, 3);
  s.port = LivePort().state.port;  // the fresh slot of port 3 gets the described catalog
  // Width and height are 0, so the size shown is that of the primary display. The mode and frame
  // rate are the defaults, and with them "High" is the matching preset.
  EXPECT_EQ(PortSettingsSummary(s), "2560 x 1440  |  Borderless  |  60 fps  |  High");
  SetPortSetting(s, "display", "width", "1280");
  SetPortSetting(s, "display", "height", "720");
  SetPortSetting(s, "display", "mode", "fullscreen");
  SetPortSetting(s, "graphics", "fps", "30");
  EXPECT_EQ(PortSettingsSummary(s), "1280 x 720  |  Fullscreen  |  30 fps  |  Original");
  SetPortSetting(s, "graphics", "scale", "3");
  // No preset has a scale of 3, and the position of -1 is shown as "Custom".
  EXPECT_EQ(PortSettingsSummary(s), "1280 x 720  |  Fullscreen  |  30 fps  |  Custom");
  // An error takes priority over the settings: they are still in the catalog, yet none of them is
  // shown.
  s.port.error = "The port didn't answer (--version, timed out: no answer in time).";
  EXPECT_EQ(PortSettingsSummary(s), "Olvorn  |  port not found");
  s.port = PortCatalog{};
  // The name still appears with an empty catalog, so it comes from the selected port and not from
  // its description.
  EXPECT_EQ(PortSettingsSummary(s), "Olvorn  |  port not found");
  SelectPortTab(s, 0);
}

}  // namespace
