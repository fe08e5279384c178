// The whole fix as the game meets it: a generated stand-in quennet.exe in its own folder with
// the two proxies and QuennetFix.dll, started as a process (with the proxies as native DLL
// overrides). The test reads the running game's memory once it is done and then lets it exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>

#include "standin/quennet_standin.h"
#include "template_table.h"
#include "test_files.h"

namespace {

// What the stand-in left behind.
struct GameRun {
  bool done = false;
  DWORD exitCode = 0;
  StandIn game;
  StandInReport report = {};
  std::vector<uint8_t> code;  // its code section after start-up, as mapped
  uint32_t frameCap = 0;
  uint32_t slotCreateFile = 0, slotReadFile = 0, slotSpecialFolder = 0, slotGetProcAddress = 0, slotSleep = 0;
  uint32_t fixStart = 0, fixEnd = 0;
  std::vector<uint8_t> stub;   // where the frame function's jump leads, 20 bytes
  uint32_t stubAddress = 0;
  uint32_t labelVariable = 0;  // the value the patched label reads
  std::string folder;
  std::vector<std::string> log;  // messages, time prefix checked and removed
  bool logExists = false;

  uint8_t Code(uint32_t gameAddress) const { return code[game.At(gameAddress) - game.textStart]; }
  bool InFix(uint32_t address) const { return address >= fixStart && address < fixEnd; }
};

bool Read(HANDLE process, uint32_t address, void* out, size_t size) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, reinterpret_cast<void*>(static_cast<uintptr_t>(address)), out, size, &got) &&
         got == size;
}

uint32_t Read32(HANDLE process, uint32_t address) {
  uint32_t v = 0;
  Read(process, address, &v, 4);
  return v;
}

// Runs a stand-in built with `options` in a fresh folder; `ini` (if given) is written first.
GameRun Prepare(const std::string& name, const StandInOptions& options, const char* ini = nullptr) {
  GameRun run;
  run.folder = FreshFolder("game_" + name);
  for (const char* dll : {"QuennetFix.dll", "d3d8.dll", "dinput8.dll"})
    EXPECT_TRUE(CopyFileA((BinDir() + dll).c_str(), (run.folder + "\\" + dll).c_str(), FALSE)) << dll;
  run.game = BuildStandIn(options);
  std::string exe = run.folder + "\\quennet.exe";
  EXPECT_TRUE(WriteBytes(exe, run.game.file.data(), run.game.file.size()));
  CreateDirectoryA((run.folder + "\\data").c_str(), nullptr);
  WriteText(run.folder + "\\data\\probe.txt", "probe contents");
  if (ini) WriteText(run.folder + "\\QuennetFix.ini", ini);
  return run;
}

