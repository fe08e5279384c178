#pragma once
// What the programs that run the test port on the synthetic title share (the black-box tests and
// the benchmarks): where the title and the run folders are, the port's command line, a fresh run
// folder, starting a program with its environment and waiting for it, reading a whole file, one
// run of the title and its benchmark lines, the pictures the title keeps and the performance
// log's per-second counts.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace port_run {

// The running program's folder (<build>/bin).
inline std::filesystem::path ExeDir() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path();
}

// The synthetic title make_title wrote: folder\ and title.iso.
inline std::filesystem::path TitleDir() { return ExeDir().parent_path() / L"tests" / L"title" / L"title"; }

// Where the runs keep their folders.
inline std::filesystem::path RunsDir() { return ExeDir().parent_path() / L"tests" / L"title" / L"runs"; }

// The command line that runs `program` on a game with its saves, log folder and settings file,
// without dialogs.
inline std::wstring PortCommandLine(const std::filesystem::path& program, const std::filesystem::path& game,
                                    const std::filesystem::path& saves, const std::filesystem::path& log,
                                    const std::filesystem::path& config) {
  auto quote = [](const std::filesystem::path& p) { return L"\"" + p.wstring() + L"\""; };
  return quote(program) + L" --game " + quote(game) + L" --saves " + quote(saves) + L" --log " + quote(log) +
         L" --config " + quote(config) + L" --no-dialogs";
}

// The number after "<label> " on the first line of a text file that has it, -1 when none does.
inline long long NumberAfter(const std::filesystem::path& file, const std::string& label) {
  std::ifstream in(file);
  std::string l;
  while (std::getline(in, l)) {
    size_t at = l.find(label + " ");
    if (at != std::string::npos) return std::stoll(l.substr(at + label.size() + 1));
  }
  return -1;
}

// A fresh run folder RunsDir()/name: a copy of the title with the mode marker file `marker` in
// "game", the port linked into "bin", a settings file that keeps the port running unfocused, and
// an empty "log", which `log` is set to. Returns the port's command line. The ports this process
// starts from now on get `compiler` as their HLSL compiler (XBE_TEST_HLSL_COMPILER; null: the
// system's).
inline std::wstring PrepareRun(const std::wstring& name, const wchar_t* marker, const wchar_t* compiler,
                               std::filesystem::path& log) {
  namespace fs = std::filesystem;
  const fs::path root = RunsDir() / name;
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / L"bin", ec);
  log = root / L"log";
  fs::create_directories(log, ec);
  fs::copy(TitleDir() / L"folder", root / L"game", fs::copy_options::recursive, ec);
  std::ofstream(root / L"game" / marker) << "1";
  // The port is never written by a run: a link saves 85 MB of disk per run folder. A file left
  // from an earlier run (one the removal above could not take) is replaced, never run in place of
  // the one built now.
  const auto place = [&ec](const fs::path& from, const fs::path& to) {
    fs::remove(to, ec);
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  };
  place(ExeDir() / L"TitlePort.exe", root / L"bin" / L"TitlePort.exe");
  SetEnvironmentVariableW(L"XBE_TEST_HLSL_COMPILER", compiler);
  std::ofstream(root / L"settings.toml") << "[window]\npause_unfocused = false\nmute_unfocused = false\n";
  return PortCommandLine(root / L"bin" / L"TitlePort.exe", root / L"game", root / L"saves", log,
                         root / L"settings.toml");
}

// Environment variables for one start: name and value (a null value: removed).
using Env = std::initializer_list<std::pair<const wchar_t*, const wchar_t*>>;

