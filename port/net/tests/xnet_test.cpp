// The console's socket routines one by one, under Wine over real guest memory and loopback:
// handles and error codes, datagrams cut to the guest's buffers and gathered from them,
// oversized and misplaced buffers, the time limits of blocking calls and waits ended by a close,
// overlapped receives with the pump, stream sockets, and the network-address routines.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "net/xnet.h"

using xnet::u32;

// The test program's game record (nothing in it is read here).
namespace app {
const GameInfo kGame{};
}

namespace {

constexpr u32 kFailed = 0xFFFFFFFF;
u32 g_area = 0;
std::filesystem::path g_log;

u32 Rd(u32 a) { return x86_load32(kernel::g_base, a); }
void Wr(u32 a, u32 v) { x86_store32(kernel::g_base, a, v); }
uint8_t* Host(u32 a) { return kernel::g_base + a; }

// Calls a routine as a binding would, on this thread's own guest stack.
u32 Call(u32 (*f)(X86Context&, const kernel::Args&), std::initializer_list<u32> args) {
  thread_local X86Context ctx;
  thread_local u32 stack = mem::AllocSystem(0x4000, 16);
  ctx.esp = stack + 0x3000;
  Wr(ctx.esp, 0x00123456);
  u32 at = ctx.esp + 4;
  for (u32 a : args) Wr(at, a), at += 4;
  return f(ctx, kernel::Args(ctx));
}
u32 Error() { return Call(hle_WSAGetLastError, {}); }

std::string LogText() {
  logx::Flush();
  std::ifstream in(g_log, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A guest address record in the test's memory.
u32 Address(u32 at, const char* ip, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, ip, &sa.sin_addr);
  std::memcpy(Host(at), &sa, 16);
  return at;
}
uint16_t PortOf(u32 record) { return ntohs(*reinterpret_cast<uint16_t*>(Host(record + 2))); }

// Guest memory for the tests: records at fixed places of one area.
enum : u32 {
  kAddrA = 0x000, kAddrB = 0x010, kLen = 0x020, kFrom = 0x030, kValue = 0x040, kSet = 0x100, kTime = 0x220,
  kOverlapped = 0x240, kOverlapped2 = 0x260, kBytes = 0x280, kFlags = 0x284, kSpans = 0x300, kRecord = 0x400,
  kKid = 0x440, kKey = 0x450, kOut = 0x500, kData = 0x1000, kBig = 0x4000,
};
u32 At(u32 offset) { return g_area + offset; }

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* why = nullptr;
    ASSERT_TRUE(mem::Init(&why)) << (why ? why : "");
    g_log = std::filesystem::temp_directory_path() / L"lanthorn-xnet.log";
    logx::Open(g_log.wstring());
    g_area = mem::AllocSystem(0x30000, 4096);
    ASSERT_NE(g_area, 0u);
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// A datagram socket bound to 127.0.0.1 on a port the host picks; its port.
u32 Bound(uint16_t* port = nullptr) {
  u32 s = Call(hle_socket, {2, 2, 17});
  EXPECT_NE(s, kFailed);
  EXPECT_EQ(Call(hle_bind, {s, Address(At(kAddrA), "127.0.0.1", 0), 16}), 0u);
  Wr(At(kLen), 16);
  Call(hle_getsockname, {s, At(kAddrA), At(kLen)});
  if (port) *port = PortOf(At(kAddrA));
  return s;
}

u32 SendTo(u32 s, u32 data, u32 length, uint16_t port) {
  return Call(hle_sendto, {s, data, length, 0, Address(At(kAddrB), "127.0.0.1", port), 16});
}

// A stream socket listening on 127.0.0.1 (its port), a client connected to it and the socket
// that accepted the client (its address in kFrom).
struct StreamPair {
  u32 listener = 0, client = 0, served = kFailed;
  uint16_t port = 0;
};
StreamPair Connected() {
  StreamPair p;
  p.listener = Call(hle_socket, {2, 1, 6});
  Call(hle_bind, {p.listener, Address(At(kAddrA), "127.0.0.1", 0), 16});
  Wr(At(kLen), 16);
  Call(hle_getsockname, {p.listener, At(kAddrA), At(kLen)});
  p.port = PortOf(At(kAddrA));
  EXPECT_EQ(Call(hle_listen, {p.listener, 4}), 0u);
  p.client = Call(hle_socket, {2, 1, 6});
  EXPECT_EQ(Call(hle_connect, {p.client, Address(At(kAddrB), "127.0.0.1", p.port), 16}), 0u);
  Wr(At(kLen), 16);
  p.served = Call(hle_accept, {p.listener, At(kFrom), At(kLen)});
  return p;
}

template <typename F>
long long Ms(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(Xnet, HandlesAndErrors) {
  Call(hle_WSAStartup, {0x0202, At(kData)});
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(Host(At(kData))), 0x0202);
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(Host(At(kData) + 2)), 0x0202);
  u32 first = Call(hle_socket, {2, 2, 17}), second = Call(hle_socket, {2, 1, 6});
  EXPECT_EQ(first, 0x100u) << "handles start at 0x100";
  EXPECT_EQ(second, 0x104u) << "and grow by 4";
  EXPECT_EQ(Call(hle_socket, {23, 2, 17}), kFailed);
  EXPECT_EQ(Error(), 10047u);
  EXPECT_EQ(Call(hle_socket, {2, 3, 0}), kFailed);
  EXPECT_EQ(Error(), 10044u);
  EXPECT_EQ(Call(hle_closesocket, {first}), 0u);
  EXPECT_EQ(Call(hle_closesocket, {first}), kFailed);
  EXPECT_EQ(Error(), 10038u) << "closed handles are not reused";
  EXPECT_EQ(Call(hle_recv, {0x777, At(kData), 16, 0}), kFailed);
  EXPECT_EQ(Error(), 10038u);
  Call(hle_closesocket, {second});
  EXPECT_EQ(Call(hle_socket, {2, 2, 17}), 0x108u) << "failed calls take no handle";
}

TEST(Xnet, DatagramsAreCutToTheGuestsBuffersAndGathered) {
  uint16_t pa = 0, pb = 0;
  u32 a = Bound(&pa), b = Bound(&pb);
  for (u32 i = 0; i < 1500; ++i) Host(At(kBig))[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(SendTo(b, At(kBig), 1500, pa), 1500u);
  Wr(At(kLen), 16);
  std::memset(Host(At(kData)), 0, 2000);
  EXPECT_EQ(Call(hle_recvfrom, {a, At(kData), 1000, 0, At(kFrom), At(kLen)}), 1000u);
  EXPECT_EQ(std::memcmp(Host(At(kData)), Host(At(kBig)), 1000), 0);
  EXPECT_EQ(Host(At(kData))[1000], 0) << "nothing past the buffer";
  EXPECT_EQ(PortOf(At(kFrom)), pb);
  EXPECT_EQ(Rd(At(kLen)), 16u);
  EXPECT_NE(LogText().find("xnet: 1500 byte datagram cut to 1000"), std::string::npos);

  // Gathered from two buffers into one datagram, spread over two.
  std::memcpy(Host(At(kData)), "hello ", 6);
  std::memcpy(Host(At(kData) + 0x100), "world", 5);
  Wr(At(kSpans), 6), Wr(At(kSpans) + 4, At(kData)), Wr(At(kSpans) + 8, 5), Wr(At(kSpans) + 12, At(kData) + 0x100);
  EXPECT_EQ(Call(hle_WSASendTo, {b, At(kSpans), 2, At(kBytes), 0, Address(At(kAddrB), "127.0.0.1", pa), 16, 0, 0}), 0u);
  EXPECT_EQ(Rd(At(kBytes)), 11u);
  Wr(At(kSpans) + 16, 4), Wr(At(kSpans) + 20, At(kData) + 0x200), Wr(At(kSpans) + 24, 100), Wr(At(kSpans) + 28, At(kData) + 0x300);
  Wr(At(kFlags), 0);
  EXPECT_EQ(Call(hle_WSARecvFrom, {a, At(kSpans) + 16, 2, At(kBytes), At(kFlags), 0, 0, 0, 0}), 0u);
  EXPECT_EQ(Rd(At(kBytes)), 11u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Host(At(kData) + 0x200)), 4), "hell");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Host(At(kData) + 0x300)), 7), "o world");

  // Too large, too many buffers, and buffers outside the guest's memory.
  EXPECT_EQ(SendTo(b, At(kBig), 70000, pa), kFailed);
  EXPECT_EQ(Error(), 10040u);
  EXPECT_EQ(Call(hle_WSASendTo, {b, At(kSpans), 65, At(kBytes), 0, Address(At(kAddrB), "127.0.0.1", pa), 16, 0, 0}),
            kFailed);
  EXPECT_EQ(Error(), 10022u);
  EXPECT_EQ(SendTo(b, 0x70000000, 100, pa), kFailed);
  EXPECT_EQ(Error(), 10014u);
  EXPECT_EQ(SendTo(b, At(kBig), 100, pa), 100u);
  EXPECT_EQ(Call(hle_recvfrom, {a, 0x70000000, 100, 0, 0, 0}), kFailed) << "the received bytes have nowhere to go";
  EXPECT_EQ(Error(), 10014u);
  Call(hle_closesocket, {a});
  Call(hle_closesocket, {b});
}

