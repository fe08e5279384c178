// A port's settings as the launcher knows them: the catalog the port describes with
// --describe-settings, its settings.toml kept as lines (only the keys the launcher sets are
// rewritten, comments and unknown keys stay), and the typed values and summary line the pages
// and the window read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/ports.h"

struct DisplayInfo;

// --- The description (pure) ------------------------------------------------------------------

// Fills the catalog's settings and presets from the output of --describe-settings (from its first
// "{"); false with the catalog's error set when it holds no usable description.
bool ParsePortDescription(const std::string& output, PortCatalog& catalog);
// What opening a port changes in a fresh catalog: movies fit by default, and only the preset
// named "Original" carries a frame rate.
void AdjustOpenedCatalog(PortCatalog& catalog);
// The first described setting with exactly that table and key, or null.
const PortSettingDesc* FindPortSetting(const PortCatalog& catalog, const std::string& table, const std::string& key);

// --- settings.toml as lines (pure) -----------------------------------------------------------

// The file's bytes as lines: a leading UTF-8 byte-order mark dropped, cut at line feeds, one
// carriage return at a line's end removed, no extra line after a final line feed.
std::vector<std::string> SplitTextLines(const std::string& bytes);
// Each line followed by CR LF.
std::string JoinTextLines(const std::vector<std::string>& lines);
// True for a table header line, with its table name.
bool TomlSectionOfLine(const std::string& line, std::string* table);
// True for a key line, with its key and raw value text (a quoted value up to its closing quote,
// an unquoted one up to a "#").
bool ParseTomlKeyLine(const std::string& line, std::string* key, std::string* value);
std::string GetTomlValue(const std::vector<std::string>& lines, const std::string& table, const std::string& key,
                         const std::string& defaultValue);
void SetTomlValue(std::vector<std::string>& lines, const std::string& table, const std::string& key,
                  const std::string& value);
void RemoveTomlKey(std::vector<std::string>& lines, const std::string& table, const std::string& key);
// The setting's current value text in the lines: the file's value, or its default when the file
// has none or holds a choice the port does not offer.
std::string PortSettingText(const std::vector<std::string>& lines, const PortSettingDesc& setting);

// --- Values of the live port (pure) ----------------------------------------------------------

// Writes a plain value (quoted for choices and strings) when the live port describes the setting.
void SetPortSetting(LauncherState& state, const std::string& table, const std::string& key, const std::string& value);
int IntPortSetting(const LauncherState& state, const std::string& table, const std::string& key, int defaultValue);
std::string DisplaySettingText(const LauncherState& state, const std::string& key, const std::string& defaultText);
// 0 borderless, 1 fullscreen, 2 windowed.
int PortDisplayMode(const LauncherState& state);
// The display the port will run on (display.screen), or the primary one.
const DisplayInfo& SelectedPortDisplay(const LauncherState& state);
// Equal texts, or two numbers closer than 0.000001.
bool SameSettingValue(const std::string& a, const std::string& b);
// The index of the first preset all of whose values the settings hold, or -1 ("Custom").
int CurrentPortPreset(const LauncherState& state);
// The refresh rate the game gives the screen: in fullscreen the rate of the chosen size's mode that
// fits the frame rate, otherwise the screen's own.
int PortRefreshRate(const LauncherState& state);
// Brings display.refresh (when described) in line with the display mode: the rate of
// PortRefreshRate in fullscreen, 0 (the desktop's own) otherwise.
void SyncPortRefreshSetting(LauncherState& state);
// The lines a save writes: display.refresh brought in line first, display.fps_cap gone when the
// port does not describe it, then every described setting in catalog order with its current value.
void PreparePortLinesToSave(LauncherState& state);

// --- Files and runs (Windows) ----------------------------------------------------------------

// Reads the file as lines (none when it can't be opened); false when it can't be opened.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);
// Writes the lines to path + ".tmp" (flushed) and moves that over the path; the old file stays
// whole until the new one is complete on disk.
bool WriteFileReplacing(const std::string& path, const std::vector<std::string>& lines);
// Asks the port (its exePath set) for --version and --describe-settings and fills the catalog;
// false with its error set. The runs are reported in the query log when a path is given.
bool QueryPortSettings(PortCatalog& catalog, const std::string& logPath);
// The same with other time-outs, for tests.
bool QueryPortSettings(PortCatalog& catalog, const std::string& logPath, uint32_t versionTimeoutMs,
                       uint32_t describeTimeoutMs);
