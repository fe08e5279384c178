// QuennetPlus.ini in the game folder, read and written through the Windows profile functions
// on every call (no cache). A missing file or key gives the default. In [Coop] a key the
// section lacks is taken from the older [Coop3] section.
#pragma once

#include <cstddef>

// "<game folder>\QuennetPlus.ini"; false when the game folder is unknown.
bool ModIniPath(char* out, size_t size);

int ModIniGetInt(const char* section, const char* key, int defaultValue);
// A [Coop] text (cut to 63 characters) into a 64-byte `out`.
void CoopIniString(const char* key, const char* defaultValue, char* out);
// A text of any section, cut to size - 1 characters.
void ModIniGetString(const char* section, const char* key, const char* defaultValue, char* out, size_t size);
bool ModIniSetInt(const char* section, const char* key, int value);
