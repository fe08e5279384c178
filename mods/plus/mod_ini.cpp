/*
 * Turns each request into a call of a Windows profile function on a path built from the game
 * folder. That folder has to be found first: until it is, the readers hand back the default and
 * the writer returns false.
 */
#include "mod_ini.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "plus.h"

bool ModIniPath(char* out, size_t size) { return ModGamePath(out, size, "QuennetPlus.ini"); }

int ModIniGetInt(const char* section, const char* key, int defaultValue) {
  char ini[MAX_PATH];
  if (!ModIniPath(ini, sizeof ini)) return defaultValue;
  // The older section's answer becomes the default of the real lookup. With X=3 in [Coop3], no X
  // in [Coop] and a default of 1 the result is 3; X=4 in [Coop] still wins.
  if (std::strcmp(section, "Coop") == 0)
    defaultValue = static_cast<int>(GetPrivateProfileIntA("Coop3", key, defaultValue, ini));
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, ini));
}

void CoopIniString(const char* key, const char* defaultValue, char* out) {
  char legacy[64];
  ModIniGetString("Coop3", key, defaultValue, legacy, sizeof legacy);
  ModIniGetString("Coop", key, legacy, out, 64);
}

void ModIniGetString(const char* section, const char* key, const char* defaultValue, char* out, size_t size) {
  if (size == 0) return;
  char ini[MAX_PATH];
  if (!ModIniPath(ini, sizeof ini)) {
    lstrcpynA(out, defaultValue, static_cast<int>(size));
    return;
  }
  GetPrivateProfileStringA(section, key, defaultValue, out, static_cast<DWORD>(size), ini);
}

bool ModIniSetInt(const char* section, const char* key, int value) {
  char ini[MAX_PATH], text[16];
  if (!ModIniPath(ini, sizeof ini)) return false;
  std::snprintf(text, sizeof text, "%d", value);
  return WritePrivateProfileStringA(section, key, text, ini) != 0;
}
