// Single-key values of Lanthorn.ini, read once and then served from one process-wide cache, and
// the play-time statistics. UI thread only.
#pragma once

#include <cstdint>
#include <string>

// The value (at most 63 bytes from the file), or the default when the file has none; the first
// answer for a section and key is kept for the run.
std::string ReadLauncherValue(const char* section, const char* key, const char* defaultValue);
// Writes the value and keeps it in the cache (also when the write failed); false when the file
// could not be written.
bool WriteLauncherValue(const char* section, const char* key, const std::string& value);
// Adds one finished run of at least 20 seconds to [PlayTime] and sets [LastPlayed] to now.
void AddPlayTime(const std::string& gameTag, uint64_t seconds);
