#include "ports/child_process.h"

#include <windows.h>

#include <vector>

namespace {

std::string CommandLineFor(const std::string& exePath, const std::string& arguments) {
  return "\"" + exePath + "\" " + arguments;
}

std::string FolderOf(const std::string& exePath) {
  size_t slash = exePath.find_last_of("\\/");
  return slash == std::string::npos ? exePath : exePath.substr(0, slash);
}

// Reads what the pipe holds now, without ever blocking; keeps up to the limit.
void DrainPipe(HANDLE pipe, std::string& output) {
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    char buffer[4096];
    DWORD got = 0;
    DWORD want = available < sizeof(buffer) ? available : static_cast<DWORD>(sizeof(buffer));
    if (!ReadFile(pipe, buffer, want, &got, nullptr) || got == 0) return;
    size_t room = output.size() < kCapturedOutputLimit ? kCapturedOutputLimit - output.size() : 0;
    output.append(buffer, got < room ? got : room);
  }
}

}  // namespace

ProcessResult RunCaptured(const std::string& exePath, const std::string& arguments, std::string& output,
                          uint32_t timeoutMs) {
  output.clear();
  ProcessResult result;
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return result;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string commandLine = CommandLineFor(exePath, arguments);
  std::string folder = FolderOf(exePath);
  PROCESS_INFORMATION pi = {};
  BOOL started = CreateProcessA(exePath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, folder.c_str(), &si, &pi);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return result;
  }
  DWORD start = GetTickCount();
  for (;;) {
    DrainPipe(readEnd, output);
    if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
      DrainPipe(readEnd, output);
      DWORD code = 0xFFFFFFFFu;
      GetExitCodeProcess(pi.hProcess, &code);
      result = {ProcessState::kEnded, code};
      break;
    }
    if (GetTickCount() - start > timeoutMs) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, 1000);
      result = {ProcessState::kTimedOut, 0};
      break;
    }
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(readEnd);
  return result;
}

void* StartProcess(const std::string& exePath, const std::string& arguments, std::string& error, void** job) {
  std::string commandLine = CommandLineFor(exePath, arguments);
  std::string folder = FolderOf(exePath);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // In a job, the process starts suspended so that it is in the job before it can start others.
  if (!CreateProcessA(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, job ? CREATE_SUSPENDED : 0,
                      nullptr, folder.c_str(), &si, &pi)) {
    DWORD e = GetLastError();
    size_t slash = exePath.find_last_of("\\/");
    std::string name = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
    error = "Could not start " + name + " (error " + std::to_string(e) + ").";
    return nullptr;
  }
  if (job) {
    *job = nullptr;
    HANDLE j = CreateJobObjectA(nullptr, nullptr);
    if (j && AssignProcessToJobObject(j, pi.hProcess)) {
      *job = j;
    } else if (j) {
      CloseHandle(j);
    }
    ResumeThread(pi.hThread);
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

ProcessResult QueryPortOnce(const std::string& exePath, const std::string& arguments, std::string& output,
                            FILE* log, uint32_t timeoutMs) {
  DWORD start = GetTickCount();
  ProcessResult result = RunCaptured(exePath, arguments, output, timeoutMs);
  if (log) {
    double seconds = (GetTickCount() - start) / 1000.0;
    std::string text = result.Succeeded() ? "exit 0" : ExitCodeText(result);
    std::fprintf(log, "%s (try %d): %s after %.1f s, %u bytes printed\n", arguments.c_str(), 1, text.c_str(), seconds,
                 static_cast<unsigned>(output.size()));
    if (!result.Succeeded() || output.size() < 4096) {
      std::fputs("----\n", log);
      std::fwrite(output.data(), 1, output.size(), log);
      std::fputs("\n----\n", log);
    }
    std::fflush(log);
  }
  return result;
}

std::string ReadExitReason(const std::string& logPath) {
  FILE* f = std::fopen(logPath.c_str(), "rb");
  if (!f) return {};
  std::string tail;
  if (_fseeki64(f, 0, SEEK_END) == 0) {
    long long size = _ftelli64(f);
    long long from = size > 8192 ? size - 8192 : 0;
    if (size >= 0 && _fseeki64(f, from, SEEK_SET) == 0) {
      tail.resize(static_cast<size_t>(size - from));
      tail.resize(std::fread(tail.data(), 1, tail.size(), f));
    }
  }
  std::fclose(f);
  return ParseExitReason(tail);
}
