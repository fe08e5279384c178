// Stand-ins for the fix manager's parts the shell calls before they are built: the binding
// captures of the controller and keyboard pages.
#include <SDL3/SDL.h>

#include "fix/bindings.h"
#include "shell/state.h"

bool CaptureKeyBinding(LauncherState&, const SDL_Event&) { return false; }
void CaptureGamepadBinding(LauncherState&, const SDL_Event&) {}
