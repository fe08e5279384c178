// Black-box tests of the guest runtime: the test ports boot the synthetic title (from a folder
// and from a disc image) and the tests read what a user would see: the log, the files written
// under the saves folder, crash dumps and the full exit codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "port_run.h"

namespace fs = std::filesystem;
using namespace port_run;

namespace {

struct PortRun {
  fs::path root, game, saves, log;
  DWORD code = 0;      // the first process's exit code
  std::string text;    // its log
  std::string second;  // the relaunched process's log, if there was one
};

// A fresh folder for one run with a copy of the title (or a path to the disc image).
PortRun Prepare(const std::string& name, bool disc, const std::vector<std::string>& markers = {}) {
  PortRun r;
  r.root = RunsDir() / fs::path(name);
  std::error_code ec;
  fs::remove_all(r.root, ec);
  fs::create_directories(r.root, ec);
  r.saves = r.root / L"saves";
  r.log = r.root / L"log";
  fs::create_directories(r.log, ec);
  // Other programs' windows on the same display may take the focus: the game must not pause then.
  std::ofstream(r.root / L"settings.toml") << "[window]\npause_unfocused = false\nmute_unfocused = false\n";
  if (disc) {
    r.game = TitleDir() / L"title.iso";
  } else {
    r.game = r.root / L"game";
    fs::copy(TitleDir() / L"folder", r.game, fs::copy_options::recursive, ec);
    for (const std::string& m : markers) std::ofstream(r.game / fs::path(m)) << "1";
  }
  return r;
}

// Runs a port in a job, so a relaunched process is waited for as well.
void Start(PortRun& r, const wchar_t* program, int timeout_ms = 60000) {
  std::wstring line = PortCommandLine(ExeDir() / program, r.game, r.saves, r.log, r.root / L"settings.toml");
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  ASSERT_TRUE(CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
      << "could not start " << fs::path(program).string();
  AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, timeout_ms), WAIT_OBJECT_0) << "the port did not end";
  GetExitCodeProcess(pi.hProcess, &r.code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // A relaunched process belongs to the job: wait until no process of it is left.
  for (int i = 0; i < timeout_ms / 50; ++i) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
        info.ActiveProcesses == 0)
      break;
    Sleep(50);
  }
  CloseHandle(job);
  // The log: a relaunched process continues it. Its last line may still be on its way when the
  // job empties on Wine.
  fs::path log = r.log / (std::wstring(program) == L"TitlePortEmpty.exe" ? L"titleportempty.log" : L"titleport.log");
  for (int i = 0; i < 100; ++i) {
    r.text = ReadText(log);
    size_t relaunch = r.text.find("boot: relaunched as process");
    if (relaunch == std::string::npos) break;
    r.second = r.text.substr(relaunch);
    if (r.second.find("title: done 1") != std::string::npos && r.second.find("Exit (0)") != std::string::npos) break;
    Sleep(50);
  }
}

// The full exit code of the log's "Exit (%d)" line (Wine gives Linux only its low 8 bits).
int64_t LoggedExit(const std::string& log) {
  size_t at = log.rfind("Exit (");
  if (at == std::string::npos) return -1;
  return std::stoll(log.substr(at + 6));
}

bool Has(const std::string& log, const std::string& s) { return log.find(s) != std::string::npos; }

// The number after a title line's label.
int64_t Number(const std::string& log, const std::string& label) {
  size_t at = log.find("title: " + label + " ");
  if (at == std::string::npos) return -1;
  return std::stoll(log.substr(at + 8 + label.size()));
}

