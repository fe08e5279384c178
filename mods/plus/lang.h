// The code mod's language: set in QuennetPlus.ini [General] Language, or (with "auto")
// recognised from the game's own text once the game has loaded its texts; English until then.
// Overrides of every text per language come from QuennetPlus.lang.ini.
#pragma once

#include <string>

#include "lang_table.h"

// The chosen code, or "en" while none could be chosen.
const char* LangCode();

// The game's own text for a key, or empty (cut to 95 characters).
std::string LangGameText(const char* key);

// The text of `key` in the mod's language with its placeholders filled; empty for keys out of
// range.
std::string LangText(TextKey key, int n, const char* hero, const char* label);