TEST(Xnet, BlockingCallsEndAtTheirLimits) {
  u32 s = Bound();
  Wr(At(kValue), 200);
  EXPECT_EQ(Call(hle_setsockopt, {s, 0xFFFF, 0x1006, At(kValue), 4}), 0u);
  u32 r = 0;
  long long ms = Ms([&] { r = Call(hle_recvfrom, {s, At(kData), 100, 0, 0, 0}); });
  EXPECT_EQ(r, kFailed);
  EXPECT_EQ(Error(), 10060u);
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 1500);
  // select with a limit and nothing to read: 0, and the set is emptied.
  Wr(At(kSet), 1), Wr(At(kSet) + 4, s);
  Wr(At(kTime), 0), Wr(At(kTime) + 4, 200000);
  ms = Ms([&] { r = Call(hle_select, {0, At(kSet), 0, 0, At(kTime)}); });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(Rd(At(kSet)), 0u);
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 1500);
  // Unknown handles only: the limit is slept, or nothing is waited for at all.
  Wr(At(kSet), 1), Wr(At(kSet) + 4, 0x999);
  EXPECT_EQ(Call(hle_select, {0, At(kSet), 0, 0, 0}), 0u);
  // A guest-nonblocking socket says it would block.
  Wr(At(kValue), 1);
  Call(hle_ioctlsocket, {s, 0x8004667E, At(kValue)});
  EXPECT_EQ(Call(hle_recv, {s, At(kData), 100, 0}), kFailed);
  EXPECT_EQ(Error(), 10035u);
  // A setsockopt the host refuses is ignored.
  EXPECT_EQ(Call(hle_setsockopt, {s, 0xFFFF, 0x7777, At(kValue), 4}), 0u);
  Call(hle_closesocket, {s});
}

