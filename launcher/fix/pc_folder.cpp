// Adding game copies to the list, the gamepads, and the fix's installed state of a folder.
#include "fix/pc_folder.h"

#include <SDL3/SDL.h>

#include "common/file_helpers.h"
#include "shell/games_list_text.h"
#include "shell/identify.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/widgets.h"

bool FixRemovedThisSession = false;
bool SelfDeleteAtExit = false;

// A d3d8 file alone is not enough, since it may not be the fix's own; both conditions must hold.
bool IsFixInstalled(const FixFolderStatus& status) { return status.fixDllPresent && status.d3d8IsFix; }

// IdentifyGame's entry is also read after a failure: its disc-image flag, location and title
// decide which refusal is shown.
void AddGameFromPath(LauncherState& state, const std::string& path) {
  GameEntry entry;
  GameKind kind = IdentifyGame(path, entry);
  if (kind != kKindNone) {
    state.selected = AddOrUpdateGameEntry(state.games, entry);
    state.failedEntry = -1;
    // The entry is already in the list and selected by now, so a failed save affects only what is
    // on disk and the message.
    if (!SaveGameList(LauncherFolder(), state.games) && !GameListProblem().empty())
      SetStatusMessage(state, GameListProblem(), true);
    else
      SetStatusMessage(state, std::string("Added: ") + GameKindTitle(kind), false);
    return;
  }
  if (entry.isDiscImage) {
    SetStatusMessage(state, "That disc image isn't Belmark, Saldris or Quennet for Xbox.", true);
  } else if (!entry.location.empty() && FileExists(entry.location + "\\default.xbe")) {
    // An Xbox executable of another title: say what it is rather than that nothing is there.
    SetStatusMessage(state,
                     entry.title.empty() ? std::string("The default.xbe there isn't a game Lanthorn knows.")
                                         : "The default.xbe there is \"" + entry.title +
                                               "\", not a game Lanthorn knows.",
                     true);
  } else {
    SetStatusMessage(state,
                     "No supported game there: choose the folder with quennet.exe, or an extracted Xbox game "
                     "(with default.xbe).",
                     true);
  }
}

// Rebuilds the pad list from scratch. The old handles are closed first because SDL counts opens,
// and each needs its own close.
void RefreshGamepads(LauncherState& state) {
  for (SDL_Gamepad* pad : state.openPads) SDL_CloseGamepad(pad);
  state.openPads.clear();
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  // Counts the pads found, which can exceed openPads when one fails to open.
  state.padCount = ids ? count : 0;
  state.padName.clear();
  state.padType = 0;
  if (ids && count > 0) {
    // Read by ID, so the first pad is named even if it can't be opened. SDL may return null here,
    // which a std::string must not be given.
    const char* name = SDL_GetGamepadNameForID(ids[0]);
    state.padName = name ? name : "";
    state.padType = SDL_GetGamepadTypeForID(ids[0]);
  }
  for (int i = 0; ids && i < count; ++i) {
    // Failed opens are left out, so the closing loop meets no null handles.
    if (SDL_Gamepad* pad = SDL_OpenGamepad(ids[i])) state.openPads.push_back(pad);
  }
  // The ID array belongs to the caller; freeing null is harmless.
  SDL_free(ids);
}
