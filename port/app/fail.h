#pragma once
#include <string>

namespace app {

// Ends the program with an exit code the user must see: logs "Exit (%d): %s", flushes the log,
// shows an error box unless --no-dialogs was given, and ends the process. Never returns.
[[noreturn]] void Fail(int code, const std::wstring& message);

// Ends the process with a code at once (no destructors run).
[[noreturn]] void EndProcess(unsigned code);

}  // namespace app