void Start(GameRun& run) {
  std::string exe = run.folder + "\\quennet.exe";
  std::string command = "\"" + exe + "\"";
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, run.folder.c_str(), &si,
                             &pi))
      << GetLastError();
  const uint32_t report = run.game.base + kStandInReport;
  for (int i = 0; i < 3000 && !run.done; ++i) {
    uint32_t done = 0;
    run.done = Read(pi.hProcess, report, &done, 4) && done == 1;
    if (!run.done && WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  if (run.done) {
    Read(pi.hProcess, report, &run.report, sizeof run.report);
    size_t size = run.game.textEnd - run.game.textStart;
    run.code.resize(size);
    if (!Read(pi.hProcess, run.game.textStart, run.code.data(), size)) {
      // The part without access: read what is readable.
      run.code.assign(run.game.image.begin() + (run.game.textStart - run.game.base),
                      run.game.image.begin() + (run.game.textEnd - run.game.base));
      Read(pi.hProcess, run.game.textStart, run.code.data(), 0x81000);
    }
    run.frameCap = Read32(pi.hProcess, run.game.At(0x562ADC));
    run.slotCreateFile = Read32(pi.hProcess, run.game.slotCreateFile);
    run.slotReadFile = Read32(pi.hProcess, run.game.slotReadFile);
    run.slotSpecialFolder = Read32(pi.hProcess, run.game.slotSpecialFolder);
    run.slotGetProcAddress = Read32(pi.hProcess, run.game.slotGetProcAddress);
    run.slotSleep = Read32(pi.hProcess, run.game.slotSleep);
    run.fixStart = run.report.fixModule;
    if (run.fixStart) {
      uint32_t pe = Read32(pi.hProcess, run.fixStart + 0x3C);
      run.fixEnd = run.fixStart + Read32(pi.hProcess, run.fixStart + pe + 24 + 56);  // SizeOfImage
    }
    if (run.Code(0x4828E0) == 0xE9) {
      int32_t rel;
      std::memcpy(&rel, &run.code[run.game.At(0x4828E1) - run.game.textStart], 4);
      run.stubAddress = run.game.At(0x4828E5) + rel;
      run.stub.resize(20);
      Read(pi.hProcess, run.stubAddress, run.stub.data(), 20);
    }
    if (run.Code(0x50900C) == 0x8B) {
      uint32_t address;
      std::memcpy(&address, &run.code[run.game.At(0x50900E) - run.game.textStart], 4);
      run.labelVariable = Read32(pi.hProcess, address);
    }
    uint32_t go = 1;
    WriteProcessMemory(pi.hProcess, reinterpret_cast<void*>(static_cast<uintptr_t>(report + 4)), &go, 4, nullptr);
  }
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  GetExitCodeProcess(pi.hProcess, &run.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  std::string log = run.folder + "\\QuennetFix.log";
  run.logExists = FileExists(log);
  run.log = LogMessages(log);
}

GameRun RunGame(const std::string& name, const StandInOptions& options, const char* ini = nullptr) {
  GameRun run = Prepare(name, options, ini);
  Start(run);
  EXPECT_TRUE(run.done) << name << ": the stand-in did not finish";
  EXPECT_EQ(run.exitCode, 0u) << name;
  return run;
}

// The start-up lines before the game check, as patterns.
const std::vector<std::string> kStartLines = {
    R"(Quennet Fix 1\.8\.2 loaded \(Limiter=\d TargetFPS=\d+ Spin=\d+us\))",
    R"(display scaling: (per-monitor DPI aware \(real screen pixels\)|not DPI aware \(older Windows\)))",
    R"(running on Wine \S+( on .+)?)",
    R"(timer: (high-resolution|standard) waitable timer, QPC frequency \d+ Hz)",
};

// Checks the log: the start lines, then exactly `lines`, then the renderer line when Direct3D
// was created, then "unloading".
void ExpectLog(const GameRun& run, const std::vector<std::string>& lines, bool direct3D = true) {
  ASSERT_GE(run.log.size(), kStartLines.size()) << run.folder;
  for (size_t i = 0; i < kStartLines.size(); ++i)
    EXPECT_TRUE(std::regex_match(run.log[i], std::regex(kStartLines[i]))) << run.log[i];
  std::vector<std::string> rest(run.log.begin() + kStartLines.size(), run.log.end());
  std::vector<std::string> expected = lines;
  if (direct3D) expected.push_back("graphics: renderer = Wine's own Direct3D 8 (Wine/Proton) (C:\\windows\\system32\\d3d8.dll)");
  expected.push_back("unloading");
  EXPECT_EQ(rest, expected) << run.folder;
}

// A patched site: its game address and the bytes it must hold (a jump or an address inside
// the fix is checked apart).
struct Site {
  const char* feature;
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// Every start-up patch of a recognised game.
const std::vector<Site> kPatches = {
    {"frame", 0x4828E0, {0xE9, 0, 0, 0, 0, 0x90}},
    {"mode filter", 0x4A4442, {0x90, 0x90}},
    {"label", 0x50900C, {0x8B, 0x15, 0, 0, 0, 0}},
    {"developer buttons", 0x4F6FE5, {0x0F, 0x1F, 0x40, 0x00}},
    {"developer buttons", 0x4F6FF2, {0x0F, 0x1F, 0x40, 0x00}},
    {"developer buttons", 0x4F6FFF, {0x0F, 0x1F, 0x40, 0x00}},
    {"input pause", 0x4B14A2, {0x00}},
};

// The game's code differs from the generated one exactly at these features' sites, each
// holding its patched bytes.
void ExpectPatched(const GameRun& run, const std::set<std::string>& features) {
  ASSERT_FALSE(run.code.empty());
  const std::vector<uint8_t> original(run.game.image.begin() + (run.game.textStart - run.game.base),
                                      run.game.image.begin() + (run.game.textEnd - run.game.base));
  std::set<uint32_t> allowed;
  for (const Site& s : kPatches) {
    if (!features.count(s.feature)) continue;
    for (size_t i = 0; i < s.bytes.size(); ++i) {
      allowed.insert(s.address + static_cast<uint32_t>(i));
      bool wildcard = (s.address == 0x4828E0 && i >= 1 && i <= 4) || (s.address == 0x50900C && i >= 2);
      if (!wildcard) {
        EXPECT_EQ(run.Code(s.address + i), s.bytes[i]) << s.feature << " at " << std::hex << s.address + i;
      }
    }
  }
  int unexpected = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    uint32_t gameAddress = static_cast<uint32_t>(0x401000 + i);
    if (run.code[i] != original[i] && !allowed.count(gameAddress) && unexpected++ < 10)
      ADD_FAILURE() << "changed byte at " << std::hex << gameAddress;
  }
  EXPECT_EQ(unexpected, 0);

  if (features.count("frame")) {
    // The stub: save registers, call into the fix, restore, the six moved bytes, jump back.
    ASSERT_EQ(run.stub.size(), 20u);
    EXPECT_FALSE(run.InFix(run.stubAddress));  // the fix's own code page
    const std::vector<uint8_t> head = {0x60, 0x9C, 0xE8};
    EXPECT_EQ(std::vector<uint8_t>(run.stub.begin(), run.stub.begin() + 3), head);
    int32_t call, back;
    std::memcpy(&call, &run.stub[3], 4);
    std::memcpy(&back, &run.stub[16], 4);
    EXPECT_TRUE(run.InFix(run.stubAddress + 7 + call)) << "the stub calls outside the fix";
    const std::vector<uint8_t> middle = {0x9D, 0x61, 0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF8, 0xE9};
    EXPECT_EQ(std::vector<uint8_t>(run.stub.begin() + 7, run.stub.begin() + 16), middle);
    EXPECT_EQ(run.stubAddress + 20 + back, run.game.At(0x4828E6));
  }
  if (features.count("label")) {
    uint32_t address;
    std::memcpy(&address, &run.code[run.game.At(0x50900E) - run.game.textStart], 4);
    EXPECT_TRUE(run.InFix(address)) << "the label reads outside the fix";
    EXPECT_EQ(run.report.labelHeight, run.labelVariable);
  }
}

// The import hooks: CreateFileA and SHGetSpecialFolderPathA always, ReadFile with the log.
void ExpectHooks(const GameRun& run, bool reads) {
  EXPECT_NE(run.fixStart, 0u);
  EXPECT_TRUE(run.InFix(run.slotCreateFile));
  EXPECT_TRUE(run.InFix(run.slotSpecialFolder));
  EXPECT_EQ(run.InFix(run.slotReadFile), reads);
  EXPECT_FALSE(run.InFix(run.slotGetProcAddress));
  EXPECT_FALSE(run.InFix(run.slotSleep));
  // The game's file calls still work through them.
  EXPECT_NE(run.report.file, 0xFFFFFFFFu);
  EXPECT_EQ(run.report.readOk, 1u);
  EXPECT_EQ(run.report.bytesRead, 14u);
  EXPECT_STREQ(run.report.readData, "probe contents");
  EXPECT_EQ(run.report.documentsResult, 1u);
  EXPECT_NE(run.report.documents[0], 0);
}

// The game's own functions ran, through the detour where there is one.
void ExpectGameRan(const GameRun& run, bool capInForce) {
  EXPECT_EQ(run.report.frames, 3u);
  EXPECT_EQ(run.report.lastArgument, 0x12340002u);
  EXPECT_EQ(run.report.registerErrors, 0u);
  EXPECT_EQ(run.report.stackErrors, 0u);
  EXPECT_EQ(run.report.busyWaits, capInForce ? 3u : 0u);
}

const char* const kDeveloperIni = "[Extras]\r\nDeveloperButtons=1\r\n";

const std::vector<std::string> kAllPatchLines = {
    "quennet.exe recognised; built-in frame cap = 30",
    "built-in busy-wait limiter disabled; Quennet Fix limiter at 60 fps",
    "graphics: removed the game's 4:3-only display mode filter",
    "graphics: resolution list shows the real height",
    "extras: developer buttons shown (Debug Game, Win Game, Restart Game) - testing",
    "input: removed the 50 ms pause on screen changes",
    "diagnostics: slow frames logged (file reads counted)",
};

const std::set<std::string> kAllFeatures = {"frame", "mode filter", "label", "developer buttons", "input pause"};

}  // namespace

TEST(Game, LoadsTheFixThroughEachProxy) {
  struct Case {
    const char* name;
    bool d3d8, dinput8;
  };
  for (const Case& c : {Case{"both", true, true}, Case{"d3d8", true, false}, Case{"dinput8", false, true}}) {
    StandInOptions o;
    o.importD3D8 = c.d3d8;
    o.importDInput8 = c.dinput8;
    o.modInterface = true;
    GameRun run = RunGame(std::string("proxy_") + c.name, o);
    ASSERT_TRUE(run.done) << c.name;
    ASSERT_FALSE(run.log.empty()) << c.name;
    EXPECT_EQ(run.log[0], "Quennet Fix 1.8.2 loaded (Limiter=1 TargetFPS=60 Spin=1000us)") << c.name;
    EXPECT_NE(run.report.fixModule, 0u) << c.name;
    if (c.d3d8) {
      EXPECT_NE(run.report.direct3D, 0u) << c.name;
    }
    if (c.dinput8) {
      EXPECT_EQ(run.report.directInputResult, 0u) << c.name;  // DI_OK
      EXPECT_NE(run.report.directInput, 0u) << c.name;
    }
    ExpectHooks(run, true);
    // A module outside the fix logs through its exports.
    EXPECT_EQ(run.report.logEnabled, 1u) << c.name;
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "stand-in: 3 frames"), 1) << c.name;
  }
}

