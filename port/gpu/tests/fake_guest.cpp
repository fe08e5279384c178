// Native stand-ins for guest memory and the log: a 4 GiB reservation whose pages the tests
// commit and decommit, and a log that keeps its lines in memory.
#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/log.h"
#include "gpu/tests/guest_fixture.h"
#include "kernel/memory.h"

namespace kernel {
uint8_t* g_base = nullptr;
}

namespace {
std::mutex g_lock;
std::vector<bool> g_committed;  // per 4 KiB page
uint32_t g_next = 0x10000000;
std::vector<std::string> g_lines, g_all;
constexpr uint64_t kSpace = 1ull << 32;

bool InView(uint32_t a) {
  return (a >= 0x80000000u && a < 0x85000000u) || (a >= 0xF0000000u && a < 0xF5000000u);
}
}  // namespace

namespace mem {
bool IsCommitted(uint32_t address) {
  if (InView(address)) return true;
  std::lock_guard<std::mutex> lock(g_lock);
  return !g_committed.empty() && g_committed[address >> 12];
}
uint32_t VirtualFromPhysical(uint32_t address) { return address <= 0x04FFFFFF ? address | 0x80000000u : address; }
uint32_t PhysicalFromVirtual(uint32_t address) {
  if (address >= 0x80000000u && address < 0x85000000u) return address - 0x80000000u;
  if (address >= 0xF0000000u && address < 0xF5000000u) return address - 0xF0000000u;
  return address;
}
}  // namespace mem

namespace logx {
bool Open(const std::wstring&) { return true; }
void Flush() {}
bool Enabled(Level) { return true; }
void Write(Level level, const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_lock);
  g_lines.push_back(std::string(level == Level::Error ? "error: " : "") + text);
  g_all.push_back(g_lines.back());
}
}  // namespace logx

namespace gputest {

void Init() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (kernel::g_base) return;
  void* p = mmap(nullptr, kSpace, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) abort();
  kernel::g_base = static_cast<uint8_t*>(p);
  g_committed.assign(kSpace >> 12, false);
  mprotect(kernel::g_base + 0x80000000u, 0x05000000u, PROT_READ | PROT_WRITE);
  mprotect(kernel::g_base + 0xF0000000u, 0x05000000u, PROT_READ | PROT_WRITE);
}

uint32_t Alloc(uint32_t size) {
  Init();
  std::lock_guard<std::mutex> lock(g_lock);
  uint32_t pages = (size + 4095) / 4096 + 1;  // one page of gap after each block
  uint32_t at = g_next;
  g_next += pages * 4096;
  mprotect(kernel::g_base + at, (pages - 1) * 4096ull, PROT_READ | PROT_WRITE);
  std::memset(kernel::g_base + at, 0, (pages - 1) * 4096ull);
  for (uint32_t i = 0; i + 1 < pages; ++i) g_committed[(at >> 12) + i] = true;
  return at;
}

void Decommit(uint32_t address, uint32_t size) {
  std::lock_guard<std::mutex> lock(g_lock);
  uint32_t first = address >> 12, last = (address + size - 1) >> 12;
  mprotect(kernel::g_base + (uint64_t(first) << 12), uint64_t(last - first + 1) << 12, PROT_NONE);
  for (uint32_t p = first; p <= last; ++p) g_committed[p] = false;
}

uint8_t* Ptr(uint32_t address) { return kernel::g_base + address; }

std::vector<std::string> Log() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_lines;
}
std::vector<std::string> WholeLog() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_all;
}
void ClearLog() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_lines.clear();
}

std::string TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("lanthorn-gpu-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace gputest
