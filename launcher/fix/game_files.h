// The start-up clean-up of older layouts beside the launcher, and the SHA-1 of a game copy's console
// executable. Paths are ANSI texts.
#pragma once

#include <string>

#include "common/game_entry.h"

struct OldLayoutPort {
  const char* folder;
  const char* stem;
};
extern const OldLayoutPort kOldLayoutPorts[4];

// Deletes what older layouts left beside the launcher (kits, tool chains, build folders), but
// only once every port whose kit is still there has its program installed. Reports nothing.
void CleanupOldLayout();
// The same work for a given launcher folder.
void CleanupOldLayoutIn(const std::string& launcherFolder);

// 40 lower-case hexadecimal digits of the SHA-1 of the copy's default.xbe (from its folder or out
// of its disc image); empty when it can't be read or hashed.
std::string HashXbeSha1(const GameEntry& entry);
