// QuennetPlus: process-wide state of the code mod's start-up, and its identity.
#pragma once

#include <windows.h>

#include <cstddef>

constexpr char kModVersion[] = "1.4.0";
constexpr char kModWords[] = "Lanthorn mod";

struct ModState {
  HMODULE module;               // this DLL
  CRITICAL_SECTION logLock;     // every log line
  bool initCalled;              // ModInit ran once
  bool started;                 // this copy claimed the process
  DWORD startTick;              // GetTickCount at the claim
  char gameFolder[260];         // the game executable's folder, no trailing backslash
  char sessionStamp[40];        // name part of this session's log copy; empty without one
  bool detail;                  // [Log] Detail
  bool sessionEnded;            // the session's end was written (at the fix's notice, or at detach)
};
extern ModState g_mod;

// The DLL entry point's work: attach remembers the module and makes the log lock; detach ends
// the session of a copy that started, unless the fix's notice of the game's end did already.
void ModAttach(HMODULE module);
void ModDetach(bool processExit);

// ModInit's work: once, the game folder, then ModStart.
void ModInitOnce();
// Finds the game folder from the process's executable (empty when its path is too long).
void ModFindGameFolder();
const char* ModGameFolder();
// "<game folder>\<name>" into out; false when the folder is unknown or it doesn't fit.
bool ModGamePath(char* out, size_t size, const char* name);

// The start-up sequence: the one-copy guard, logs, reports, statistics backups, the game check
// and the installers.
void ModStart();
// The session's last line and, with `copyFixLog` (never under the loader lock), the copy of the
// fix's log.
void ModSessionEnd(bool copyFixLog);

// The process's executable is the supported release of quennet.exe: image base 0x400000, its
// PE time stamp and image size.
bool ModGameSupported();
