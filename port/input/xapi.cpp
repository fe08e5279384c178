// The console's controller library over the host pads: ports, handles, state reads, rumble, the
// pad script, the utility drive and the launch refusal.
// Windows first: its CreateSymbolicLink macro names the kernel's link call as the kernel's own
// sources see it.
#include <windows.h>

#include "input/xapi.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "gpu/backend.h"
#include "input/pad.h"
#include "input/pad_script.h"
#include "kernel/guest_view.h"
#include "text/text.h"

namespace xapi {
namespace {

using logx::Level;

constexpr u32 kSuccess = 0, kInvalidHandle = 6, kPending = 997, kNotConnected = 1167, kFileNotFound = 2,
              kInvalidParameter = 87;
constexpr u32 kTableBytes = 12, kStateBytes = 22, kFeedbackBytes = 70;

struct Handle {
  int port = 0;
  u32 packet = 0;
  input::Pad last;
};

std::mutex g_ports_lock;  // g_handles, the script and the device-table writes
std::map<u32, Handle> g_handles;
Tables g_tables;
bool g_poller = false;
int g_open_logs = 0;

// A script file is a few lines; a bigger one is read only this far.
constexpr size_t kScriptBytes = 1 << 20;
constexpr size_t kScriptProblemLines = 20;

// The pad script, loaded once on first need. Under g_ports_lock.
input::PadScript& Script() {
  static input::PadScript script;
  static bool loaded = false;
  if (loaded) return script;
  loaded = true;
  wchar_t wpath[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"XBE_PAD_SCRIPT", wpath, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return script;
  std::string path = text::Utf8(wpath);
  std::ifstream in(wpath, std::ios::binary);
  std::string text;
  if (in) {
    text.resize(kScriptBytes);
    in.read(text.data(), static_cast<std::streamsize>(kScriptBytes));
    text.resize(static_cast<size_t>(in.gcount()));
    if (in.peek() != std::char_traits<char>::eof()) {
      logx::Write(Level::Info, "xapi: controller script %s is larger than %u bytes; the rest is left out",
                  path.c_str(), static_cast<unsigned>(kScriptBytes));
      text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }
    script.Parse(text);
  }
  const auto& problems = script.Problems();
  for (size_t i = 0; i < problems.size() && i < kScriptProblemLines; ++i)
    logx::Write(Level::Info, "xapi: controller script %s %s, left out", path.c_str(), problems[i].c_str());
  if (problems.size() > kScriptProblemLines)
    logx::Write(Level::Info, "xapi: controller script %s: %u more lines left out", path.c_str(),
                static_cast<unsigned>(problems.size() - kScriptProblemLines));
  logx::Write(Level::Info, "xapi: controller script %s, %u presses", path.c_str(),
              static_cast<unsigned>(script.Entries().size()));
  return script;
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A record the game passes lies in its memory; else a capped line names the call.
bool GuestRecord(const char* call, u32 address, u32 bytes) {
  if (address && guest::Committed(address, bytes)) return true;
  LOG_LIMITED(8, Level::Error, "xapi: %s was given a record at %08X that is not in guest memory", call, address);
  return false;
}

// The game's connected-ports word follows the pads. Under g_ports_lock.
void PortBits() {
  u32 bits = 0;
  if (input::Connected(0) || !Script().Entries().empty()) bits |= 1;
  for (int p = 1; p < 4; ++p)
    if (input::Connected(p)) bits |= 1u << p;
  if (!g_tables.gamepad || !guest::Committed(g_tables.gamepad, kTableBytes)) return;
  uint8_t* base = kernel::g_base;
  u32 old = x86_load32(base, g_tables.gamepad);
  if (bits == old) return;
  x86_store32(base, g_tables.gamepad + 4, x86_load32(base, g_tables.gamepad + 4) | (old ^ bits));
  x86_store32(base, g_tables.gamepad, bits);
  logx::Write(Level::Detail, "xapi: controller ports now %X", bits);
}

void WriteState(u32 record, u32 packet, const input::Pad& p) {
  uint8_t* base = kernel::g_base;
  x86_store32(base, record, packet);
  uint16_t b = p.buttons;
  std::memcpy(base + record + 4, &b, 2);
  std::memcpy(base + record + 6, p.analog, 8);
  const int16_t sticks[4] = {p.lx, p.ly, p.rx, p.ry};
  std::memcpy(base + record + 14, sticks, 8);
}

bool Same(const input::Pad& a, const input::Pad& b) {
  return a.connected == b.connected && a.buttons == b.buttons && std::memcmp(a.analog, b.analog, 8) == 0 &&
         a.lx == b.lx && a.ly == b.ly && a.rx == b.rx && a.ry == b.ry;
}

}  // namespace

void SetTables(const Tables& tables) { g_tables = tables; }

u32 hle_XInitDevices(X86Context&, const Args&) {
  std::lock_guard<std::mutex> lock(g_ports_lock);
  uint8_t* base = kernel::g_base;
  for (u32 table : {g_tables.gamepad, g_tables.second})
    if (table && guest::Committed(table, kTableBytes))
      for (u32 i = 0; i < 3; ++i) x86_store32(base, table + 4 * i, 0);
  PortBits();
  if (!g_poller) {
    g_poller = true;
    // Plugging a pad in or out reaches the game within about 250 ms, and the host's hot-plug
    // events keep flowing while the game reads no pad.
    std::thread([] {
      for (;;) {
        Sleep(250);
        std::lock_guard<std::mutex> l(g_ports_lock);
        PortBits();
      }
    }).detach();
  }
  return 0;
}

u32 hle_XInputOpen(X86Context&, const Args& a) {
  u32 type = a[0], port = a[1];
  {
    std::lock_guard<std::mutex> lock(g_ports_lock);
    if (g_open_logs < 8) {
      ++g_open_logs;
      logx::Write(Level::Detail, "xapi: XInputOpen type %08X port %u", type, port);
    }
  }
  if (!g_tables.gamepad || type != g_tables.gamepad || port > 3) return 0;
  u32 block = mem::AllocSystem(16, 16);
  if (!block) return 0;
  std::lock_guard<std::mutex> lock(g_ports_lock);
  g_handles[block] = Handle{static_cast<int>(port), 0, input::Pad{}};
  return block;
}

u32 hle_XInputClose(X86Context&, const Args& a) {
  std::lock_guard<std::mutex> lock(g_ports_lock);
  if (g_handles.erase(a[0])) mem::FreeSystem(a[0]);
  return 0;
}

u32 GetState(u32 handle, u32 record) {
  int port;
  {
    std::lock_guard<std::mutex> lock(g_ports_lock);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) return kInvalidHandle;
    port = it->second.port;
  }
  if (!GuestRecord("XInputGetState", record, kStateBytes)) return kInvalidParameter;
  input::Pad pad = input::Poll(port);
  std::lock_guard<std::mutex> lock(g_ports_lock);
  if (port == 0 && Script().Apply(pad, SteadySeconds()) > 0) gpu::g_screenshot.store(true);
  if (!pad.connected) return kNotConnected;
  // Another thread may have closed the handle while the port was read.
  auto it = g_handles.find(handle);
  if (it == g_handles.end()) return kInvalidHandle;
  // The game may have given the record's memory back while the port was read.
  if (!guest::Committed(record, kStateBytes)) return kInvalidParameter;
  Handle& h = it->second;
  if (!Same(pad, h.last)) ++h.packet;
  h.last = pad;
  WriteState(record, h.packet, pad);
  return kSuccess;
}

u32 hle_XInputSetState(X86Context&, const Args& a) {
  u32 handle = a[0], feedback = a[1];
  int port;
  {
    std::lock_guard<std::mutex> lock(g_ports_lock);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) return kInvalidHandle;
    port = it->second.port;
  }
  if (!GuestRecord("XInputSetState", feedback, kFeedbackBytes)) return kInvalidParameter;
  uint8_t* base = kernel::g_base;
  uint16_t left, right;
  std::memcpy(&left, base + feedback + 66, 2);
  std::memcpy(&right, base + feedback + 68, 2);
  input::Rumble(port, left, right);
  x86_store32(base, feedback, 0);
  if (u32 event = x86_load32(base, feedback + 4))
    if (auto object = kernel::FromHandle(event)) kernel::SetEvent(*object);
  // The console answers "pending" although the request is already complete.
  return kPending;
}

u32 hle_XMountUtilityDrive(X86Context&, const Args&) {
  static bool failure_logged = false;
  if (!kernel::CreateSymbolicLink("\\??\\Z:", "\\Device\\Harddisk0\\Partition5") && !failure_logged) {
    failure_logged = true;
    logx::Write(Level::Error, "xapi: the utility drive Z: could not be linked; the game is told it is there");
  }
  return 1;
}

bool RefuseLaunch(X86Context& ctx) {
  std::string path = kernel::ReadCString(Args(ctx)[0], 4096);
  if (kernel::ImageExe(path)) return false;
  logx::Write(Level::Warning, "xapi: launch of %s refused, it is not recompiled", path.c_str());
  kernel::Return(ctx, 2, kFileNotFound);
  return true;
}

}  // namespace xapi
