// The texts of the files the fix manager writes, composed in memory (portable, tested natively):
// QuennetFix.ini in the schema's order, edits of the game's Quennet.ini that keep its layout, the
// virtual pads' profiles put into and taken out of Input.ini, and the small path and version
// texts of installation and search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fix/fix_settings.h"

// --- QuennetFix.ini ------------------------------------------------------------------------------

struct IniEntry {
  std::string key;
  std::string value;
  std::vector<std::string> comments;  // the comment lines that stood right above it
};
struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;
  std::vector<std::string> leadComments;   // right above its header
  std::vector<std::string> trailComments;  // after its last entry
};
using IniSections = std::vector<IniSection>;

// The section of that name (without regard to case), or null.
const IniSection* FindIniSection(const IniSections& sections, std::string_view name);
const IniEntry* FindIniEntry(const IniSection& section, std::string_view key);

// The values the record dictates, in the order the launcher builds them; [Launcher]
// CreatedGameSettings = 1 only when asked for.
IniSections FixLauncherValues(const FixSettings& settings, bool setCreatedGameSettings);

// The existing file's sections with their comments. `droppedLines` (when given) tells that some
// non-empty line was neither a comment, a section header nor an entry of a section, or that the
// text holds NUL bytes: those lines would be lost by a rewrite.
IniSections ParseFixIni(const std::string& text, std::vector<std::string>* headComments, bool* droppedLines);

extern const char* const kRetiredFixKeys[9];

// The whole new QuennetFix.ini: two header lines, the schema's sections in order (the launcher's
// values, else the file's, else the defaults; then the file's other keys of that section), then
// the file's sections outside the schema; every section's "=" in one column; the file's comments
// kept beside the keys they stood above.
std::string ComposeFixIni(const std::string& oldText, const FixSettings& settings, bool setCreatedGameSettings,
                          bool* droppedLines);

// --- Layout-keeping edits of an ini text (the game's Quennet.ini) ------------------------------

// The value of the first `key` in the first section of that name, trimmed; false when absent.
bool IniTextGet(const std::string& text, const std::string& section, const std::string& key, std::string* value);
// The leading decimal number of the value, as the profile functions read it; `fallback` when the
// key is absent.
int IniTextGetInt(const std::string& text, const std::string& section, const std::string& key, int fallback);
// Replaces the value of that key (keeping the line's own spacing), else adds the key at the end
// of the section, else adds the section at the end of the text.
void IniTextSet(std::string& text, const std::string& section, const std::string& key, const std::string& value);
// The section names in file order.
std::vector<std::string> IniTextSectionNames(const std::string& text);
// Removes the first section of that name with all its lines.
void IniTextDeleteSection(std::string& text, const std::string& section);

// The game's Quennet.ini as the launcher makes it when the game has none (112 lines, CR LF).
const std::string& QuennetIniTemplate();
// The launcher's values written into the game's Quennet.ini text: display adapter, shadows,
// textures, effects, cameras, 32-bit colour, subtitles, volumes and the controller maps. The
// virtual pad is player 1's controller only when `padUsable` (a pad is connected and SDL3.dll is
// beside the game). A profile of the fix's virtual pads whose map is no longer theirs is removed;
// the profiles of other controllers stay byte for byte.
void EditQuennetIniText(std::string& text, const FixSettings& settings, bool padUsable);

// --- Input.ini -----------------------------------------------------------------------------------

constexpr const char* kFirstPadSection = "[inputmap_QuennetFixPad_BASE]";
constexpr const char* kSecondPadSection = "[inputmap_QuennetFixPad2_BASE]";
bool InputIniHasPads(const std::string& text);
// Puts the pads' profiles the text lacks before its first "[inputmap_" section. False when the
// text has no such section (then `out` is unchanged).
bool InsertPadProfiles(const std::string& text, std::string* out);
// Cuts out what InsertPadProfiles put in (each piece at its first occurrence); true when anything
// was cut.
bool CutPadProfiles(std::string& text);

// --- Installation and search ---------------------------------------------------------------------

// The version in the fix's start line ("Quennet Fix <version> loaded") of a log or of the DLL,
// at most 23 characters; empty when there is none.
std::string FindFixVersion(const std::string& bytes);
// A name for the game's settings folder in Documents, as the game's executable gives it, is used
// only when it is one plain folder name.
bool IsPlainFolderName(const std::string& name);
// Without trailing blanks, quotes and separators and without leading blanks and quotes.
std::string StripPathDecorations(const std::string& path);
// The folder part of a registry value naming a file ("<folder>\quennet.exe,0" gives <folder>).
std::string FolderOfRegistryPath(const std::string& value);
