// A port's settings page: the frame with its tabs, the generic control of one described setting,
// and the hand-made Display, Graphics and Controls tabs.
#pragma once

#include <string>
#include <vector>

#include "ports/port_page_rules.h"
#include "ports/ports.h"

struct LauncherState;

// Whether no tab of the live port's page shows the setting.
bool IsHiddenPortSetting(const PortSettingDesc& setting);
// One settings row with the control of the setting's type; a change goes into portLines at once.
void DrawPortSettingWidget(LauncherState& state, const PortSettingDesc& setting);
// The "Locate <exe>..." button and its file dialog: the chosen file becomes [Ports] <exe stem>
// of Lanthorn.ini and the port is opened again.
void DrawLocatePort(LauncherState& state);
// Makes the live port's textures\replace folder and opens its textures folder.
void OpenTexturesFolder();
// The width and height written as display.width and display.height.
void SetPortResolution(LauncherState& state, int width, int height);

// The content of one tab of the page.
void DrawPortTab(LauncherState& state, PortTab tab);
void DrawPortDisplayPage(LauncherState& state);
void DrawPortGraphicsPage(LauncherState& state);
void DrawPortControlsPage(LauncherState& state);
// One percent row of the input table's setting `key`, with the text shown at 0.
void DrawInputPercentRow(LauncherState& state, const char* key, const char* label, const char* help,
                         const char* zeroText);
// The ids of the rows a Graphics tab drew itself, for its "More" section.
void NoteShownSetting(std::vector<std::string>& shown, const std::string& table, const std::string& key);
