// The game's file imports that the fix replaces: CreateFileA (data mods, level detection,
// unbuffered opens, counters), ReadFile (read counters for the slow-frame lines) and
// SHGetSpecialFolderPathA (a Documents path the game can use).
#pragma once

#include <windows.h>

HANDLE WINAPI FilesCreateFileHook(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WINAPI FilesReadFileHook(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI FilesSpecialFolderHook(HWND window, LPSTR path, int csidl, BOOL create);

// Puts SHGetSpecialFolderPathA and CreateFileA in place in the game's imports; true when the
// CreateFileA hook is in.
bool FilesHookOpens();
// Puts ReadFile in place; true when it is in.
bool FilesHookReads();

// A shell folder in the ANSI code page, through its short (8.3) name when its own name has
// characters the code page lacks; false when neither works (`out` then holds nothing).
bool FilesAnsiFolder(int csidl, char* out, size_t size);

// The data mods' folder names, lowest priority first; built once (any thread may call).
void DataModsEnsure();

// Level detection: level scene files opened so far, and whether the last one's name begins
// with "cas" (also true before the first level).
LONG FilesLevelChanges();
bool FilesCasScene();
