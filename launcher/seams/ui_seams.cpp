// Stand-ins for the interface parts the shell calls before they are built: the shortcuts row of the
// launcher's settings and the Folders section of a game page, which draw nothing.
#include "ui/shortcuts.h"

void MakeShortcuts(LauncherState&) {}
void DrawSavesSection(LauncherState&, const std::string&, const std::string&, const std::string&, const std::string&) {}
