// The Mods tab's reading of a mods folder: the code mods (a DLL and its description) and the data
// mods in their order.
#pragma once

#include <string>
#include <vector>

#include "fix/pages/mod_rules.h"

// The code mods of a folder by file stem (compared byte for byte), a description .ini beating a
// bare .dll of the same stem; [Mods] of the fix ini, where it names the DLL, decides the tick.
std::vector<CodeMod> ScanCodeMods(const std::string& folder, const std::string& fixIni);
// The folders of the mods folder that hold a Data folder, in [ModOrder] Order of the fix ini.
std::vector<std::string> ReadModOrder(const std::string& modsFolder, const std::string& fixIni);
