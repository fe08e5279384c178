// Stand-ins for the ports' settings pages until they are built: the page of a port's settings and
// its Problems section, and the part of a game's details that says why its port can't be shown
// (the port panel above it says so).
#include <SDL3/SDL.h>

#include "common/text_util.h"
#include "fix/pc_folder.h"
#include "front/front.h"
#include "ports/ports.h"
#include "ports/problem_report.h"
#include "seams/seam_panel.h"
#include "shell/settings_file.h"
#include "shell/state.h"
#include "update/update.h"

void DrawPortMissing(LauncherState&, const GameEntry&) {}

void DrawPortSettingsPage(LauncherState& state) {
  DrawUpdateStatus();
  DrawNotBuiltPanel("Port settings", "The ports' settings pages aren't built into this Lanthorn yet.");
  // The problem report and the launcher's own settings, which the page's About tab ends with.
  ImGui::Spacing();
  DrawReportProblem(state);
  ImGui::Spacing();
  DrawLauncherSettings(state);
}

bool PortSettingsPageHasSettings() { return false; }
