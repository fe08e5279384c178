// The launcher's own update: the check for a newer release at start, the verified download of a
// release's zip, its install over the launcher's folder with roll-back, the restart, and the
// leftovers of an update.
#pragma once

#include <cstddef>
#include <string>

struct LauncherState;

// Puts back files that an ended update left without their target, then removes the leftovers of
// earlier updates in the launcher's folder.
void CleanUpdateLeftovers();
// The same below `folder` (`depth` 0 for the top; four folders deep at most).
void DeleteOldUpdateFiles(const std::wstring& folder, int depth);
// [Updates] Check of Lanthorn.ini (default on).
bool ReadUpdatesCheck();
// Starts the check for a newer release than `runningVersion` on a thread of its own, once per
// process.
void StartUpdateCheck(const std::string& runningVersion);
bool UpdateCheckStarted();
bool UpdateCheckDone();
// The newer release's version once the check found one, else empty.
std::string LatestReleaseTag();
// 0 idle, 1 downloading, 2 installing, 3 installed, -1 failed (with the failure text).
int UpdateInstallState(float* progress = nullptr, std::string* failure = nullptr);
// Starts downloading and installing `version` unless an install is running or done; returns the
// state found (1, 2 or 3) or the new one.
int StartUpdateInstall(const std::string& version);
// Starts <launcher folder>\Lanthorn.exe and returns true when it started.
bool RestartLauncher();
// The folder of the launcher's executable.
std::wstring LauncherFolderW();
// The confirmation dialog of an update, opened by RequestUpdateDialog; drawn once a frame however
// often it is called.
void RequestUpdateDialog();
void DrawUpdateDialog(LauncherState& state);
// The "Lanthorn" section of the About tabs: the version, the update's state and its buttons.
void DrawUpdateStatus();

// An HTTPS GET through WinHTTP with the system's certificate checks, on the build's HTTPS port (443
// unless the build sets another): true only with status 200 and the whole announced length read.
// A reply without a length, or announcing more than `maxBytes`, is refused; `out` is then empty.
bool HttpsGetText(const std::wstring& host, const std::wstring& path, std::string& out,
                  size_t maxBytes = size_t(16) << 20);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits; empty when the system can't hash.
std::string Sha256Hex(const std::string& bytes);
