#include "app/fail.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "app/ach/ach.h"
#include "app/app.h"
#include "app/log.h"
#include "app/window_internal.h"
#include "text/text.h"

namespace app {

[[noreturn]] void EndProcess(unsigned code) {
  // Streamline's interposer hooks process exit and can hang in it: end at once when it is loaded.
  if (GetModuleHandleW(L"sl.interposer.dll")) TerminateProcess(GetCurrentProcess(), code);
  ExitProcess(code);
}

void Fail(int code, const std::wstring& message) {
  static std::atomic<bool> failing{false};
  if (failing.exchange(true)) {
    // Another thread is already ending the program with its own reason.
    for (;;) Sleep(INFINITE);
  }
  logx::Write(logx::Level::Error, "Exit (%d): %s", code, text::Utf8(message).c_str());
  logx::Flush();
  ach::Flush();
  CloseSplash();
  RestoreDisplay();
  if (!Args().no_dialogs) {
    HWND owner = Window();
    if (owner) ShowWindow(owner, SW_HIDE);
    MessageBoxW(nullptr, message.c_str(), kGame.title ? kGame.title : L"Port",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  }
  logx::Flush();
  EndProcess(static_cast<unsigned>(code));
}

[[noreturn]] void MissingGameFile(const char* guest_path) {
  Fail(2, L"A game file is missing: " + text::HostName(guest_path ? guest_path : "?") +
              L". The game's files may be incomplete; copy them again from the disc.");
}

}  // namespace app