TEST(Xnet, AClosedSocketEndsTheWaitsOnIt) {
  u32 s = Bound();
  u32 r = 0, e = 0;
  long long ms = 0;
  std::thread waiter([&] {
    ms = Ms([&] { r = Call(hle_recvfrom, {s, At(kData), 100, 0, 0, 0}); });
    e = Error();
  });
  Sleep(200);
  Call(hle_closesocket, {s});
  waiter.join();
  EXPECT_EQ(r, kFailed);
  EXPECT_EQ(e, 10004u) << "interrupted by the close";
  EXPECT_LT(ms, 1500);
  // select without a limit.
  s = Bound();
  Wr(At(kSet) + 0x80, 1), Wr(At(kSet) + 0x84, s);
  std::thread selector([&] {
    r = Call(hle_select, {0, At(kSet) + 0x80, 0, 0, 0});
    e = Error();
  });
  Sleep(200);
  Call(hle_closesocket, {s});
  selector.join();
  EXPECT_EQ(r, kFailed);
  EXPECT_EQ(e, 10004u);
}

TEST(Xnet, OverlappedReceives) {
  uint16_t pa = 0;
  u32 a = Bound(&pa), b = Bound();
  Wr(At(kSpans), 64), Wr(At(kSpans) + 4, At(kData));
  std::memset(Host(At(kOverlapped)), 0, 20);
  EXPECT_EQ(Call(hle_WSARecv, {a, At(kSpans), 1, At(kBytes), At(kFlags), At(kOverlapped), 0}), kFailed);
  EXPECT_EQ(Error(), 997u);
  EXPECT_EQ(Rd(At(kOverlapped)), 259u) << "still pending";
  EXPECT_EQ(Call(hle_WSAGetOverlappedResult, {a, At(kOverlapped), At(kBytes), 0, At(kFlags)}), 0u);
  EXPECT_EQ(Error(), 996u);
  std::memcpy(Host(At(kBig)), "pumped", 6);
  SendTo(b, At(kBig), 6, pa);
  for (int i = 0; i < 200 && Rd(At(kOverlapped)) == 259; ++i) Sleep(5);
  EXPECT_EQ(Rd(At(kOverlapped)), 0u) << "the pump completed it";
  EXPECT_EQ(Rd(At(kOverlapped) + 4), 6u);
  EXPECT_EQ(Call(hle_WSAGetOverlappedResult, {a, At(kOverlapped), At(kBytes), 0, At(kFlags)}), 1u);
  EXPECT_EQ(Rd(At(kBytes)), 6u);
  // Cancelled: 995.
  Call(hle_WSARecv, {a, At(kSpans), 1, At(kBytes), At(kFlags), At(kOverlapped), 0});
  EXPECT_EQ(Call(hle_WSACancelOverlappedIO, {a}), 0u);
  EXPECT_EQ(Rd(At(kOverlapped)), 995u);
  // A waiting WSAGetOverlappedResult ends when the socket is closed.
  Call(hle_WSARecv, {a, At(kSpans), 1, At(kBytes), At(kFlags), At(kOverlapped2), 0});
  u32 r = 7, e = 0;
  std::thread waiter([&] {
    r = Call(hle_WSAGetOverlappedResult, {a, At(kOverlapped2), At(kBytes), 1, At(kFlags)});
    e = Error();
  });
  Sleep(200);
  Call(hle_closesocket, {a});
  waiter.join();
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(e, 995u);
  EXPECT_EQ(Rd(At(kOverlapped2)), 995u) << "a close completes the socket's pending receives";
  Call(hle_closesocket, {b});
}

