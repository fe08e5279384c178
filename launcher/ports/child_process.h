// Child processes of the launcher: a captured run (standard output and error collected, killed
// after a time-out) and a detached start, both in the program's folder with the launcher's own
// environment; the query log's report of a captured run and the reason of a port's last exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ports/port_text.h"

// A captured run keeps at most this much of what the child prints (the rest is read and dropped,
// so the child never stalls on a full pipe).
constexpr size_t kCapturedOutputLimit = 4u << 20;

// Runs the program to its end or the time-out, collecting its output. Blocks the calling thread.
ProcessResult RunCaptured(const std::string& exePath, const std::string& arguments, std::string& output,
                          uint32_t timeoutMs);
// Starts the program and returns its process handle, which the caller closes; null with the
// error text "Could not start <name> (error <n>)." on failure. With `job`, the process and every
// process it starts belong to a new job object, whose handle the caller then owns (null when the
// system could not make one).
void* StartProcess(const std::string& exePath, const std::string& arguments, std::string& error,
                   void** job = nullptr);
// RunCaptured with one report line (and the output after a failure or when short) in the log.
ProcessResult QueryPortOnce(const std::string& exePath, const std::string& arguments, std::string& output,
                            FILE* log, uint32_t timeoutMs);
// The reason of the last "Exit (" line in the last 8192 bytes of a port's log, or empty.
std::string ReadExitReason(const std::string& logPath);
