// Runs the generated stand-in quennet.exe with the fix, as the game meets it: in its own folder
// with the two proxies, QuennetFix.dll and (for scenes) standin_play.dll, started as a process
// with the proxies as native DLL overrides (WINEDLLOVERRIDES of the test, which Wine hands to
// the game whatever environment it is given). The test reads the running game's memory once its
// start is done, lets it go on (playing play.ini's scene), answers any message box it shows, and
// reads its log and played.txt after it ended.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "standin/quennet_standin.h"
#include "test_files.h"

struct GameRun {
  bool done = false;
  DWORD exitCode = 0;
  double seconds = 0;  // from the start to the exit
  StandIn game;
  StandInReport report = {};
  std::vector<uint8_t> code;  // its code section after start-up, as mapped
  uint32_t frameCap = 0;
  uint32_t movieTypes[5] = {};
  uint32_t slotCreateFile = 0, slotReadFile = 0, slotSpecialFolder = 0, slotGetProcAddress = 0, slotSleep = 0;
  uint32_t fixStart = 0, fixEnd = 0;
  std::vector<uint8_t> stub;   // where the frame function's jump leads, 20 bytes
  uint32_t stubAddress = 0;
  uint32_t labelVariable = 0;  // the value the patched label reads
  std::wstring folder;
  std::vector<std::string> log;  // messages, time prefix checked and removed
  bool logExists = false;
  std::map<std::string, std::string> played;  // standin_play.dll's played.txt
  std::vector<std::string> messages;          // message boxes: "<title>: <text>"

  uint8_t Code(uint32_t gameAddress) const { return code[game.At(gameAddress) - game.textStart]; }
  bool InFix(uint32_t address) const { return address >= fixStart && address < fixEnd; }
  std::string Played(const std::string& key) const {
    auto it = played.find(key);
    return it == played.end() ? "(missing)" : it->second;
  }
  long long PlayedNumber(const std::string& key) const { return std::atoll(Played(key).c_str()); }
  int LogCount(const std::string& line) const {
    int n = 0;
    for (const std::string& l : log) n += l == line;
    return n;
  }
  bool Logged(const std::string& line) const { return LogCount(line) > 0; }
};

struct RunOptions {
  bool attach = true;  // started suspended and told to wait for the test
  int exitSeconds = 60;  // how long it may play once told to go on
};

inline bool ReadGame(HANDLE process, uint32_t address, void* out, size_t size) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, reinterpret_cast<void*>(static_cast<uintptr_t>(address)), out, size, &got) &&
         got == size;
}

inline uint32_t ReadGame32(HANDLE process, uint32_t address) {
  uint32_t v = 0;
  ReadGame(process, address, &v, 4);
  return v;
}

// A fresh game folder; `ini` (if given) becomes QuennetFix.ini, `play` (if given) play.ini with
// standin_play.dll beside the game.
inline GameRun Prepare(const std::wstring& name, const StandInOptions& options, const char* ini = nullptr,
                       const char* play = nullptr) {
  GameRun run;
  run.folder = FreshFolderW(L"game_" + name);
  std::vector<const wchar_t*> dlls = {L"QuennetFix.dll", L"d3d8.dll", L"dinput8.dll"};
  if (play) dlls.push_back(L"standin_play.dll");
  for (const wchar_t* dll : dlls)
    EXPECT_TRUE(CopyFileW((BinDirW() + dll).c_str(), (run.folder + L"\\" + dll).c_str(), FALSE)) << Utf8Of(dll);
  run.game = BuildStandIn(options);
  EXPECT_TRUE(WriteBytes(run.folder + L"\\quennet.exe", run.game.file.data(), run.game.file.size()));
  CreateDirectoryW((run.folder + L"\\data").c_str(), nullptr);
  WriteText(run.folder + L"\\data\\probe.txt", "probe contents");
  if (ini) WriteText(run.folder + L"\\QuennetFix.ini", ini);
  if (play) WriteText(run.folder + L"\\play.ini", std::string("[Play]\r\n") + play);
  return run;
}

