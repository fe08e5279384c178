// The ports manager under Wine: captured and detached runs of a stand-in port (test_port.exe) and
// of the real OlvornPort.exe, the settings query, settings.toml saved and read back by the port,
// starting a port and explaining each exit code, session folders, the folder helpers and the
// launcher ini values.
//
// The program runs from a folder of its own (its "launcher folder"): the port folders, Logs and
// Lanthorn.ini it makes lie there.
#include <windows.h>
#include <shlobj.h>

#include <unzip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "launcher_tests.h"
#include "ports/child_process.h"
#include "ports/launcher_values.h"
#include "ports/port_run.h"
#include "ports/port_settings.h"
#include "ports/ports.h"
#include "ports/problem_report.h"
#include "ports/report_text.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "shell/version.h"

namespace {

// What every problem box says after its message.
const std::string kReportHint =
    "\n\nIf it keeps happening, please report it: \"Report a problem\" puts the logs into one zip and opens the "
    "report page on GitHub, for you to attach it.";

using namespace launcher_test;

// The stand-in port installed as the given port's program in its folder.
std::string InstallTestPort(int port) {
  std::string folder = Fresh(kPorts[port].portFolder);
  std::string exe = folder + "\\" + kPorts[port].exeName;
  // The last argument FALSE lets the copy replace a program that is already there. EXPECT is used
  // because an ASSERT needs a function that returns void; a failed copy is reported and the path
  // still comes back.
  EXPECT_TRUE(CopyFileA(EnvPath("LANTHORN_TEST_PORT").c_str(), exe.c_str(), FALSE)) << exe;
  return exe;
}

// Scripted answers of the questions, and what was asked.
std::vector<AskRequest> g_asked;
// The answers are used up from the front, one for each question. They are button ids, not texts.
std::vector<int> g_answers;
// Takes the place of the real message box. The request is stored before an answer is looked for,
// so a test can check the number, text and buttons of questions it gave no answer for.
int ScriptedAsk(const AskRequest& request) {
  g_asked.push_back(request);
  // A question without a scripted answer gets -1, which is no button's id in these tests and is
  // taken as a cancel. An unexpected question therefore does not fail by itself: a test has to
  // check the size of g_asked.
  if (g_answers.empty()) return -1;
  int a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}

// Gives each test an empty question record and no Lanthorn.ini. The tests still share one process
// and one launcher folder, so memory kept inside the launcher's own code, such as cached ini
// values or the list of refused releases, passes from one test to the next.
class Ports : public ::testing::Test {
 protected:
  void SetUp() override {
    AskUser = ScriptedAsk;
    g_asked.clear();
    g_answers.clear();
    // This clears the disk side only. A value the launcher has already read may still be held in
    // memory, which is why tests that change a shared value through WriteLauncherValue set it back
    // themselves.
    DeleteFileA(LauncherIniPath().c_str());
    // The path helpers' copy of the live port follows a fresh record's port 0.
    LauncherState fresh;
    // A fresh record already stands at port 0, so the detour through tab 1 makes the second call a
    // real change of tab.
    SelectPortTab(fresh, 1);
    SelectPortTab(fresh, 0);
  }
};

// The memory of the copy lasts as long as the process. If an earlier test had already set off the
// copy for this folder, the checks below would find nothing copied, so this test has to come
// before such calls.
TEST_F(Ports, LegacyFolderIsCopiedOncePerRun) {
  std::string oldFolder = Home() + "\\QuennetFix\\SaldrisPort";
  DeleteFolderTree(Home() + "\\QuennetFix");
  // SHCreateDirectoryExA also makes the missing parent folder, which was deleted on the line
  // above; CreateDirectoryA would fail here.
  SHCreateDirectoryExA(nullptr, oldFolder.c_str(), nullptr);
  Write(oldFolder + "\\achievements.txt", "[unlocked]\r\n");
  SHCreateDirectoryExA(nullptr, (oldFolder + "\\saves").c_str(), nullptr);
  Write(oldFolder + "\\saves\\slot1.sav", "old");
  Write(oldFolder + "\\saves\\slot2.sav", "old 2");
  // The new folder without its settings file (deleted by the player), with a newer save: kept.
  DeleteFolderTree(Home() + "\\SALDRIS-Xbox");
  SHCreateDirectoryExA(nullptr, (Home() + "\\SALDRIS-Xbox\\saves").c_str(), nullptr);
  // slot1.sav now exists on both sides with different contents, while slot2.sav and
  // achievements.txt exist on the old side only. The copy has to fill the gaps and leave the file
  // that is already there: slot1 stays "new", slot2 arrives as "old 2".
  Write(Home() + "\\SALDRIS-Xbox\\saves\\slot1.sav", "new");
  EXPECT_EQ(PortFolderPath("SALDRIS-Xbox", "SaldrisPort"), Home() + "\\SALDRIS-Xbox");
  EXPECT_EQ(Read(Home() + "\\SALDRIS-Xbox\\achievements.txt"), "[unlocked]\r\n");
  EXPECT_EQ(Read(Home() + "\\SALDRIS-Xbox\\saves\\slot1.sav"), "new");
  EXPECT_EQ(Read(Home() + "\\SALDRIS-Xbox\\saves\\slot2.sav"), "old 2");
  // With the new folder gone, a second copy would bring it back. That it stays missing shows two
  // things: the copy is not repeated, and PortFolderPath only works out a path without creating
  // the folder.
  DeleteFolderTree(Home() + "\\SALDRIS-Xbox");
  PortFolderPath("SALDRIS-Xbox", "SaldrisPort");  // not again in this run
  EXPECT_EQ(GetFileAttributesA((Home() + "\\SALDRIS-Xbox").c_str()), INVALID_FILE_ATTRIBUTES);
  // Without a legacy name there is nothing to copy, and the result is just the path beside the
  // launcher.
  EXPECT_EQ(PortFolderPath("OLVORN-Xbox", nullptr), Home() + "\\OLVORN-Xbox");

  // The test expects to run on a Windows that is not ARM64. The part below is about ARM64.txt
  // alone, which has to hold exactly the launcher's version; a missing file counts as not current.
  EXPECT_FALSE(IsArm64Windows());
  DeleteFileA((Home() + "\\ARM64.txt").c_str());
  EXPECT_FALSE(Arm64BuildsCurrent());
  const std::string version = kLauncherVersion;
  struct Case {
    std::string text;
    bool current;
  };
  // Line ends and spaces after the version are ignored, but a tab is not, nor is a space before
  // it. The version followed by "1" must fail, so comparing only the beginning of the text would
  // not do.
  for (const Case& c : {Case{version + "\r\n", true}, Case{version + " \n", true}, Case{" " + version, false},
                        Case{version + "\t", false}, Case{version + "1", false}, Case{"", false}}) {
    Write(Home() + "\\ARM64.txt", c.text);
    EXPECT_EQ(Arm64BuildsCurrent(), c.current) << c.text;
  }
  DeleteFileA((Home() + "\\ARM64.txt").c_str());
}

// --- Captured and detached runs ------------------------------------------------------------

TEST_F(Ports, CapturedRuns) {
  std::string exe = InstallTestPort(1);
  std::string folder = Home() + "\\" + kPorts[1].portFolder;
  // The old text has to vanish: RunCaptured replaces the string and does not append to it.
  std::string out = "old";
  ProcessResult r = RunCaptured(exe, "--version", out, 10000);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(out, "TestPort 1.0\r\n");

  Write(folder + "\\describe.txt", "HANG");
  DWORD start = GetTickCount();
  r = RunCaptured(exe, "--describe-settings", out, 1500);
  EXPECT_EQ(r.state, ProcessState::kTimedOut);
  // After a time-out the exit code reads 0, the same as after a success, so callers must look at
  // the state or at Succeeded() and not at the code alone.
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(out, "thinking...\n");  // what it printed before
  // The bound is loose to allow for a slow machine, yet far below an endless wait. The unsigned
  // subtraction stays right even when the tick count wraps around between the two readings.
  EXPECT_LT(GetTickCount() - start, 6000u);

  // The child prints more than the limit. RunCaptured must go on emptying the pipe after it stops
  // storing: otherwise the child would block on a full pipe and the run would end as a time-out,
  // not as a success.
  Write(folder + "\\describe.txt", "HUGE 9");
  r = RunCaptured(exe, "--describe-settings", out, 60000);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(out.size(), kCapturedOutputLimit);  // kept up to the limit, and the child never stalled

  // 3221225477 is 0xC0000005 in decimal. A crash is still kEnded, because the process did end and
  // its code could be read; only the code tells it from other failures.
  Write(folder + "\\describe.txt", "EXIT 3221225477");
  r = RunCaptured(exe, "--describe-settings", out, 10000);
  EXPECT_EQ(r.state, ProcessState::kEnded);
  EXPECT_EQ(r.exitCode, 0xC0000005u);
  EXPECT_EQ(ExitCodeText(r), "exit 0xC0000005: it crashed (access violation)");

  // A program that is missing gives kNotStarted, a state apart from every exit code. StartProcess
  // reports the same failure as a null handle with an error text that names the file without its
  // folder; 2 is the system's "file not found".
  r = RunCaptured(folder + "\\nothere.exe", "--version", out, 1000);
  EXPECT_EQ(r.state, ProcessState::kNotStarted);
  std::string error;
  EXPECT_EQ(StartProcess(folder + "\\nothere.exe", "", error), nullptr);
  EXPECT_EQ(error, "Could not start nothere.exe (error 2).");
  EXPECT_EQ(StartProcess("nothere.exe", "", error), nullptr);
  // rfind(text, 0) == 0 is this file's way of saying "starts with": the search may match at
  // position 0 only. The error number is left open here, since the name is given without a folder.
  EXPECT_EQ(error.rfind("Could not start nothere.exe (error ", 0), 0u) << error;
}

TEST_F(Ports, QueryLogAndExitReason) {
  std::string exe = InstallTestPort(1);
  std::string folder = Home() + "\\" + kPorts[1].portFolder;
  std::string logPath = folder + "\\q.log";
  FILE* log = std::fopen(logPath.c_str(), "w");
  ASSERT_NE(log, nullptr);
  std::string out;
  QueryPortOnce(exe, "--version", out, log, 10000);
  Write(folder + "\\describe.txt", "HUGE 1");
  QueryPortOnce(exe, "--describe-settings", out, log, 10000);
  Write(folder + "\\describe.txt", "EXIT 4");
  QueryPortOnce(exe, "--describe-settings", out, log, 10000);
  // The log has to be closed before it is read back, or its last lines could still be in the
  // stream's buffer.
  std::fclose(log);
  std::string text = Read(logPath);
  EXPECT_NE(text.find("--version (try 1): exit 0 after "), std::string::npos) << text;
  EXPECT_NE(text.find(" s, 14 bytes printed\r\n----\r\nTestPort 1.0\r\r\n\r\n----\r\n"), std::string::npos) << text;
  // A long successful answer is not copied into the log; a failure always is.
  EXPECT_NE(text.find("--describe-settings (try 1): exit 0 after "), std::string::npos);
  // The next entry follows directly after "bytes printed", with no ---- block between them, which
  // proves that the long answer was left out. The size is 1 MiB and 14 bytes.
  EXPECT_NE(text.find(" s, 1048590 bytes printed\r\n--describe-settings (try 1): exit 4 after "), std::string::npos);
  // The failed query printed nothing, and its block is written all the same, with an empty line
  // inside.
  EXPECT_NE(text.find("0 bytes printed\r\n----\r\n\r\n----\r\n"), std::string::npos);

  std::string portLog = folder + "\\port.log";
  // 9000 characters are more than the 8192 bytes ReadExitReason looks at from the end of the log.
  // In the first file the "Exit (2)" line comes after the padding and is found; in the second the
  // one exit line comes before it and is out of reach, so the reason is empty.
  std::string padding(9000, 'x');
  Write(portLog, "[ 0.1] error: Exit (1): early\r\n" + padding + "\r\n[ 0.2] error: Exit (2): No default.xbe there\r\n");
  EXPECT_EQ(ReadExitReason(portLog), "No default.xbe there");
  Write(portLog, "[ 0.1] error: Exit (1): only this one\r\n" + padding);  // beyond the last 8192 bytes
  EXPECT_EQ(ReadExitReason(portLog), "");
  EXPECT_EQ(ReadExitReason(folder + "\\missing.log"), "");
}

// --- The settings query, settings.toml and the real port -----------------------------------

TEST_F(Ports, BadDescriptionsAndTheMissingPort) {
  LauncherState state;
  SelectPortTab(state, 1);
  InstallTestPort(1);
  std::string folder = Home() + "\\" + kPorts[1].portFolder;
  struct Case {
    const char* describe;
    const char* error;
  };
  // The cases go from unreadable text to a readable list without use: a stray brace before a valid
  // object, an object cut off in the middle, an entry that has a section but no key and so does
  // not count as a setting, and a port that fails with a code of its own.
  const Case cases[] = {
      {"Hello {there\n{\"settings\": []}", "The port's settings list couldn't be read."},
      {"{\"settings\": [{\"key\": \"a\", ", "The port's settings list couldn't be read."},
      {"HUGE 6", "The port's settings list couldn't be read."},
      {"{\"settings\": [{\"section\": \"a\"}]}", "The port listed no settings."},
      {"EXIT 7", "The port didn't list its settings (exit 7)."},
  };
  for (const Case& c : cases) {
    Write(folder + "\\describe.txt", c.describe);
    // The same state is opened again for each case, so the error must be replaced every time. The
    // version stays filled in, because --version is asked separately and succeeds even when the
    // list does not.
    OpenPort(state);
    EXPECT_EQ(state.port.error, c.error) << c.describe;
    EXPECT_EQ(state.port.version, "TestPort 1.0");
    EXPECT_FALSE(PortSettingsReady(state));
    EXPECT_EQ(PortSettingsSummary(state), "Belmark  |  port not found");
  }
  Write(folder + "\\describe.txt", "HANG");
  // QueryPortSettings is called directly here to give it short time limits; OpenPort has no
  // parameter for them, and the hanging port would hold up the test for longer.
  PortCatalog catalog;
  catalog.exePath = folder + "\\BelmarkPort.exe";
  EXPECT_FALSE(QueryPortSettings(catalog, folder + "\\port-query.log", 10000, 1000));
  EXPECT_EQ(catalog.error, "The port didn't list its settings (timed out: no answer in time).");
  // The partial output is kept in the log of a query that timed out. Its single \n has become \r\n
  // on the way to disk.
  EXPECT_NE(Read(folder + "\\port-query.log").find("----\r\nthinking...\r\n\r\n----"), std::string::npos);

  // A port that is not installed is not an error: OpenPort clears the path and the error left by
  // the last case and still marks the port as opened.
  DeleteFileA((folder + "\\BelmarkPort.exe").c_str());
  OpenPort(state);
  EXPECT_TRUE(state.portOpened);
  EXPECT_TRUE(state.port.exePath.empty());
  EXPECT_TRUE(state.port.error.empty());
  EXPECT_EQ(PortSettingsSummary(state), "Belmark  |  port not found");
  SelectPortTab(state, 0);
}

TEST_F(Ports, RealPortSettingsRoundTrip) {
  std::string olvorn = EnvPath("LANTHORN_OLVORN_PORT");
  // The skip comes before anything is changed, so a machine without this build keeps its ini and
  // folders as they were.
  if (GetFileAttributesA(olvorn.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no x64 build: " << olvorn;
  std::string folder = Fresh("OLVORN-Xbox");
  // The program where the user located it; the port folder beside the launcher.
  WritePrivateProfileStringA("Ports", "OlvornPort", olvorn.c_str(), LauncherIniPath().c_str());
  // The file mixes what the port knows with what it does not: comments on lines of their own, a
  // comment after a value, an unknown key in a known section, a whole unknown table, and an fps
  // value that is expected to be none of the offered choices.
  std::string user =
      "# my own notes\r\n[display]\r\nmode = \"windowed\" # I like it\r\nmy_key = 7\r\n\r\n# end of display\r\n"
      "[graphics]\r\nfps = \"17\"\r\n\r\n[my_table]\r\nanswer = 42\r\n";
  Write(folder + "\\settings.toml", user);
  LauncherState state;
  // The display is made up and differs from the 1280 x 720 set below, so the saved size can only
  // be the one the test chose.
  state.displays.resize(1);
  state.displays[0].width = 1600;
  state.displays[0].height = 900;
  state.displays[0].primary = true;
  SelectPortTab(state, 3);
  OpenPort(state);
  ASSERT_TRUE(PortSettingsReady(state)) << state.port.error;
  EXPECT_EQ(state.port.exePath, olvorn);
  EXPECT_EQ(state.port.version, "olvornx-port 0.1.0");
  ASSERT_GT(state.port.settings.size(), 10u);
  const PortSettingDesc* mode = FindPortSetting(state.port, "display", "mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->type, "choice");
  EXPECT_FALSE(mode->choices.empty());
  std::string query = Read(folder + "\\port-query.log");
  EXPECT_EQ(query.rfind("Asking " + olvorn + "\r\n--version (try 1): exit 0", 0), 0u) << query.substr(0, 300);
  EXPECT_NE(query.find("--describe-settings (try 1): exit 0"), std::string::npos);

  // The order counts: the file's lines are loaded first, the two settings are then changed in
  // memory, and SavePortSettings writes the result. This is how the user's own lines survive the
  // save.
  ReloadPortSettingsFile(state);
  SetPortSetting(state, "display", "width", "1280");
  SetPortSetting(state, "display", "height", "720");
  ASSERT_TRUE(SavePortSettings(state));
  EXPECT_EQ(state.statusText, "Settings saved");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(folder + "\\settings.toml", lines));
  std::string saved = Read(folder + "\\settings.toml");
  for (const char* kept : {"# my own notes\r\n[display]\r\n", "mode = \"windowed\"\r\nmy_key = 7\r\n",
                           "# end of display\r\n", "[my_table]\r\nanswer = 42\r\n"})
    EXPECT_NE(saved.find(kept), std::string::npos) << kept << "\n" << saved;
  // Saving completes the file: each setting the port described must be in it now, also those the
  // user's file did not have. "(missing)" is a default that no real value is expected to equal.
  for (const PortSettingDesc& d : state.port.settings)
    EXPECT_NE(GetTomlValue(lines, d.section, d.key, "(missing)"), "(missing)") << d.section << "." << d.key;
  EXPECT_EQ(GetTomlValue(lines, "display", "width", ""), "1280");
  const PortSettingDesc* fps = FindPortSetting(state.port, "graphics", "fps");
  // "17" is replaced by the default if the port offers fps as a choice. The condition keeps the
  // test valid for a port that describes fps in another way or not at all.
  if (fps && fps->type == "choice") {
    EXPECT_EQ(GetTomlValue(lines, "graphics", "fps", ""), fps->defaultValue);
  }
  EXPECT_FALSE(PortSettingsSummary(state).empty());
  EXPECT_EQ(PortSettingsSummary(state).rfind("1280 x 720  |  Windowed", 0), 0u) << PortSettingsSummary(state);

  // The port reads the file back: every described value is taken, and it gets as far as looking
  // for the game (exit 2), where a damaged file would have ended it with 5.
  std::string log = folder + "\\readback.log";
  // The child inherits this process's environment, so the variable is set for this one run and
  // removed again afterwards; passing nullptr as the value deletes it.
  SetEnvironmentVariableA("XBE_LOG_ALL", "1");
  std::string out;
  ProcessResult r = RunCaptured(olvorn,
                                "--game \"" + folder + "\\no game\" --config \"" + folder + "\\settings.toml\" --log \"" +
                                    log + "\" --no-dialogs",
                                out, 60000);
  SetEnvironmentVariableA("XBE_LOG_ALL", nullptr);
  EXPECT_EQ(r.state, ProcessState::kEnded);
  EXPECT_EQ(r.exitCode, 2u) << Read(log);
  // The number of values the port reports must equal the number of settings it described, so one
  // dropped or unreadable value would show here.
  std::string taken = "settings: " + std::to_string(state.port.settings.size()) + " values from ";
  EXPECT_NE(Read(log).find(taken), std::string::npos) << taken << "\n" << Read(log);

  // A damaged line the launcher does not know stays as it is; the port refuses the file with 5,
  // and the launcher says so.
  Write(folder + "\\settings.toml", user + "this is = \"not closed\r\n");
  // The file was changed behind the launcher's back. Clearing the flag makes the start read it
  // again and not work with the lines it held from the save above.
  state.portLinesLoaded = false;
  GameEntry entry;
  entry.kind = kKindOlvornXbox;
  // There is no game in this folder either, which on its own gave exit 2 above. The 5 expected
  // below therefore also shows that the port reads its settings before it looks for the game.
  entry.location = folder + "\\no game";
  state.games = {entry};
  state.selected = 0;
  StartPortGame(state, entry);
  ASSERT_NE(state.gameProcess, nullptr) << state.statusText;
  EXPECT_EQ(FinishGame(state), 5u);
  EXPECT_EQ(state.statusText.rfind("The settings file is damaged (", 0), 0u) << state.statusText;
  EXPECT_NE(Read(folder + "\\settings.toml").find("this is = \"not closed\r\n"), std::string::npos);
  EXPECT_TRUE(g_asked.empty());
  // A null value removes the key, so later tests find no located program for this port.
  WritePrivateProfileStringA("Ports", "OlvornPort", nullptr, LauncherIniPath().c_str());
  SelectPortTab(state, 0);
}

TEST_F(Ports, UnreadableSettingsFileIsKept) {
  LauncherState state;
  SelectPortTab(state, 1);
  InstallTestPort(1);
  std::string folder = Home() + "\\Belmark-Xbox";
  OpenPort(state);
  ASSERT_TRUE(PortSettingsReady(state));
  // A folder with the file's name cannot be opened as a file, neither for reading nor for writing.
  // The launcher must report that and must not claim a save.
  CreateDirectoryA((folder + "\\settings.toml").c_str(), nullptr);  // not a file the launcher can read
  ReloadPortSettingsFile(state);
  EXPECT_FALSE(SavePortSettings(state));
  EXPECT_EQ(state.statusText.rfind("Could not save " + folder + "\\settings.toml", 0), 0u) << state.statusText;
  RemoveDirectoryA((folder + "\\settings.toml").c_str());
  SelectPortTab(state, 0);
}

// --- Starting a port and its exit ----------------------------------------------------------

struct ExitCase {
  // One line of exits.txt: the exit code for one start, and after it, where given, the reason that
  // ReadExitReason is to find in the port's log.
  const char* script;  // exits.txt
  uint32_t code;
  // Empty where the loop builds the text itself, because it contains the folder's path or is long.
  const char* message;  // the status line and the session's outcome
  bool problemBox;
};

// Each case is a whole round: script the exit, start the port, let FinishGame handle the end, then
// compare the status line, the game's page, the problem box, the session record and the copied
// files. Whatever a round leaves behind is reset at its end, so that the next one cannot pass on
// old values.
TEST_F(Ports, StartingAPortAndEveryExitCode) {
  std::string exe = InstallTestPort(0);
  std::string folder = Home() + "\\SALDRIS-Xbox";
  std::string game = Fresh("Saldris copy");
  std::string log = folder + "\\saldris.log";
  const std::string details = " Details are in saldris.log in " + folder + ".";
  // Code 2 comes twice: without a reason the launcher shows its own advice, with one it shows the
  // port's words and adds the full stop.
  const ExitCase cases[] = {
      {"1 the window couldn't open", 1, "", true},
      {"2", 2, "The game files couldn't be found there, or they aren't Saldris. Check the game's location in the About tab.", false},
      {"2 No default.xbe in that folder", 2, "No default.xbe in that folder.", false},
      {"4", 4, "Direct3D 12 couldn't start. Update your graphics driver; the port needs a DirectX 12 graphics card.", false},
      {"5 line 2: expected a value", 5, "The settings file is damaged (line 2: expected a value). Use \"Reset to defaults\" below, then Play again.", false},
      {"6", 6, "", true},
      {"7", 7, "", false},
      {"0xC0000135", 0xC0000135u, "", true},
      {"0xC0000005", 0xC0000005u, "", true},
      {"-1", 0xFFFFFFFFu, "", true},  // exit(-1): a real code
  };
  LauncherState state;
  GameEntry entry;
  entry.kind = kKindSaldrisXbox;
  entry.location = game;
  entry.regionFlags = 1;
  state.games = {entry};
  // Removing old sessions makes sure that the newest session folder found below belongs to this
  // test.
  DeleteFolderTree(Home() + "\\Logs");
  // The journey's stored choice, Fate alone, replaces what the launcher's own environment held.
  SetEnvironmentVariableA("LANTHORN_VIRTUES", "104,105");
  SetEnvironmentVariableA("LANTHORN_COVENRY", "1");
  // The value goes through WriteLauncherValue and not straight into the ini, so that an answer the
  // launcher already holds in memory changes along with the file.
  WriteLauncherValue("Journey", "Fate", "1");
  for (const ExitCase& c : cases) {
    g_asked.clear();
    Write(folder + "\\exits.txt", std::string(c.script) + "\n");
    ASSERT_TRUE(PlayPortEntry(state, 0)) << state.port.error;
    ASSERT_NE(state.gameProcess, nullptr) << state.statusText;
    state.gameStartTick -= 30000;  // a run of 30 seconds
    EXPECT_EQ(FinishGame(state), c.code);
    std::string message = c.message;
    if (c.code == 1) message = "The game couldn't start: the window couldn't open." + details;
    if (c.code == 6)
      message = "The graphics driver stopped responding during play. Try a lower Render resolution, Anti-aliasing "
                "off or a lower frame rate on the Display and Graphics tabs, or update your graphics driver.";
    if (c.code == 7) message = "The game closed unexpectedly (0x00000007)." + details;
    if (c.code == 0xC0000135u)
      message = "The game couldn't start because a Windows component is missing. Installing the \"Microsoft Visual "
                "C++ Redistributable (x64)\" from Microsoft usually fixes this.";
    if (c.code == 0xC0000005u) message = "The game closed unexpectedly (0xC0000005)." + details;
    if (c.code == 0xFFFFFFFFu) message = "The game closed unexpectedly (0xFFFFFFFF)." + details;
    EXPECT_EQ(state.statusText, message) << c.script;
    // Each of these ends is an error that keeps the launcher open; a normal end sets quit. The
    // settings lines are marked as not loaded, so the next use reads settings.toml afresh.
    EXPECT_TRUE(state.statusIsError);
    EXPECT_FALSE(state.quit);
    EXPECT_FALSE(state.portLinesLoaded);
    // The game's page tells what happened: not "Ready", and no lit Play where it would fail again.
    const bool notStarted = (c.code >= 1 && c.code <= 5) || c.code == 0xC0000135u;
    EXPECT_FALSE(state.showFront) << c.script;
    EXPECT_EQ(state.failedEntry, 0) << c.script;
    EXPECT_EQ(state.failedMessage, message) << c.script;
    EXPECT_EQ(state.failedToStart, notStarted) << c.script;
    // Code 5 is the exception among the failed starts: its message tells the user to reset the
    // settings and press Play again, so Play has to stay available.
    EXPECT_EQ(state.failedPlayOff, notStarted && c.code != 5) << c.script;
    // Both fields are put back to values the next case must change, or its checks could pass on
    // what this one left.
    state.failedEntry = -1;
    state.showFront = true;
    // ASSERT stops here on a wrong count, since the lines below read the first element.
    ASSERT_EQ(g_asked.size(), c.problemBox ? 1u : 0u) << c.script;
    if (c.problemBox) {
      EXPECT_EQ(g_asked[0].text, message + kReportHint);
      EXPECT_EQ(g_asked[0].buttons[0].text, "Close");
    }
    // Several rounds can fall into the same second. The later folder then gets a number after its
    // name and must still be found as the newest.
    std::string session = NewestSessionFolder(Home() + "\\Logs");
    std::string record = Read(session + "\\session.txt");
    char line[64];
    // The code is recorded in both forms: 0xC0000005 gives "Exit code: 3221225477 (0xC0000005) -
    // ". The longest such line has 37 characters, well within the buffer.
    std::snprintf(line, sizeof(line), "Exit code: %lu (0x%08lX) - ", static_cast<unsigned long>(c.code),
                  static_cast<unsigned long>(c.code));
    EXPECT_NE(record.find(line + message + "\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find("Game: Saldris\r\n"), std::string::npos);
    EXPECT_EQ(Read(session + "\\saldris.log"), Read(log));
    // The session holds a dump for codes from 0xC0000000 up, which takes in the missing component
    // and exit(-1) as well as the crash, and none for the small codes.
    EXPECT_EQ(GetFileAttributesA((session + "\\crash.dmp").c_str()) != INVALID_FILE_ATTRIBUTES, c.code >= 0xC0000000u);
    // The dump in the port's own folder must go, or a later case could find it and take it for its
    // own.
    DeleteFileA((folder + "\\CrashDumps\\crash.dmp").c_str());
  }
  // An end whose exit code couldn't be read: apart from every real code, an unexpected end that
  // offers the problem box and counts no play time.
  g_asked.clear();
  Write(folder + "\\exits.txt", "0\n");
  ASSERT_TRUE(PlayPortEntry(state, 0)) << state.port.error;
  ASSERT_NE(state.gameProcess, nullptr) << state.statusText;
  state.gameStartTick -= 30000;
  // The test does by hand what FinishGame would do: wait for the process, close its handle and
  // clear the field. Then it reports the end without a code. The port really ended with 0 here,
  // and even so the launcher must not treat it as closed normally.
  EXPECT_EQ(WaitForSingleObject(static_cast<HANDLE>(state.gameProcess), 60000), WAIT_OBJECT_0);
  CloseHandle(static_cast<HANDLE>(state.gameProcess));
  state.gameProcess = nullptr;
  OnPortExited(state, std::nullopt);
  const std::string unknown = "The game ended, but its exit code couldn't be read." + details;
  EXPECT_EQ(state.statusText, unknown);
  EXPECT_FALSE(state.quit);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].text, unknown + kReportHint);
  std::string record = Read(NewestSessionFolder(Home() + "\\Logs") + "\\session.txt");
  EXPECT_NE(record.find("Exit code: unknown - " + unknown + "\r\n"), std::string::npos) << record;

  // Play time counted only for the ends that count: 6, 7, the crash and exit(-1), 30 s each.
  char played[32] = {};
  // The four counted ends give 4 x 30 = 120. Had the end with the unknown code been counted too,
  // the value would be 150. It is read from the file itself and not through the launcher's cached
  // values.
  GetPrivateProfileStringA("PlayTime", "saldris", "", played, sizeof(played), LauncherIniPath().c_str());
  EXPECT_STREQ(played, "120");

  // What the port was started with: the options with quoted paths, its folder, the launcher's
  // environment with the journey's variables as the stored journey gives them.
  std::string runs = Read(folder + "\\runs.txt");
  // The last element is written out as a std::string because the elements of a braced list in a
  // range-for must all have the same type, and the others become strings through operator+.
  for (const std::string& arg :
       {"arg: --game\r\narg: " + game + "\r\n", "arg: --config\r\narg: " + folder + "\\settings.toml\r\n",
        "arg: --textures\r\narg: " + folder + "\\textures\r\n", "arg: --log\r\narg: " + log + "\r\n",
        "arg: --saves\r\narg: " + folder + "\\saves\r\n", "arg: --shader-cache\r\narg: " + folder + "\\shadercache\r\n",
        "arg: --screenshots\r\narg: " + Home() + "\\Screenshots\r\narg: --no-dialogs\r\nfolder: " + folder + "\r\n",
        std::string("LANTHORN_VIRTUES: 80,150\r\nLANTHORN_FATE: 1\r\nLANTHORN_COVENRY: (unset)\r\n")})
    EXPECT_NE(runs.find(arg), std::string::npos) << arg << "\n" << runs.substr(0, 1200);
  EXPECT_NE(runs.find("command: \"" + exe + "\" --game \"" + game + "\" --config"), std::string::npos);
  EXPECT_EQ(GetFileAttributesA((folder + "\\textures\\replace").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // The stored journey outlives this test in the launcher's memory, so it is set back here.
  WriteLauncherValue("Journey", "Fate", "0");
  SelectPortTab(state, 0);
}

// The stand-in browser (a program Wine's browser setting names) writes each address it is given
// to opened.txt beside itself; the address it got after `before` lines, waited for a while.
std::string OpenedAddress(size_t before) {
  std::string list = EnvPath("LANTHORN_TEST_BROWSER_LOG");
  // The browser is a process of its own and may write late: 100 tries of 100 ms wait up to about
  // 10 seconds. If nothing comes, the result is an empty string and the caller's check fails with
  // it.
  for (int i = 0; i < 100; ++i) {
    std::string text = Read(list);
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    // Counting line ends makes sure that the wanted line is complete. With `before` = 2 the loop
    // below steps past two line ends and the third line is returned without its own.
    if (lines > before) {
      size_t at = 0;
      for (size_t n = 0; n < before; ++n) at = text.find('\n', at) + 1;
      return text.substr(at, text.find('\n', at) - at);
    }
    Sleep(100);
  }
  return {};
}

// [WorksRelease] as the settings file holds it now.
std::string WorksReleaseInFile(const char* port) {
  // Read straight from the file, so the tests see what was stored and not what the launcher
  // remembers. A SHA-1 in hex has 40 characters and fits.
  char value[64] = {};
  GetPrivateProfileStringA("WorksRelease", port, "", value, sizeof(value), LauncherIniPath().c_str());
  return value;
}

// Taken before an action, this count is the `before` that OpenedAddress needs to find the address
// that action opens.
size_t OpenedCount() {
  std::string text = Read(EnvPath("LANTHORN_TEST_BROWSER_LOG"));
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Returns void because it uses ASSERT. The choice stays in the user's registry after the test;
// nothing sets it back.
void UseStandInBrowser() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // LANTHORN_TEST_BROWSER must be set in the environment, since a std::string cannot be made from
  // a null pointer.
  std::string browser = std::getenv("LANTHORN_TEST_BROWSER");
  // The size of a REG_SZ value includes the closing zero, hence the + 1.
  RegSetValueExA(key, "Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(browser.c_str()),
                 static_cast<DWORD>(browser.size() + 1));
  RegCloseKey(key);
}

TEST_F(Ports, ReleaseFeedbackMarksAndPages) {
  UseStandInBrowser();
  LauncherState state;
  // Three copies of one game: they differ in region or in the bytes of default.xbe. The bytes
  // matter because a copy is recognised by the SHA-1 of that file, so "Saldris Europe 2" has the
  // same region as the first and is still another copy.
  GameEntry europe;
  europe.kind = kKindSaldrisXbox;
  europe.location = Fresh("Saldris Europe");
  europe.titleId = 0x4D530004;
  europe.title = "Saldris";
  europe.regionFlags = kRegionRestOfWorld;
  Write(europe.location + "\\default.xbe", "XBEH european copy");
  GameEntry us = europe;
  us.location = Fresh("Saldris US");
  us.regionFlags = kRegionNorthAmerica;
  Write(us.location + "\\default.xbe", "XBEH us copy");
  GameEntry other = europe;
  other.location = Fresh("Saldris Europe 2");
  Write(other.location + "\\default.xbe", "XBEH another european copy");
  // A port name of the test's own keeps its marks apart from those of the real port folders.
  const char* port = "SALDRIS-Test";

  EXPECT_TRUE(IsUntestedRelease(port, europe));
  EXPECT_FALSE(IsReleaseMarkedWorking(port, europe));
  EXPECT_FALSE(IsUntestedRelease(port, us));
  // RefusedReleasePorts hands out the live list, so adding a name has the same effect as a port
  // that refused its copy in this run. The list lasts as long as the process, which is why the
  // name is taken off again below.
  RefusedReleasePorts().push_back(port);
  EXPECT_TRUE(IsUntestedRelease(port, us)) << "refused by its port in this run";
  EXPECT_FALSE(IsUntestedRelease("SALDRIS-test", us)) << "compared case-sensitively";
  RefusedReleasePorts().pop_back();

  // "It didn't work" remembers nothing.
  size_t opened = OpenedCount();
  std::string sha1 = CachedXbeSha1(europe);
  ASSERT_EQ(sha1.size(), 40u);
  SendVersionFeedback(state, port, "Saldris - Xbox", europe, false);
  EXPECT_EQ(WorksReleaseInFile(port), "");
  EXPECT_FALSE(IsReleaseMarkedWorking(port, europe));
  EXPECT_FALSE(state.statusIsError);
  EXPECT_EQ(state.statusText, "Thanks - a GitHub page opened with this version's details: submit it to let us know.");
  std::string page = OpenedAddress(opened);
  EXPECT_NE(page.find("/issues/new?labels=version&title=Version%20doesn%27t%20work%3A%20Saldris%20-%20Xbox%20-%20"),
            std::string::npos)
      << page;
  // The title carries only the first 12 digits of the SHA-1, enough to tell copies apart.
  EXPECT_NE(page.find("%20copy%20" + sha1.substr(0, 12) + "&body=This%20version%20doesn%27t%20run"), std::string::npos)
      << page;

  // "It worked" remembers the copy's SHA-1 for the port folder, at once.
  SendVersionFeedback(state, port, "Saldris - Xbox", europe, true);
  EXPECT_EQ(WorksReleaseInFile(port), sha1);
  EXPECT_TRUE(IsReleaseMarkedWorking(port, europe));
  EXPECT_EQ(state.statusText,
            "Thanks - this version won't be questioned again. A GitHub page opened with its details: submit it to "
            "let us know.");
  page = OpenedAddress(opened + 1);
  EXPECT_NE(page.find("title=Version%20works%3A%20"), std::string::npos) << page;
  EXPECT_NE(page.find("%20copy%20" + sha1.substr(0, 12) + "&body="), std::string::npos) << page;

  // Another copy of the game is untested still; its answer replaces the first.
  EXPECT_FALSE(IsReleaseMarkedWorking(port, other));
  // There is one stored SHA-1 for each port folder, not a list. Marking the second copy therefore
  // makes the first one unmarked again.
  SendVersionFeedback(state, port, "Saldris - Xbox", other, true);
  EXPECT_TRUE(IsReleaseMarkedWorking(port, other));
  EXPECT_FALSE(IsReleaseMarkedWorking(port, europe));
  EXPECT_EQ(WorksReleaseInFile(port), CachedXbeSha1(other));
  // The result is not needed; the call waits until the third page has arrived, so that it cannot
  // turn up late and upset the count at the end.
  OpenedAddress(opened + 2);

  // An unreadable default.xbe: an error, nothing written, no page.
  GameEntry unreadable = europe;
  // A new folder without a default.xbe, so there is no SHA-1 to store or to send.
  unreadable.location = Fresh("Saldris unreadable");
  SendVersionFeedback(state, "SALDRIS-Unread", "Saldris - Xbox", unreadable, true);
  EXPECT_TRUE(state.statusIsError);
  EXPECT_EQ(state.statusText, "The game's default.xbe couldn't be read - nothing was changed.");
  EXPECT_EQ(WorksReleaseInFile("SALDRIS-Unread"), "");
  // That no page opens can only be checked by giving one time to arrive. The count then has to
  // stand at exactly the three pages of the earlier answers.
  Sleep(1500);
  EXPECT_EQ(OpenedCount(), opened + 3);
}

TEST_F(Ports, PcRatingOfThisMachine) {
  const PcRating& rating = RatePc();
  // Equal addresses mean that the second call returns the same stored object.
  EXPECT_EQ(&rating, &RatePc()) << "computed once";
  EXPECT_GT(rating.screenWidth, 0);
  EXPECT_GT(rating.screenHeight, 0);
  EXPECT_GT(rating.refresh, 1);
  SYSTEM_INFO system = {};
  // GetNativeSystemInfo describes the machine itself, also when the calling program is a 32-bit
  // one.
  GetNativeSystemInfo(&system);
  EXPECT_EQ(rating.processors, static_cast<int32_t>(system.dwNumberOfProcessors));
  EXPECT_GE(rating.tier, 0);
  EXPECT_LE(rating.tier, 3);
  EXPECT_LT(rating.adapterName.size(), 128u);
  // Most of these values depend on the machine, so the checks are ranges and the actual rating is
  // printed for whoever reads the test's output.
  std::printf("rating: \"%s\" vendor 0x%04X, %u MiB, integrated %d, %dx%d %d Hz, %d processors, tier %d\n",
              rating.adapterName.c_str(), rating.vendorId, rating.videoMemoryMiB, rating.integrated,
              rating.screenWidth, rating.screenHeight, rating.refresh, rating.processors, rating.tier);
}

TEST_F(Ports, AboutThisPcUnderWine) {
  LauncherState state;
  GameEntry entry;
  entry.kind = kKindSaldrisXbox;
  entry.location = "C:\\Games\\Saldris";
  entry.titleId = 0x4D530004;
  entry.regionFlags = kRegionNorthAmerica;
  state.games = {entry};
  // The open port's data lies in state.port, that of the others in parkedPorts. The test fills in
  // one of each by hand, because the report has to name both.
  state.portIndex = 0;
  state.port.exePath = EnvPath("LANTHORN_TEST_PORT");
  state.port.version = "saldris-port 1.6.0";
  state.parkedPorts[1].exePath = EnvPath("LANTHORN_TEST_PORT");
  std::string text = AboutThisPcText(state);
  std::printf("%s", text.c_str());
  EXPECT_EQ(text.rfind("Windows: ", 0), 0u);
  std::string first = text.substr(0, text.find("\r\n"));
  // Ties the test to Wine with major version 8; another one fails here.
  EXPECT_NE(first.find(", Wine 8"), std::string::npos) << first;
  EXPECT_NE(text.find("\r\nProcessor: "), std::string::npos);
  EXPECT_NE(text.find("\r\nMemory: "), std::string::npos);
  EXPECT_NE(text.find("\r\nDisplay: "), std::string::npos);
  EXPECT_NE(text.find("\r\nDisplay scale: "), std::string::npos);
  // The parked port has a program but no version text, so the report uses its file name instead,
  // without the four characters of ".exe".
  std::string stem = kPorts[1].exeName;
  stem.resize(stem.size() - 4);
  EXPECT_NE(text.find(std::string("\r\nVersions: Lanthorn ") + kLauncherVersion + ", saldris-port 1.6.0 x86, " + stem +
                      " x86\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nVulkan: "), std::string::npos);
  // Holds only on a machine with no controller connected.
  EXPECT_NE(text.find("\r\nControllers: none\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nGame: " + std::string(GameKindTitle(kKindSaldrisXbox)) + ", folder, " +
                      RegionName(entry) + " copy - C:\\Games\\Saldris\r\n"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// The members of a zip and their contents.
std::vector<std::pair<std::string, std::string>> ZipMembers(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> members;
  // A zip that cannot be opened gives an empty list, so the caller's checks on names and counts
  // fail.
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return members;
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    char name[512] = {};
    unz_file_info64 info = {};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
    unzOpenCurrentFile(zip);
    size_t at = 0;
    while (at < bytes.size()) {
      // A single read may return less than asked for, so the loop goes on from where the last one
      // ended, at most 1 MiB at a time.
      int n = unzReadCurrentFile(zip, &bytes[at], static_cast<unsigned>(std::min<size_t>(bytes.size() - at, 1 << 20)));
      // Zero or an error ends the loop and not the test: the rest of the string stays zero bytes,
      // which then differs from the expected content.
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    unzCloseCurrentFile(zip);
    members.emplace_back(name, bytes);
  }
  unzClose(zip);
  return members;
}

// `size` is the length of the whole file, with `start` included. The rest is filled in pieces of 1
// MiB and the last piece is cut to fit: 25165824 bytes without a start are 24 full pieces.
void WriteSized(const std::string& path, uint64_t size, char fill, const std::string& start = "") {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  std::string piece(1 << 20, fill);
  uint64_t done = 0;
  DWORD n;
  if (!start.empty()) {
    WriteFile(h, start.data(), static_cast<DWORD>(start.size()), &n, nullptr);
    done = start.size();
  }
  while (done < size) {
    DWORD want = static_cast<DWORD>(std::min<uint64_t>(size - done, piece.size()));
    WriteFile(h, piece.data(), want, &n, nullptr);
    done += want;
  }
  CloseHandle(h);
}

TEST_F(Ports, ReportZipLimitsNamesAndLockedFiles) {
  std::string dir = Fresh("report files");
  std::string user = std::getenv("USERNAME") ? std::getenv("USERNAME") : "";
  ASSERT_FALSE(user.empty());
  std::string profile = std::getenv("USERPROFILE");
  // Both limits are tested at the edge. A log may have 24 MiB (25165824 bytes) and a dump 96 MiB
  // (100663296 bytes); long.log and big.dmp are one byte over, whole.log and kept.dmp exactly at
  // it.
  WriteSized(dir + "\\long.log", 25165825, 'a', "head " + profile + "\\x\r\n");
  WriteSized(dir + "\\whole.log", 25165824, 'b');
  WriteSized(dir + "\\big.dmp", 100663297, 'c');
  WriteSized(dir + "\\kept.dmp", 100663296, 'd', "MDMP " + user);
  Write(dir + "\\open.log", "open for writing by " + user + "\r\n");
  // This handle allows others to read and write, as a running game's log would. The report can
  // read the file only if its own open accepts that somebody is writing.
  HANDLE writing = CreateFileA((dir + "\\open.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  Write(dir + "\\locked.log", "locked");
  // Sharing nothing makes each further open fail until the handle is closed, so this file cannot
  // be read into the report.
  HANDLE locked = CreateFileA((dir + "\\locked.log").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  // The flag tells logs from dumps. Logs are treated as text: too long, they are shortened, and
  // the profile path in them is replaced. Dumps go in byte for byte or, when too large, not at
  // all.
  std::vector<ReportFile> files = {
      {"P/long.log", dir + "\\long.log", true},   {"P/whole.log", dir + "\\whole.log", true},
      {"P/missing.log", dir + "\\nothing.log", true}, {"P/locked.log", dir + "\\locked.log", true},
      {"P/open.log", dir + "\\open.log", true},   {"P/big.dmp", dir + "\\big.dmp", false},
      {"P/kept.dmp", dir + "\\kept.dmp", false},
  };
  std::string zip, error;
  DeleteFolderTree(Home() + "\\Reports");
  ASSERT_TRUE(WriteReportZip(files, "About " + profile + " on " + user + "\r\n", zip, error)) << error;
  CloseHandle(writing);
  CloseHandle(locked);
  EXPECT_EQ(zip.rfind(Home() + "\\Reports\\Lanthorn report ", 0), 0u) << zip;
  auto members = ZipMembers(zip);
  std::vector<std::string> names;
  for (auto& m : members) names.push_back(m.first);
  // The missing file, the locked one and the oversized dump are left out without making the whole
  // report fail. The others keep the order of the list, behind the text about the PC.
  EXPECT_EQ(names, (std::vector<std::string>{"About this PC.txt", "P/long.log", "P/whole.log", "P/open.log",
                                             "P/kept.dmp"}));
  ASSERT_EQ(members.size(), 5u);
  // The path of the profile folder is replaced, while a user name standing alone stays.
  EXPECT_EQ(members[0].second, "About %USERPROFILE% on " + user + "\r\n");
  EXPECT_EQ(members[0].second.find(profile), std::string::npos);
  const std::string& longLog = members[1].second;
  std::string marker = "\r\n\r\n[... 1 bytes of the log left out here ...]\r\n\r\n";
  // %USERPROFILE% has 13 characters, so the one replacement changes the length by the profile's
  // length less 13. The kept part of the log is 24 MiB, and the line that marks the gap comes on
  // top of it.
  ASSERT_EQ(longLog.size(), 25165824 + marker.size() - (profile.size() - 13));
  EXPECT_EQ(longLog.rfind("head %USERPROFILE%\\x\r\n", 0), 0u);
  // Of a log that is too long, the first 6 MiB (6291456 bytes) and the last 18 MiB (18874368
  // bytes) are kept. Together they are the 24 MiB allowed, and one byte falls out. The cut is
  // measured on the original bytes, so the marker moves by the length the replacement saved.
  EXPECT_EQ(longLog.find(marker), 6291456 - (profile.size() - 13));
  EXPECT_EQ(longLog.size() - longLog.find(marker) - marker.size(), 18874368u);
  EXPECT_EQ(members[2].second.size(), 25165824u);
  EXPECT_EQ(members[3].second, "open for writing by " + user + "\r\n") << "a log held open for writing is read";
  EXPECT_EQ(members[4].second.size(), 100663296u);
  EXPECT_EQ(members[4].second.rfind("MDMP " + user, 0), 0u) << "dumps go in unchanged";
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(members[i].second.find("\\" + user), std::string::npos) << names[i];

  // A second report in the same second gets a name of its own.
  std::string second;
  ASSERT_TRUE(WriteReportZip({}, "x", second, error));
  EXPECT_NE(second, zip);
  EXPECT_NE(GetFileAttributesA(zip.c_str()), INVALID_FILE_ATTRIBUTES);

  // Reports that is a file: the zip goes to the temporary folder.
  DeleteFolderTree(Home() + "\\Reports");
  // A file with this name makes it impossible to create the Reports folder, which forces the other
  // place.
  Write(Home() + "\\Reports", "not a folder");
  std::string temp;
  ASSERT_TRUE(WriteReportZip({}, "x", temp, error)) << error;
  char tempFolder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tempFolder);
  // GetTempPathA returns the path with its closing backslash, so the folder name follows directly.
  EXPECT_EQ(temp.rfind(std::string(tempFolder) + "Lanthorn reports\\Lanthorn report ", 0), 0u) << temp;
  DeleteFileA((Home() + "\\Reports").c_str());
  DeleteFolderTree(dir);
}

TEST_F(Ports, NewestCrashDumpWithinDays) {
  std::string dir = Fresh("dumps");
  // Writes a dump and moves its time of last change by the given number of seconds, negative for
  // the past.
  auto at = [&](const char* name, int64_t secondsFromNow) {
    std::string path = dir + "\\" + name;
    Write(path, "MDMP");
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // File times count in units of 100 ns, 10000000 to a second. A negative offset becomes a huge
    // unsigned number, and the addition wraps around to the right earlier time: -15 * 86400 is
    // 1296000 seconds back.
    t.QuadPart += static_cast<uint64_t>(secondsFromNow * 10000000ll);
    FILETIME ft{t.LowPart, t.HighPart};
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
  };
  EXPECT_EQ(NewestCrashDump(dir, 14), "");
  at("old.dmp", -15 * 86400);
  EXPECT_EQ(NewestCrashDump(dir, 14), "") << "15 days old";
  at("recent.dmp", -13 * 86400);
  EXPECT_EQ(NewestCrashDump(dir, 14), dir + "\\recent.dmp");
  // A time in the future, as after a change of the clock, does not rule a dump out; it simply is
  // the newest.
  at("future.dmp", 3600);
  EXPECT_EQ(NewestCrashDump(dir, 14), dir + "\\future.dmp");
  EXPECT_EQ(NewestCrashDump(dir + "\\none", 14), "");
  DeleteFolderTree(dir);
}

TEST_F(Ports, ProblemBoxReportsAProblem) {
  UseStandInBrowser();
  LauncherState state;
  GameEntry entry;
  entry.kind = kKindSaldrisXbox;
  entry.location = Fresh("Saldris report");
  state.games = {entry};
  state.selected = 0;
  // PortFolderPath only names the folder, so it is created on the next line in case no earlier
  // test left it.
  std::string folder = PortFolderPath(kPorts[0].portFolder, kPorts[0].legacyFolder);
  CreateDirectoryA(folder.c_str(), nullptr);
  // SetUp deleted the ini, and a file that is not there is left out of the report. One is written
  // so that Lanthorn.ini can be expected as the second member.
  if (GetFileAttributesA(LauncherIniPath().c_str()) == INVALID_FILE_ATTRIBUTES) Write(LauncherIniPath(), "[Front]\r\n");
  Write(folder + "\\" + kPorts[0].logName, "log of " + std::string(std::getenv("USERPROFILE")) + "\r\n");
  DeleteFolderTree(Home() + "\\Reports");
  size_t opened = OpenedCount();
  // The answer is given before the box is shown, since ShowProblemBox asks and acts on the answer
  // within the one call. 2 is the id of "Report a problem".
  g_answers = {2};
  ShowProblemBox(state, "Saldris crashed.", "Saldris - Xbox: crashed");
  ASSERT_EQ(g_asked.size(), 1u);
  ASSERT_EQ(g_asked[0].buttons.size(), 3u);
  EXPECT_EQ(g_asked[0].buttons[2].id, 2);
  EXPECT_EQ(g_asked[0].buttons[2].text, "Report a problem");
  EXPECT_NE(g_asked[0].text.find("\n\nIf it keeps happening, please report it: \"Report a problem\""),
            std::string::npos);
  EXPECT_EQ(LastReportError(), "");
  EXPECT_EQ(LastReportZip().rfind(Home() + "\\Reports\\Lanthorn report ", 0), 0u) << LastReportZip();
  auto members = ZipMembers(LastReportZip());
  ASSERT_GE(members.size(), 2u);
  EXPECT_EQ(members[0].first, "About this PC.txt");
  EXPECT_EQ(members[0].second.rfind("Windows: ", 0), 0u);
  EXPECT_NE(members[0].second.find("\r\nControllers: none\r\n"), std::string::npos);
  EXPECT_EQ(members[1].first, "Lanthorn.ini");
  bool log = false;
  for (auto& m : members) {
    if (m.first == std::string(kPorts[0].portFolder) + "/" + kPorts[0].logName) {
      log = true;
      EXPECT_EQ(m.second, "log of %USERPROFILE%\r\n");
    }
  }
  EXPECT_TRUE(log);
  // Explorer on the zip first, then the page.
  std::string page;
  // How many addresses come before the page is not fixed here, so up to three new ones are looked
  // at until one is the issue page.
  for (size_t i = opened; i < opened + 3 && page.find("/issues/new?") == std::string::npos; ++i)
    page = OpenedAddress(i);
  EXPECT_EQ(page.rfind(std::string(IssuePage) + "/new?labels=bug&title=Saldris%20-%20Xbox%3A%20crashed&body=", 0),
            0u)
      << page;
  EXPECT_NE(page.find("%2A%2AWhich%20game%2A%2A%0ASaldris%20-%20Xbox%0A"), std::string::npos) << page;
  EXPECT_EQ(LastReportPage(), page);
  // The body is filled with the problem's details, but the address has to stay within the length
  // the launcher allows itself.
  EXPECT_LE(page.size(), kLongestAddress);
  EXPECT_NE(page.find("%2A%2AThe%20log%2A%2A"), std::string::npos) << page;
  // The Explorer window that shows the zip.
  for (int i = 0; i < 50; ++i) {
    HWND shown = FindWindowA(nullptr, "Reports");
    if (shown) {
      PostMessageA(shown, WM_CLOSE, 0, 0);
      break;
    }
    Sleep(100);
  }
}

TEST_F(Ports, NormalEndReleaseQuestionAndRestartedCopy) {
  InstallTestPort(0);
  std::string folder = Home() + "\\SALDRIS-Xbox";
  LauncherState state;
  GameEntry entry;
  entry.kind = kKindSaldrisXbox;
  entry.location = Fresh("Saldris other");
  state.games = {entry};

  // Another release: asked, started anyway with --any-release last, refused again: no question.
  Write(folder + "\\exits.txt", "3\n3\n");
  ASSERT_TRUE(PlayPortEntry(state, 0));
  // The question is asked inside FinishGame, once the exit code is known, so the answer only has
  // to be there before that call. 1 is "Start anyway".
  g_answers = {1};
  EXPECT_EQ(FinishGame(state), 3u);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_TRUE(g_asked[0].warning);
  EXPECT_EQ(g_asked[0].text.rfind("This copy of Saldris is an untested and unsupported version", 0), 0u);
  EXPECT_EQ(g_asked[0].buttons[1].text, "Start anyway");
  // 26 is the length of "--no-dialogs --any-release": 12, a space and 13.
  EXPECT_EQ(state.lastArguments.substr(state.lastArguments.size() - 26), "--no-dialogs --any-release");
  EXPECT_EQ(state.statusText,
            "This copy isn't the US release the port was made from. Only that version is supported for now.");
  // The port refused twice, but its folder is in the list once, and a later refusal does not add
  // it again.
  EXPECT_EQ(RefusedReleasePorts(), std::vector<std::string>{"SALDRIS-Xbox"});
  // Asked again in a later Play, and cancelled.
  Write(folder + "\\exits.txt", "3\n");
  // No answer is scripted this time, so the question gets -1 and the launcher treats it as
  // cancelled.
  g_asked.clear();
  ASSERT_TRUE(PlayPortEntry(state, 0));
  EXPECT_EQ(FinishGame(state), 3u);
  EXPECT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(state.statusText, "Not started: this copy of Saldris isn't the US release the port was made from.");
  EXPECT_EQ(RefusedReleasePorts().size(), 1u);

  // A port that restarts itself is followed to its new copy; its normal end ends the launcher.
  Write(folder + "\\exits.txt", "relaunch\n0\n");
  ASSERT_TRUE(PlayPortEntry(state, 0));
  DWORD start = GetTickCount();
  EXPECT_EQ(FinishGame(state), 0u);
  EXPECT_GE(GetTickCount() - start, 1500u) << "the launcher waited for the restarted copy";
  EXPECT_TRUE(state.quit);
  EXPECT_NE(Read(NewestSessionFolder(Home() + "\\Logs") + "\\session.txt").find("Exit code: 0 (0x00000000) - closed normally\r\n"),
            std::string::npos);
  EXPECT_NE(Read(folder + "\\runs.txt").find("arg: --relaunched"), std::string::npos);
  SelectPortTab(state, 0);
}

TEST_F(Ports, OpeningAPortFindsItsProgramAndImportsOnce) {
  LauncherState state;
  SelectPortTab(state, 2);
  std::string exe = InstallTestPort(2);
  std::string folder = Home() + "\\Quennet-Xbox";
  // [Ports] naming a file that is gone, then a folder: the default place is used.
  WritePrivateProfileStringA("Ports", "QuennetPort", (folder + "\\gone.exe").c_str(), LauncherIniPath().c_str());
  OpenPort(state);
  EXPECT_EQ(state.port.exePath, exe);
  WritePrivateProfileStringA("Ports", "QuennetPort", folder.c_str(), LauncherIniPath().c_str());
  OpenPort(state);
  EXPECT_EQ(state.port.exePath, exe);
  WritePrivateProfileStringA("Ports", "QuennetPort", nullptr, LauncherIniPath().c_str());
  // No PC folder yet: nothing is imported and nothing marked, so the import comes once it is known.
  char value[8] = {};
  GetPrivateProfileStringA("Xbox", "QuennetSettingsImported", "", value, sizeof(value), LauncherIniPath().c_str());
  EXPECT_STREQ(value, "");
  std::string pc = Fresh("Quennet PC");
  Write(pc + "\\QuennetFix.ini", "[Display]\r\n");
  state.pcFolder = pc;
  OpenPort(state);
  EXPECT_EQ(Read(folder + "\\import.txt"), pc + "\\QuennetFix.ini|" + folder + "\\settings.toml|" + folder +
                                                "\\quennetx-import.log\r\n");
  std::string imported = Read(folder + "\\import.txt");
  OpenPort(state);  // done once
  EXPECT_EQ(Read(folder + "\\import.txt"), imported);
  EXPECT_TRUE(PortSettingsReady(state));
  // Opening fixes the catalog: only "Original" carries a frame rate.
  for (const PortPreset& p : state.port.presets) {
    // Preset values are named "section.key". A frame rate in any other preset would change the
    // player's choice along with the graphics.
    for (const auto& v : p.values) EXPECT_TRUE(p.name == "Original" || v.first != "graphics.fps") << p.name;
  }
  SelectPortTab(state, 0);
}

TEST_F(Ports, FoldersAndSaves) {
  // An older layout: saves in "hdd" beside the program are copied into "saves" once.
  std::string exe = InstallTestPort(0);
  std::string folder = Home() + "\\SALDRIS-Xbox";
  CreateDirectoryA((folder + "\\hdd").c_str(), nullptr);
  CreateDirectoryA((folder + "\\hdd\\E").c_str(), nullptr);
  Write(folder + "\\hdd\\E\\save.bin", "S");
  // Two starts follow, both ending with 2; the test is about what is copied before the port runs,
  // not about its exit.
  Write(folder + "\\exits.txt", "2\n2\n");
  LauncherState state;
  GameEntry entry;
  entry.kind = kKindSaldrisXbox;
  // A path that ends in a backslash is the hard case for quoting: written as "E:\" the backslash
  // would escape the closing quote, and the following options would run into this argument.
  entry.location = "E:\\";
  state.games = {entry};
  ASSERT_TRUE(PlayPortEntry(state, 0));
  FinishGame(state);
  EXPECT_EQ(Read(folder + "\\saves\\E\\save.bin"), "S");
  // The old save is changed after the first copy. If the second start copied again, "newer" would
  // replace the player's current save; "S" must stay.
  Write(folder + "\\hdd\\E\\save.bin", "newer");
  ASSERT_TRUE(PlayPortEntry(state, 0));
  FinishGame(state);
  EXPECT_EQ(Read(folder + "\\saves\\E\\save.bin"), "S");
  // A drive root as the game's location reaches the port whole, and the options after it too.
  EXPECT_NE(Read(folder + "\\runs.txt").find("arg: --game\r\narg: E:\\\r\narg: --config\r\n"), std::string::npos);

  // The fourth game's port: --ini when the PC folder is known.
  InstallTestPort(2);
  std::string quennet = Home() + "\\Quennet-Xbox";
  Write(quennet + "\\exits.txt", "2\n");
  std::string pc = Fresh("Quennet PC");
  state.pcFolder = pc;
  entry.kind = kKindQuennetXbox;
  // The list holds a copy of the entry, so the changed kind reaches the launcher only when the
  // list is set again.
  state.games = {entry};
  ASSERT_TRUE(PlayPortEntry(state, 0));
  FinishGame(state);
  std::string tail = "--no-dialogs --ini \"" + pc + "\\QuennetFix.ini\"";
  EXPECT_EQ(state.lastArguments.substr(state.lastArguments.size() - tail.size()), tail);
  SelectPortTab(state, 0);
}

// --- Session folders and the file helpers --------------------------------------------------

void SetWriteTime(const std::string& path, int64_t unixSeconds) {
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ULARGE_INTEGER t;
  // File times count from 1601 and Unix times from 1970, 11644473600 seconds later; the factor
  // turns seconds into units of 100 ns.
  t.QuadPart = static_cast<uint64_t>(unixSeconds + 11644473600ll) * 10000000ull;
  FILETIME ft = {t.LowPart, t.HighPart};
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

TEST_F(Ports, CrashSessions) {
  std::string logs = Fresh("Logs");
  std::string dumps = Fresh("Dumps");
  Write(dumps + "\\old.dmp", "old");
  Write(dumps + "\\new.dmp", "new");
  int64_t now = static_cast<int64_t>(time(nullptr));
  // The run is said to have started at now - 10. old.dmp is 90 seconds older and belongs to an
  // earlier crash; new.dmp has exactly the start time and must still count.
  SetWriteTime(dumps + "\\old.dmp", now - 100);
  SetWriteTime(dumps + "\\new.dmp", now - 10);
  Write(dumps + "\\game.log", "log");
  CrashSessionInfo info;
  // A colon is not allowed in a Windows file name. The folder gets "Sal-dris", while session.txt
  // keeps the title as it is.
  info.title = "Sal:dris";
  info.program = "C:\\p.exe";
  info.arguments = "--no-dialogs";
  info.logPath = dumps + "\\game.log";
  info.crashDumpFolder = dumps;
  // 185000 ms before now gives the "3 min 5 s" expected below.
  info.startTick = GetTickCount64() - 185000;
  info.startTime = now - 10;
  std::string first = WriteCrashSession(logs, info, 0xC0000005u, "", 15);
  // The name without the folder and its backslash: 19 characters of date and time, a space, and
  // the title from position 20.
  std::string name = first.substr(logs.size() + 1);
  EXPECT_TRUE(IsSessionFolderName(name)) << name;
  EXPECT_EQ(name.substr(20), "Sal-dris");
  std::string text = Read(first + "\\session.txt");
  EXPECT_NE(text.find("Game: Sal:dris\r\nStarted: " + name.substr(0, 19) + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Played: 3 min 5 s\r\nExit code: 3221225477 (0xC0000005)\r\n"), std::string::npos) << text;
  EXPECT_EQ(Read(first + "\\game.log"), "log");
  EXPECT_EQ(Read(first + "\\new.dmp"), "new");
  EXPECT_EQ(GetFileAttributesA((first + "\\old.dmp").c_str()), INVALID_FILE_ATTRIBUTES);
  // A second run of the same second keeps the first one's record. (Its start is reckoned from the
  // clock less the time played, which can round into the next second: then its name is its own.)
  std::string second = WriteCrashSession(logs, info, 1, "x", 15);
  if (second.compare(0, first.size(), first) == 0)
    EXPECT_EQ(second, first + " (2)");
  else
    EXPECT_EQ(second.substr(logs.size() + 21), "Sal-dris");
  EXPECT_NE(Read(first + "\\session.txt").find("(0xC0000005)"), std::string::npos);
  EXPECT_EQ(NewestSessionFolder(logs), second);

  // Only the newest 15 sessions stay; the user's own folders are never counted or removed.
  Fresh("Logs");
  CreateDirectoryA((logs + "\\2019 notes").c_str(), nullptr);
  CreateDirectoryA((logs + "\\Saldris").c_str(), nullptr);
  // Fifteen old sessions and the new one make 16, one more than the limit, so just the oldest, of
  // 1 January, has to go. If the two folders of the user were counted, the one of 2 January would
  // go as well.
  for (int day = 1; day <= 15; ++day) {
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "\\2020-01-%02d 10-00-00 Old", day);
    CreateDirectoryA((logs + stamp).c_str(), nullptr);
  }
  // A start tick of 0 means that no start is known: the time played is then 0, not the time since
  // Windows started.
  info.startTick = 0;
  std::string newest = WriteCrashSession(logs, info, 0, "closed normally", 15);
  EXPECT_EQ(GetFileAttributesA((logs + "\\2020-01-01 10-00-00 Old").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA((logs + "\\2020-01-02 10-00-00 Old").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA((logs + "\\2019 notes").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA((logs + "\\Saldris").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(Read(newest + "\\session.txt").find("Played: 0 min 0 s\r\nExit code: 0 (0x00000000) - closed normally\r\n"),
            std::string::npos);
  EXPECT_EQ(NewestSessionFolder(logs), newest);
  DeleteFolderTree(dumps);
}

TEST_F(Ports, FolderHelpers) {
  std::string root = Fresh("Listing");
  std::vector<std::string> files;
  // A folder that does not exist lists as empty and is no error.
  EXPECT_TRUE(ListFilesRecursive(root + "\\missing", "", files));
  EXPECT_TRUE(files.empty());
  CreateDirectoryA((root + "\\empty").c_str(), nullptr);
  CreateDirectoryA((root + "\\empty\\deeper").c_str(), nullptr);
  // Folders inside folders do not count: without a single file the tree has no files.
  EXPECT_FALSE(FolderHasFiles(root));
  EXPECT_FALSE(FolderHasFiles(root + "\\missing"));
  CreateDirectoryA((root + "\\a").c_str(), nullptr);
  Write(root + "\\a\\one.txt", "1");
  Write(root + "\\top.txt", "t");
  EXPECT_TRUE(FolderHasFiles(root));
  std::string error;
  EXPECT_TRUE(ListFilesRecursive(root, "", files, &error));
  // The order in which the file system lists entries is not relied on, so the list is sorted
  // before it is compared. The paths are relative to the listed folder.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a\\one.txt", "top.txt"}));
  EXPECT_TRUE(error.empty());
  std::string stamp = LocalTimeStamp();
  EXPECT_EQ(stamp.size(), 19u);
  EXPECT_TRUE(IsSessionFolderName(stamp + " x"));
  EXPECT_FALSE(DesktopFolder().empty());
  CreateDirectoryA((root + "\\2026-01-02 10-00-00 A").c_str(), nullptr);
  CreateDirectoryA((root + "\\2026-01-10 10-00-00 A").c_str(), nullptr);
  // Its name would sort last, but it is a file; the newest session must be a folder.
  Write(root + "\\9999-99-99 file", "");
  EXPECT_EQ(NewestSessionFolder(root), root + "\\2026-01-10 10-00-00 A");
  EXPECT_EQ(NewestSessionFolder(root + "\\missing"), "");
  DeleteFolderTree(root);
}

// --- Launcher ini values -------------------------------------------------------------------

TEST_F(Ports, LauncherValues) {
  std::string ini = LauncherIniPath();
  // These two values go straight into the file, so this has to happen before the launcher first
  // reads them: an answer already held in memory would hide them.
  WritePrivateProfileStringA("Front", "Long", std::string(80, 'a').c_str(), ini.c_str());
  WritePrivateProfileStringA("PlayTime", "belmark", "junk", ini.c_str());
  EXPECT_EQ(ReadLauncherValue("Front", "Missing", "first"), "first");
  EXPECT_EQ(ReadLauncherValue("Front", "Missing", "second"), "first");  // the first answer is kept
  // Values are cut to 63 characters, which with the closing zero fill a buffer of 64.
  EXPECT_EQ(ReadLauncherValue("Front", "Long", ""), std::string(63, 'a'));
  EXPECT_EQ(ReadLauncherValue("front", "long", "other case"), std::string(63, 'a'));  // cached apart, same entry
  EXPECT_TRUE(WriteLauncherValue("Front", "Missing", "written"));
  EXPECT_EQ(ReadLauncherValue("Front", "Missing", "x"), "written");
  // Runs under 20 seconds are not counted: 19 leaves no entry at all, then 20 + 25 gives 45.
  AddPlayTime("olvorn", 19);
  EXPECT_EQ(ReadLauncherValue("PlayTime", "olvorn", "none"), "none");
  AddPlayTime("olvorn", 20);
  AddPlayTime("olvorn", 25);
  EXPECT_EQ(ReadLauncherValue("PlayTime", "olvorn", "none"), "45");
  char text[32] = {};
  GetPrivateProfileStringA("PlayTime", "olvorn", "", text, sizeof(text), ini.c_str());
  EXPECT_STREQ(text, "45");
  GetPrivateProfileStringA("LastPlayed", "olvorn", "", text, sizeof(text), ini.c_str());
  // The time of the last run is stored as Unix seconds; the 5 seconds allow for the time between
  // writing and checking.
  EXPECT_NEAR(std::atof(text), static_cast<double>(time(nullptr)), 5.0);
  AddPlayTime("belmark", 30);  // a value that is no number counts as 0
  EXPECT_EQ(ReadLauncherValue("PlayTime", "belmark", ""), "30");
}

}  // namespace
