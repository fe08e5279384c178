// A game's run as the ports manager records it: the session folder of every run, the file and
// folder helpers it shares, the modal questions after a run, the release marks that decide on
// --any-release, and the architecture of a port's program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LauncherState;
struct GameEntry;

// What a run's session folder records, filled at the start of the run.
struct CrashSessionInfo {
  std::string title;
  std::string program;
  std::string arguments;
  std::string logPath;          // empty when there is no log to copy
  std::string crashDumpFolder;  // empty when there is none
  uint64_t startTick = 0;       // GetTickCount64 at the start; 0 when the length was not recorded
  int64_t startTime = 0;        // Unix seconds at the start
};
// The running game's record as the launcher state holds it.
CrashSessionInfo SessionOf(const LauncherState& state);

// Writes "<logs>\<start stamp> <title>" with session.txt, a copy of the log and the dumps written
// since the start, then keeps only the newest `keep` session folders. Reports nothing; returns
// the session folder. No code: the end's code couldn't be read.
std::string WriteCrashSession(const std::string& logsFolder, const CrashSessionInfo& info,
                              std::optional<uint32_t> code, const std::string& outcome, size_t keep);

// --- File and folder helpers -----------------------------------------------------------------

// The launcher folder + "\Logs", where the session folders are (not made here).
std::string LogsFolderPath();
// The local time as "YYYY-MM-DD hh-mm-ss".
std::string LocalTimeStamp();
// The user's desktop folder, else the Documents folder, else empty.
std::string DesktopFolder();
// Appends the files below root\relative (relative paths, depth first); links are not followed.
// False when some folder could not be listed (the first one goes to `errorPath` when given).
bool ListFilesRecursive(const std::string& root, const std::string& relative, std::vector<std::string>& files,
                        std::string* errorPath = nullptr);
// Some file lies in the folder or below it.
bool FolderHasFiles(const std::string& folder);
// The full path of the newest session folder in the folder (a folder named with a stamp first),
// or empty.
std::string NewestSessionFolder(const std::string& folder);

// --- Questions -------------------------------------------------------------------------------

struct AskButton {
  int id;
  std::string text;
  bool isDefault;  // taken by both Enter and Escape
};
struct AskRequest {
  bool warning = false;  // a warning box, else an error box
  std::string title;
  std::string text;
  std::vector<AskButton> buttons;
};
// Shows a modal question without a parent window and returns the chosen button's id, or -1 when
// the box could not be shown. Tests replace it; with LANTHORN_ASK naming a script of answers, no
// box is shown and each question is answered from the script (and noted beside it).
using AskFunction = int (*)(const AskRequest& request);
extern AskFunction AskUser;
int AskWithMessageBox(const AskRequest& request);

// The box after a failed or crashed run: Close, or Open log folder (the running game's log).
void ShowProblemBox(LauncherState& state, const std::string& message, const std::string& reportTitle);

// --- Releases and programs -------------------------------------------------------------------

// The port folders whose port refused the copy's release in this run, each once.
std::vector<std::string>& RefusedReleasePorts();
// The copy's default.xbe SHA-1, computed once per location and run.
std::string CachedXbeSha1(const GameEntry& entry);
// The user marked this copy's release as working for this port ([WorksRelease]).
bool IsReleaseMarkedWorking(const std::string& portFolder, const GameEntry& entry);
// A copy of another region than the port was made from, or one its port refused in this run.
bool IsUntestedRelease(const std::string& portFolder, const GameEntry& entry);
// Records the user's answer whether the copy worked ("It worked" remembers its SHA-1 for the
// port folder) and opens the prefilled version report.
void SendVersionFeedback(LauncherState& state, const std::string& portFolder, const std::string& gameTitle,
                         const GameEntry& entry, bool works);
// "ARM64", "x64", "x86" or empty, from the program's header.
std::string ExeMachineName(const std::string& exePath);

// --- About this PC -----------------------------------------------------------------------------

// Windows or Wine, the processor, memory, graphics adapters, displays and display scale, one
// "\r\n" line each.
std::string DescribeThisPc();
// "Lanthorn <version>", then the fix's version and each found port's version and architecture.
std::string ReportVersions(const LauncherState& state);
// The connected controllers' names joined by ", " (empty without one).
std::string ControllerNames(const LauncherState& state);
// The whole of "About this PC.txt" before the user name is taken out: this PC, the versions,
// Vulkan, the controllers and a line per games-list entry.
std::string AboutThisPcText(const LauncherState& state);

// --- The running game ------------------------------------------------------------------------

// The job of the running port; a port that hands over to a restarted copy of itself is followed
// through it. Owned by the ports manager.
void*& RunningGameJob();
// The end of the PC edition's run (no code: it couldn't be read, an unexpected end).
void OnPcGameExited(LauncherState& state, std::optional<uint32_t> code);