void ExpectTitleRan(const PortRun& r, uint64_t xbe_size) {
  const std::string& t = r.text;
  EXPECT_TRUE(Has(t, "boot: 68 guest functions in 00011000..00031000")) << t;
  EXPECT_TRUE(Has(t, "boot: default.xbe, title 4C540001 \"Synthetic Title\", base 00010000, 4 sections, entry 00011000"));
  EXPECT_TRUE(Has(t, "kernel imports resolved, 0 not implemented"));
  EXPECT_TRUE(Has(t, "boot: TLS of 32 bytes (16 from the template)"));
  EXPECT_TRUE(Has(t, "boot: guest thread 1 starts at the entry point 00011000"));
  EXPECT_TRUE(Has(t, "title: started, image \\Device\\CdRom0\\default.xbe"));
  EXPECT_TRUE(Has(t, "title: tls 7115DA7A"));
  EXPECT_TRUE(Has(t, "title: override 42"));
  EXPECT_TRUE(Has(t, "title: hook 0000600D"));
  EXPECT_TRUE(Has(t, "title: sqrt x1000 1414"));
  EXPECT_TRUE(Has(t, "title: lazy section 1A2B3C4D"));
  EXPECT_TRUE(Has(t, "title: sha1 first word A9993E36"));
  EXPECT_TRUE(Has(t, "title: physical alias 1"));
  // Threads, waits and timers.
  EXPECT_TRUE(Has(t, "title: threads counter 2000"));
  EXPECT_TRUE(Has(t, "title: wait timeout status 00000102"));
  // Wine ends it 0.1-0.2 ms late here, also with other tests running.
  int64_t us = Number(t, "wait timeout us");
  EXPECT_GE(us, 100000) << "a 100 ms time-out ended early";
  EXPECT_LE(us, 105000) << "a 100 ms time-out took too long";
  EXPECT_TRUE(Has(t, "title: wake order 231")) << "waiters of 150, 50 and 100 ms must wake as 2, 3, 1";
  int64_t dpcs = Number(t, "timer dpc count");
  EXPECT_GE(dpcs, 6) << "a 20 ms periodic timer over 210 ms";
  EXPECT_LE(dpcs, 11);
  EXPECT_TRUE(Has(t, "title: timer apc status 000000C0"));
  EXPECT_TRUE(Has(t, "title: timer apc 0000005A"));
  EXPECT_TRUE(Has(t, "title: semaphore status 00000000"));
  EXPECT_TRUE(Has(t, "title: semaphore status C0000047")) << "a release past the limit";
  EXPECT_TRUE(Has(t, "title: semaphore status 01020000")) << "taken twice, then a time-out";
  EXPECT_TRUE(Has(t, "title: mutant status 00000000"));
  EXPECT_TRUE(Has(t, "title: mutant status C0000046")) << "released by a thread that no longer owns it";
  EXPECT_TRUE(Has(t, "title: suspended counter 0"));
  EXPECT_TRUE(Has(t, "title: resumed counter 500"));
  EXPECT_TRUE(Has(t, "title: queued apc status 000000C0"));
  EXPECT_TRUE(Has(t, "title: queued apc 00000077"));
  // Files on D:, saves on E:.
  EXPECT_TRUE(Has(t, "title: read hello from the game disc"));
  EXPECT_TRUE(Has(t, "title: provided hello from the game disc (provided)")) << "the port's file provider";
  EXPECT_TRUE(Has(t, "title: size 24"));
  EXPECT_TRUE(Has(t, "title: entry hello.txt"));
  EXPECT_TRUE(Has(t, "title: entry Readme.txt"));
  EXPECT_TRUE(Has(t, "title: entry levels"));
  EXPECT_TRUE(Has(t, "title: entry status 80000006"));
  EXPECT_TRUE(Has(t, "title: default.xbe size " + std::to_string(xbe_size)));
  EXPECT_TRUE(Has(t, "title: saved status 00000000"));
  EXPECT_TRUE(Has(t, "title: read back saved by the synthetic title"));
  EXPECT_EQ(ReadText(r.saves / L"E" / L"UDATA" / L"4C540001" / L"save.dat"), "saved by the synthetic title");
  // ".." never leaves the partition; host device names and colons are refused.
  EXPECT_TRUE(Has(t, "title: escape open status 00000000"));
  EXPECT_TRUE(fs::exists(r.saves / L"E" / L"escaped.txt"));
  EXPECT_FALSE(fs::exists(r.saves / L"escaped.txt"));
  EXPECT_FALSE(fs::exists(r.root / L"escaped.txt"));
  EXPECT_FALSE(fs::exists(r.root.parent_path() / L"escaped.txt"));
  EXPECT_TRUE(Has(t, "title: device name open status C0000033"));
  EXPECT_TRUE(Has(t, "title: colon name open status C0000033"));
  // The relaunch into second.xbe.
  EXPECT_TRUE(Has(t, "boot: the game reboots into \\Device\\CdRom0\\second.xbe"));
  EXPECT_TRUE(Has(t, "with --relaunched"));
  EXPECT_EQ(r.code, 0u);
  const std::string& s = r.second;
  EXPECT_TRUE(Has(s, "--relaunched")) << s;
  EXPECT_TRUE(Has(s, "boot: launch data from the previous executable"));
  EXPECT_TRUE(Has(s, "boot: second.xbe, title 4C540001 \"Synthetic Title (second)\""));
  EXPECT_TRUE(Has(s, "title: started, image \\Device\\CdRom0\\second.xbe"));
  EXPECT_TRUE(Has(s, "title: relaunched with handed over by default.xbe"));
  EXPECT_TRUE(Has(s, "title: done 1"));
  // The game ended by itself on a guest thread: the window closes and the main thread ends it.
  EXPECT_TRUE(Has(s, "boot: the game ended, closing the window"));
  EXPECT_TRUE(Has(s, "port: the window closed"));
  EXPECT_EQ(LoggedExit(s), 0);
  EXPECT_EQ(ReadText(r.saves / L"E" / L"relaunched.txt"), "handed over by default.xbe");
  EXPECT_FALSE(fs::exists(r.root / L"launch.bin")) << "the relaunched process takes the launch data";
}