TEST(Xnet, StreamSockets) {
  const StreamPair pair = Connected();
  const u32 listener = pair.listener, client = pair.client, served = pair.served;
  const uint16_t port = pair.port;
  ASSERT_NE(served, kFailed);
  std::memcpy(Host(At(kBig)), "0123456789", 10);
  EXPECT_EQ(Call(hle_send, {client, At(kBig), 10, 0}), 10u);
  // A stream gives no more than the buffer takes, and loses nothing.
  EXPECT_EQ(Call(hle_recv, {served, At(kData), 4, 0}), 4u);
  EXPECT_EQ(Call(hle_recv, {served, At(kData) + 4, 100, 0}), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Host(At(kData))), 10), "0123456789");
  // A peer that resets the connection: the blocking receive reports it instead of waiting on.
  Wr(At(kValue), 1);  // linger on for 0 s: the close resets
  Call(hle_setsockopt, {client, 0xFFFF, 0x0080, At(kValue), 4});
  Call(hle_closesocket, {client});
  u32 r = 0;
  long long ms = Ms([&] { r = Call(hle_recv, {served, At(kData), 100, 0}); });
  EXPECT_TRUE(r == 0 || (r == kFailed && Error() == 10054u)) << r << " " << Error();
  EXPECT_LT(ms, 1500);
  // Nobody listening: refused at once.
  Call(hle_closesocket, {listener});
  u32 refused = Call(hle_socket, {2, 1, 6});
  ms = Ms([&] { r = Call(hle_connect, {refused, Address(At(kAddrB), "127.0.0.1", port), 16}); });
  EXPECT_EQ(r, kFailed);
  EXPECT_EQ(Error(), 10061u);
  EXPECT_LT(ms, 5000);
  for (u32 h : {served, refused}) Call(hle_closesocket, {h});
}

