// File and folder helpers that the shell, the fix manager and the ports manager share: existence,
// whole-file reads and writes, and the system shell's silent copies and deletes. Paths are ANSI
// texts.
#pragma once

#include <string>

// True when the path names an existing file (not a folder).
bool FileExists(const std::string& path);
// The whole file; false when it can't be opened, its length can't be had, or fewer bytes came.
bool ReadFileToString(const std::string& path, std::string& out);
// Creates or truncates the file and writes every byte; true only when all were written and the
// file closed without error.
bool WriteFileFromString(const std::string& path, const std::string& bytes);
// The same, on disk before it returns true; a file that was not written whole is deleted.
bool WriteFileDurably(const std::string& path, const std::string& bytes);
// Writes the bytes durably to `temporary`, then moves that over `path`, so that the old file stays
// whole until the new one is complete on disk; the temporary file is gone on failure.
bool ReplaceFileDurably(const std::string& path, const std::string& bytes, const std::string& temporary);
// A silent shell copy; `resultCode` is the shell's result in every case.
bool ShellCopy(const std::string& source, const std::string& target, int& resultCode);
// A silent shell delete of a file or folder with everything in it (not to the Recycle Bin).
bool ShellDeleteTree(const std::string& path);
// True when the folder holds any file or folder.
bool FolderHasEntries(const std::string& folder);