TEST(Title, BootsFromAFolder) {
  PortRun r = Prepare("folder", false);
  Start(r, L"TitlePort.exe");
  ExpectTitleRan(r, fs::file_size(TitleDir() / L"folder" / L"default.xbe"));
}

TEST(Title, BootsFromADiscImage) {
  PortRun r = Prepare("disc", true);
  Start(r, L"TitlePort.exe");
  EXPECT_TRUE(Has(r.text, "boot: game ")) << r.text;
  ExpectTitleRan(r, fs::file_size(TitleDir() / L"folder" / L"default.xbe"));
}

TEST(Title, WithoutRecompiledCodeTheBootIsRefused) {
  PortRun r = Prepare("empty", false);
  Start(r, L"TitlePortEmpty.exe");
  EXPECT_EQ(r.code, 1u);
  // The player reads what to do; the log keeps the kernel's reason.
  EXPECT_TRUE(Has(r.text, "Exit (1): The game couldn't start: this build of the port was made without the game's "
                          "code, so it can't play it; use a Lanthorn build made with it."))
      << r.text;
  EXPECT_TRUE(Has(r.text, "port: the game couldn't start: boot: this build has no recompiled code for the game"))
      << r.text;
}

TEST(Title, AGuestFaultLogsTheStackWritesADumpAndEndsWithTheCode) {
  PortRun r = Prepare("fault", false, {"mode_fault"});
  Start(r, L"TitlePort.exe");
  EXPECT_EQ(r.code, 0xC0000005u);
  EXPECT_EQ(LoggedExit(r.text), static_cast<int32_t>(0xC0000005)) << r.text;
  EXPECT_TRUE(Has(r.text, "trap: guest thread 1: eax"));
  EXPECT_TRUE(Has(r.text, "trap: stack at"));
  EXPECT_FALSE(fs::is_empty(r.root / L"CrashDumps"));
}

TEST(Title, AnUnknownIndirectTargetReportsAndTraps) {
  PortRun r = Prepare("trap", false, {"mode_trap"});
  Start(r, L"TitlePort.exe");
  EXPECT_EQ(r.code, 0xE0783836u);
  EXPECT_TRUE(Has(r.text, "error: indirect call to 00019990 has no recompiled function (return address 00011FF0, esp "))
      << r.text;
  EXPECT_TRUE(Has(r.text, "error: add 0x19990 to [functions] in the image's config/*.toml and rebuild"));
  EXPECT_TRUE(Has(r.text, "trap: indirect call without a recompiled function"));
  EXPECT_TRUE(Has(r.text, "trap: stack at"));
  EXPECT_EQ(LoggedExit(r.text), static_cast<int32_t>(0xE0783836));
  EXPECT_FALSE(fs::is_empty(r.root / L"CrashDumps"));
}

