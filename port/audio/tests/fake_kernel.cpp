// Native stand-ins of what the sound engine calls outside itself: the kernel's guest calls,
// objects, threads, image and files, the guest allocators, the output and the shell.
#include <mutex>
#include <set>
#include <stdexcept>

#include "audio/engine.h"
#include "audio/tests/audio_fixture.h"
#include "kernel/dispatch.h"

namespace {
// Held while the recorded lists or g_contiguous_next are touched. The getters return copies, so a
// test can walk a result while more calls are being recorded.
std::mutex g_fake;
std::vector<audiotest::GuestCall> g_calls;
std::vector<uint32_t> g_signalled;
std::vector<audiotest::Started> g_threads;
bool g_output = false, g_fail_system = false;
std::set<uint32_t> g_recompiled;
// An offset that only grows; AllocContiguous adds 0x80000000, so the first block lies at
// 0x80100000.
uint32_t g_contiguous_next = 0x00100000;
X86Context g_ctx;
}  // namespace

namespace kernel {

class Object {
 public:
  uint32_t handle = 0;
};

Image g_image;

uint32_t CallGuest(X86Context&, uint32_t address, const uint32_t* args, uint64_t count) {
  std::lock_guard lock(g_fake);
  g_calls.push_back({address, std::vector<uint32_t>(args, args + count)});
  return 0;
}
// Each call makes a new object that merely carries the handle, which is all SetEvent needs to
// record the signal; two lookups of one handle do not share an object.
std::shared_ptr<Object> FromHandle(uint32_t handle) {
  if (handle == 0xDEAD) return nullptr;
  auto o = std::make_shared<Object>();
  o->handle = handle;
  return o;
}
void SetEvent(Object& event) {
  std::lock_guard lock(g_fake);
  g_signalled.push_back(event.handle);
}
// The body is stored and not run, so a test that wants the thread's work must call it itself,
// through Threads().
void StartHostThread(const char* name, std::function<void(X86Context&)> body) {
  std::lock_guard lock(g_fake);
  g_threads.push_back({name, std::move(body)});
}
std::string ReadCString(uint32_t address, uint64_t max) {
  std::string s;
  for (uint64_t i = 0; address && i < max && gputest::Ptr(address)[i]; ++i) s += char(gputest::Ptr(address)[i]);
  return s;
}
bool ReadGameFile(const std::string&, std::vector<uint8_t>& bytes) {
  bytes.clear();
  return false;
}

}  // namespace kernel

namespace dispatch {
// Every listed address yields the same do-nothing function, so the result only tells known from
// unknown.
X86Function Find(uint32_t address) {
  static const X86Function some = [](X86Context&, uint8_t*) {};
  return g_recompiled.count(address) ? some : nullptr;
}
}  // namespace dispatch

namespace mem {
uint32_t AllocSystem(uint32_t size, uint32_t) {
  if (g_fail_system) return 0;
  return gputest::Alloc(size ? size : 16);
}
void FreeSystem(uint32_t) {}
// Sizes round up to whole 4096-byte pages: 5000 takes 8192. A size above 16 MiB is refused, which
// also covers those where adding 4095 would wrap. Blocks must end by offset 0x04000000, leaving 63
// MiB for the whole process, as FreeContiguous gives nothing back.
uint32_t AllocContiguous(uint32_t size, uint32_t, uint32_t, uint32_t) {
  gputest::Init();
  std::lock_guard lock(g_fake);
  uint32_t want = (size + 4095) & ~4095u;
  if (size > 0x01000000 || g_contiguous_next + want > 0x04000000) return 0;
  uint32_t at = 0x80000000u + g_contiguous_next;
  g_contiguous_next += want;
  std::memset(gputest::Ptr(at), 0, want);
  return at;
}
void FreeContiguous(uint32_t) {}
}  // namespace mem

namespace audio {
void StartOutput(std::function<void(float*, unsigned)>) { g_output = true; }
namespace shell {
bool Held() { return false; }
bool Muted() { return false; }
}  // namespace shell
}  // namespace audio

namespace audiotest {

std::vector<GuestCall> Calls() {
  std::lock_guard lock(g_fake);
  return g_calls;
}
// Started threads and the output flag are kept, so they carry over from one test to the next.
void ClearCalls() {
  std::lock_guard lock(g_fake);
  g_calls.clear();
  g_signalled.clear();
}
std::vector<uint32_t> Signalled() {
  std::lock_guard lock(g_fake);
  return g_signalled;
}
std::vector<Started> Threads() {
  std::lock_guard lock(g_fake);
  return g_threads;
}
bool OutputStarted() { return g_output; }
void FailSystemAllocations(bool fail) { g_fail_system = fail; }

void SetRecompiled(std::vector<uint32_t> addresses) { g_recompiled = {addresses.begin(), addresses.end()}; }

X86Context& Context() { return g_ctx; }

// All calls reuse one stack, with esp in its middle: a return address at esp, the arguments from
// esp + 4. Words beyond the given arguments keep what earlier calls left there.
uint32_t Call(Routine r, std::initializer_list<uint32_t> args) {
  static uint32_t stack = 0;
  if (!stack) stack = gputest::Alloc(0x10000) + 0x8000;
  g_ctx.esp = stack;
  Put(stack, {0x00011FF0});
  Put(stack + 4, args);
  return r(g_ctx, kernel::Args(g_ctx));
}

// Counts lines equal to the whole text, unlike Logged, which accepts a part of a line.
int Count(const std::string& text) {
  int n = 0;
  for (const std::string& l : gputest::Log()) n += l == text;
  return n;
}
bool Logged(const std::string& part) {
  for (const std::string& l : gputest::Log())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace audiotest