namespace game_run_detail {

struct Boxes {
  DWORD pid;
  std::vector<std::string>* messages;
};

inline BOOL CALLBACK AnswerBox(HWND window, LPARAM param) {
  auto* boxes = reinterpret_cast<Boxes*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t kind[32] = L"";
  GetClassNameW(window, kind, 32);
  if (pid != boxes->pid || std::wcscmp(kind, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  wchar_t title[128] = L"", text[1024] = L"";
  GetWindowTextW(window, title, 128);
  GetDlgItemTextW(window, 0xFFFF, text, 1024);
  boxes->messages->push_back(Utf8Of(title) + ": " + Utf8Of(text));
  PostMessageW(window, WM_COMMAND, IDOK, 0);
  return TRUE;
}

}  // namespace game_run_detail

inline void Start(GameRun& run, const RunOptions& how = {}) {
  using namespace game_run_detail;
  std::wstring exe = run.folder + L"\\quennet.exe";
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  LARGE_INTEGER frequency, started, ended;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&started);
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                             CREATE_SUSPENDED, nullptr, run.folder.c_str(), &si, &pi))
      << GetLastError();
  const uint32_t report = run.game.base + kStandInReport;
  if (how.attach) {
    uint32_t attached = 1;
    WriteProcessMemory(pi.hProcess, reinterpret_cast<void*>(static_cast<uintptr_t>(report + offsetof(StandInReport, attached))),
                       &attached, 4, nullptr);
  }
  ResumeThread(pi.hThread);
  Boxes boxes{pi.dwProcessId, &run.messages};
  for (int i = 0; how.attach && i < 3000 && !run.done; ++i) {
    uint32_t done = 0;
    run.done = ReadGame(pi.hProcess, report, &done, 4) && done == 1;
    EnumWindows(&AnswerBox, reinterpret_cast<LPARAM>(&boxes));
    if (!run.done && WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  if (run.done) {
    ReadGame(pi.hProcess, report, &run.report, sizeof run.report);
    size_t size = run.game.textEnd - run.game.textStart;
    run.code.resize(size);
    if (!ReadGame(pi.hProcess, run.game.textStart, run.code.data(), size)) {
      // The part without access: read what is readable.
      run.code.assign(run.game.image.begin() + (run.game.textStart - run.game.base),
                      run.game.image.begin() + (run.game.textEnd - run.game.base));
      ReadGame(pi.hProcess, run.game.textStart, run.code.data(), 0x81000);
    }
    run.frameCap = ReadGame32(pi.hProcess, run.game.At(0x562ADC));
    for (int i = 0; i < 5; ++i) run.movieTypes[i] = ReadGame32(pi.hProcess, run.game.At(kStandInMovieTable + i * 8 + 4));
    run.slotCreateFile = ReadGame32(pi.hProcess, run.game.slotCreateFile);
    run.slotReadFile = ReadGame32(pi.hProcess, run.game.slotReadFile);
    run.slotSpecialFolder = ReadGame32(pi.hProcess, run.game.slotSpecialFolder);
    run.slotGetProcAddress = ReadGame32(pi.hProcess, run.game.slotGetProcAddress);
    run.slotSleep = ReadGame32(pi.hProcess, run.game.slotSleep);
    run.fixStart = run.report.fixModule;
    if (run.fixStart) {
      uint32_t pe = ReadGame32(pi.hProcess, run.fixStart + 0x3C);
      run.fixEnd = run.fixStart + ReadGame32(pi.hProcess, run.fixStart + pe + 24 + 56);  // SizeOfImage
    }
    if (run.Code(0x4828E0) == 0xE9) {
      int32_t rel;
      std::memcpy(&rel, &run.code[run.game.At(0x4828E1) - run.game.textStart], 4);
      run.stubAddress = run.game.At(0x4828E5) + rel;
      run.stub.resize(20);
      ReadGame(pi.hProcess, run.stubAddress, run.stub.data(), 20);
    }
    if (run.Code(0x50900C) == 0x8B) {
      uint32_t address;
      std::memcpy(&address, &run.code[run.game.At(0x50900E) - run.game.textStart], 4);
      run.labelVariable = ReadGame32(pi.hProcess, address);
    }
    uint32_t go = 1;
    WriteProcessMemory(pi.hProcess, reinterpret_cast<void*>(static_cast<uintptr_t>(report + offsetof(StandInReport, go))),
                       &go, 4, nullptr);
  }
  bool exited = false;
  for (int i = 0; i < how.exitSeconds * 50 && !exited; ++i) {
    EnumWindows(&AnswerBox, reinterpret_cast<LPARAM>(&boxes));
    exited = WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0;
  }
  if (!exited) TerminateProcess(pi.hProcess, 99);
  QueryPerformanceCounter(&ended);
  run.seconds = double(ended.QuadPart - started.QuadPart) / double(frequency.QuadPart);
  GetExitCodeProcess(pi.hProcess, &run.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  std::wstring log = run.folder + L"\\QuennetFix.log";
  run.logExists = FileExists(log);
  run.log = LogMessages(log);
  std::string played = ReadText(run.folder + L"\\played.txt");
  size_t at = 0;
  while (at < played.size()) {
    size_t end = played.find('\n', at);
    if (end == std::string::npos) end = played.size();
    std::string line = played.substr(at, end - at);
    size_t eq = line.find('=');
    if (eq != std::string::npos) run.played[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
}

// The log lines matching a pattern.
inline int CountMatching(const GameRun& run, const std::string& pattern) {
  std::regex re(pattern);
  int n = 0;
  for (const std::string& line : run.log) n += std::regex_match(line, re);
  return n;
}

// The log and played.txt, for a failure's trace.
inline std::string Dump(const GameRun& run) {
  std::string text;
  for (const std::string& l : run.log) text += "  " + l + "\n";
  for (const auto& [k, v] : run.played) text += "  " + k + "=" + v + "\n";
  return text;
}

inline GameRun RunGame(const std::wstring& name, const StandInOptions& options, const char* ini = nullptr,
                       const char* play = nullptr, const RunOptions& how = {}) {
  GameRun run = Prepare(name, options, ini, play);
  Start(run, how);
  EXPECT_TRUE(!how.attach || run.done) << Utf8Of(name) << ": the stand-in did not finish";
  EXPECT_EQ(run.exitCode, 0u) << Utf8Of(name);
  return run;
}
