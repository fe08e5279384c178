// Process-wide state of the fix, set at start-up in the DLL entry point.
#pragma once

#include <windows.h>

#include <cstddef>

#include "settings.h"

// The folder of the game's executable (no trailing backslash); empty when it could not be
// resolved, and then the fix stays off.
extern wchar_t g_gameFolder[MAX_PATH];
extern Settings g_settings;
// Set only when the frame-function detour was written and every start-up patch step ran.
extern bool g_gamePatched;

// <game folder>\<name>; false when the folder is unknown or the path doesn't fit.
bool FixPath(wchar_t* out, size_t size, const wchar_t* name);
// The folder of an executable's path, when the fix's files fit in it; false (and an empty
// folder) otherwise.
bool FixFolderOf(const wchar_t* exePath, wchar_t folder[MAX_PATH]);

// The fix could not resolve its folder: it changes nothing in the game. The first entry point
// the game calls tells the user once (a message box, outside the loader lock).
bool FixIsOff();
void FixTellUserIfOff();
// A message box for what the user must know (caption "Quennet Fix").
void FixTellUser(const wchar_t* text);

// DLL entry work.
void FixAttach(HINSTANCE instance);
void FixDetach(bool processExit);
