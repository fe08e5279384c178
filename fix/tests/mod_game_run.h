// Runs the generated stand-in quennet.exe as the launcher installs the fix with code mods: the
// game, the two proxies and QuennetFix.dll in a fresh folder, the mods in QuennetFix\mods. The
// game is started as a process (the proxies load as native overrides, WINEDLLOVERRIDES of the
// test), told to go on once its start is done, and left to end; the test then reads the files
// it left.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "standin/quennet_standin.h"
#include "test_files.h"

struct ModGame {
  std::string folder;
  StandIn game;
  bool done = false;
  DWORD exitCode = 0;
  StandInReport report = {};

  std::string Path(const std::string& relative) const { return folder + "\\" + relative; }
  std::string ModsFolder() const { return Path("QuennetFix\\mods"); }
  std::vector<std::string> FixLog() const { return LogMessages(Path("QuennetFix.log")); }
};

// The slot of an import in a built stand-in (0 when it has none).
inline uint32_t StandInImportSlot(const StandIn& s, const char* dll, const char* function) {
  auto u32 = [&](uint32_t rva) {
    uint32_t v = 0;
    if (rva + 4 <= s.image.size()) std::memcpy(&v, &s.image[rva], 4);
    return v;
  };
  auto text = [&](uint32_t rva) { return rva < s.image.size() ? reinterpret_cast<const char*>(&s.image[rva]) : ""; };
  uint32_t pe = u32(0x3C);
  uint32_t imports = u32(pe + 24 + 104);  // the import directory's address
  for (uint32_t d = imports; u32(d + 12) != 0; d += 20) {
    if (_stricmp(text(u32(d + 12)), dll) != 0) continue;
    uint32_t lookup = u32(d) ? u32(d) : u32(d + 16);
    for (uint32_t i = 0; u32(lookup + i * 4) != 0; ++i) {
      uint32_t entry = u32(lookup + i * 4);
      if (!(entry & 0x80000000u) && std::strcmp(text(entry + 2), function) == 0) return s.base + u32(d + 16) + i * 4;
    }
  }
  return 0;
}

// A fresh game folder with the stand-in built from `options`, the fix, its proxies and an
// empty QuennetFix\mods; `ini` (if given) becomes QuennetFix.ini.
inline ModGame PrepareModGame(const std::string& name, const StandInOptions& options, const char* ini = nullptr) {
  ModGame g;
  g.folder = FreshFolder("codemod_" + name);
  for (const char* dll : {"QuennetFix.dll", "d3d8.dll", "dinput8.dll"})
    EXPECT_TRUE(CopyFileA((BinDir() + dll).c_str(), g.Path(dll).c_str(), FALSE)) << dll;
  g.game = BuildStandIn(options);
  EXPECT_TRUE(WriteBytes(g.Path("quennet.exe"), g.game.file.data(), g.game.file.size()));
  CreateDirectoryA(g.Path("data").c_str(), nullptr);
  WriteText(g.Path("data\\probe.txt"), "probe contents");
  CreateDirectoryA(g.Path("QuennetFix").c_str(), nullptr);
  CreateDirectoryA(g.ModsFolder().c_str(), nullptr);
  if (ini) WriteText(g.Path("QuennetFix.ini"), ini);
  return g;
}

// A file of the build folder copied into the mods folder under `name`.
inline void AddMod(const ModGame& g, const std::string& name, const std::string& built) {
  EXPECT_TRUE(CopyFileA((BinDir() + built).c_str(), (g.ModsFolder() + "\\" + name).c_str(), FALSE)) << built;
}

// Starts the game (with `extraEnvironment`, "NAME=value" entries, added to the test's own
// environment), lets it go on once its start is done, and waits for its end.
inline void RunModGame(ModGame& g, const std::vector<std::string>& extraEnvironment = {}) {
  std::wstring environment;
  if (!extraEnvironment.empty()) {
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) environment.append(p, wcslen(p) + 1);
    FreeEnvironmentStringsW(strings);
    for (const std::string& e : extraEnvironment) environment.append(std::wstring(e.begin(), e.end()) + L'\0');
    environment.push_back(L'\0');
  }
  std::string exe = g.Path("quennet.exe");
  std::string command = "\"" + exe + "\"";
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                             environment.empty() ? nullptr : environment.data(), g.folder.c_str(), &si, &pi))
      << GetLastError();
  const uint32_t report = g.game.base + kStandInReport;
  for (int i = 0; i < 3000 && !g.done; ++i) {
    uint32_t done = 0;
    SIZE_T got = 0;
    g.done = ReadProcessMemory(pi.hProcess, reinterpret_cast<void*>(static_cast<uintptr_t>(report)), &done, 4, &got) &&
             got == 4 && done == 1;
    if (!g.done && WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  if (g.done) {
    SIZE_T got = 0;
    ReadProcessMemory(pi.hProcess, reinterpret_cast<void*>(static_cast<uintptr_t>(report)), &g.report, sizeof g.report,
                      &got);
    uint32_t go = 1;
    WriteProcessMemory(pi.hProcess, reinterpret_cast<void*>(static_cast<uintptr_t>(report + 4)), &go, 4, nullptr);
  }
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  GetExitCodeProcess(pi.hProcess, &g.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(g.done) << g.folder << ": the stand-in did not finish its start";
  EXPECT_EQ(g.exitCode, 0u) << g.folder;
}

// The lines of a log from the first that begins with `first` on.
inline std::vector<std::string> LinesAfter(const std::vector<std::string>& log, const std::string& first) {
  std::vector<std::string> out;
  bool on = false;
  for (const std::string& line : log) {
    if (!on && line.rfind(first, 0) == 0) on = true;
    if (on) out.push_back(line);
  }
  return out;
}
