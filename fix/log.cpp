#include "log.h"

#include <cstdio>
#include <cstring>

const char kLogCapNotice[] = "(log size limit reached; nothing more is written this session)";

namespace {

struct LogState {
  LogState() { InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  HANDLE file = INVALID_HANDLE_VALUE;
  volatile LONG bytes = 0;  // characters counted since the log was opened
  bool enabledSetting = true;
  bool processExit = false;
};

LogState g_log;

// How a writer takes the lock: always, for a short while (crash lines), or only if free
// (process exit, when a thread that held it may have been ended).
enum class LockWait { Always, Briefly, Never };

bool TakeLock(LockWait wait) {
  if (wait == LockWait::Always) {
    EnterCriticalSection(&g_log.lock);
    return true;
  }
  for (int i = 0; i < (wait == LockWait::Briefly ? 500 : 1); ++i) {
    if (TryEnterCriticalSection(&g_log.lock)) return true;
    if (wait == LockWait::Briefly) Sleep(1);
  }
  return false;
}

// Appends text to out, turning each "\n" into CR LF as a text-mode file would.
void AppendText(char*& out, const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (text[i] == '\n') *out++ = '\r';
    *out++ = text[i];
  }
}

int WriteLine(LockWait wait, bool resetCounter, const char* format, va_list args) {
  if (g_log.file == INVALID_HANDLE_VALUE) return 0;
  if (!resetCounter && g_log.bytes > kLogCap) return 0;

  // Format outside the lock. The runtime library's own printf keeps the Microsoft rules.
  char local[1024];
  char* message = local;
  va_list count_args;
  va_copy(count_args, args);
  int length = _vscprintf(format, count_args);
  va_end(count_args);
  if (length >= static_cast<int>(sizeof local)) {
    message = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length + 1));
    if (!message) {
      message = local;
      length = sizeof local - 1;  // keep what fits
    }
  }
  int written = length < 0 ? -1 : _vsnprintf(message, length + 1, format, args);
  if (written < 0) {
    written = length < 0 ? -1 : length;  // cut to the buffer
    if (written > 0) message[written] = 0;
  }

  bool locked = TakeLock(wait);
  int result = 0;
  if (g_log.file != INVALID_HANDLE_VALUE) {
    if (resetCounter) InterlockedExchange(&g_log.bytes, 0);
    if (g_log.bytes <= kLogCap) {
      SYSTEMTIME t;
      GetLocalTime(&t);
      char prefix[32];
      int prefix_length = std::snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d.%03d] ", t.wHour, t.wMinute,
                                        t.wSecond, t.wMilliseconds);
      int text_length = written < 0 ? 0 : written;
      int newlines = 0;
      for (int i = 0; i < text_length; ++i) newlines += message[i] == '\n';
      static const int kNoticeRoom = sizeof kLogCapNotice + 4;
      size_t size = prefix_length + text_length + newlines + 2 + kNoticeRoom;
      char small[1400];
      char* line = size <= sizeof small ? small : static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
      if (line) {
        char* out = line;
        AppendText(out, prefix, prefix_length);
        AppendText(out, message, text_length);
        AppendText(out, "\n", 1);
        LONG counted = prefix_length + written;
        counted = counted < 0 ? 1 : counted + 1;
        if (InterlockedExchangeAdd(&g_log.bytes, counted) + counted > kLogCap) {
          AppendText(out, kLogCapNotice, sizeof kLogCapNotice - 1);
          AppendText(out, "\n", 1);
        }
        DWORD done = 0;
        WriteFile(g_log.file, line, static_cast<DWORD>(out - line), &done, nullptr);
        result = static_cast<int>(counted);
        if (line != small) HeapFree(GetProcessHeap(), 0, line);
      }
    }
  }
  if (locked) LeaveCriticalSection(&g_log.lock);
  if (message != local) HeapFree(GetProcessHeap(), 0, message);
  return result;
}

// A line of the fix or of a code mod: from process exit on, the lock is taken only if free.
int WriteMessage(const char* format, va_list args) {
  return WriteLine(g_log.processExit ? LockWait::Never : LockWait::Always, false, format, args);
}

}  // namespace

bool LogOpen(const wchar_t* path) {
  EnterCriticalSection(&g_log.lock);
  if (g_log.file != INVALID_HANDLE_VALUE) CloseHandle(g_log.file);
  // Shared like a file the runtime library opens, so the launcher can read it while the game runs.
  g_log.file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  InterlockedExchange(&g_log.bytes, 0);
  bool ok = g_log.file != INVALID_HANDLE_VALUE;
  LeaveCriticalSection(&g_log.lock);
  return ok;
}

void LogClose(bool processExit) {
  bool locked = TakeLock(processExit ? LockWait::Never : LockWait::Always);
  if (g_log.file != INVALID_HANDLE_VALUE) CloseHandle(g_log.file);
  g_log.file = INVALID_HANDLE_VALUE;
  if (locked) LeaveCriticalSection(&g_log.lock);
}

bool LogIsOpen() { return g_log.file != INVALID_HANDLE_VALUE; }

int LogPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = WriteMessage(format, args);
  va_end(args);
  return result;
}

int LogPrintCrash(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = WriteLine(LockWait::Briefly, true, format, args);
  va_end(args);
  return result;
}

void LogSetEnabledSetting(bool enabled) { g_log.enabledSetting = enabled; }
LONG LogBytesCounted() { return g_log.bytes; }

// The last lines at process exit must not wait for a lock that an ended thread held.
void LogSetProcessExit(bool processExit) { g_log.processExit = processExit; }
CRITICAL_SECTION* LogLock() { return &g_log.lock; }

extern "C" int QF_Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = WriteMessage(format, args);
  va_end(args);
  return result;
}

extern "C" int QF_IsLogEnabled() { return g_log.enabledSetting ? 1 : 0; }
