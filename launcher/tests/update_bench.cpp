// The self-update's figures against the tests' loopback server (run by bench_update.py): the
// release check, then the download, check and install of a release into this program's folder.
// Prints "check <ms>", "install <ms>" (from the start to
// the installed state), "download <ms>" (to the downloaded and checked zip) and "state <n>".
#include <windows.h>

#include <cstdio>
#include <string>

#include "update/update.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string version = argc > 1 ? argv[1] : "9.0.0";
  double start = Now();
  StartUpdateCheck("0.0.1");
  while (!UpdateCheckDone()) Sleep(1);
  std::printf("check %.1f\n", Now() - start);
  std::printf("tag %s\n", LatestReleaseTag().c_str());
  start = Now();
  StartUpdateInstall(version);
  int state = 0;
  double downloaded = 0;
  while ((state = UpdateInstallState()) != 3 && state != -1) {
    if (state == 2 && downloaded == 0) downloaded = Now() - start;
    Sleep(1);
  }
  std::printf("install %.1f\n", Now() - start);
  std::printf("download %.1f\n", downloaded);
  std::string failure;
  UpdateInstallState(nullptr, &failure);
  std::printf("state %d %s\n", state, failure.c_str());
  return state == 3 ? 0 : 1;
}