// The kernel paths the games use beyond the first walk, each seen in the title's log lines.
TEST(Title, KernelCallsTheGamesUse) {
  PortRun r = Prepare("kernel", false, {"mode_kernel"});
  std::ofstream(r.root / L"settings.toml", std::ios::app) << "[system]\nfast_forward_speed = 8\n";
  Start(r, L"TitlePort.exe");
  const std::string& t = r.text;
  ASSERT_TRUE(Has(t, "title: done 3")) << t;
  EXPECT_EQ(LoggedExit(t), 0);
  const char* const lines[] = {
      // Virtual memory: reserve, commit inside, protect one page, query each state, free.
      "title: vm reserve status 00000000",
      "title: vm reserve size 00100000",
      "title: vm reserve aligned 1",
      "title: vm commit status 00000000",
      "title: vm commit at +10000 size 3000",
      "title: vm committed word 00C0FFEE",
      "title: vm query committed state 1000 protect 4 size 3000 base +10000 allocation +0",
      "title: vm query reserved state 2000 protect 0 size 10000 base +0 allocation +0",
      "title: vm protect status 00000000",
      "title: vm protect old 4 size 1000",
      "title: vm query read-only state 1000 protect 2 size 1000 base +11000 allocation +0",
      "title: vm query before it state 1000 protect 4 size 1000 base +10000 allocation +0",
      "title: vm read-only word 00000000",
      "title: vm decommit status 00000000",
      "title: vm query decommitted state 2000 protect 0 size F0000 base +10000 allocation +0",
      "title: vm release status 00000000",
      "title: vm query released state 10000 protect 1",
      "title: vm release again status C00000A0",
      "title: vm top-down status 00000000",
      "title: vm top-down above the first 1",
      "title: vm top-down release status 00000000",
      // kernel::CallGuest: arguments in order above the return marker, the registers kept.
      "title: callguest stdcall return marker FFFFFFF0",
      "title: callguest stdcall arguments 01020304",
      "title: callguest stdcall result 1234",
      "title: callguest cdecl return marker FFFFFFF0",
      "title: callguest cdecl arguments 01020304",
      "title: callguest cdecl result 1234",
      "title: callguest registers kept 1",
      // The x87 routines (ST(0) replaced, the top and ESP as they should be), conversions, compares.
      "title: x87 sin(0.5) x1e6 479426",
      "title: x87 cos(0.5) x1e6 877583",
      "title: x87 tan(0.5) x1e6 546302",
      "title: x87 asin(0.5) x1e6 523599",
      "title: x87 acos(0.5) x1e6 1047198",
      "title: x87 atan(1) x1e6 785398",
      "title: x87 sqrt(2) x1e6 1414214",
      "title: x87 log(10) x1e6 2302585",
      "title: x87 log10(1000) x1e6 3000000",
      "title: x87 sqrt(-1) high word FFF80000",
      "title: x87 pow(2, 10) x1e6 1024000000",
      "title: x87 to_i32(2.5) 2 2 3 2",
      "title: x87 to_i32(-2.5) -2 -3 -2 -2",
      "title: x87 to_i32(3.5) 4 3 4 3",
      "title: x87 to_i32(3e+09) -2147483648 -2147483648 -2147483648 -2147483648",
      "title: x87 compare less 0300 greater 0200 equal 4200 unordered 4700",
      // Waits for all of several objects, mutants abandoned by a thread that ended.
      "title: wait-all leaves the free mutant alone: before 1, with the event set 1",
      "title: wait-all holder status 00000000",
      "title: mutant after its owner ended: state 1 abandoned 1",
      "title: wait-all on abandoned mutants status 00000080",
      "title: wait-all on owned mutants status 00000000",
      "title: mutant owned twice: state -1 abandoned 0",
      "title: mutant released three times: 00000000 00000000 C0000046",
      "title: ke wait any 1 release 0 all-without-event 102 mutant 1 all 0 mutant 0",
      // Pulses release the waiters there are (one for an auto-reset event) and leave it clear.
      "title: pulse of a notification event: released 3 of 3, previous 0, state after 0, a later wait 102",
      "title: pulse of a synchronization event: released 1 of 3, previous 0, state after 0, a later wait 102",
      "title: parked threads woken together 64 of 64",
      "title: timers due at the far ends fired 0 0",
      // Sleeping for ever ends only by an APC or an alert (the first sleeper is not alertable).
      "title: sleeping for ever returned 0, 1 and 1 times; apc C0 (ran 5EE), alert 101",
  };
  for (const char* line : lines) EXPECT_TRUE(Has(t, line)) << line;
  int64_t khz = Number(t, "rdtsc kHz");
  EXPECT_NEAR(khz, 733333, 7333) << "the time-stamp counter runs at 733,333,333 Hz";
  // About 6.5 ms here; rounded up to whole milliseconds they take 20 ms or more.
  EXPECT_LT(Number(t, "20 waits of 250 us took us"), 12000) << "timed waits end late";
  EXPECT_GE(Number(t, "guest clock speed x"), 48) << "game speed 8 with fast forward 8: the clock runs at 64x";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(t, m, std::regex("sleeping threads over (\\d+) ms used at most (\\d+) ms of CPU")));
  EXPECT_GE(std::stoi(m[1]), 2000);
  EXPECT_LE(std::stoi(m[2]), 100) << "a thread sleeping for ever must not spin";
}

