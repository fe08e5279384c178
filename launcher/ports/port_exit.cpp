// The end of a started game: play time, the session folder, the exit code in words, the problem
// box after a failure or crash, and the question whether to start another release anyway.
#include <windows.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <vector>

#include "ports/child_process.h"
#include "ports/launcher_values.h"
#include "ports/port_run.h"
#include "ports/port_text.h"
#include "ports/ports.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "shell/version.h"
#include "ui/widgets.h"

std::string LogsFolderPath() { return LauncherFolder() + "\\Logs"; }

namespace {

void ShowLauncherWindow(LauncherState& state) {
  if (!state.window) return;
  SDL_ShowWindow(state.window);
  SDL_RaiseWindow(state.window);
}

// A port that restarts itself (the console game rebooting into another executable) ends with 0
// once its new copy runs; the game goes on in that copy, which the launcher waits for instead.
bool FollowRestartedCopy(LauncherState& state) {
  HANDLE job = RunningGameJob();
  if (!job) return false;
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[15];
  } ids = {};
  ids.list.NumberOfAssignedProcesses = 16;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr)) return false;
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 16; ++i) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 static_cast<DWORD>(ids.list.ProcessIdList[i]));
    if (!process) continue;
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      state.gameProcess = process;
      return true;
    }
    CloseHandle(process);
  }
  return false;
}

void CloseGameJob() {
  void*& job = RunningGameJob();
  if (job) CloseHandle(job);
  job = nullptr;
}

// Code 3: asks whether to start the refused release anyway; true when it runs again.
bool AskToStartAnyway(LauncherState& state, std::string& message) {
  std::vector<std::string>& refused = RefusedReleasePorts();
  std::string folder = SelectedPort().portFolder;
  if (std::find(refused.begin(), refused.end(), folder) == refused.end()) refused.push_back(folder);
  if (state.lastArguments.find("--any-release") != std::string::npos) return false;
  AskRequest request;
  request.warning = true;
  request.title = "Lanthorn";
  request.text = "This copy of " + state.gameTitle +
                 " is an untested and unsupported version (the port was made from the US release). Proceed with "
                 "caution: it may not start, or may have problems.\n\nStart it anyway? Afterwards, press \"It "
                 "worked\" or \"It didn't work\" on the game's page to let us know.";
  request.buttons = {{0, "Cancel", true}, {1, "Start anyway", false}};
  if (AskUser(request) != 1) {
    message = "Not started: this copy of " + state.gameTitle + " isn't the US release the port was made from.";
    return false;
  }
  std::string error;
  void*& job = RunningGameJob();
  CloseGameJob();
  void* process = StartProcess(state.lastProgram, state.lastArguments + " --any-release", error, &job);
  if (!process) {
    message = error;
    return false;
  }
  state.gameProcess = process;
  state.gameStartTick = GetTickCount64();
  state.lastArguments += " --any-release";
  return true;
}

}  // namespace

void OnPortExited(LauncherState& state, std::optional<uint32_t> code) {
  if (state.gameIsPcEdition) {
    OnPcGameExited(state, code);
    return;
  }
  const bool normalEnd = code == 0u;
  if (normalEnd && FollowRestartedCopy(state)) return;
  CloseGameJob();
  if (!state.gameTag.empty() && PortExitCountsPlayTime(code))
    AddPlayTime(state.gameTag, (GetTickCount64() - state.gameStartTick) / 1000);
  std::string reason = ReadExitReason(state.gameLog);
  std::string message = PortExitMessage(code, reason, state.gameTitle, state.gameLog);
  state.gameProcess = nullptr;
  WriteCrashSession(LogsFolderPath(), SessionOf(state), code, normalEnd ? "closed normally" : message, 15);
  if (normalEnd) {
    state.quit = true;
    return;
  }
  if (code == 3u && AskToStartAnyway(state, message)) return;
  state.portLinesLoaded = false;
  // The game's page tells what happened (the front screen has no status line).
  state.showFront = false;
  state.journeyOpen = false;
  ShowLauncherWindow(state);
  // The texts name the port's folder, an ANSI path; the window and the message box take UTF-8.
  message = AnsiToUtf8(message);
  SetStatusMessage(state, message, true);
  state.failedEntry = state.selected;
  state.failedMessage = message;
  state.failedToStart = PortExitMeansNotStarted(code);
  // A damaged settings file is mended on the page and then played again; the other failed starts
  // would fail the same way.
  state.failedPlayOff = state.failedToStart && code != 5u;
  if (PortExitShowsProblem(code))
    ShowProblemBox(state, message,
                   PortReportTitle(state.gameTitle, code, state.port.version, ExeMachineName(state.lastProgram)));
}

void OnPcGameExited(LauncherState& state, std::optional<uint32_t> code) {
  state.gameProcess = nullptr;
  // An end whose code couldn't be read is an unexpected one, and not counted as play time.
  if (code) AddPlayTime("quennet-pc", (GetTickCount64() - state.gameStartTick) / 1000);
  std::string codeText = code ? HexCodeText(*code) : std::string("exit code unknown");
  bool crash = !code || *code >= 0xC0000000u;
  std::string message = !code ? "Quennet ended, but its exit code couldn't be read. Details are in QuennetFix.log in " +
                                    state.pcFolder + "."
                        : crash ? "Quennet closed unexpectedly (" + codeText + "). Details are in QuennetFix.log in " +
                                      state.pcFolder + "."
                                : std::string("closed");
  WriteCrashSession(LogsFolderPath(), SessionOf(state), code, message, 15);
  if (!crash) {
    state.quit = true;
    return;
  }
  state.showFront = false;
  state.journeyOpen = false;
  ShowLauncherWindow(state);
  message = AnsiToUtf8(message);
  SetStatusMessage(state, message, true);
  ShowProblemBox(state, message, "Quennet (PC): closed (" + codeText + ") - Lanthorn " + kLauncherVersion);
}
