#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/discord/discord.h"
#include "text/text.h"

namespace discord {
namespace {

using logx::Level;

HANDLE Connect(const Config& c, std::wstring& name) {
  for (int n = 0; n < 10; ++n) {
    name = c.pipe_prefix + std::to_wstring(n);
    // Identification only: the pipe's owner may not act with this process's rights.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
  }
  return nullptr;
}

bool WriteAll(HANDLE pipe, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Reads what the peer has sent so far into frames; false when the pipe broke or the peer sent
// something that is not a frame.
bool Drain(HANDLE pipe, Decoder& dec, std::vector<Frame>& frames) {
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) return false;
    if (avail == 0) return true;
    char buf[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr) || got == 0) return false;
    if (!dec.Feed(buf, got, frames)) return false;
  }
}

// One connection: the handshake, then the activity until the pipe breaks.
void Session(const Config& c, HANDLE pipe, const std::wstring& name, int64_t start) {
  Decoder dec;
  std::vector<Frame> frames;
  if (!WriteAll(pipe, EncodeFrame(kHandshake, HandshakeJson(c.app_id)))) return;
  // Wait up to 10 s for READY.
  bool ready = false;
  for (int waited = 0; !ready && waited < 10000; waited += 50) {
    if (!Drain(pipe, dec, frames)) {
      logx::Write(Level::Info, "discord: %s sent something that is not Discord's protocol", text::Utf8(name).c_str());
      return;
    }
    for (auto& f : frames) {
      std::string why;
      if (IsError(f, &why)) {
        logx::Write(Level::Info, "discord: refused: %s", why.c_str());
        return;
      }
      if (f.op == kFrame && f.json.find("READY") != std::string::npos) ready = true;
    }
    frames.clear();
    if (!ready) Sleep(50);
  }
  if (!ready) {
    logx::Write(Level::Info, "discord: %s did not answer", text::Utf8(name).c_str());
    return;
  }
  logx::Write(Level::Info, "discord: connected (%s)", text::Utf8(name).c_str());
  std::string last;
  auto last_sent = std::chrono::steady_clock::now() - std::chrono::hours(1);
  uint64_t nonce = 1;
  for (;;) {
    Activity a = c.activity ? c.activity() : Activity{};
    a.start = start;
    std::string json = ActivityJson(GetCurrentProcessId(), a, 0);
    auto now = std::chrono::steady_clock::now();
    if (json != last || now - last_sent > std::chrono::milliseconds(c.update_ms)) {
      if (!WriteAll(pipe, EncodeFrame(kFrame, ActivityJson(GetCurrentProcessId(), a, nonce++)))) break;
      if (json != last) logx::Write(Level::Detail, "discord: %s / %s", a.details.c_str(), a.state.c_str());
      last = json;
      last_sent = now;
    }
    for (int k = 0; k < 10; ++k) {
      if (!Drain(pipe, dec, frames)) {
        logx::Write(Level::Info, "discord: the connection ended or sent something that is not a frame");
        return;
      }
      for (auto& f : frames) {
        std::string why;
        if (f.op == kPing) WriteAll(pipe, EncodeFrame(kPong, f.json));
        if (IsError(f, &why)) {
          logx::Write(Level::Info, "discord: %s", why.c_str());
          if (f.op == kClose) return;
        }
      }
      frames.clear();
      Sleep(100);
    }
  }
}

}  // namespace

bool StartClient(Config config) {
  if (!ValidAppId(config.app_id)) {
    logx::Write(Level::Info, "discord: application id \"%.40s\" is not a number; no presence",
                config.app_id.c_str());
    return false;
  }
  std::thread([c = std::move(config)] {
    using SetDescFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (auto set = app::ProcAddress<SetDescFn>(L"kernel32.dll", "SetThreadDescription"))
      set(GetCurrentThread(), L"presence");
    int64_t start = static_cast<int64_t>(time(nullptr));
    bool told = false;
    for (;;) {
      std::wstring name;
      HANDLE pipe = Connect(c, name);
      if (pipe) {
        Session(c, pipe, name, start);
        CloseHandle(pipe);
        told = false;
      } else if (!told) {
        logx::Write(Level::Detail, "discord: not running; looking again every %d s", c.retry_ms / 1000);
        told = true;
      }
      Sleep(static_cast<DWORD>(c.retry_ms));
    }
  }).detach();
  return true;
}

}  // namespace discord
