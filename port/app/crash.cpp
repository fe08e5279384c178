// The crash filter: an unhandled exception is logged, a minidump is written into CrashDumps and
// the process ends with the exception code. The dump is written by a thread of its own, made at
// start, so a crash that has used up its thread's stack is still written.
#include <windows.h>

#include <dbghelp.h>

#include <atomic>
#include <cstdio>
#include <exception>

#include "app/app.h"
#include "app/window_internal.h"
#include "text/text.h"

namespace app {

void (*g_crash_note)(uint32_t guest_thread) = nullptr;
uint32_t (*g_crash_guest_stack)() = nullptr;

namespace {

using logx::Level;

constexpr DWORD kUncaughtCxx = 0xE0000C0D;  // raised for a C++ exception nobody caught

HANDLE g_request = nullptr;
HANDLE g_done = nullptr;
EXCEPTION_POINTERS* g_pointers = nullptr;
DWORD g_thread = 0;
uint32_t g_guest_thread = 0;
std::atomic<bool> g_crashing{false};

const char* CodeName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "division by zero";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_IN_PAGE_ERROR: return "page error";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case kUncaughtCxx: return "uncaught C++ exception";
    case 0xC0000409: return "fail fast";
    default: return "exception";
  }
}

// "module+0xoffset" of a code address.
std::string Where(void* address) {
  HMODULE module = nullptr;
  char text[MAX_PATH + 32] = "?";
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &module) &&
      module) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring name = path;
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    snprintf(text, sizeof text, "%s+0x%llX", text::Utf8(name).c_str(),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module)));
  }
  return text;
}

void WriteDump() {
  EXCEPTION_RECORD* rec = g_pointers ? g_pointers->ExceptionRecord : nullptr;
  DWORD code = rec ? rec->ExceptionCode : 0;
  void* at = rec ? rec->ExceptionAddress : nullptr;
  logx::Write(Level::Error, "crash: %s (%08lX) at %p (%s) on thread %lu", CodeName(code), code, at, Where(at).c_str(),
              g_thread);
  if (rec && code == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2)
    logx::Write(Level::Error, "crash: %s of address %p",
                rec->ExceptionInformation[0] == 0 ? "read" : rec->ExceptionInformation[0] == 1 ? "write" : "execution",
                reinterpret_cast<void*>(rec->ExceptionInformation[1]));
  logx::Flush();
  std::filesystem::path dir = CrashDumpDir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  SYSTEMTIME t;
  GetLocalTime(&t);
  wchar_t name[128];
  swprintf(name, 128, L"%ls-%04u%02u%02u-%02u%02u%02u-%lu.dmp", kGame.stem ? kGame.stem : L"port", t.wYear, t.wMonth,
           t.wDay, t.wHour, t.wMinute, t.wSecond, GetCurrentProcessId());
  std::filesystem::path file = dir / name;
  HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    logx::Write(Level::Error, "crash: could not create %s (error %lu)", PathText(file).c_str(), GetLastError());
    return;
  }
  MINIDUMP_EXCEPTION_INFORMATION info{};
  info.ThreadId = g_thread;
  info.ExceptionPointers = g_pointers;
  info.ClientPointers = FALSE;
  // Threads, stacks and the data around them; not the whole 4 GiB guest reservation.
  auto type = static_cast<MINIDUMP_TYPE>(MiniDumpWithIndirectlyReferencedMemory | MiniDumpWithDataSegs |
                                         MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules);
  BOOL ok = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), f, type, g_pointers ? &info : nullptr,
                              nullptr, nullptr);
  DWORD err = ok ? 0 : GetLastError();
  CloseHandle(f);
  if (ok)
    logx::Write(Level::Error, "crash: minidump written to %s", PathText(file).c_str());
  else
    logx::Write(Level::Error, "crash: the minidump could not be written (error %lu)", err);
}

DWORD WINAPI CrashThread(void*) {
  WaitForSingleObject(g_request, INFINITE);
  WriteDump();
  SetEvent(g_done);
  return 0;
}

LONG WINAPI Filter(EXCEPTION_POINTERS* pointers) {
  if (g_crashing.exchange(true)) {
    // A second thread crashed while the first is being written: it waits for the end.
    Sleep(INFINITE);
  }
  DWORD code = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 1;
  g_pointers = pointers;
  g_thread = GetCurrentThreadId();
  // The guest stack is logged on the crashing thread itself (it knows its guest context), unless
  // that thread has no stack left.
  if (code != EXCEPTION_STACK_OVERFLOW && g_crash_guest_stack) g_guest_thread = g_crash_guest_stack();
  if (g_guest_thread && g_crash_note) g_crash_note(g_guest_thread);
  if (g_request && g_done) {
    SetEvent(g_request);
    WaitForSingleObject(g_done, 60000);
  } else {
    WriteDump();
  }
  logx::Write(Level::Error, "Exit (%d): the game crashed (%s %08lX); a minidump is in %s", static_cast<int>(code),
              CodeName(code), code, PathText(CrashDumpDir()).c_str());
  logx::Flush();
  RestoreDisplay();
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

void Terminate() {
  std::string what = "unknown";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
    }
  }
  logx::Write(Level::Error, "crash: uncaught C++ exception: %s", what.c_str());
  RaiseException(kUncaughtCxx, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  TerminateProcess(GetCurrentProcess(), kUncaughtCxx);
}

}  // namespace

void InstallCrashFilter() {
  g_request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_request && g_done) {
    HANDLE t = CreateThread(nullptr, 256 * 1024, CrashThread, nullptr, 0, nullptr);
    if (t)
      CloseHandle(t);
    else
      g_request = nullptr;
  }
  SetUnhandledExceptionFilter(Filter);
  std::set_terminate(Terminate);
  // No Windows error box for a crash: the filter reports it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace app
