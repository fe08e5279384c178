// Finding the PC edition's installations without asking: the registry's uninstall entries and
// the publisher's keys, and the usual install folders of every fixed drive.
#pragma once

#include <string>
#include <vector>

#include "fix/fix_install.h"

struct PcInstallCandidate {
  std::string path;  // the install folder, a full path without a trailing separator
  FixFolderStatus status;
};

// Every folder found that holds quennet.exe, once each; supported copies first, each group in
// the order found.
std::vector<PcInstallCandidate> FindPcGameInstall();
