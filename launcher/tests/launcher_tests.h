// What the launcher's Windows test programs share: paths from the environment, whole files, fresh
// folders below the program's own folder (its launcher folder), standard error while some work
// runs, and waiting for a started game.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/file_helpers.h"
#include "ports/ports.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "tests/env_path.h"

namespace launcher_test {

inline std::string Read(const std::string& path) {
  std::string s;
  ReadWholeFile(path, s);
  return s;
}

inline void Write(const std::string& path, const std::string& text) {
  ASSERT_TRUE(WriteFileFromString(path, text)) << path;
}

inline std::string Home() { return LauncherFolder(); }

// A fresh folder below the launcher folder.
inline std::string Fresh(const std::string& name) {
  std::string folder = Home() + "\\" + name;
  DeleteFolderTree(folder);
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// What the launcher writes on standard error while `work` runs.
template <typename Work>
std::string StandardErrorOf(Work work) {
  std::string path = Home() + "\\stderr.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  HANDLE before = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, file);
  work();
  SetStdHandle(STD_ERROR_HANDLE, before);
  CloseHandle(file);
  return Read(path);
}

// Waits for the running game as the frame loop does (a port that restarts itself is followed)
// and hands its end over; the exit code.
inline uint32_t FinishGame(LauncherState& state) {
  while (state.gameProcess) {
    HANDLE process = static_cast<HANDLE>(state.gameProcess);
    if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the game does not end";
      TerminateProcess(process, 1);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    state.gameProcess = nullptr;
    OnPortExited(state, code);
    if (!state.gameProcess) return code;
  }
  return 0;
}

}  // namespace launcher_test
