// Stand-ins for the front screen and the ports' settings pages until they are built: Play of a
// games-list entry (a port's game starts through the ports manager), the page of a port's
// settings and its Problems section (which draws nothing).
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

void PlayGameEntry(LauncherState& state, int index) {
  if (index < 0 || index >= static_cast<int>(state.games.size())) return;
  state.selected = index;
  if (IsPortKind(state.games[static_cast<size_t>(index)].kind)) {
    // A port that can't start shows why on its page.
    if (!PlayPortEntry(state, index)) state.showFront = false;
    return;
  }
  state.showFront = false;
  const GameEntry& entry = state.games[static_cast<size_t>(index)];
  // The PC edition at the managed folder starts; any other copy only shows its page.
  if (entry.kind == kKindQuennetPc && SamePathText(entry.location, state.pcFolder) && state.pcStatus.exeRead &&
      !FixRemovedThisSession)
    PlayPcGame(state);
}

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
