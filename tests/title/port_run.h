#pragma once
// What the programs that run the test port on the synthetic title share (the black-box tests and
// the benchmarks): where the title and the run folders are, the port's command line, and reading
// a whole file.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// A whole file as text; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace port_run
