// Play of a port: its settings saved, its folders prepared, the game started detached with the
// port's command line.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <SDL3/SDL.h>

#include <ctime>

#include "common/file_helpers.h"
#include "front/front.h"
#include "imgui.h"
#include "ports/child_process.h"
#include "ports/launcher_values.h"
#include "ports/port_run.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "ports/saves_section.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/widgets.h"

namespace {

// Starts a port's game and records the run in the launcher's state. PlayPortEntry is the way in
// from the game list: it selects the entry's port, opens it and loads its settings where needed,
// then hands over to StartPortGame. That saves the settings, prepares the folders, builds the
// command line and starts the process. The order matters, because StartPortGame takes the port
// from the current selection and not from the entry.
const char* GameTagOf(GameKind kind) {
  switch (kind) {
    case kKindSaldrisXbox: return "saldris";
    case kKindBelmarkXbox: return "belmark";
    case kKindOlvornXbox: return "olvorn";
    default: return "quennet-xbox";
  }
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

void StartPortGame(LauncherState& state, const GameEntry& entry) {
  // The game is given the settings file by path, so a failed save stops the start before any
  // folder is touched.
  if (!SavePortSettings(state)) return;
  const PortInfo& port = SelectedPort();
  const std::string folder = SelectedPortFolder();
  SHCreateDirectoryExA(nullptr, (folder + "\\textures\\replace").c_str(), nullptr);
  const std::string saves = folder + "\\saves";
  // The older saves are copied just while the new folder is missing, so they can't overwrite newer
  // ones. A program at "D:\P\a.exe" has them looked for in "D:\P\hdd", which itself stays in
  // place.
  if (!Exists(saves)) {
    // Saves of the older layout lay in "hdd" beside the port's program.
    size_t slash = state.port.exePath.rfind('\\');
    std::string hdd = (slash == std::string::npos ? std::string() : state.port.exePath.substr(0, slash)) + "\\hdd";
    if (Exists(hdd)) {
      SHCreateDirectoryExA(nullptr, saves.c_str(), nullptr);
      int code = 0;
      ShellCopy(hdd + "\\*", saves, code);
    }
  }
  PortGameOptions options;
  options.game = entry.location;
  options.config = PortSettingsPath();
  options.textures = folder + "\\textures";
  options.log = PortLogPath();
  options.saves = saves;
  options.shaderCache = folder + "\\shadercache";
  options.screenshots = LauncherFolder() + "\\Screenshots";
  if (port.kind == kKindQuennetXbox && !state.pcFolder.empty()) options.fixIni = state.pcFolder + "\\QuennetFix.ini";
  options.anyRelease = IsReleaseMarkedWorking(port.portFolder, entry);
  std::string arguments = PortGameArguments(options);

  ApplyJourneyEnvironment(state);
  std::string error;
  // A reference to the shared slot, so StartProcess below writes the new job straight into it. The
  // previous handle is closed and nulled first; a failed start then can't leave a closed handle
  // behind to be closed twice.
  void*& job = RunningGameJob();
  if (job) {
    CloseHandle(job);
    job = nullptr;
  }
  void* process = StartProcess(state.port.exePath, arguments, error, &job);
  // No game or session field has been set yet, so after a failure the window stays visible and the
  // last session's record is intact.
  if (!process) {
    SetStatusMessage(state, AnsiToUtf8(error), true);
    return;
  }
  // A non-null handle here is what DrawSavesSection takes as a running game.
  state.gameProcess = process;
  state.gameStartTick = GetTickCount64();
  state.gameTag = GameTagOf(port.kind);
  state.lastProgram = state.port.exePath;
  state.lastArguments = arguments;
  state.gameLog = PortLogPath();
  state.gameTitle = port.title;
  state.gameIsPcEdition = false;
  state.sessionTitle = port.title;
  state.sessionProgram = state.port.exePath;
  state.sessionArguments = arguments;
  state.sessionLog = state.gameLog;
  state.sessionDumpFolder = folder + "\\CrashDumps";
  state.sessionStartTick = state.gameStartTick;
  // The tick count measures elapsed time whatever happens to the clock; this one gives the
  // calendar time.
  state.sessionStartTime = static_cast<int64_t>(std::time(nullptr));
  if (state.window) SDL_HideWindow(state.window);
}

bool PlayPortEntry(LauncherState& state, int index) {
  if (index < 0 || index >= static_cast<int>(state.games.size()) || !IsPortKind(state.games[index].kind)) return false;
  // A copy, so the entry stays valid even if opening the port changes the list.
  GameEntry entry = state.games[static_cast<size_t>(index)];
  state.selected = index;
  SelectPortTab(state, PortIndexForKind(entry.kind));
  if (!state.portOpened) OpenPort(state);
  if (!PortSettingsReady(state)) return false;
  if (!state.portLinesLoaded) ReloadPortSettingsFile(state);
  StartPortGame(state, entry);
  // True means the start was attempted; a process that couldn't be started is reported in the
  // status line.
  return true;
}