TEST(Xnet, AddressesKeysAndNames) {
  EXPECT_EQ(Call(hle_XNetGetEthernetLinkStatus, {}), 11u);
  EXPECT_EQ(Call(hle_XNetGetTitleXnAddr, {At(kRecord)}), 6u);
  const uint8_t* own = Host(At(kRecord));
  EXPECT_NE(Rd(At(kRecord)), 0u);
  EXPECT_EQ(own[10], 0x00);
  EXPECT_EQ(own[11], 0x50);
  EXPECT_EQ(own[12], 0xF2);
  EXPECT_EQ(std::memcmp(own + 13, own + 1, 3), 0) << "the hardware address ends in the address's last three bytes";
  uint8_t own_copy[36];
  std::memcpy(own_copy, own, 36);

  std::memset(Host(At(kRecord) + 0x40), 0, 36);
  EXPECT_EQ(Call(hle_XNetXnAddrToInAddr, {At(kRecord) + 0x40, At(kKid), At(kOut)}), 10022u);
  // A peer on the local network keeps its address and record.
  uint8_t peer[36] = {10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0x00, 0x50, 0xF2, 1, 2, 3};
  std::memcpy(Host(At(kRecord) + 0x40), peer, 36);
  EXPECT_EQ(Call(hle_XNetXnAddrToInAddr, {At(kRecord) + 0x40, At(kKid), At(kOut)}), 0u);
  EXPECT_EQ(std::memcmp(Host(At(kOut)), peer, 4), 0);
  EXPECT_EQ(Call(hle_XNetInAddrToXnAddr, {Rd(At(kOut)), At(kRecord) + 0x80, 0}), 0u);
  EXPECT_EQ(std::memcmp(Host(At(kRecord) + 0x80), peer, 36), 0);
  // Behind a router: with a public join address the peer is reached there (a documentation
  // address; nothing is sent).
  {
    std::lock_guard<std::recursive_mutex> ui(app::UiLock());
    app::Get().network.join_ip = " 203.0.113.7\t";
  }
  EXPECT_EQ(Call(hle_XNetXnAddrToInAddr, {At(kRecord) + 0x40, At(kKid), At(kOut)}), 0u);
  const uint8_t joined[4] = {203, 0, 113, 7};
  EXPECT_EQ(std::memcmp(Host(At(kOut)), joined, 4), 0);
  EXPECT_NE(LogText().find("xnet: join 203.0.113.7 -> 203.0.113.7"), std::string::npos);
  {
    std::lock_guard<std::recursive_mutex> ui(app::UiLock());
    app::Get().network.join_ip.clear();
  }
  // The own record for 0; an unknown peer is its address and zeros; the registered key id.
  EXPECT_EQ(Call(hle_XNetInAddrToXnAddr, {0, At(kRecord) + 0xC0, 0}), 0u);
  EXPECT_EQ(std::memcmp(Host(At(kRecord) + 0xC0), own_copy, 36), 0);
  EXPECT_EQ(Call(hle_XNetCreateKey, {At(kKid), At(kKey)}), 0u);
  EXPECT_LE(Host(At(kKid))[0], 0x0F);
  uint8_t first[24];
  std::memcpy(first, Host(At(kKid)), 8);
  std::memcpy(first + 8, Host(At(kKey)), 16);
  Call(hle_XNetCreateKey, {At(kKid), At(kKey)});
  EXPECT_NE(std::memcmp(first + 8, Host(At(kKey)), 16), 0) << "two keys differ";
  EXPECT_EQ(Call(hle_XNetRegisterKey, {At(kKid), At(kKey)}), 0u);
  const uint8_t stranger[4] = {192, 168, 77, 9};
  u32 ina;
  std::memcpy(&ina, stranger, 4);
  EXPECT_EQ(Call(hle_XNetInAddrToXnAddr, {ina, At(kRecord) + 0x100, At(kKid) + 0x20}), 0u);
  EXPECT_EQ(std::memcmp(Host(At(kRecord) + 0x100), stranger, 4), 0);
  EXPECT_EQ(Rd(At(kRecord) + 0x110), 0u);
  EXPECT_EQ(std::memcmp(Host(At(kKid) + 0x20), Host(At(kKid)), 8), 0);
  EXPECT_EQ(Call(hle_XNetRandom, {At(kData), 64}), 0u);

  // Names: localhost (the machine's own table), a dotted address, and names that are no host
  // names at all (empty, longer than a name can be), answered without a look-up: nothing here
  // asks a name server.
  const std::string too_long(254, 'a');
  struct Lookup {
    std::string name;
    u32 status;
    bool loopback;
  } lookups[] = {{"localhost", 0, true}, {"127.0.0.9", 0, true}, {"", 11001, false}, {too_long, 11001, false}};
  for (const Lookup& l : lookups) {
    std::strcpy(reinterpret_cast<char*>(Host(At(kData))), l.name.c_str());
    long long ms = Ms([&] { EXPECT_EQ(Call(hle_XNetDnsLookup, {At(kData), 0, At(kOut)}), 0u); });
    EXPECT_LT(ms, 5000) << l.name;
    u32 answer = Rd(At(kOut));
    ASSERT_NE(answer, 0u);
    EXPECT_EQ(Rd(answer), l.status) << l.name;
    if (l.loopback) {
      EXPECT_GE(Rd(answer + 4), 1u);
      EXPECT_EQ(Host(answer + 8)[0], 127) << l.name;
    }
    EXPECT_EQ(Call(hle_XNetDnsRelease, {answer}), 0u);
  }
}

