#pragma once
// Small file helpers of the shell, portable (no windows.h): whole-file reads with a size cap and
// writes that go to a temporary name first and then replace the old file in one step, so a
// crash or a full disk never leaves a half-written file behind.
#include <cstdint>
#include <filesystem>
#include <string>

namespace app {

enum class ReadResult { Ok, Missing, TooLarge, Failed };

// Reads a whole file into bytes. Missing: no such file; TooLarge: bigger than max_bytes (nothing
// is read); Failed: it exists but could not be read (a folder, no access, a read error).
ReadResult ReadWholeFile(const std::filesystem::path& path, std::string& bytes, uint64_t max_bytes);

// Writes bytes to "<path>.tmp" and moves that over path. The folder is created when missing.
// On failure the old file is untouched, the temporary file removed and why says what failed;
// a read-only file is never replaced ("<path> is read-only").
bool WriteFileAtomic(const std::filesystem::path& path, const std::string& bytes, std::string* why = nullptr);

// Appends bytes to a file, creating it (and its folder) when missing.
bool AppendToFile(const std::filesystem::path& path, const std::string& bytes);

// UTF-8 text of a path, for log lines.
std::string PathText(const std::filesystem::path& path);

}  // namespace app
