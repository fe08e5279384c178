// Stand-ins for the interface parts the shell calls before they are built: the shortcuts row of the
// launcher's settings.
#include "ui/shortcuts.h"

void MakeShortcuts(LauncherState&) {}
