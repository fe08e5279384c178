/*
 * Hands the game window from a running process to a fresh one. The old process writes a launch
 * file and a display file, creates an event named after its own process id, and waits on it in
 * AwaitHandOver. The new process reads and deletes both files, learns the old id from the display
 * state, and sets the event once its first frame is shown. Until that signal arrives the old
 * process doesn't count itself as replaced.
 */
#include "app/relaunch.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>

#include "app/app.h"
#include "app/files.h"
#include "app/window_internal.h"

namespace app {
namespace {

using logx::Level;

HANDLE g_event = nullptr;  // old process: set by the new one at its first frame
std::atomic<bool> g_handed_over{false};
// Set by TakeDisplayState and cleared by the first FirstFrameShown, so the old process is
// signalled at most once per display file taken.
std::atomic<bool> g_pending_signal{false};
uint32_t g_old_pid = 0;  // new process: the one to signal

// Both processes build the name from the old one's id, so they must agree on this format. The
// Local prefix keeps it within one login session.
std::wstring EventName(uint32_t pid) { return L"Local\\LanthornHandOver-" + std::to_wstring(pid); }

// Keeps instances apart: instance 2 uses launch-2.bin, instance 0 plain launch.bin.
std::wstring Suffix() { return Instance() ? L"-" + std::to_wstring(Instance()) : L""; }

}  // namespace

std::filesystem::path LaunchFilePath() { return DataDir() / (L"launch" + Suffix() + L".bin"); }
std::filesystem::path DisplayFilePath() { return DataDir() / (L"display" + Suffix() + L".bin"); }

bool Relaunched() { return Args().relaunched; }
bool HandedOver() { return g_handed_over.load(); }

// Must succeed before the new process is started, since that one only opens the event and never
// creates it. If either file can't be written, no event is touched and the reason goes to why when
// given.
bool BeginHandOver(const LaunchFile& launch, std::string* why) {
  std::string w;
  if (!WriteFileAtomic(LaunchFilePath(), EncodeLaunch(launch), &w) ||
      !WriteFileAtomic(DisplayFilePath(), EncodeDisplay(CurrentDisplayState()), &w)) {
    logx::Write(Level::Error, "relaunch: %s", w.c_str());
    if (why) *why = w;
    return false;
  }
  if (!g_event) g_event = CreateEventW(nullptr, TRUE, FALSE, EventName(GetCurrentProcessId()).c_str());
  // The event is manual-reset and reused, so a signal from an earlier attempt would otherwise end
  // the next wait at once.
  ResetEvent(g_event);
  logx::Write(Level::Info, "relaunch: handing over to a new process for %s", launch.image.c_str());
  logx::Flush();
  return true;
}

std::wstring RelaunchCommandLine() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring line = QuoteArgument(ExePath().wstring());
  for (int i = 1; argv && i < argc; ++i) {
    // Dropped here and added once at the end, so repeated relaunches don't pile up copies of the
    // flag.
    if (wcscmp(argv[i], L"--relaunched") == 0) continue;
    line += L" " + QuoteArgument(argv[i]);
  }
  if (argv) LocalFree(argv);
  return line + L" --relaunched";
}

bool AwaitHandOver(HANDLE process, DWORD timeout_ms) {
  if (!g_event) return false;
  HANDLE both[2] = {g_event, process};
  // If both handles are signalled, the lowest index is reported, so a process that showed a frame
  // and then ended still counts as having taken over. A null process leaves just the event and the
  // timeout.
  DWORD r = WaitForMultipleObjects(process ? 2 : 1, both, FALSE, timeout_ms);
  if (r == WAIT_OBJECT_0) {
    g_handed_over.store(true);
    logx::Write(Level::Info, "relaunch: the new process has the window");
    return true;
  }
  logx::Write(Level::Info, "relaunch: the new process %s", r == WAIT_OBJECT_0 + 1 ? "ended before it showed a frame"
                                                                                     : "did not show a frame in time");
  return false;
}

bool TakeLaunchFile(LaunchFile& out) {
  std::filesystem::path file = LaunchFilePath();
  std::string bytes, why;
  ReadResult r = ReadWholeFile(file, bytes, 1u << 20);
  std::error_code ec;
  std::filesystem::remove(file, ec);  // read once: a later start never takes it again
  if (r != ReadResult::Ok) {
    logx::Write(Level::Info, "relaunch: %s %s", PathText(file).c_str(),
                r == ReadResult::Missing ? "is missing" : "could not be read");
    return false;
  }
  if (!DecodeLaunch(bytes, out, &why)) {
    logx::Write(Level::Info, "relaunch: %s is not usable: %s", PathText(file).c_str(), why.c_str());
    return false;
  }
  return true;
}

// Gives false on a normal start without touching the file. Success also arms the signal that
// FirstFrameShown sends.
bool TakeDisplayState(DisplayState& out) {
  if (!Relaunched()) return false;
  std::filesystem::path file = DisplayFilePath();
  std::string bytes, why;
  ReadResult r = ReadWholeFile(file, bytes, 64u << 10);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (r != ReadResult::Ok || !DecodeDisplay(bytes, out, &why)) {
    logx::Write(Level::Info, "relaunch: %s is not usable (%s); starting with a new window", PathText(file).c_str(),
                r == ReadResult::Ok ? why.c_str() : "missing or unreadable");
    return false;
  }
  // Stored before the flag, so a thread that sees the flag set also sees the right id.
  g_old_pid = out.old_pid;
  g_pending_signal.store(true);
  return true;
}

void FirstFrameShown() {
  CloseSplash();
  if (!g_pending_signal.exchange(false)) return;
  // The event vanishes with its last handle, so failing to open it is taken to mean the old
  // process has ended.
  HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(g_old_pid).c_str());
  if (!e) {
    logx::Write(Level::Detail, "relaunch: the previous process is gone");
    return;
  }
  SetEvent(e);
  CloseHandle(e);
  logx::Write(Level::Info, "relaunch: took the window over from process %u", g_old_pid);
}

}  // namespace app
