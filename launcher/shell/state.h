// The launcher's one application record. The start-up code builds exactly one and passes it by
// reference to every page and action; only the UI thread reads or changes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/game_entry.h"
#include "fix/displays.h"
#include "fix/fix_install.h"
#include "fix/fix_settings.h"
#include "ports/ports.h"
#include "ui/picture_list.h"

struct SDL_Window;
struct SDL_Gamepad;

// A PC install found for the first-run page.
struct PcInstall {
  std::string folder;
  FixFolderStatus status;
};

struct LauncherState {
  LauncherState() = default;
  LauncherState(const LauncherState&) = delete;
  LauncherState& operator=(const LauncherState&) = delete;

  std::string lastProgram;    // program last started for a port
  std::string lastArguments;  // its arguments
  std::string pcFolder;       // the PC game folder whose fix the launcher manages
  std::vector<GameEntry> games;
  int32_t selected = -1;      // index into games of the page shown; -1 for none
  FixFolderStatus detailsStatus;
  std::string detailsFolder;  // the folder detailsStatus describes, or empty
  FixFolderStatus pcStatus;
  FixSettings fix;
  std::vector<DisplayInfo> displays;
  std::string padName;
  int32_t padCount = 0;
  int32_t padType = 0;
  std::vector<SDL_Gamepad*> openPads;  // not owned: the frame loop opens and closes them
  int32_t padCapture = -1;
  int32_t padCapturePlayer = 0;
  bool leftTriggerHeld = false;
  bool rightTriggerHeld = false;
  bool pcInstallsSearched = false;
  std::vector<PcInstall> pcInstalls;
  std::string setupError;
  std::string adminSetupFolder;
  double padCaptureTime = 0;
  int32_t padCaptureFrame = 0;
  bool padCaptureForPort = false;
  int32_t keyCapture = -1;
  int32_t keyCaptureFrame = 0;
  int32_t keyCaptured = -1;
  double keyCaptureTime = 0;
  std::string keyCapturedName;
  std::string statusText;
  bool statusIsError = false;
  double statusTime = 0;
  bool quit = false;
  PictureList backdrop;
  SDL_Window* window = nullptr;  // not owned
  PortCatalog port;
  bool portOpened = false;
  std::vector<std::string> portLines;
  bool portLinesLoaded = false;
  int32_t portIndex = 0;
  std::array<PortCatalog, kPortCount> parkedPorts;
  std::array<bool, kPortCount> parkedOpened{};
  std::array<std::vector<std::string>, kPortCount> parkedLines;
  std::array<bool, kPortCount> parkedLinesLoaded{};
  bool probePending = false;
  void* gameProcess = nullptr;   // process handle of the running game; not owned
  std::string gameLog;
  std::string gameTitle;
  bool showFront = false;
  bool journeyOpen = false;
  uint64_t gameStartTick = 0;
  std::string gameTag;
  bool gameIsPcEdition = false;
  // The games-list entry whose last run in this session went wrong (-1 for none), what the player
  // was told, whether the game did not start at all, and whether Play can't do better until
  // something changes; the page shows it in place of "Ready" until another entry is shown, the
  // list changes or the settings are saved.
  int failedEntry = -1;
  std::string failedMessage;
  bool failedToStart = false;
  bool failedPlayOff = false;
  std::string sessionTitle;
  std::string sessionProgram;
  std::string sessionArguments;
  std::string sessionLog;
  std::string sessionDumpFolder;
  uint64_t sessionStartTick = 0;
  int64_t sessionStartTime = 0;
};

// The selected entry, or null when `selected` is outside the list.
const GameEntry* SelectedGame(const LauncherState& state);