TEST(Xnet, CloseSocketsForgetsEverySocket) {
  u32 s = Bound();
  xnet::CloseSockets();
  EXPECT_EQ(Call(hle_closesocket, {s}), kFailed);
  EXPECT_EQ(Error(), 10038u);
}

TEST(Xnet, RecordsOutsideGuestMemoryFailTheCallWithAFault) {
  // Out-words and overlapped records the guest names at addresses it has no memory at: 10014
  // (WSAEFAULT) before anything is sent or received, and no host fault.
  constexpr u32 kNowhere = 0x70000000;
  uint16_t pa = 0;
  u32 a = Bound(&pa), b = Bound();
  Wr(At(kSpans), 64), Wr(At(kSpans) + 4, At(kData));
  Wr(At(kFlags), 0);
  struct Case {
    const char* what;
    std::function<u32()> call;
  };
  const Case cases[] = {
      {"receive, bytes word", [&] { return Call(hle_WSARecv, {a, At(kSpans), 1, kNowhere, At(kFlags), 0, 0}); }},
      {"receive, flags word", [&] { return Call(hle_WSARecv, {a, At(kSpans), 1, At(kBytes), kNowhere, 0, 0}); }},
      {"receive, overlapped record",
       [&] { return Call(hle_WSARecv, {a, At(kSpans), 1, At(kBytes), At(kFlags), kNowhere, 0}); }},
      {"receive from, bytes word",
       [&] { return Call(hle_WSARecvFrom, {a, At(kSpans), 1, kNowhere, At(kFlags), 0, 0, 0, 0}); }},
      {"send to, bytes word",
       [&] {
         return Call(hle_WSASendTo, {b, At(kSpans), 1, kNowhere, 0, Address(At(kAddrB), "127.0.0.1", pa), 16, 0, 0});
       }},
      {"send, overlapped record", [&] { return Call(hle_WSASend, {b, At(kSpans), 1, At(kBytes), 0, kNowhere, 0}); }},
      {"overlapped result, record", [&] { return Call(hle_WSAGetOverlappedResult, {a, kNowhere, At(kBytes), 0, 0}); }},
  };
  for (const Case& c : cases) {
    u32 r = c.call();
    EXPECT_TRUE(r == kFailed || r == 0u) << c.what;
    EXPECT_EQ(Error(), 10014u) << c.what;
  }
  // Nothing was sent by the refused sends: the receive finds nothing.
  Wr(At(kValue), 1);
  Call(hle_ioctlsocket, {a, 0x8004667E, At(kValue)});
  EXPECT_EQ(Call(hle_recv, {a, At(kData), 100, 0}), kFailed);
  EXPECT_EQ(Error(), 10035u);

  // A pending receive's record that the guest gives back before the pump completes it: the pump
  // leaves it alone with a line, and the socket goes on working.
  u32 page = 0, size = 4096;
  ASSERT_EQ(mem::Allocate(&page, &size, 0x3000, 4), 0u);
  EXPECT_EQ(Call(hle_WSARecv, {a, At(kSpans), 1, At(kBytes), At(kFlags), page, 0}), kFailed);
  EXPECT_EQ(Error(), 997u);
  u32 freed = page, freed_size = 4096;
  ASSERT_EQ(mem::Free(&freed, &freed_size, 0x4000), 0u);
  ASSERT_FALSE(mem::IsCommitted(page));
  std::memcpy(Host(At(kBig)), "late", 4);
  SendTo(b, At(kBig), 4, pa);
  bool noted = false;
  for (int i = 0; i < 200 && !noted; ++i, Sleep(5))
    noted = LogText().find("is no longer in guest memory; not completed") != std::string::npos;
  EXPECT_TRUE(noted);
  std::memset(Host(At(kData)), 0, 16);
  SendTo(b, At(kBig), 4, pa);
  for (int i = 0; i < 200 && Call(hle_recv, {a, At(kData), 100, 0}) == kFailed; ++i) Sleep(5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Host(At(kData))), 4), "late");
  Call(hle_closesocket, {a});
  Call(hle_closesocket, {b});
}

