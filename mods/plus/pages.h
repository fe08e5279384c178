// The players pages in the game: the one page record and the per-frame poll.
#pragma once

#include "pages_rules.h"

Pages& PagesGamePages();
bool PagesIsOpen();
// Once a frame from the game's input poll: with [Players] Enabled, the pages' poll.
void PagesFilterInput();
