/*
 * Formats a line once in a stack buffer and writes the same bytes to whichever of the two log
 * files is open. The handles start out invalid and are set by the two open functions; a line
 * logged before that is dropped, not queued. g_mod.logLock keeps the lines of different threads
 * apart, so it must be initialised before a file is opened.
 */
#include "mod_log.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mod_rules.h"
#include "plus.h"

namespace {

HANDLE g_sessionLog = INVALID_HANDLE_VALUE;
HANDLE g_mainLog = INVALID_HANDLE_VALUE;
volatile bool g_processExit = false;

HANDLE OpenLog(const char* path, DWORD disposition) {
  // Shared for reading, so the log can be read while the game runs.
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void WriteAll(HANDLE file, const char* data, size_t length) {
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(file, data, static_cast<DWORD>(length), &done, nullptr);
}

}  // namespace

bool ModLogOpenSession(const char* path) {
  // CREATE_NEW fails on an existing file; OpenSessionLog takes that false as its cue to try the
  // next suffix.
  HANDLE file = OpenLog(path, CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE) return false;
  g_sessionLog = file;
  return true;
}

bool ModLogOpenMain(const char* path) {
  HANDLE file = OpenLog(path, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  g_mainLog = file;
  return true;
}

void ModLogV(const char* format, va_list args) {
  if (g_sessionLog == INVALID_HANDLE_VALUE && g_mainLog == INVALID_HANDLE_VALUE) return;
  if (g_processExit) {
    if (!TryEnterCriticalSection(&g_mod.logLock)) return;
  } else {
    EnterCriticalSection(&g_mod.logLock);
  }
  SYSTEMTIME t;
  GetLocalTime(&t);
  char line[kModLogLineMax];
  int prefix = std::snprintf(line, sizeof line, "[%02d:%02d:%02d.%03d] ", t.wHour, t.wMinute, t.wSecond,
                             t.wMilliseconds);
  // The stamp takes 15 characters, which leaves 1007: up to 1006 for the message and one for the
  // line break.
  size_t room = sizeof line - prefix;
  std::memset(line + prefix, ' ', room);  // what a failed formatter leaves is blank
  // A message that doesn't fit gives a negative result and no terminator. ModLogFinishLine and
  // WriteAll go by lengths, so none is needed.
  int formatted = _vsnprintf(line + prefix, room, format, args);
  size_t length = ModLogFinishLine(line, prefix, formatted);
  WriteAll(g_sessionLog, line, length);
  WriteAll(g_mainLog, line, length);
  LeaveCriticalSection(&g_mod.logLock);
}

void ModLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ModLogV(format, args);
  va_end(args);
}

bool ModLogDetail() { return g_mod.detail; }

void ModLogPrune(int keep, const char* prefix) {
  if (keep <= 0) return;
  char folder[MAX_PATH], pattern[MAX_PATH];
  if (!ModGamePath(folder, sizeof folder, "QuennetPlus_logs")) return;
  int n = std::snprintf(pattern, sizeof pattern, "%s\\%s_*.log", folder, prefix);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof pattern) return;
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  // The names that sort first go: with 12 names and keep 10, i = 0 and i = 1 are deleted.
  for (size_t i = 0; i + keep < names.size(); ++i) DeleteFileA((std::string(folder) + "\\" + names[i]).c_str());
}

void ModLogSetProcessExit() { g_processExit = true; }
