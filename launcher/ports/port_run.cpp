/*
 * Turns a finished run into a session folder, asks the user what to do after a failure, and
 * remembers which game releases were marked as working. SessionOf takes the run's details out of
 * the launcher state, and WriteCrashSession turns such a record into a folder with a summary, the
 * log and the new dumps, then deletes the oldest folders. The folder names begin with a sortable
 * time stamp, and both the pruning and NewestSessionFolder rely on that. Questions go through the
 * AskUser pointer, which a script can answer in place of a box. Hashes, release marks and refusals
 * are held in function-local statics that last as long as the process, so a mark has to be changed
 * in the ini file and in memory together.
 */
#include "ports/port_run.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "common/file_helpers.h"
#include "fix/game_files.h"
#include "ports/port_text.h"
#include "ports/problem_report.h"
#include "ports/report_text.h"
#include "ports/ports.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/widgets.h"

CrashSessionInfo SessionOf(const LauncherState& state) {
  CrashSessionInfo info;
  info.title = state.sessionTitle;
  info.program = state.sessionProgram;
  info.arguments = state.sessionArguments;
  info.logPath = state.sessionLog;
  info.crashDumpFolder = state.sessionDumpFolder;
  info.startTick = state.sessionStartTick;
  info.startTime = state.sessionStartTime;
  return info;
}

namespace {

// Zero-padded fields from year down to second make byte order equal time order: "2024-03-05
// 07-08-09" sorts before "2024-03-05 10-00-00". Hyphens stand in for colons, which Windows does
// not allow in folder names.
std::string StampOf(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d-%02d-%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The session folders directly in the logs folder, in ascending byte order of their paths.
std::vector<std::string> SessionFolders(const std::string& folder) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    // WriteCrashSession deletes from this list, so a folder whose name fails the test is never
    // pruned.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsSessionFolderName(entry.cFileName))
      found.push_back(folder + "\\" + entry.cFileName);
  } while (FindNextFileA(h, &entry));
  FindClose(h);
  // FindNextFileA promises no order, and the pruning needs the oldest folder first.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::string LocalTimeStamp() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return StampOf(now);
}

std::string WriteCrashSession(const std::string& logsFolder, const CrashSessionInfo& info,
                              std::optional<uint32_t> code, const std::string& outcome, size_t keep) {
  SHCreateDirectoryExA(nullptr, logsFolder.c_str(), nullptr);
  // Whole seconds from the millisecond tick count: 125500 ms gives 125. A start tick of 0 means
  // the length is unknown and gives 0, which makes the start stamp below the present time.
  uint64_t played = info.startTick ? (GetTickCount64() - info.startTick) / 1000 : 0;
  SYSTEMTIME now, start;
  GetLocalTime(&now);
  FILETIME ft;
  SystemTimeToFileTime(&now, &ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // A FILETIME counts units of 100 ns, so one second is 10,000,000 of them. The subtraction is
  // done on the joined 64-bit value because the two halves may need a borrow.
  t.QuadPart -= played * 10000000ull;
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  if (!FileTimeToSystemTime(&ft, &start)) start = now;
  std::string stamp = StampOf(start);
  std::string base = logsFolder + "\\" + stamp + " " + CleanSessionTitle(info.title);
  // A second run that started within the same second gets a folder of its own, so that the
  // earlier run's log copy and dumps are kept.
  std::string folder = base;
  // Tries " (2)" up to " (9)" until a name is free; the search ends there, and " (9)" is used even
  // when it exists.
  for (int n = 2; n <= 9 && IsFolder(folder); ++n) folder = base + " (" + std::to_string(n) + ")";
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  std::string text =
      SessionText(info.title, stamp, LocalTimeStamp(), played, code, outcome, info.program, info.arguments);
  if (FILE* f = std::fopen((folder + "\\session.txt").c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  if (!info.logPath.empty()) {
    size_t slash = info.logPath.rfind('\\');
    std::string name = slash == std::string::npos ? info.logPath : info.logPath.substr(slash + 1);
    // The copy keeps the log's own file name, and FALSE lets it replace a file of that name.
    CopyFileA(info.logPath.c_str(), (folder + "\\" + name).c_str(), FALSE);
  }
  if (!info.crashDumpFolder.empty()) {
    WIN32_FIND_DATAA entry;
    HANDLE h = FindFirstFileA((info.crashDumpFolder + "\\*.dmp").c_str(), &entry);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ULARGE_INTEGER w;
        w.LowPart = entry.ftLastWriteTime.dwLowDateTime;
        w.HighPart = entry.ftLastWriteTime.dwHighDateTime;
        // File times count from 1601 and Unix time from 1970, 11644473600 seconds later. Both are
        // in UTC, so the result can be compared with startTime directly.
        int64_t unixSeconds = static_cast<int64_t>(w.QuadPart / 10000000ull) - 11644473600ll;
        // Dumps left by earlier runs stay out. The comparison includes equality because both sides
        // are whole seconds, and a dump may be written in the second the run started.
        if (unixSeconds >= info.startTime)
          CopyFileA((info.crashDumpFolder + "\\" + entry.cFileName).c_str(),
                    (folder + "\\" + entry.cFileName).c_str(), FALSE);
      } while (FindNextFileA(h, &entry));
      FindClose(h);
    }
  }
  std::vector<std::string> sessions = SessionFolders(logsFolder);
  // The new folder is already in the list and counts towards `keep`: with 12 sessions and a keep
  // of 10, indexes 0 and 1 are deleted. Written as a sum because size() - keep would wrap around
  // when there are fewer sessions than `keep`.
  for (size_t i = 0; i + keep < sessions.size(); ++i) ShellDeleteTree(sessions[i]);
  return folder;
}

std::string DesktopFolder() {
  char path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0])
    return path;
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0]) return path;
  return {};
}

