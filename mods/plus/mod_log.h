// The code mod's log: "[hh:mm:ss.mmm] " local time, the message, a line break; at most 1022
// bytes a line. Each line goes whole into this session's file in QuennetPlus_logs, then into
// QuennetPlus.log, under one lock, from any thread and from the crash handler.
#pragma once

#include <cstdarg>

// The two files, as start-up opens them: the session file only when no file of that name
// exists, QuennetPlus.log replacing the last one. False when the file can't be opened.
bool ModLogOpenSession(const char* path);
bool ModLogOpenMain(const char* path);

// Printf-style with the runtime library's (Microsoft) rules; does nothing when neither file
// is open.
void ModLog(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void ModLogV(const char* format, va_list args);

// [Log] Detail was on at the start: the Parts' trace lines are written only then.
bool ModLogDetail();

// Keeps the newest `keep` files "<prefix>_*.log" of QuennetPlus_logs (by name, whose stamps
// order them by age) and deletes the others; keep 0 or less keeps all.
void ModLogPrune(int keep, const char* prefix);

// From DLL detach at process exit on: a line is written only when the lock is free (a thread
// ended by the exit may have held it).
void ModLogSetProcessExit();
