// Stand-ins for the launcher's self-update until it is built: the check setting is read, no
// check or download runs.
#include <windows.h>

#include "ports/ports.h"
#include "update/update.h"

void CleanUpdateLeftovers() {}

bool ReadUpdatesCheck() { return GetPrivateProfileIntA("Updates", "Check", 1, LauncherIniPath().c_str()) != 0; }

void StartUpdateCheck(const std::string&) {}

int UpdateInstallState() { return 0; }
bool RestartLauncher() { return false; }
std::string LatestReleaseTag() { return {}; }
void StartUpdateInstall(const std::string&) {}

bool HttpsGetText(const std::wstring&, const std::wstring&, std::string& out, size_t) {
  out.clear();
  return false;
}