TEST(Game, WritesTheTemplateWhenMissingAndKeepsEdits) {
  GameRun first = RunGame("template", StandInOptions{});
  std::string ini = first.folder + "\\QuennetFix.ini";
  EXPECT_EQ(ReadText(ini), WithCrLf(TemplateFromTable()));
  // The template's values are the readers' defaults: limiter on at 60, graphics on, no
  // developer buttons, log on.
  std::vector<std::string> lines = kAllPatchLines;
  lines.erase(lines.begin() + 4);
  ExpectLog(first, lines);
  std::set<std::string> features = kAllFeatures;
  features.erase("developer buttons");
  ExpectPatched(first, features);

  // A second start with the user's edits: the file stays as the user left it.
  std::string edited = ReadText(ini);
  size_t at = edited.find("TargetFPS        = 60");
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, 21, "TargetFPS        = 144");
  at = edited.find("Limiter          = 1");
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, 20, "Limiter          = 0");
  GameRun second = Prepare("template", StandInOptions{});
  WriteText(ini, edited);
  Start(second);
  ASSERT_TRUE(second.done);
  EXPECT_EQ(ReadText(ini), edited);
  ASSERT_FALSE(second.log.empty());
  EXPECT_EQ(second.log[0], "Quennet Fix 1.8.2 loaded (Limiter=0 TargetFPS=144 Spin=1000us)");
  lines[1] = "Limiter=0: keeping the game's own limiter (30 fps), measuring only";
  ExpectLog(second, lines);
  EXPECT_EQ(second.frameCap, kReleaseBuiltinCap);
  ExpectGameRan(second, true);
}

