// Black-box tests of the controller, socket and movie libraries through the synthetic title, as
// a player meets them: the test port plugs SDL virtual joysticks in and out and moves them while
// the title reads its ports; this program sends real key events to the game window; the pad
// script plays on its own clock; and two and three copies of the title find each other on
// loopback while this program sends from an address that is not a peer.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "port_run.h"
#include "title_input.h"

namespace fs = std::filesystem;
using namespace port_run;
using namespace title::input;

namespace {

struct Copy {
  fs::path root, game, log;
  PROCESS_INFORMATION pi{};
  DWORD code = 0;
  std::string text;
  fs::path LogFile() const { return log / L"titleport.log"; }
};

// A fresh folder for one copy, with the title (or with `game`, a folder shared by several copies)
// set to run one part, and a settings file.
Copy Prepare(const std::string& name, const std::string& part, const std::string& settings, fs::path game = {}) {
  Copy c;
  c.root = RunsDir() / fs::path(name);
  std::error_code ec;
  fs::remove_all(c.root, ec);
  fs::create_directories(c.root, ec);
  c.log = c.root / L"log";
  fs::create_directories(c.log, ec);
  // Other programs' windows on the same display may take the focus: the game must not pause then.
  std::ofstream(c.root / L"settings.toml") << "[window]\npause_unfocused = false\nmute_unfocused = false\n" << settings;
  if (game.empty()) {
    game = c.root / L"game";
    fs::copy(TitleDir() / L"folder", game, fs::copy_options::recursive, ec);
    std::ofstream(game / L"mode_input") << part;
  }
  c.game = game;
  return c;
}

// Starts the port with extra arguments and environment variables ("NAME=value").
void Start(Copy& c, const std::wstring& extra = L"", const std::vector<std::wstring>& env = {}) {
  std::wstring line = PortCommandLine(ExeDir() / L"TitlePort.exe", c.game, c.root / L"saves", c.log,
                                      c.root / L"settings.toml") + extra;
  std::vector<wchar_t> block;
  for (const std::wstring& e : env) block.insert(block.end(), e.c_str(), e.c_str() + e.size() + 1);
  wchar_t* all = GetEnvironmentStringsW();
  for (const wchar_t* p = all; *p; p += wcslen(p) + 1) block.insert(block.end(), p, p + wcslen(p) + 1);
  FreeEnvironmentStringsW(all);
  block.push_back(0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  ASSERT_TRUE(CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                             block.data(), nullptr, &si, &c.pi))
      << "could not start TitlePort";
}

void Finish(Copy& c, int timeout_ms = 60000) {
  ASSERT_EQ(WaitForSingleObject(c.pi.hProcess, timeout_ms), WAIT_OBJECT_0) << "the port did not end";
  GetExitCodeProcess(c.pi.hProcess, &c.code);
  CloseHandle(c.pi.hThread);
  CloseHandle(c.pi.hProcess);
  c.text = ReadText(c.LogFile());
}

bool Has(const std::string& text, const std::string& s) { return text.find(s) != std::string::npos; }
size_t Count(const std::string& text, const std::string& s) {
  size_t n = 0;
  for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (Has(line, part)) out.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// --- Pads ---------------------------------------------------------------------------------------

struct PadRead {
  unsigned step = 0, result = 0, packet = 0, buttons = 0, ports = 0;
  int port = 0;
  unsigned analog[8] = {};
  int sticks[4] = {};
};

std::map<unsigned, PadRead> PadReads(const std::string& log) {
  std::map<unsigned, PadRead> reads;
  for (const std::string& l : Lines(log, "game: title: pad ")) {
    PadRead r;
    const char* at = std::strstr(l.c_str(), "title: pad ");
    int n = std::sscanf(at, "title: pad %u port %d result %u packet %u buttons %x analog %x %x %x %x %x %x %x %x sticks %d %d %d %d ports %x",
                        &r.step, &r.port, &r.result, &r.packet, &r.buttons, &r.analog[0], &r.analog[1], &r.analog[2],
                        &r.analog[3], &r.analog[4], &r.analog[5], &r.analog[6], &r.analog[7], &r.sticks[0],
                        &r.sticks[1], &r.sticks[2], &r.sticks[3], &r.ports);
    if (n == 18) reads[r.step] = r;
  }
  return reads;
}

TEST(InputTitle, VirtualPadsDriveThePortsTheTitleReads) {
  Copy c = Prepare("input_pads", "pads", "[keyboard]\nenabled = false\n");
  Start(c, L"", {L"XBE_LOG_ALL=1"});
  Finish(c);
  const std::string& t = c.text;
  EXPECT_EQ(c.code, 0u) << t;
  if (UnderWine()) {
    EXPECT_TRUE(Has(t, "input: SDL 3.2.10 (Wine/Proton; WGI off, DirectInput on)")) << t;
  } else {
    EXPECT_TRUE(Has(t, "input: SDL 3.2.10\n"));
  }

  auto reads = PadReads(t);
  for (uint32_t i = 0; i < kPadCaseCount; ++i) {
    const PadCase& pc = kPadCases[i];
    SCOPED_TRACE("pad case " + std::to_string(i) + ": " + pc.what);
    if (pc.port < 0) {
      EXPECT_EQ(reads.count(i), 0u);
      continue;
    }
    ASSERT_EQ(reads.count(i), 1u) << t;
    const PadRead& r = reads[i];
    EXPECT_EQ(r.port, pc.port);
    EXPECT_EQ(r.result, pc.result);
    if (pc.result != 0) continue;  // the record keeps its old contents
    EXPECT_EQ(r.packet, pc.packet);
    EXPECT_EQ(r.buttons, pc.pad_buttons);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(r.analog[k], pc.analog[k]) << "pressure byte " << k;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.sticks[k], pc.sticks[k]) << "stick word " << k;
    if (pc.style >= 0) {
      EXPECT_TRUE(Has(t, "title: pad " + std::to_string(i) + " style " + std::to_string(pc.style)));
    }
    if (pc.ports >= 0) {
      EXPECT_EQ(r.ports, unsigned(pc.ports)) << "the game's connected-ports word";
    }
  }

  // Rumble reaches the pad scaled by input.vibration.
  EXPECT_TRUE(Has(t, "title: rumble pad 2 low 32767 high 500")) << t;
  EXPECT_TRUE(Has(t, "input: rumble on controller 1 (vibration 50%)"));
  // Hot-plug and the vendor rules under Wine, as the log tells them.
  EXPECT_TRUE(Has(t, "input: controller 2 plugged in: Test PS4 pad (vendor 054C product 05C4, no path, virtual)"));
  EXPECT_TRUE(Has(t, "input: controller 1 unplugged"));
  EXPECT_TRUE(Has(t, "input: controller 1 first right shoulder (Black) press (triggers read 0 and 0 of 32767)"));
  EXPECT_TRUE(Has(t, "input: controller 1 first left trigger press (triggers read 16000 and 24100 of 32767)"));
  if (UnderWine()) {
    EXPECT_EQ(Count(t, "input: Test Steam Controller left out: Steam Input gives it as its virtual pad (Wine/Proton)"), 1u);
    EXPECT_TRUE(Has(t, "input: controller 1 (Test Steam Controller) gives way to Steam's virtual pad"));
    EXPECT_TRUE(Has(t, "input: controller 1 plugged in: Test Steam Controller (vendor 28DE product 1102"));
  }
  EXPECT_TRUE(Has(t, "xapi: controller ports now 7"));

  // The controller library's edges, the launch check and the movie overrides.
  const char* lines[] = {
      "title: input second type open 0",   "title: input port 4 open 0",
      "title: input unknown handle state 6", "title: input unknown handle rumble 6",
      "title: input rumble answer 3E5",     "title: input rumble status 0",
      "title: input rumble event wait 0",   "title: input closed handle state 6",
      "title: input utility drive 1",       "title: input other launch 2",
      "title: input own launch 600D",       "title: input movie floor raised 1F4",
      "title: input movie floor kept 2BC",  "title: input movie null object B1E",
      "title: input movie pass-through 7A55",
  };
  for (const char* l : lines) EXPECT_TRUE(Has(t, l)) << l;
  EXPECT_TRUE(Has(t, "xapi: launch of \\Device\\CdRom0\\other.xbe refused, it is not recompiled"));
  EXPECT_FALSE(Has(t, "DEFAULT.XBE refused"));
}

// --- Keyboard -----------------------------------------------------------------------------------

// Reads a copy's log as it grows.
class LogWatch {
 public:
  explicit LogWatch(fs::path file) : file_(std::move(file)) {}
  // Waits until a line holding `part` appears after what was seen before; pumps this thread's
  // messages meanwhile. False after the time limit.
  bool Wait(const std::string& part, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      std::string text = ReadText(file_);
      size_t at = text.find(part, seen_);
      if (at != std::string::npos) {
        seen_ = text.find('\n', at);
        if (seen_ == std::string::npos) seen_ = text.size();
        return true;
      }
      Pump(10);
    }
    return false;
  }
  // Waits, then takes everything written so far as seen.
  void Skip(int ms) {
    Pump(ms);
    seen_ = ReadText(file_).size();
  }
  // The log since what was seen, after waiting.
  std::string Since(int ms) {
    Pump(ms);
    std::string text = ReadText(file_);
    return seen_ < text.size() ? text.substr(seen_) : std::string();
  }
  static void Pump(int ms) {
    DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    do {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Sleep(5);
    } while (static_cast<int>(end - GetTickCount()) > 0);
  }

