// The test game's "game": with TESTPORT_SCRIPT set, the boot step runs a script of shell calls on
// a thread of its own (as a guest thread would), then closes the window. Steps, separated by
// commas:
//   unlock:<id> level:<id> defeat:<n> done:<id>     achievements
//   fps:<n> pace:<n>                                frame pacing
//   set:<section>.<key>=<TOML value>                a setting, as the overlay menu changes it
//   menu / unmenu / save                            the overlay menu and its Save button
//   subtitles:<movie> subtitle:<text>               subtitles
//   crash / throw / fail:<code> / missing:<path>    the ways a port ends badly
//   sleep:<ms> close exit:<code>                    the end (close is the default)
//   relaunch:<steps...>                             hand over to a new process that runs the rest
// With TESTPORT_CRASH_AT_INIT the init hook crashes (before the game files are checked).
#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/cfg/cfg.h"
#include "kernel/kernel.h"
#include "app/relaunch.h"
#include "text/text.h"

namespace testgame {

extern int g_setting_changes;

namespace {

using logx::Level;

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string g_script;

void Crash() {
  volatile int* p = nullptr;
  *p = 1;
}

void Set(const std::string& what) {
  size_t dot = what.find('.'), eq = what.find('=');
  if (dot == std::string::npos || eq == std::string::npos || eq < dot) return;
  std::string section = what.substr(0, dot), key = what.substr(dot + 1, eq - dot - 1), value = what.substr(eq + 1);
  toml::table t;
  std::string why;
  if (!cfg::Parse("[" + section + "]\n" + key + " = " + value + "\n", t, why)) {
    logx::Write(Level::Error, "testport: set %s: %s", what.c_str(), why.c_str());
    return;
  }
  const cfg::Desc* row = app::FindRow(section.c_str(), key.c_str());
  if (!row) {
    logx::Write(Level::Error, "testport: no row %s.%s", section.c_str(), key.c_str());
    return;
  }
  std::lock_guard lock(app::UiLock());
  cfg::Apply(t, {row});
}

void Run(std::string script) {
  std::vector<std::string> steps = Split(script);
  for (size_t n = 0; n < steps.size(); ++n) {
    const std::string& step = steps[n];
    size_t colon = step.find(':');
    std::string verb = step.substr(0, colon), arg = colon == std::string::npos ? "" : step.substr(colon + 1);
    logx::Write(Level::Info, "testport: %s", step.c_str());
    if (verb == "unlock") ach::Unlock(arg.c_str());
    else if (verb == "level") ach::LevelStarted(arg.c_str());
    else if (verb == "defeat") for (int k = atoi(arg.c_str()); k > 0; --k) ach::Defeated();
    else if (verb == "done") ach::LevelDone(arg.c_str());
    else if (verb == "fps") app::Get().frame_rate = atoi(arg.c_str());
    else if (verb == "pace") for (int k = atoi(arg.c_str()); k > 0; --k) app::Pace();
    else if (verb == "set") Set(arg);
    else if (verb == "menu") app::SetOverlayOpen(true);
    else if (verb == "unmenu") app::SetOverlayOpen(false);
    else if (verb == "save") {
      std::string why;
      logx::Write(Level::Info, "testport: save %s", app::Save(&why) ? "done" : why.c_str());
    } else if (verb == "subtitles") app::MovieSubtitles(arg);
    else if (verb == "subtitle") app::Subtitle(arg, 2.0);
    else if (verb == "crash") Crash();
    else if (verb == "throw") throw std::runtime_error("the test game threw");
    else if (verb == "fail") app::Fail(atoi(arg.c_str()), L"The test game failed on purpose.");
    else if (verb == "missing") app::MissingGameFile(arg.c_str());
    else if (verb == "sleep") Sleep(static_cast<DWORD>(atoi(arg.c_str())));
    else if (verb == "exit") kernel::Shutdown(atoi(arg.c_str()));
    else if (verb == "close") break;
    else if (verb == "relaunch") {
      // The rest of the script is the new process's: it travels in launch.bin.
      std::string rest = arg;
      for (size_t m = n + 1; m < steps.size(); ++m) rest += "," + steps[m];
      app::LaunchFile f{"d:\\second.xbe", std::vector<uint8_t>(rest.begin(), rest.end())};
      if (!app::BeginHandOver(f)) kernel::Shutdown(1);
      std::wstring line = app::RelaunchCommandLine();
      STARTUPINFOW si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        logx::Write(Level::Error, "testport: relaunch not started (error %lu)", GetLastError());
        kernel::Shutdown(1);
      }
      bool taken = app::AwaitHandOver(pi.hProcess, 60000);
      logx::Write(Level::Info, "testport: hand-over %s", taken ? "done" : "failed");
      kernel::Shutdown(taken ? 0 : 1);
    } else {
      logx::Write(Level::Error, "testport: unknown step %s", step.c_str());
    }
  }
  if (HWND w = app::Window()) PostMessageW(w, WM_CLOSE, 0, 0);
}

bool ScriptBoot(std::string& why) {
  logx::Write(Level::Info, "testport: %d setting changes so far", g_setting_changes);
  std::thread(Run, g_script).detach();
  return true;
}

}  // namespace

void Init() {
  if (std::getenv("TESTPORT_CRASH_AT_INIT")) Crash();
  if (app::Relaunched()) {
    app::LaunchFile f;
    if (app::TakeLaunchFile(f)) {
      g_script.assign(f.data.begin(), f.data.end());
      logx::Write(Level::Info, "testport: relaunched into %s", f.image.c_str());
      app::g_boot = ScriptBoot;
      return;
    }
  }
  if (const wchar_t* s = _wgetenv(L"TESTPORT_SCRIPT")) {
    g_script = text::Utf8(s);
    app::g_boot = ScriptBoot;
  }
}

void SettingChanged(const cfg::Desc& row) {
  ++g_setting_changes;
  logx::Write(Level::Info, "testport: %s changed", cfg::Id(row).c_str());
}

}  // namespace testgame
