#pragma once
// What the programs that run the test port on the synthetic title share (the black-box tests and
// the benchmarks): where the title and the run folders are, the port's command line, and reading
// a whole file.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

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
// "game", the port (and `compiler` as its d3dcompiler_47.dll, when not null) in "bin", a settings
// file that keeps the port running unfocused, and an empty "log", which `log` is set to. Returns
// the port's command line.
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
  fs::copy_file(ExeDir() / L"TitlePort.exe", root / L"bin" / L"TitlePort.exe", ec);
  if (compiler) fs::copy_file(compiler, root / L"bin" / L"d3dcompiler_47.dll", ec);
  std::ofstream(root / L"settings.toml") << "[window]\npause_unfocused = false\nmute_unfocused = false\n";
  return PortCommandLine(root / L"bin" / L"TitlePort.exe", root / L"game", root / L"saves", log,
                         root / L"settings.toml");
}

// Starts a command line with these environment variables set (a null value: removed), which are
// removed again afterwards; returns the process (null when it could not start).
inline HANDLE StartWith(std::wstring line, std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> env) {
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

// A whole file as text; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace port_run