// Starts a command line with the variables of `env` set, which are removed again afterwards;
// returns the process (null when it could not start).
inline HANDLE StartWith(std::wstring line, Env env) {
  for (const auto& [name, value] : env) SetEnvironmentVariableW(name, value);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  for (const auto& e : env) SetEnvironmentVariableW(e.first, nullptr);
  if (!started) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Waits up to `timeout_ms` for a started process to end and closes it; its exit code,
// STILL_ACTIVE when it had not ended by then.
inline DWORD WaitEnd(HANDLE process, DWORD timeout_ms) {
  WaitForSingleObject(process, timeout_ms);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

// Starts a command line (with `env` as StartWith sets it) and waits up to `timeout_ms` for it to
// end; false when it could not start. `code` gets its exit code, STILL_ACTIVE when it had not
// ended by then.
inline bool StartAndWait(std::wstring line, DWORD timeout_ms, DWORD* code = nullptr, Env env = {}) {
  HANDLE process = StartWith(std::move(line), env);
  if (!process) return false;
  const DWORD c = WaitEnd(process, timeout_ms);
  if (code) *code = c;
  return true;
}

// A whole file as text; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs TitlePort (or `program`) on a fresh copy of the title in RunsDir()/name, with `files`
// (name, text) added to its game folder and `settings` as its settings file; the log when the
// port has ended (empty when it did not start).
inline std::string RunTitle(const std::wstring& name, const std::vector<std::pair<std::wstring, std::string>>& files,
                            const std::string& settings, DWORD timeout_ms = 120000,
                            const std::filesystem::path& program = {}) {
  std::filesystem::path root = RunsDir() / name;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root / L"log", ec);
  std::filesystem::copy(TitleDir() / L"folder", root / L"game", std::filesystem::copy_options::recursive, ec);
  for (const auto& [file, text] : files) std::ofstream(root / L"game" / file) << text;
  std::ofstream(root / L"settings.toml") << settings;
  std::wstring line = PortCommandLine(program.empty() ? ExeDir() / L"TitlePort.exe" : program, root / L"game",
                                      root / L"saves", root / L"log", root / L"settings.toml");
  if (!StartAndWait(line, timeout_ms)) return {};
  return ReadText(root / L"log" / L"titleport.log");
}

// Prints the log's "bench: " lines; how many there were.
inline int PrintBenchLines(const std::string& log) {
  std::istringstream in(log);
  std::string l;
  int found = 0;
  while (std::getline(in, l)) {
    size_t at = l.find("bench: ");
    if (at != std::string::npos) {
      std::printf("%s\n", l.substr(at).c_str());
      ++found;
    }
  }
  return found;
}

// A picture the title kept of a surface (its Snapshot): u32 width, u32 height, then rows of
// width x 4 bytes, B G R A. Empty when the file is missing or not whole.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;
  uint32_t At(uint32_t x, uint32_t y) const {
    uint32_t v = 0;
    if (x < width && y < height) std::memcpy(&v, bgra.data() + (size_t(y) * width + x) * 4, 4);
    return v;
  }
};
inline Picture ReadPicture(const std::filesystem::path& file) {
  std::string raw = ReadText(file);
  Picture p;
  if (raw.size() >= 8) {
    std::memcpy(&p.width, raw.data(), 4);
    std::memcpy(&p.height, raw.data() + 4, 4);
    if (raw.size() == 8 + size_t(p.width) * p.height * 4) p.bgra.assign(raw.begin() + 8, raw.end());
    else p.width = p.height = 0;
  }
  return p;
}

// The counts before `label` ("shaders", "psos") on the per-second lines of the performance log
// (XBE_PERF), one per line.
inline std::vector<long long> PerSecondCounts(const std::string& text, const std::string& label) {
  std::vector<long long> out;
  for (size_t at = text.find("psos this second"); at != std::string::npos; at = text.find("psos this second", at + 1)) {
    const size_t line = text.rfind('\n', at);
    const size_t from = line == std::string::npos ? 0 : line + 1;
    const std::string l = text.substr(from, at + 4 - from);
    const size_t p = l.rfind(label);
    if (p == std::string::npos || p < 2) continue;
    const size_t q = l.rfind(' ', p - 2);
    out.push_back(std::stoll(l.substr(q + 1, p - q - 1)));
  }
  return out;
}

}  // namespace port_run
