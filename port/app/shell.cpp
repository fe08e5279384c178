// The life cycle of a port, in order: command line; crash filter, timer resolution, DPI
// awareness, log and settings; the game files; splash, window, overlay, input, achievements and
// presence; the boot of the game; the message loop; the end.
#include <windows.h>

#include <mmsystem.h>
#include <objbase.h>
#include <shellscalingapi.h>

#include "app/app.h"
#include "app/diag.h"
#include "app/discord/discord.h"
#include "app/input_calls.h"
#include "kernel/dispatch.h"
#include "kernel/kernel.h"
#include "app/relaunch.h"
#include "app/shell.h"
#include "app/window_internal.h"
#include "project_version.h"
#include "text/text.h"

namespace app {

void FindGame();

namespace {

using logx::Level;

bool DefaultBoot(std::string& why) { return kernel::Boot(why); }

// Writes to the standard output the program was given (a pipe or file from the launcher or a
// shell); a GUI program started from a console attaches to that console instead.
void PrintOut(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) out = GetStdHandle(STD_OUTPUT_HANDLE);
  }
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(out, p, static_cast<DWORD>(left < 65536 ? left : 65536), &written, nullptr) || written == 0) break;
    p += written;
    left -= written;
  }
  FlushFileBuffers(out);
}

void BecomeDpiAware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  if (auto set = ProcAddress<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext"))
    if (set(reinterpret_cast<HANDLE>(-4) /* DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 */)) return;
  if (SUCCEEDED(SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE))) return;
  SetProcessDPIAware();
}

void OpenLog() {
  std::filesystem::path file = LogFile();
  if (!logx::Open(file.wstring(), Relaunched())) {
    std::filesystem::path fallback = ExeDir() / ((kGame.id ? std::string(kGame.id) : "port") + ".log");
    bool ok = fallback != file && logx::Open(fallback.wstring());
    logx::Write(Level::Error, "log: %s could not be opened%s", PathText(file).c_str(),
                ok ? "; writing beside the program" : "");
  }
}

void OneCore() {
  if (!Get().system.one_core) return;
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
    DWORD_PTR first = process & (~process + 1);
    if (SetProcessAffinityMask(GetCurrentProcess(), first))
      logx::Write(Level::Info, "system: running on one processor core");
  }
}

}  // namespace

bool (*g_boot)(std::string& why) = DefaultBoot;

std::string VersionText() {
  if (kGame.version && *kGame.version) return kGame.version;
  return text::Utf8(ExePath().stem().wstring()) + " " PROJECT_VERSION_TEXT;
}

std::string DescribeSettings() {
  std::vector<const cfg::Preset*> presets;
  for (const cfg::Preset& p : kGame.presets) presets.push_back(&p);
  return cfg::Describe(VersionText(), Rows(), presets);
}

void StartPresence() {
  Settings& s = Get();
  std::string app_id;
  {
    std::lock_guard lock(UiLock());
    app_id = s.discord.app_id;
  }
  if (!s.discord.enabled || app_id.empty()) {
    logx::Write(Level::Detail, "discord: presence off");
    return;
  }
  discord::Config c;
  c.app_id = app_id;
  std::string name = text::Utf8(kGame.name);
  c.activity = [name] {
    discord::Activity a;
    a.details = kGame.activity ? kGame.activity() : std::string("Playing");
    a.state = kGame.activity_state ? kGame.activity_state() : std::string();
    a.large_text = name;
    return a;
  };
  discord::StartClient(std::move(c));
}

int Main() {
  const CommandLine& args = Args();
  // 1. Answers that need nothing else.
  if (args.version) {
    PrintOut(VersionText() + "\n");
    return 0;
  }
  if (args.describe_settings) {
    PrintOut(DescribeSettings());
    return 0;
  }
  // 2. Crash filter, timer resolution, DPI awareness, log, settings.
  InstallCrashFilter();
  timeBeginPeriod(1);
  BecomeDpiAware();
  OpenLog();
  logx::Write(Level::Info, "port: %s, %s", VersionText().c_str(), text::Utf8(kGame.title).c_str());
  logx::Write(Level::Detail, "port: command line %s", text::Utf8(GetCommandLineW()).c_str());
  for (const std::string& p : args.problems) logx::Write(Level::Info, "port: %s", p.c_str());
  diag::SystemReport();
  LoadSettings();
  OneCore();
  if (kGame.init) kGame.init();
  // 3. The game files.
  FindGame();
  // 4. Splash, window, overlay, input, achievements, presence.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  OpenSplash();
  std::string why;
  if (!CreateGameWindow(why)) {
    logx::Write(Level::Error, "window: %s", why.c_str());
    Fail(1, L"The game couldn't start: its window couldn't open; update the graphics driver and try again.");
  }
  InitOverlay(Window());
  input::Init();
  ach::Setup setup;
  setup.folder = DataDir();
  setup.game_title = text::Utf8(kGame.name);
  setup.defs = kGame.achievements;
  setup.notify = [](const ach::Def& d) { AchievementNote(d.title, d.description); };
  setup.clock = GameSeconds;
  ach::Start(setup);
  StartPresence();
  // 5. The game.
  bool taken_over = Relaunched() && HandedOverWindow();
  if (!g_boot(why)) {
    // The log keeps the kernel's reason; the player is told what to do.
    logx::Write(Level::Error, "port: the game couldn't start: %s", why.c_str());
    Fail(1, dispatch::HasRecompiledCode()
                ? L"The game couldn't start: the port couldn't load it; copy the game's files from the disc again, "
                  L"or report the problem if that doesn't help."
                : L"The game couldn't start: this build of the port was made without the game's code, so it can't "
                  L"play it; use a Lanthorn build made with it.");
  }
  if (!taken_over) ApplyDisplayMode();
  // 6. The loop, then the end.
  RunMessageLoop();
  RestoreDisplay();
  ach::Flush();
  logx::Write(Level::Info, "port: the window closed");
  kernel::Shutdown(0);
}

}  // namespace app