bool ListFilesRecursive(const std::string& root, const std::string& relative, std::vector<std::string>& files,
                        std::string* errorPath) {
  std::string folder = relative.empty() ? root : root + "\\" + relative;
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A root that does not exist counts as an empty one and succeeds. A subfolder that cannot be
    // found was listed a moment ago, so that is reported as a failure.
    if (e == ERROR_FILE_NOT_FOUND || (e == ERROR_PATH_NOT_FOUND && relative.empty())) return true;
    // Only an empty errorPath is filled, which keeps the first failure through the recursion; the
    // caller has to pass it in empty.
    if (errorPath && errorPath->empty()) *errorPath = relative.empty() ? root : relative;
    return false;
  }
  bool ok = true;
  do {
    std::string name = entry.cFileName;
    // "." and ".." would recurse without end, and a junction could lead back to a folder above it.
    if (name == "." || name == ".." || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    std::string child = relative.empty() ? name : relative + "\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A failing subfolder makes the result false but does not stop the walk, so the remaining
      // files are still collected.
      if (!ListFilesRecursive(root, child, files, errorPath)) ok = false;
    } else {
      files.push_back(child);
    }
  } while (FindNextFileA(h, &entry));
  FindClose(h);
  return ok;
}

// The listing's result is ignored: a folder that is missing or cannot be read counts as having no
// files.
bool FolderHasFiles(const std::string& folder) {
  std::vector<std::string> files;
  ListFilesRecursive(folder, std::string(), files);
  return !files.empty();
}

std::string NewestSessionFolder(const std::string& folder) {
  std::string newest;
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) return newest;
  do {
    // Looser than SessionFolders: a leading digit is enough here. It also rules out "." and "..".
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.cFileName[0] < '0' || entry.cFileName[0] > '9')
      continue;
    std::string path = folder + "\\" + entry.cFileName;
    // All paths share the same parent, so comparing them compares the stamps, and the greatest is
    // the latest.
    if (path > newest) newest = path;
  } while (FindNextFileA(h, &entry));
  FindClose(h);
  return newest;
}

// --- Questions -------------------------------------------------------------------------------

