// QuennetFix.log: one line per decision, "[hh:mm:ss.mmm] " local time first, written whole and
// flushed per line, with a 4 MiB cap. Lines come from the game's threads, the fix's own threads
// and code mods; one lock keeps every line whole and in order.
#pragma once

#include <windows.h>

#include <cstdarg>

constexpr LONG kLogCap = 0x400000;
extern const char kLogCapNotice[];

// Creates (truncating) the log file; false when it can't be made, and then every log call does
// nothing.
bool LogOpen(const wchar_t* path);
// Closes the log. At process exit (other threads are gone, possibly while holding the lock)
// the last lines are written without waiting for the lock.
void LogClose(bool processExit);
bool LogIsOpen();

// Printf-style, with the runtime library's (Microsoft) format rules that code mods expect.
int LogPrint(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
// For crash lines: sets the byte counter back to 0 first, so the line is written even after
// the cap, and never waits long for the lock.
int LogPrintCrash(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));

// The [Log] Enabled value as read at start-up (what QF_IsLogEnabled reports).
void LogSetEnabledSetting(bool enabled);
// From DLL detach at process exit on: writers no longer wait for the lock.
void LogSetProcessExit(bool processExit);
// The lock that keeps lines whole (tests hold it to show that process exit does not wait).
CRITICAL_SECTION* LogLock();
LONG LogBytesCounted();

extern "C" {
int QF_Log(const char* format, ...);
int QF_IsLogEnabled();
}
