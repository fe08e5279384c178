#include "crash.h"

#include "log.h"
#include "patch.h"

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
volatile LONG g_crashLineWritten = 0;
volatile LONG g_nullCallLines = 0;

}  // namespace

LONG WINAPI CrashTopLevelFilter(EXCEPTION_POINTERS* exception) {
  if (InterlockedExchange(&g_crashLineWritten, 1) == 0 && exception && exception->ExceptionRecord) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    char module[MAX_PATH];
    uintptr_t offset = 0;
    ModuleOfAddress(record->ExceptionAddress, module, sizeof module, &offset);
    LogPrintCrash("CRASH: exception %#lx at %p (%s+%#lx)", record->ExceptionCode, record->ExceptionAddress, module,
                  static_cast<unsigned long>(offset));
  }
  return g_previousFilter ? g_previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

LONG CALLBACK CrashVectoredHandler(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
  if (record && record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->ExceptionAddress == nullptr &&
      exception->ContextRecord && g_nullCallLines < 3 && InterlockedIncrement(&g_nullCallLines) <= 3) {
    // After a call through a null pointer the return address is on top of the stack.
    const void* top = reinterpret_cast<const void*>(static_cast<uintptr_t>(exception->ContextRecord->Esp));
    if (PatchIsReadable(top, 4)) {
      const void* caller = *static_cast<void* const*>(top);
      char module[MAX_PATH];
      uintptr_t offset = 0;
      ModuleOfAddress(caller, module, sizeof module, &offset);
      LogPrint("crash: call to address 0 from 0x%08lx (%s+0x%lx)",
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(caller)), module,
               static_cast<unsigned long>(offset));
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void CrashInstallHandlers() {
  g_previousFilter = SetUnhandledExceptionFilter(&CrashTopLevelFilter);
  AddVectoredExceptionHandler(1, &CrashVectoredHandler);
}