namespace {

// The scripted answers of LANTHORN_ASK: one button id per line, taken in order; each question is
// appended to the script's name + ".asked". -2 when no script is set.
int ScriptedAnswer(const AskRequest& request) {
  const char* script = std::getenv("LANTHORN_ASK");
  if (!script || !*script) return -2;
  std::string answers;
  ReadFileToString(script, answers);
  size_t end = answers.find('\n');
  std::string first = answers.substr(0, end);
  // Removes the line just taken from the script file itself, so the next question gets the next
  // answer, even in another process.
  WriteFileFromString(script, end == std::string::npos ? std::string() : answers.substr(end + 1));
  std::string buttons;
  for (const AskButton& b : request.buttons) buttons += (buttons.empty() ? "" : ",") + b.text;
  std::string text = request.text;
  // Line breaks become a visible \n so that each question stays on one line of the record. The
  // step of 2 skips the two characters just put in.
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
  std::string line = request.title + "|" + buttons + "|" + text + "\r\n";
  if (FILE* f = std::fopen((std::string(script) + ".asked").c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  char* stop = nullptr;
  long id = std::strtol(first.c_str(), &stop, 10);
  // Text without a leading number, such as the empty line of a used-up script, gives -1, the same
  // as a box that could not be shown. A trailing carriage return does no harm, since strtol stops
  // at it.
  return stop && stop != first.c_str() ? static_cast<int>(id) : -1;
}

}  // namespace

int AskWithMessageBox(const AskRequest& request) {
  int scripted = ScriptedAnswer(request);
  if (scripted != -2) return scripted;
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (const AskButton& b : request.buttons) {
    SDL_MessageBoxButtonData d = {};
    d.flags = b.isDefault ? (SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) : 0;
    d.buttonID = b.id;
    // Only the pointer is stored; the strings belong to `request`, which outlives the modal call.
    d.text = b.text.c_str();
    buttons.push_back(d);
  }
  SDL_MessageBoxData data = {};
  data.flags = request.warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_ERROR;
  data.window = nullptr;
  data.title = request.title.c_str();
  data.message = request.text.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int chosen = -1;
  if (!SDL_ShowMessageBox(&data, &chosen)) return -1;
  return chosen;
}

AskFunction AskUser = AskWithMessageBox;

void ShowProblemBox(LauncherState& state, const std::string& message, const std::string& reportTitle) {
  AskRequest request;
  request.title = "Lanthorn";
  request.text = message + "\n\nIf it keeps happening, please report it: \"Report a problem\" puts the logs into one "
                           "zip and opens the report page on GitHub, for you to attach it.";
  request.buttons = {{0, "Close", true}, {1, "Open log folder", false}, {2, "Report a problem", false}};
  int chosen = AskUser(request);
  if (chosen == 2) {
    // MakeReport gets a copy, so the fallback address below is built from the caller's title
    // unchanged.
    std::string title = reportTitle;
    if (!MakeReport(state, title)) {
      OpenWebPage(BugTemplateAddress(reportTitle));
    }
    return;
  }
  // Close (0) and a box that was not shown (-1) both end here.
  if (chosen != 1) return;
  const std::string& log = state.gameLog;
  // An existing log is shown in Explorer; without one, its folder is opened instead.
  if (GetFileAttributesA(log.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ShowInExplorer(log);
  } else {
    size_t slash = log.rfind('\\');
    std::string folder = slash == std::string::npos ? log : log.substr(0, slash);
    ShellExecuteA(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

// --- Releases and programs -------------------------------------------------------------------

std::vector<std::string>& RefusedReleasePorts() {
  static std::vector<std::string> ports;
  return ports;
}

// The hash is kept under the location alone, and an empty result is kept too, so a file replaced
// at the same place is not read again until the launcher restarts.
std::string CachedXbeSha1(const GameEntry& entry) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(entry.location);
  if (it != cache.end()) return it->second;
  return cache[entry.location] = HashXbeSha1(entry);
}

namespace {

// The [WorksRelease] value of each port folder, read once per run.
std::string& WorksReleaseValue(const std::string& portFolder) {
  // The reference handed out points into the map, where later insertions do not move it.
  // SendVersionFeedback assigns through it to update the remembered value.
  static std::map<std::string, std::string> works;
  auto it = works.find(portFolder);
  if (it == works.end()) {
    char value[64] = {};
    GetPrivateProfileStringA("WorksRelease", portFolder.c_str(), "", value, sizeof(value), LauncherIniPath().c_str());
    it = works.emplace(portFolder, value).first;
  }
  return it->second;
}

}  // namespace

bool IsReleaseMarkedWorking(const std::string& portFolder, const GameEntry& entry) {
  const std::string& works = WorksReleaseValue(portFolder);
  // An unreadable copy has an empty hash, which would equal a missing mark without the first test.
  // That test also spares hashing the file when nothing is marked.
  return !works.empty() && works == CachedXbeSha1(entry);
}

// A refusal is noted by port folder, not by copy, so after one every copy checked for that port
// counts as untested.
bool IsUntestedRelease(const std::string& portFolder, const GameEntry& entry) {
  if (!IsSupportedRelease(entry)) return true;
  const std::vector<std::string>& refused = RefusedReleasePorts();
  return std::find(refused.begin(), refused.end(), portFolder) != refused.end();
}

void SendVersionFeedback(LauncherState& state, const std::string& portFolder, const std::string& gameTitle,
                         const GameEntry& entry, bool works) {
  std::string sha1 = CachedXbeSha1(entry);
  if (sha1.empty()) {
    SetStatusMessage(state, "The game's default.xbe couldn't be read - nothing was changed.", true);
    return;
  }
  // The ini value is read only once per run, so the remembered one is set as well; otherwise the
  // question would come back until a restart. Each port folder holds one mark, and a new one
  // replaces the old. A "didn't work" answer leaves the mark as it is.
  if (works) {
    WriteLauncherIniValue("WorksRelease", portFolder.c_str(), sha1.c_str());
    WorksReleaseValue(portFolder) = sha1;
  }
  std::string address = VersionReportAddress(VersionReportTitle(works, gameTitle, entry, sha1),
                                             VersionReportBody(works, gameTitle, entry, sha1));
  OpenWebPage(address);
  SetStatusMessage(state,
                   (works ? "Thanks - this version won't be questioned again. A GitHub page opened with its "
                              "details: submit it to let us know."
                            : "Thanks - a GitHub page opened with this version's details: submit it to let us know."),
                   false);
}

std::string ExeMachineName(const std::string& exePath) {
  FILE* f = std::fopen(exePath.c_str(), "rb");
  if (!f) return {};
  unsigned char header[64];
  std::string name;
  if (std::fread(header, 1, 64, f) == 64 && header[0] == 'M' && header[1] == 'Z') {
    // The little-endian offset of the PE header, stored at byte 60 of the DOS header: F8 00 00 00
    // gives 248. The cast keeps a high top byte from being shifted into the sign of an int.
    uint32_t at = header[60] | header[61] << 8 | header[62] << 16 | static_cast<uint32_t>(header[63]) << 24;
    unsigned char pe[6];
    if (_fseeki64(f, at, SEEK_SET) == 0 && std::fread(pe, 1, 6, f) == 6 && pe[0] == 'P' && pe[1] == 'E' &&
        pe[2] == 0 && pe[3] == 0) {
      // The machine field follows the four signature bytes, low byte first: 64 86 reads as 0x8664,
      // "x64". Other machines leave the name empty, as a file that is not a PE program does.
      switch (pe[4] | pe[5] << 8) {
        case 0xAA64: name = "ARM64"; break;
        case 0x8664: name = "x64"; break;
        case 0x14C: name = "x86"; break;
        default: break;
      }
    }
  }
  std::fclose(f);
  return name;
}

// Returned by reference so that callers can both read and replace the one shared handle; it is
// null until one is set.
void*& RunningGameJob() {
  static void* job = nullptr;
  return job;
}
