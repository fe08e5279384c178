// Guest memory and the log of the graphics tests under Wine: the framework's own guest memory,
// and its log written to a file that the tests read back.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/log.h"
#include "gpu/tests/guest_fixture.h"
#include "kernel/memory.h"

namespace gputest {
namespace {
// The tests read detail and warning lines, which the log writes only with XBE_LOG_ALL: set
// before anything is logged.
const bool g_log_all = (_putenv_s("XBE_LOG_ALL", "1"), true);
std::once_flag g_once;
std::filesystem::path g_log;
std::streamoff g_mark = 0;
}  // namespace

void Init() {
  std::call_once(g_once, [] {
    const char* why = nullptr;
    if (!mem::Init(&why)) {
      std::fprintf(stderr, "guest memory: %s\n", why ? why : "?");
      std::abort();
    }
    g_log = std::filesystem::temp_directory_path() / "lanthorn-gpu-test.log";
    logx::Open(g_log.wstring());
  });
}

uint32_t Alloc(uint32_t size) {
  Init();
  uint32_t a = mem::AllocSystem((size + 4095) & ~4095u, 4096);
  if (!a) std::abort();
  return a;
}

void Decommit(uint32_t address, uint32_t size) { mem::DecommitPages(address, size); }

uint8_t* Ptr(uint32_t address) { return kernel::g_base + address; }

std::vector<std::string> LogFrom(std::streamoff from) {
  Init();
  logx::Flush();
  std::ifstream f(g_log, std::ios::binary);
  f.seekg(from);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(f, line)) {
    size_t close = line.find("] ");
    lines.push_back(close == std::string::npos ? line : line.substr(close + 2));
  }
  return lines;
}

std::vector<std::string> Log() { return LogFrom(g_mark); }
std::vector<std::string> WholeLog() { return LogFrom(0); }

void ClearLog() {
  Init();
  logx::Flush();
  std::error_code ec;
  g_mark = std::streamoff(std::filesystem::file_size(g_log, ec));
}

std::string TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("lanthorn-gpu-" + name);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace gputest
