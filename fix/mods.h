// The code-mod loader: at the game's first Direct3DCreate8, every code mod in the game folder's
// QuennetFix\mods is loaded (by its full path, in name order, never unloaded) and its ModInit
// runs. A file is loaded only when it is a 32-bit DLL that exports ModInit and the user has not
// switched it off in QuennetFix.ini [Mods] or in its own <name>.ini [Mod] Enabled.
#pragma once

// Acts once; later calls return at once.
void CodeModsLoad();