TEST(Game, RecognisedGameGetsEveryStartUpPatch) {
  // The release, and the same code under another time stamp: the fix vouches for the game by
  // its code (the time stamp is the code mod's check).
  for (uint32_t stamp : {kReleaseTimeDateStamp, 0x40000000u}) {
    StandInOptions o;
    o.timeDateStamp = stamp;
    GameRun run = RunGame("recognised_" + std::to_string(stamp), o, kDeveloperIni);
    ASSERT_TRUE(run.done);
    ExpectLog(run, kAllPatchLines);
    ExpectPatched(run, kAllFeatures);
    EXPECT_EQ(run.frameCap, 0u);
    ExpectGameRan(run, false);
    EXPECT_EQ(run.report.modeListed, 1u);  // 1920x1080 is listed now
    EXPECT_EQ(run.report.labelHeight, 0u); // the fix's height, not 1920*3/4
    for (uint32_t shown : run.report.buttons) EXPECT_EQ(shown, 1u);
    ExpectHooks(run, true);
  }
}

TEST(Game, OneWrongByteSwitchesOnlyItsFeatureOff) {
  struct Case {
    const char* name;
    uint32_t address;   // the byte that differs
    std::set<std::string> off;
    std::vector<std::pair<size_t, const char*>> lines;  // replaced lines of kAllPatchLines (null: removed)
  };
  const Case cases[] = {
      {"mode_filter", 0x4A4440, {"mode filter", "label"},
       {{2, "graphics: 4:3-only mode filter not found, not patching"}, {3, nullptr}}},
      {"label", 0x50900D, {"label"}, {{3, "graphics: resolution label code not found, not patching"}}},
      {"developer_button", 0x4F6FF3, {"developer buttons"}, {{4, "extras: developer buttons code not recognised"}}},
      {"input_pause", 0x4B149E, {"input pause"}, {{5, "input: rebuild pause not recognised; left as is"}}},
  };
  for (const Case& c : cases) {
    StandInOptions o;
    uint8_t original = BuildStandIn(o).image[c.address - kReleaseBase];
    o.changes = {{c.address, static_cast<uint8_t>(original ^ 0x01)}};
    GameRun run = RunGame(std::string("wrong_") + c.name, o, kDeveloperIni);
    ASSERT_TRUE(run.done) << c.name;
    std::vector<std::string> lines = kAllPatchLines;
    for (auto it = c.lines.rbegin(); it != c.lines.rend(); ++it) {
      if (it->second)
        lines[it->first] = it->second;
      else
        lines.erase(lines.begin() + it->first);
    }
    SCOPED_TRACE(c.name);
    ExpectLog(run, lines);
    std::set<std::string> on;
    for (const std::string& f : kAllFeatures)
      if (!c.off.count(f)) on.insert(f);
    ExpectPatched(run, on);  // the wrong byte itself was generated so: not a change of the fix
    EXPECT_EQ(run.frameCap, 0u);
    ExpectGameRan(run, false);
    ExpectHooks(run, true);
  }
}

