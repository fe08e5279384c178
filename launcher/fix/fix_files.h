// Writing the fix's QuennetFix.ini, the game's Quennet.ini and Input.ini. Every file is written
// whole to "<file>.new" and then moved over the old one, so that a failed write never leaves a
// cut file behind.
#pragma once

#include <cstdint>
#include <string>

#include "fix/fix_settings.h"

// Settings files above this size are not read: no settings file of the fix or the game comes near.
constexpr uint64_t kMaxSettingsFileBytes = 4u << 20;

enum class SettingsFileRead { kMissing, kRead, kTooLarge, kUnreadable };
// Reads a settings file whole unless it is larger than kMaxSettingsFileBytes.
SettingsFileRead ReadSettingsFile(const std::string& path, std::string& bytes);

// Writes the bytes to "<path>.new", on disk, then moves it over `path`; the ".new" file is gone
// on failure.
bool ReplaceFileWith(const std::string& path, const std::string& bytes);
// The first of "<path><suffix>", "<path><suffix>-2", ... that does not exist.
std::string FreeBackupName(const std::string& path, const std::string& suffix);

// Rewrites QuennetFix.ini at `iniPath`. An old file that was too large, or had lines that a
// rewrite can't keep, is first kept aside under a free "QuennetFix.ini.old" name, which `note`
// (when given) then tells.
bool WriteFixIni(const std::string& iniPath, const FixSettings& settings, bool setCreatedGameSettings,
                 std::string& message, std::string* note = nullptr);
// The full save: QuennetFix.ini, the game's Quennet.ini in Documents (made from the template
// when missing, backed up once before its first change) and Input.ini; SDL3.dll beside the game
// when the fix's controllers are on. Everything is read and checked before anything is written.
bool ApplyFixSettings(const std::string& gameFolder, const FixSettings& settings, std::string& message, int padCount,
                      std::string* note = nullptr);
// Makes sure Input.ini holds both virtual pads' profiles (backed up once as Input.ini.original).
bool EditInputIni(const std::string& gameFolder, std::string& message);
// Writes the decimal value into the ini, keeping the file's layout; true when it was written.
bool WriteIniInt(const std::string& iniPath, const std::string& section, const std::string& key, int value);
