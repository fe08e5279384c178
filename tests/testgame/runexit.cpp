// Runs a program and prints its full exit code, which Wine cuts to 8 bits for Linux:
//   runexit.exe program.exe [arguments...]  ->  "exit 0xC0000005 (-1073741819)"
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "app/args.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) {
    fprintf(stderr, "usage: runexit program [arguments...]\n");
    return 2;
  }
  std::wstring line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? L" " : L"") + app::QuoteArgument(argv[i]);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    printf("not started (error %lu)\n", GetLastError());
    return 2;
  }
  DWORD wait = WaitForSingleObject(pi.hProcess, 120000);
  if (wait != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 0xDEAD);
    printf("timeout\n");
    return 3;
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  printf("exit 0x%08lX (%ld)\n", code, static_cast<long>(code));
  fflush(stdout);
  return 0;
}