TEST(Game, AnotherGameIsLeftUntouched) {
  struct Case {
    const char* name;
    StandInOptions options;
    const char* line;
  };
  StandInOptions signature;
  signature.changes = {{0x482909, 0xE0}};  // the cap compare names another variable
  StandInOptions prologue;
  prologue.changes = {{0x4828E5, 0xF0}};
  StandInOptions release;  // another build: another time stamp, and its code has moved
  release.timeDateStamp = 0x40123456;
  release.changes = {{0x482909, 0xE4}};
  StandInOptions base;
  base.imageBase = 0x01000000;
  StandInOptions memory;
  memory.gameMemory = false;
  const Case cases[] = {
      {"signature", signature, "not patching: unsupported quennet.exe version (signature mismatch)"},
      {"prologue", prologue, "not patching: unsupported quennet.exe version (signature mismatch)"},
      {"release", release, "not patching: unsupported quennet.exe version (signature mismatch)"},
      {"base", base, "not patching: unexpected image base 01000000"},
      {"memory", memory, "not patching: expected game memory not present"},
  };
  for (const Case& c : cases) {
    GameRun run = RunGame(std::string("untouched_") + c.name, c.options, kDeveloperIni);
    ASSERT_TRUE(run.done) << c.name;
    SCOPED_TRACE(c.name);
    // Refused once, nothing patched; the import hooks are still in.
    ExpectLog(run, {c.line, "diagnostics: slow frames logged (file reads counted)"});
    ExpectPatched(run, {});
    EXPECT_EQ(run.frameCap, kReleaseBuiltinCap);
    ExpectHooks(run, true);
    if (c.options.gameMemory && c.options.changes.empty()) ExpectGameRan(run, true);
  }
}

TEST(Game, WithTheLogOffNoLogAndNoReadCounting) {
  StandInOptions o;
  o.modInterface = true;
  GameRun run = RunGame("log_off", o, "[Log]\r\nEnabled=0\r\n");
  ASSERT_TRUE(run.done);
  EXPECT_FALSE(run.logExists);
  EXPECT_EQ(run.report.logEnabled, 0u);
  std::set<std::string> features = kAllFeatures;
  features.erase("developer buttons");
  ExpectPatched(run, features);
  ExpectHooks(run, false);
  ExpectGameRan(run, false);
}
