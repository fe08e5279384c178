// What the launcher shell uses of the ports manager: the four ports and their folders, the
// catalog of one port's settings, opening and starting a port, the graphics probe, and the calls
// the frame loop and the pages make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/game_entry.h"

struct LauncherState;

// One setting a port describes.
struct PortSettingDesc {
  std::string section;
  std::string key;
  std::string type;  // "bool", "int", "float", "choice" or "string"
  std::string label;
  std::string help;
  std::string defaultValue;
  double minimum = 0;
  double maximum = 0;
  std::vector<std::string> choices;
  std::vector<std::string> choiceLabels;
};

// One preset a port describes: values as {"section.key", TOML value text}.
struct PortPreset {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
};

// What the launcher knows of one port.
struct PortCatalog {
  std::string exePath;  // empty when the port's program was not found
  std::string version;
  std::vector<PortSettingDesc> settings;
  std::vector<PortPreset> presets;
  std::string error;
};

constexpr int kPortCount = 4;

// One of the four ports.
struct PortInfo {
  GameKind kind;
  const char* portFolder;    // its folder in the launcher folder
  const char* legacyFolder;  // its older folder in the launcher's QuennetFix folder, or null
  const char* exeName;
  const char* exeStem;       // the key of [Ports] in Lanthorn.ini
  const char* logName;       // its log in its folder
  const char* title;
  const char* presetNote;    // what its preset "Original" does
};
// In the order third, second, fourth, first game; the row is the port index.
extern const PortInfo kPorts[kPortCount];

// The row of the live port (LauncherState::portIndex).
const PortInfo& SelectedPort();
// The launcher folder + "\" + the folder name. With a legacy name, the first call of the run for
// that port copies the older folder's contents there when the folder has no settings.toml yet.
std::string PortFolderPath(const char* portFolder, const char* legacyFolder);
std::string SelectedPortFolder();
// The fourth game's port folder, whichever port is live.
std::string QuennetPortFolder();
// The live port's settings.toml and log.
std::string PortSettingsPath();
std::string PortLogPath();
// Whether Windows itself runs on an ARM64 processor (computed once).
bool IsArm64Windows();
// Whether ARM64.txt in the launcher folder names this launcher's version.
bool Arm64BuildsCurrent();

struct PcRating;
// The PC's rating, gathered on the first call of the run (UI thread only).
const PcRating& RatePc();

// The graphics probe's result.
struct VulkanProbeInfo {
  int state = 0;  // 0 not finished, 1 Vulkan 1.4 or newer, 2 older, 3 no Vulkan or the probe failed
  std::string deviceName;
  bool integrated = false;  // integrated GPU or CPU device
  bool software = false;    // CPU device
  uint32_t apiVersion = 0;
};

// The child's whole work with --vkprobe: prints "<api> <type> <name>" or "none"; returns 0.
int RunVulkanProbe();
// Starts the probe child on a thread of its own; never blocks.
void StartVulkanProbe();
// The probe's result once it finished, else an all-zero record (state 0). Never blocks.
VulkanProbeInfo VulkanProbeResult();
// Parses the probe child's output (as captured, exit code 0) into a result of state 1, 2 or 3.
VulkanProbeInfo ParseVulkanProbeOutput(const std::string& output);

// The launcher folder + "\Lanthorn.ini".
std::string LauncherIniPath();

// Called by the frame loop once the running game ended (its handle already closed), with its exit
// code, or none when the code could not be read: an unknown end, neither a normal end nor counted as
// play time, and apart from every real code (a game's exit(-1) is 0xFFFFFFFF).
void OnPortExited(LauncherState& state, std::optional<uint32_t> exitCode);
bool IsPortKind(GameKind kind);
int PortIndexForKind(GameKind kind);
// Makes `index` the live port, parking the live one's members in its slot.
void SelectPortTab(LauncherState& state, int index);

// Finds the live port's program, imports the PC fix's settings into the fourth game's port once,
// and asks the port for its version and settings (blocks for the runs it makes).
void OpenPort(LauncherState& state);
// The live port was found and described at least one setting.
bool PortSettingsReady(const LauncherState& state);
// The live port's settings pages.
void DrawPortSettingsPage(LauncherState& state);
// Whether that page offers anything to set, so that Save has something to save.
bool PortSettingsPageHasSettings();
// Reads the live port's settings.toml into portLines again.
void ReloadPortSettingsFile(LauncherState& state);
// Writes every described setting into the live port's settings.toml; false after putting
// "Could not save <path>" into the status line.
bool SavePortSettings(LauncherState& state);
// "1920 x 1080  |  Borderless  |  60 fps  |  High", or "<title>  |  port not found".
std::string PortSettingsSummary(const LauncherState& state);
// Play for a games-list entry of the live, opened port: saves its settings, prepares its folders
// and starts it; the window hides until it ends.
void StartPortGame(LauncherState& state, const GameEntry& entry);
// Play for the games-list entry of a port kind: selects and opens its port, then starts the game
// when the port is ready; false when it is not (its page tells why).
bool PlayPortEntry(LauncherState& state, int index);
// The port's part of a console game's page: the port's settings page once the port is ready,
// otherwise why it can't be shown, with Try again and Locate.
void DrawPortMissing(LauncherState& state, const GameEntry& game);
