// A stand-in port for the launcher's tests, installed under a port's program name. What it does
// is told by files beside it:
//   version.txt    printed for --version (else "TestPort 1.0")
//   describe.txt   printed for --describe-settings; or "HANG" (prints a line, then never ends),
//                  "HUGE <MiB>" (prints that much), "EXIT <code>" (ends with that code)
//   exits.txt      one line per game run, taken in order: "<code> [reason]" ends the run with the
//                  code (the reason as the log's "Exit (" line), "relaunch" starts a copy of
//                  itself with --relaunched (which takes the next line) and ends with 0
// Every game run appends its command line, arguments, working folder and the journey's variables
// to runs.txt; --import-ini runs append to import.txt. A code of 0xC0000000 or above leaves a
// dump in CrashDumps.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Folder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  return p.substr(0, p.rfind('\\'));
}

std::string ReadText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

void WriteText(const std::string& path, const std::string& text, const char* mode) {
  if (FILE* f = std::fopen(path.c_str(), mode)) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

std::string Narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}

void Print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

const char* kDescription =
    "{\"version\": \"TestPort 1.0\", \"settings\": ["
    "{\"section\": \"display\", \"key\": \"mode\", \"type\": \"choice\", \"label\": \"Mode\", \"default\": "
    "\"borderless\", \"choices\": [\"borderless\", \"fullscreen\", \"windowed\"]},"
    "{\"section\": \"display\", \"key\": \"width\", \"type\": \"int\", \"label\": \"Width\", \"default\": 0},"
    "{\"section\": \"display\", \"key\": \"height\", \"type\": \"int\", \"label\": \"Height\", \"default\": 0},"
    "{\"section\": \"graphics\", \"key\": \"fps\", \"type\": \"choice\", \"label\": \"Frame rate\", \"default\": 60, "
    "\"choices\": [30, 60]}],"
    "\"presets\": {\"Original\": {\"graphics.fps\": 30}, \"High\": {\"graphics.fps\": 60}}}\n";

}  // namespace

int main() {
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Narrow(wargv[i]));
  auto has = [&](const char* option) {
    for (const std::string& a : args) {
      if (a == option) return true;
    }
    return false;
  };
  auto value = [&](const char* option) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == option) return args[i + 1];
    }
    return std::string();
  };
  const std::string folder = Folder();
  if (has("--version")) {
    std::string v = ReadText(folder + "\\version.txt");
    Print(v.empty() ? "TestPort 1.0\r\n" : v);
    return 0;
  }
  if (has("--describe-settings")) {
    std::string d = ReadText(folder + "\\describe.txt");
    if (d.rfind("HANG", 0) == 0) {
      Print("thinking...\n");
      for (;;) Sleep(1000);
    }
    if (d.rfind("HUGE ", 0) == 0) {
      std::string piece = "{\"settings\": [" + std::string(1 << 20, ' ');
      for (int i = std::atoi(d.c_str() + 5); i > 0; --i) Print(piece);
      return 0;
    }
    if (d.rfind("EXIT ", 0) == 0) return static_cast<int>(std::strtoul(d.c_str() + 5, nullptr, 10));
    Print(d.empty() ? kDescription : d);
    return 0;
  }
  if (has("--import-ini")) {
    WriteText(folder + "\\import.txt", value("--import-ini") + "|" + value("--config") + "|" + value("--log") + "\r\n",
              "ab");
    return 0;
  }

  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  std::string record = "command: " + Narrow(GetCommandLineW()) + "\r\n";
  for (size_t i = 1; i < args.size(); ++i) record += "arg: " + args[i] + "\r\n";
  record += std::string("folder: ") + cwd + "\r\n";
  for (const char* name : {"LANTHORN_VIRTUES", "LANTHORN_FATE", "LANTHORN_COVENRY"}) {
    const char* v = std::getenv(name);
    record += std::string(name) + ": " + (v ? v : "(unset)") + "\r\n";
  }
  WriteText(folder + "\\runs.txt", record + "--\r\n", "ab");

  std::string exits = ReadText(folder + "\\exits.txt");
  size_t end = exits.find('\n');
  std::string line = exits.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  WriteText(folder + "\\exits.txt", end == std::string::npos ? std::string() : exits.substr(end + 1), "wb");
  std::string log = value("--log");
  if (!log.empty()) WriteText(log, "[    0.001] test port: started\r\n", "wb");
  if (line == "relaunch") {
    std::wstring commandLine = std::wstring(GetCommandLineW()) + L" --relaunched";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (!CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Sleep(300);
    return 0;
  }
  if (has("--relaunched")) Sleep(1500);  // the game goes on a little in its new copy
  unsigned long code = std::strtoul(line.c_str(), nullptr, 0);
  size_t blank = line.find(' ');
  if (blank != std::string::npos && !log.empty()) {
    char text[64];
    std::snprintf(text, sizeof(text), "[    0.002] error: Exit (%ld): ", static_cast<long>(code));
    WriteText(log, text + line.substr(blank + 1) + "\r\n", "ab");
  }
  if (code >= 0xC0000000ul) {
    CreateDirectoryA((folder + "\\CrashDumps").c_str(), nullptr);
    WriteText(folder + "\\CrashDumps\\crash.dmp", "MDMP", "wb");
  }
  ExitProcess(static_cast<UINT>(code));
}