TEST(Xnet, AStreamReceiveWithABadSpanLosesNoByte) {
  // Every span is checked before the host socket is read: a receive whose second buffer lies
  // outside guest memory fails with 10014 and the next good receive gets all the bytes.
  const StreamPair pair = Connected();
  const u32 listener = pair.listener, client = pair.client, served = pair.served;
  ASSERT_NE(served, kFailed);
  std::memcpy(Host(At(kBig)), "0123456789", 10);
  ASSERT_EQ(Call(hle_send, {client, At(kBig), 10, 0}), 10u);
  Wr(At(kSet), 1), Wr(At(kSet) + 4, served);
  Wr(At(kTime), 2), Wr(At(kTime) + 4, 0);
  ASSERT_EQ(Call(hle_select, {0, At(kSet), 0, 0, At(kTime)}), 1u) << "the bytes have arrived";
  Wr(At(kValue), 1);
  Call(hle_ioctlsocket, {served, 0x8004667E, At(kValue)});  // no waiting: a lost byte shows as 10035
  Wr(At(kSpans), 4), Wr(At(kSpans) + 4, At(kData)), Wr(At(kSpans) + 8, 100), Wr(At(kSpans) + 12, 0x70000000);
  Wr(At(kFlags), 0);
  std::memset(Host(At(kData)), 0, 0x200);
  EXPECT_EQ(Call(hle_WSARecv, {served, At(kSpans), 2, At(kBytes), At(kFlags), 0, 0}), kFailed);
  EXPECT_EQ(Error(), 10014u);
  EXPECT_EQ(Call(hle_recv, {served, At(kData) + 0x100, 100, 0}), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Host(At(kData) + 0x100)), 10), "0123456789");
  for (u32 h : {served, client, listener}) Call(hle_closesocket, {h});
}
