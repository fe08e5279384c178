// What the launcher shell uses of the ports manager: the catalog of one port's settings, the
// graphics probe, and the calls the frame loop and the pages make.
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

// The live port's pages and actions.
void OpenPort(LauncherState& state);
bool PortSettingsReady(const LauncherState& state);
void ReloadPortSettingsFile(LauncherState& state);
void DrawPortSettingsPage(LauncherState& state);
std::string PortSettingsSummary(const LauncherState& state);
void StartPortGame(LauncherState& state, const GameEntry& entry);
void SavePortSettings(LauncherState& state);
void SetPortSetting(LauncherState& state, const std::string& section, const std::string& key,
                    const std::string& valueText);
void SetTomlValue(std::vector<std::string>& lines, const std::string& section, const std::string& key,
                  const std::string& valueText);