 private:
  fs::path file_;
  size_t seen_ = 0;
};

void Key(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

void Tap(WORD vk) {
  INPUT in[2] = {};
  for (int i = 0; i < 2; ++i) {
    in[i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = vk;
    in[i].ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in[i].ki.dwFlags = i ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(2, in, sizeof in[0]);
}

HWND GameWindow(DWORD pid) {
  struct Find {
    DWORD pid;
    HWND found;
  } f{pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Find*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t title[128] = {};
        GetWindowTextW(w, title, 128);
        if (owner == f->pid && IsWindowVisible(w) && wcscmp(title, L"Synthetic Title (test port)") == 0) {
          f->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&f));
  return f.found;
}

bool BringToFront(HWND w) {
  for (int i = 0; i < 100; ++i) {
    SetForegroundWindow(w);
    LogWatch::Pump(20);
    if (GetForegroundWindow() == w) return true;
  }
  return false;
}

TEST(InputTitle, KeysSentToTheWindowPlayAsAPad) {
  Copy c = Prepare("input_keys", "keys", "[keyboard]\nright_trigger = \"Space, Mouse3, Bogus\"\n");
  Start(c, L"", {L"XBE_LOG_ALL=1"});
  LogWatch log(c.LogFile());
  ASSERT_TRUE(log.Wait("title: input keys ready", 30000)) << ReadText(c.LogFile());
  HWND game = nullptr;
  for (int i = 0; i < 100 && !game; ++i, LogWatch::Pump(50)) game = GameWindow(c.pi.dwProcessId);
  ASSERT_NE(game, nullptr) << "no game window";
  ASSERT_TRUE(BringToFront(game)) << "the game window does not come to the front";

  // A diagonal: 0.70710677 of full travel on both axes; walking halves it.
  Key('W', true);
  Key('D', true);
  EXPECT_TRUE(log.Wait("lx 23170 ly 23170"));
  Key(VK_LMENU, true);
  EXPECT_TRUE(log.Wait("lx 11585 ly 11585"));
  Key(VK_LMENU, false);
  Key('D', false);
  Key('W', false);
  EXPECT_TRUE(log.Wait("analog 00 00 00 00 00 00 00 00 lx 0 ly 0"));
  // A tap shorter than a poll still presses its button once.
  Tap(VK_RETURN);
  EXPECT_TRUE(log.Wait("analog FF 00 00 00 00 00 00 00 lx 0 ly 0"));
  EXPECT_TRUE(log.Wait("analog 00 00 00 00 00 00 00 00 lx 0 ly 0"));

  // Keys are dropped while the game is not in front, and a key held across the change counts
  // again only after it has been released.
  Key('W', true);
  EXPECT_TRUE(log.Wait("lx 0 ly 32767"));
  log.Skip(150);  // under Wine the key state can lag its message by a poll or two
  HWND other = CreateWindowExW(0, L"STATIC", L"another window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(BringToFront(other));
  EXPECT_TRUE(log.Wait("lx 0 ly 0"));
  ASSERT_TRUE(BringToFront(game));
  EXPECT_FALSE(Has(log.Since(400), "ly 32767")) << "a key held across the focus change counted";
  Key('W', false);
  LogWatch::Pump(100);
  Key('W', true);
  EXPECT_TRUE(log.Wait("lx 0 ly 32767"));
  Key('W', false);
  EXPECT_TRUE(log.Wait("lx 0 ly 0"));
  DestroyWindow(other);

  // Back ends the title's part.
  ASSERT_TRUE(BringToFront(game));
  Tap(VK_OEM_3);
  EXPECT_TRUE(log.Wait("title: input keys done"));
  Finish(c);
  EXPECT_EQ(c.code, 0u);
  EXPECT_TRUE(Has(c.text, "keyboard: on, player 1"));
  EXPECT_EQ(Count(c.text, "keyboard: unknown key \"Bogus\" for right_trigger"), 1u);
  EXPECT_EQ(Count(c.text, "keyboard: first key press"), 1u);
}

// --- Pad script ---------------------------------------------------------------------------------

struct ScriptRead {
  unsigned ms = 0, connected = 0, buttons = 0, analog[4] = {};
  int lx = 0, ly = 0;
};

TEST(InputTitle, ThePadScriptPlaysAtItsTimes) {
  Copy c = Prepare("input_script", "script", "[keyboard]\nenabled = false\n");
  fs::path script = c.root / L"pad script.txt";
  std::ofstream(script, std::ios::binary) << kScript;
  Start(c, L"", {L"XBE_PAD_SCRIPT=" + script.wstring()});
  Finish(c);
  const std::string& t = c.text;
  EXPECT_EQ(c.code, 0u);
  std::vector<ScriptRead> reads;
  for (const std::string& l : Lines(t, "title: script ")) {
    ScriptRead r;
    if (std::sscanf(std::strstr(l.c_str(), "title: script "),
                    "title: script %u ms connected %u buttons %x analog %x %x %x %x lx %d ly %d", &r.ms, &r.connected,
                    &r.buttons, &r.analog[0], &r.analog[1], &r.analog[2], &r.analog[3], &r.lx, &r.ly) == 9)
      reads.push_back(r);
  }
  ASSERT_GE(reads.size(), 4u) << t;
  for (const ScriptRead& r : reads) EXPECT_EQ(r.connected, 1u) << "the script's port reads connected without a pad";
  // Each press: the first read that shows it and the first read after that does not, within a
  // few polls of its times (the title polls every 4 ms).
  constexpr int kTolerance = 100;
  for (const ScriptPress& p : kScriptPresses) {
    SCOPED_TRACE(p.what);
    auto on = [&](const ScriptRead& r) {
      if (p.buttons) return (r.buttons & p.buttons) != 0;
      if (p.analog >= 0) return r.analog[p.analog] == 255;
      return r.lx == p.lx;
    };
    int from = -1, to = -1;
    for (const ScriptRead& r : reads) {
      if (from < 0 && on(r)) from = int(r.ms);
      else if (from >= 0 && to < 0 && !on(r)) to = int(r.ms);
    }
    EXPECT_NEAR(from, p.from_ms, kTolerance) << t;
    EXPECT_NEAR(to, p.to_ms, kTolerance) << t;
  }
  // The lines that cannot be read are named with their numbers; the rest plays.
  std::string name = "xapi: controller script " + script.string();
  EXPECT_TRUE(Has(t, name + " line 4: \"jump\" is not a button, stick or SHOT, left out")) << t;
  EXPECT_TRUE(Has(t, name + " line 6: \"soon\" is not a start time in seconds, left out"));
  EXPECT_TRUE(Has(t, name + " line 8: \"-1\" is not a duration in seconds, left out"));
  EXPECT_TRUE(Has(t, name + " line 9: more than a start time, a name and a duration, left out"));
  EXPECT_TRUE(Has(t, name + ", 3 presses"));
}

// --- Sockets --------------------------------------------------------------------------------------

struct Group {
  uint16_t port = 0;
  int copies = 0;
  std::vector<Copy> run;
};

Group StartGroup(const std::string& name, uint16_t port, int copies) {
  Group g;
  g.port = port;
  g.copies = copies;
  fs::path game = RunsDir() / fs::path(name + "_game");
  std::error_code ec;
  fs::remove_all(game, ec);
  fs::copy(TitleDir() / L"folder", game, fs::copy_options::recursive, ec);
  std::ofstream(game / L"mode_input") << "net";
  std::ofstream(game / L"net.txt") << port << " " << copies - 1;
  for (int n = 1; n <= copies; ++n) {
    g.run.push_back(Prepare(name + "_" + std::to_string(n), "net", "", game));
    Start(g.run.back(), L" --instance " + std::to_wstring(n), {L"XBE_LOG_ALL=1"});
  }
  return g;
}

void CheckGroup(Group& g) {
  for (int n = 1; n <= g.copies; ++n) {
    Copy& c = g.run[size_t(n - 1)];
    Finish(c);
    SCOPED_TRACE("copy " + std::to_string(n) + " of " + std::to_string(g.copies));
    const std::string& t = c.text;
    std::string me = "127.0.0." + std::to_string(n), port = std::to_string(g.port);
    EXPECT_EQ(c.code, 0u) << t;
    EXPECT_TRUE(Has(t, "xnet: loopback instance address " + me)) << t;
    EXPECT_TRUE(Has(t, "title: net address " + me));
    EXPECT_TRUE(Has(t, "title: net bind 0 error 0"));
    EXPECT_TRUE(Has(t, "title: net bound " + me + ":" + port));
    unsigned mask = 0;
    for (int m = 1; m <= g.copies; ++m) {
      if (m == n) continue;
      mask |= 1u << m;
      std::string peer = "title: net from 127.0.0." + std::to_string(m) + ":" + port;
      EXPECT_TRUE(Has(t, peer + " hello " + std::to_string(m))) << t;
      EXPECT_TRUE(Has(t, peer + " ack " + std::to_string(m))) << t;
    }
    char peers[64];
    std::snprintf(peers, sizeof peers, "title: net peers heard %X acked %X", mask, mask);
    EXPECT_TRUE(Has(t, peers)) << t;
    EXPECT_FALSE(Has(t, " hello 9")) << "a datagram of a sender that is not a peer reached the game";
    // The blocking receive with a 300 ms limit and no peer ends in time.
    unsigned after = 0;
    int result = 0, error = 0;
    auto blocking = Lines(t, "title: net blocking recv");
    ASSERT_EQ(blocking.size(), 1u) << t;
    ASSERT_EQ(std::sscanf(std::strstr(blocking[0].c_str(), "blocking recv"), "blocking recv %d error %d after %u ms",
                          &result, &error, &after), 3);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, 10060);
    EXPECT_GE(after, 280u);
    EXPECT_LT(after, 1500u);
  }
}

TEST(InputTitle, CopiesOnLoopbackFindEachOtherAndDropStrangers) {
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  uint16_t base = static_cast<uint16_t>(20000 + (GetCurrentProcessId() * 7) % 20000);
  Group two = StartGroup("input_net2", base, 2);
  Group three = StartGroup("input_net3", static_cast<uint16_t>(base + 1), 3);
  // A stranger on loopback keeps greeting the group of three.
  std::atomic<bool> stop{false};
  std::thread stranger([&] {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.20", &from.sin_addr);
    bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
    const char hello[] = "hello 9";
    while (!stop) {
      for (const char* to : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(three.port);
        inet_pton(AF_INET, to, &a.sin_addr);
        sendto(s, hello, 7, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
      }
      Sleep(50);
    }
    closesocket(s);
  });
  CheckGroup(two);
  CheckGroup(three);
  stop = true;
  stranger.join();
  // Where the host gives all loopback addresses one port space, the stranger's datagrams come
  // from 127.0.0.1 on a port that is no instance's.
  size_t dropped = 0;
  for (Copy& c : three.run) dropped += Count(c.text, "dropped: not a peer");
  EXPECT_GT(dropped, 0u) << "the stranger's datagrams were not seen being dropped";
  WSACleanup();
}

}  // namespace
