#pragma once
// What the programs that run the test port on the synthetic title share (the black-box tests and
// the benchmarks): where the title and the run folders are, the port's command line, running it,
// reading a whole file and the pictures the title keeps.
#include <windows.h>

#include <cstdint>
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

// A whole file as text; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command line with environment variables set for it (a null value removes one) and waits
// up to `ms` for it to end. `started` and `ended` say how far it came; `code` is its exit code.
struct Ended {
  bool started = false, ended = false;
  DWORD code = 0xFFFFFFFF;
};
inline Ended RunProgram(const std::wstring& line,
                        std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> environment, DWORD ms) {
  Ended e;
  for (auto& [name, value] : environment) SetEnvironmentVariableW(name, value);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  e.started = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
  for (auto& [name, value] : environment) SetEnvironmentVariableW(name, nullptr);
  if (!e.started) return e;
  e.ended = WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0;
  GetExitCodeProcess(pi.hProcess, &e.code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return e;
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
