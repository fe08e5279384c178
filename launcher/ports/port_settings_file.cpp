// The files of a port's settings: the query of its description, and its settings.toml read as
// lines and written whole through a temporary file.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "common/file_helpers.h"
#include "ports/child_process.h"
#include "ports/port_settings.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/widgets.h"

// Moves a port's settings between the port's program, settings.toml and the launcher state. A
// query runs the program for its version and then for its settings list, and leaves a filled
// catalog or an error text. A reload puts the file into the state's lines and notes for that port
// whether a file was there that couldn't be read. A save loads first if nothing was loaded yet,
// and consults that note before it replaces the file.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  lines = SplitTextLines(bytes);
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::vector<std::string>& lines) {
  return ReplaceFileDurably(path, JoinTextLines(lines), path + ".tmp");
}

bool QueryPortSettings(PortCatalog& catalog, const std::string& logPath, uint32_t versionTimeoutMs,
                       uint32_t describeTimeoutMs) {
  // An old error must go too: PortSettingsReady takes a catalog as usable only while its error is
  // empty.
  catalog.version.clear();
  catalog.settings.clear();
  catalog.presets.clear();
  catalog.error.clear();
  // A log that can't be opened is null as well, and the query goes on without it.
  FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "w");
  if (log) std::fprintf(log, "Asking %s\n", catalog.exePath.c_str());
  bool ok = false;
  std::string output;
  ProcessResult r = QueryPortOnce(catalog.exePath, "--version", output, log, versionTimeoutMs);
  if (!r.Succeeded()) {
    catalog.error = "The port didn't answer (--version, " + ExitCodeText(r) + ").";
  } else {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r' || output.back() == ' '))
      output.pop_back();
    catalog.version = output;
    r = QueryPortOnce(catalog.exePath, "--describe-settings", output, log, describeTimeoutMs);
    if (!r.Succeeded()) {
      catalog.error = "The port didn't list its settings (" + ExitCodeText(r) + ").";
    } else {
      // The parser sets its own error; the version read above stays even when it fails.
      ok = ParsePortDescription(output, catalog);
    }
  }
  if (log) std::fclose(log);
  return ok;
}

bool QueryPortSettings(PortCatalog& catalog, const std::string& logPath) {
  return QueryPortSettings(catalog, logPath, 45000, 30000);
}

namespace {
// The ports whose settings.toml is there but could not be read at the last reload: it is never
// replaced by a file made without its lines.
bool g_unreadable[kPortCount] = {};
// As large as a port reads.
constexpr uint64_t kSettingsFileLimit = 16u << 20;
}  // namespace

void ReloadPortSettingsFile(LauncherState& state) {
  state.portLinesLoaded = true;
  std::string path = PortSettingsPath();
  WIN32_FILE_ATTRIBUTE_DATA info;
  bool there = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info) != 0;
  // The high half is widened before the shift: high 1 and low 0 make 4 GiB.
  uint64_t size = there ? (static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) : 0;
  bool unreadable = there && ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || size > kSettingsFileLimit);
  if (unreadable) {
    state.portLines.clear();
  } else if (!ReadTextLines(path, state.portLines)) {
    // A missing file fails to read too, but then there are no lines to lose, and a save may create
    // it.
    unreadable = there;
  }
  g_unreadable[state.portIndex] = unreadable;
}

bool SavePortSettings(LauncherState& state) {
  if (!state.portLinesLoaded) ReloadPortSettingsFile(state);
  std::string path = PortSettingsPath();
  if (g_unreadable[state.portIndex]) {
    SetStatusMessage(state, "Could not save " + AnsiToUtf8(path) +
                                " (the file there couldn't be read, so it was left as it is)", true);
    return false;
  }
  // The result isn't checked, since an existing folder also returns an error code; a folder that
  // is really missing shows when the write fails.
  SHCreateDirectoryExA(nullptr, SelectedPortFolder().c_str(), nullptr);
  // This changes the lines in the state itself, so they stay changed even when the write fails.
  PreparePortLinesToSave(state);
  bool ok = WriteFileReplacing(path, state.portLines);
  if (ok) {
    SetStatusMessage(state, "Settings saved", false);
    state.failedEntry = -1;  // Play tries again with what was saved
  } else {
    SetStatusMessage(state, "Could not save " + AnsiToUtf8(path), true);
  }
  return ok;
}
