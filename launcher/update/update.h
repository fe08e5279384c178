// The launcher's own update: the check for a newer release and the leftovers of an update.
#pragma once

#include <cstddef>
#include <string>

// Removes the files an earlier update left behind.
void CleanUpdateLeftovers();
// [Updates] Check of Lanthorn.ini (default on).
bool ReadUpdatesCheck();
// Starts the check for a newer release than `runningVersion` on a thread of its own.
void StartUpdateCheck(const std::string& runningVersion);
// 0 idle, 1 downloading, 2 unpacking, 3 installed, 4 failed.
int UpdateInstallState();
// Starts the new launcher and returns true when it started.
bool RestartLauncher();
// The newer release's tag once the check found one, else empty.
std::string LatestReleaseTag();
void StartUpdateInstall(const std::string& tag);

// An HTTPS GET through WinHTTP with the system's certificate checks: true only with status 200 and
// the whole announced length read. A reply without a length, or announcing more than `maxBytes`,
// is refused.
bool HttpsGetText(const std::wstring& host, const std::wstring& path, std::string& out,
                  size_t maxBytes = size_t(16) << 20);