// Damaged game files: a clear reason and an exit code, nothing read past the file. The shell's
// game check refuses what is no executable or disc image at all (2); what passes it but cannot
// be booted ends with 1.
TEST(Title, BrokenExecutablesAndImagesAreRefused) {
  struct Case {
    const char* name;
    uint32_t at;     // offset in default.xbe to change (or, for size, the bytes to keep)
    uint32_t value;  // 0xFFFFFFFF: truncate to `at` bytes
    DWORD code;
    const char* reason;
  };
  const Case cases[] = {
      {"truncated_header", 0x100, 0xFFFFFFFF, 2, "Exit (2): default.xbe in"},
      {"truncated_sections", 0x3000, 0xFFFFFFFF, 1, "port: the game couldn't start: boot: the executable default.xbe "
                                                     "cannot be used: section 0 runs past the end of the file"},
      {"entry_elsewhere", 0x128, 0x00011100 ^ 0xA8FC57AB, 1, "port: the game couldn't start: boot: the executable's "
                                                              "entry point 00011100 has no recompiled function"},
      {"image_outside_memory", 0x10C, 0x7FFF0000, 1, "port: the game couldn't start: boot: guest memory: "
                                                      "the image does not fit in physical memory"},
      {"not_a_disc", 0, 0, 2, "is not an Xbox disc image"},
  };
  for (const Case& c : cases) {
    PortRun r = Prepare(c.name, false);
    fs::path xbe = r.game / L"default.xbe";
    if (!c.at) {
      r.game = r.root / L"garbage.iso";
      std::ofstream(r.game, std::ios::binary) << std::string(200000, 'x');
    } else if (c.value == 0xFFFFFFFF) {
      fs::resize_file(xbe, c.at);
    } else {
      std::fstream f(xbe, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(c.at);
      f.write(reinterpret_cast<const char*>(&c.value), 4);
    }
    Start(r, L"TitlePort.exe");
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_TRUE(Has(r.text, c.reason)) << c.name << ":\n" << r.text;
    if (c.code == 1)
      EXPECT_TRUE(Has(r.text, "Exit (1): The game couldn't start: the port couldn't load it; copy the game's files "
                              "from the disc again, or report the problem if that doesn't help."))
          << c.name << ":\n" << r.text;
  }
}

}  // namespace
