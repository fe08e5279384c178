// Stand-ins for the interface parts the shell calls before they are built: the shortcuts row of the
// launcher's settings.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imgui.h"
#include "ports/ports.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "shell/version.h"
#include "ui/backdrop.h"
#include "ui/fonts.h"
#include "ui/shortcuts.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "ui/window.h"

void MakeShortcuts(LauncherState&) {}
