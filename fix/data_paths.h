// Rules on the game's file paths and on data-mod folder names. Plain C++ (no windows.h), so
// they are also built and tested on Linux.
#pragma once

#include <cstddef>

// Where the path continues with "data\" (any case) at its start or right after a '/' or '\';
// null when it doesn't.
const char* DataPathPart(const char* path);
// The path has a ".." component: redirected into a mod's folder it would lead out of it.
bool PathHasParentStep(const char* path);
// The text after the last '/' or '\'.
const char* PathBaseName(const char* path);
// A level's scene file: a base name of 5 to 31 characters ending ".scw", in a folder named
// "game", other than GlobScen.scw and LoadOnce.scw (any case).
bool IsLevelScene(const char* path);
// A folder name that may be a data mod: 1 to 63 characters, not "Data", without '\', '/' or ':'
// and not beginning with '.'.
bool DataModNameAllowed(const wchar_t* name);
