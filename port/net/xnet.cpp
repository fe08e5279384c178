// The console's socket library over Winsock 2.2. Host sockets are always non-blocking; a guest
// socket is blocking unless the guest set its flag, and its blocking calls wait in steps of 50 ms
// (ending at the guest's time limits or when the socket is closed). The pump thread completes
// overlapped receives. Lock order: g_lock, then g_nat_lock; the application's UI lock and the
// kernel's dispatcher lock may be taken under either.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <iphlpapi.h>
#include <bcrypt.h>

#include "net/xnet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "kernel/guest_view.h"

namespace xnet {
namespace {

using logx::Level;
using Clock = std::chrono::steady_clock;

constexpr u32 kFailed = 0xFFFFFFFF;
constexpr int kWouldBlock = 10035, kNotSocket = 10038, kTypeNotSupported = 10044, kFamilyNotSupported = 10047,
              kTimedOut = 10060, kInvalid = 10022, kHostNotFound = 11001, kAborted = 995, kIncomplete = 996,
              kIoPending = 997, kInterrupted = 10004, kFault = 10014, kMessageSize = 10040, kNoBuffers = 10055,
              kReset = 10054;
constexpr u32 kStillPending = 259;
constexpr u32 kFionbio = 0x8004667E;
constexpr u32 kSolSocket = 0xFFFF, kSoSndTimeo = 0x1005, kSoRcvTimeo = 0x1006;
constexpr int kMaxDatagram = 65507;
constexpr int kMaxStreamSend = 1 << 20;  // one send call moves at most this much of a stream
constexpr u32 kMaxSpans = 64;            // buffer-array entries one call takes
constexpr int kStep = 50;                // ms between the tries of a blocking call
constexpr int kConnectLimit = 10000;     // ms
constexpr int kResolveLimit = 3000;      // ms a name look-up may take

struct Socket {
  SOCKET host = INVALID_SOCKET;
  bool datagram = false;
  bool nonblocking = false;  // the guest's flag
  uint16_t local_port = 0;   // host order, as the guest sees it; 0 until bound
  bool tabled = false;       // bound through the port table (its host port is host_port)
  uint16_t host_port = 0;
  u32 recv_limit = 0, send_limit = 0;  // SO_RCVTIMEO, SO_SNDTIMEO in ms; 0 none
  std::atomic<bool> closed{false};
};
using SocketPtr = std::shared_ptr<Socket>;

struct Span {
  u32 address = 0, length = 0;
};

struct PendingRecv {
  u32 socket = 0, overlapped = 0, from = 0, fromlen = 0;
  std::vector<Span> spans;
};

std::mutex g_lock;  // g_sockets, g_pending, g_next_socket
std::map<u32, SocketPtr> g_sockets;
std::list<PendingRecv> g_pending;
std::condition_variable g_pending_added;
u32 g_next_socket = 0x100;

std::mutex g_nat_lock;  // g_nat, g_public, g_remote, g_peers, g_kid
std::map<uint64_t, uint16_t> g_nat;
std::deque<u32> g_public;
u32 g_remote = 0;
std::map<u32, std::vector<uint8_t>> g_peers;
uint8_t g_kid[8] = {};

int g_instance = 0;
u32 g_local = 0x7F000001;  // host order

// Some hosts give all loopback addresses one port space for datagrams: a bind to 127.0.0.2 takes
// the port on 127.0.0.1 as well, so instances could not share a game's port. There the
// instances' datagram sockets all live on 127.0.0.1, each on a host port of its own, and a
// table shared by the copies of the program on this machine says which instance and game port
// each host port stands for. The guest sees its own address and ports as everywhere else.
struct PortTable {
  std::atomic<uint32_t> owner[65536];            // host port -> instance << 16 | guest port; 0 none
  std::atomic<uint32_t> host[8][65536];          // [instance - 1][guest port] -> host port + 1; 0 none
};
bool g_shared_loopback = false;
PortTable* g_ports = nullptr;

thread_local int t_error = 0;

std::atomic<int> g_setsockopt_logs{0}, g_recv_logs{0}, g_send_logs{0}, g_cut_logs{0}, g_drop_logs{0};

bool Under(std::atomic<int>& count, int cap) { return count.fetch_add(1, std::memory_order_relaxed) < cap; }

uint8_t* Base() { return kernel::g_base; }
u32 Ld(u32 a) { return x86_load32(Base(), a); }
void St(u32 a, u32 v) { x86_store32(Base(), a, v); }

u32 Fail(int error) {
  t_error = error;
  return kFailed;
}

// The guest range is committed guest memory (and does not wrap); a record at 0 is none.
bool Committed(u32 address, u32 length) { return length == 0 || (address != 0 && guest::Committed(address, length)); }

// An out-word the guest named (0: none) can be written.
bool Writable(u32 address, u32 length) { return address == 0 || Committed(address, length); }

constexpr u32 kOverlappedBytes = 20;

std::string Dotted(u32 a) {
  char b[20];
  std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return b;
}
std::string AddrPort(const sockaddr_in& sa) { return Dotted(ntohl(sa.sin_addr.s_addr)) + ":" + std::to_string(ntohs(sa.sin_port)); }

bool Private(u32 a) {
  return (a >> 24) == 10 || (a >> 24) == 127 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 || (a >> 16) == 0xA9FE;
}

int HostError(const Socket& s) {
  int e = WSAGetLastError();
  // A datagram socket's report of an unreachable port reads as nothing to read.
  return (e == kReset && s.datagram) ? kWouldBlock : e;
}

// --- Name look-ups, bounded in time ----------------------------------------------------------------

// The IPv4 addresses of a name (host order, at most `max`); a dotted address needs no look-up.
// A look-up that takes longer than kResolveLimit answers nothing; it finishes on its own thread.
std::vector<u32> Resolve(const std::string& name, size_t max) {
  in_addr dotted;
  if (inet_pton(AF_INET, name.c_str(), &dotted) == 1) return {ntohl(dotted.s_addr)};
  if (name.empty() || name.size() > 253) return {};
  struct Job {
    std::mutex m;
    std::condition_variable done_cv;
    bool done = false;
    std::vector<u32> found;
  };
  auto job = std::make_shared<Job>();
  std::thread([job, name, max] {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    std::vector<u32> found;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) == 0) {
      for (addrinfo* i = list; i && found.size() < max; i = i->ai_next)
        if (i->ai_family == AF_INET && i->ai_addrlen >= sizeof(sockaddr_in))
          found.push_back(ntohl(reinterpret_cast<sockaddr_in*>(i->ai_addr)->sin_addr.s_addr));
      freeaddrinfo(list);
    }
    std::lock_guard<std::mutex> l(job->m);
    job->found = std::move(found);
    job->done = true;
    job->done_cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> l(job->m);
  if (!job->done_cv.wait_for(l, std::chrono::milliseconds(kResolveLimit), [&] { return job->done; })) return {};
  return job->found;
}

// The player's join address (network.join_ip), resolved again when the text changed; 0 when
// empty or not found.
u32 JoinAddress() {
  static std::mutex m;
  static std::string last_text;
  static u32 last = 0;
  std::string text;
  {
    std::lock_guard<std::recursive_mutex> ui(app::UiLock());
    text = app::Get().network.join_ip;
  }
  size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
  text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
  {
    std::lock_guard<std::mutex> l(m);
    if (text == last_text) return last;
  }
  std::vector<u32> found = text.empty() ? std::vector<u32>{} : Resolve(text, 1);
  u32 a = found.empty() ? 0 : found[0];
  std::lock_guard<std::mutex> l(m);
  if (text != last_text && !text.empty())
    logx::Write(Level::Detail, "xnet: join %s -> %s", text.c_str(), a ? Dotted(a).c_str() : "not found");
  last_text = text;
  last = a;
  return a;
}

// --- Start ---------------------------------------------------------------------------------------

// This machine's own IPv4 address on its network: the first unicast address of an adapter that
// is up and not the loopback one, preferring adapters with a gateway; 127.0.0.1 when none.
u32 PrimaryAddress() {
  ULONG size = 16 * 1024;
  std::vector<uint8_t> buffer;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS;
  for (int tries = 0; tries < 3 && r == ERROR_BUFFER_OVERFLOW; ++tries) {
    buffer.resize(size);
    r = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (r != NO_ERROR) return 0x7F000001;
  u32 best = 0;
  bool best_gateway = false;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa || sa->sa_family != AF_INET) continue;
      u32 ip = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
      if (ip == 0 || (ip >> 24) == 127) continue;
      bool gateway = a->FirstGatewayAddress != nullptr;
      if (!best || (gateway && !best_gateway)) best = ip, best_gateway = gateway;
    }
  }
  return best ? best : 0x7F000001;
}

// Two datagram sockets on the same port of two loopback addresses: true when the host refuses
// the second, that is when all loopback addresses share one port space.
bool SharedLoopback() {
  SOCKET a = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), b = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(0x7F000001);
  int n = sizeof sa;
  bool shared = false;
  if (::bind(a, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      ::getsockname(a, reinterpret_cast<sockaddr*>(&sa), &n) == 0) {
    sa.sin_addr.s_addr = htonl(g_local == 0x7F000002 ? 0x7F000003 : 0x7F000002);
    shared = ::bind(b, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && WSAGetLastError() == WSAEADDRINUSE;
  }
  ::closesocket(a);
  ::closesocket(b);
  return shared;
}

bool InstanceAddress(u32 a) { return (a & 0xFFFFFF00u) == 0x7F000000u && (a & 0xFF) >= 1 && (a & 0xFF) <= 8; }

// Binds an instance's datagram socket through the port table: the game's port on 127.0.0.1 when
// it is free there, else a port the host chooses. 0, or the host's error.
int TableBind(Socket& s, uint16_t guest_port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(0x7F000001);
  sa.sin_port = htons(guest_port);
  if (::bind(s.host, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    int e = WSAGetLastError();
    if (e != WSAEADDRINUSE || guest_port == 0) return e;
    sa.sin_port = 0;
    if (::bind(s.host, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return WSAGetLastError();
  }
  int n = sizeof sa;
  if (::getsockname(s.host, reinterpret_cast<sockaddr*>(&sa), &n) != 0) return WSAGetLastError();
  s.tabled = true;
  s.host_port = ntohs(sa.sin_port);
  s.local_port = guest_port ? guest_port : s.host_port;
  uint32_t me = static_cast<uint32_t>(g_instance);
  g_ports->owner[s.host_port].store(me << 16 | s.local_port);
  g_ports->host[me - 1][s.local_port].store(uint32_t{s.host_port} + 1);
  return 0;
}

void TableForget(const Socket& s) {
  if (!s.tabled) return;
  uint32_t me = static_cast<uint32_t>(g_instance);
  uint32_t entry = me << 16 | s.local_port, host = uint32_t{s.host_port} + 1;
  g_ports->owner[s.host_port].compare_exchange_strong(entry, 0);
  g_ports->host[me - 1][s.local_port].compare_exchange_strong(host, 0);
}

// The host port of another instance's game port; 0 when that instance has no socket there.
uint16_t TableHost(u32 instance_address, uint16_t guest_port) {
  uint32_t h = g_ports->host[(instance_address & 0xFF) - 1][guest_port].load();
  return static_cast<uint16_t>(h ? h - 1 : 0);
}

// A datagram's sender as the guest sees it: through the port table, a loopback sender is the
// instance whose port it is. False for a loopback sender that is no instance.
bool GuestSender(const Socket& s, sockaddr_in& sa) {
  if (!g_shared_loopback || !s.datagram || ntohl(sa.sin_addr.s_addr) != 0x7F000001) return true;
  uint32_t e = g_ports->owner[ntohs(sa.sin_port)].load();
  if (!e) return false;
  sa.sin_addr.s_addr = htonl(0x7F000000u | (e >> 16));
  sa.sin_port = htons(static_cast<uint16_t>(e));
  return true;
}

void Pump();

void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (int r = WSAStartup(MAKEWORD(2, 2), &data))
      logx::Write(Level::Error, "xnet: Winsock did not start (%d); sockets will fail", r);
    g_instance = app::Instance();
    g_local = g_instance ? (0x7F000000u | static_cast<u32>(g_instance)) : PrimaryAddress();
    logx::Write(Level::Detail, "xnet: %s address %s", g_instance ? "loopback instance" : "LAN", Dotted(g_local).c_str());
    if (g_instance && SharedLoopback()) {
      std::wstring name = L"Local\\LanthornXnetPorts-" + std::wstring(app::kGame.stem ? app::kGame.stem : L"port");
      HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(PortTable), name.c_str());
      void* view = m ? MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(PortTable)) : nullptr;
      if (view) {
        g_ports = static_cast<PortTable*>(view);
        g_shared_loopback = true;
        logx::Write(Level::Info, "xnet: loopback addresses share one port space here; instances meet through a table "
                                 "of their ports");
      } else {
        logx::Write(Level::Error, "xnet: loopback addresses share one port space here, and the table of the instances' "
                                  "ports could not be made (%lu); instances may not reach each other",
                    GetLastError());
      }
    }
    std::thread(Pump).detach();
  });
}

// --- Peers ------------------------------------------------------------------------------------------

// A datagram's sender is one the game may hear: this machine, the join address, the other
// instances (when running as one), or the local network (otherwise).
bool Expected(u32 sender) {
  if (sender == g_local) return true;
  if (u32 join = JoinAddress(); join && sender == join) return true;
  if (g_instance) return InstanceAddress(sender);
  return Private(sender);
}

// What a received datagram teaches about a peer on the internet.
void Learn(const sockaddr_in& from, uint16_t local_port) {
  u32 sender = ntohl(from.sin_addr.s_addr);
  if (sender == g_local || Private(sender)) return;
  std::lock_guard<std::mutex> l(g_nat_lock);
  if (sender != g_remote) {
    g_remote = sender;
    logx::Write(Level::Detail, "xnet: peer %s", AddrPort(from).c_str());
  }
  if (local_port) g_nat[uint64_t{sender} << 16 | local_port] = ntohs(from.sin_port);
  g_public.erase(std::remove(g_public.begin(), g_public.end(), sender), g_public.end());
  g_public.push_back(sender);
  while (g_public.size() > 8) g_public.pop_front();
}

uint16_t NatPort(u32 address, uint16_t port) {
  std::lock_guard<std::mutex> l(g_nat_lock);
  auto it = g_nat.find(uint64_t{address} << 16 | port);
  return it == g_nat.end() ? port : it->second;
}

std::vector<uint8_t> OwnRecord() {
  std::vector<uint8_t> r(36, 0);
  u32 n = htonl(g_local);
  std::memcpy(r.data(), &n, 4);
  const uint8_t hw[6] = {0x00, 0x50, 0xF2, uint8_t(g_local >> 16), uint8_t(g_local >> 8), uint8_t(g_local)};
  std::memcpy(r.data() + 10, hw, 6);
  return r;
}

// --- Sockets ------------------------------------------------------------------------------------------

SocketPtr Find(u32 handle) {
  auto it = g_sockets.find(handle);
  return it == g_sockets.end() ? nullptr : it->second;
}

SocketPtr Lookup(u32 handle) {
  std::lock_guard<std::mutex> l(g_lock);
  return Find(handle);
}

enum class Ready { Yes, TimedOut, Closed };

// Waits until the socket can be read (or written, or a connect ended), in steps of kStep ms, up
// to `limit_ms` from `since` (0: no limit); a closed socket ends the wait.
Ready Wait(const Socket& s, bool write, u32 limit_ms, Clock::time_point since) {
  for (;;) {
    if (s.closed) return Ready::Closed;
    int step = kStep;
    if (limit_ms) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(since + std::chrono::milliseconds(limit_ms) - Clock::now()).count();
      if (left <= 0) return Ready::TimedOut;
      step = static_cast<int>(std::min<long long>(left, kStep));
    }
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s.host, &ready);
    FD_SET(s.host, &failed);
    timeval tv{0, step * 1000};
    int r = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &tv);
    if (s.closed) return Ready::Closed;
    if (r != 0) return Ready::Yes;  // ready, or an error the next try reports
  }
}

// Maps a wait's end to the call's failure.
u32 WaitFailure(Ready r) { return Fail(r == Ready::Closed ? kInterrupted : kTimedOut); }

// A guest buffer array: count entries of {u32 length, u32 address}. 0, or the error.
int ReadSpans(u32 array, u32 count, std::vector<Span>& spans) {
  if (count > kMaxSpans) return kInvalid;
  if (!Committed(array, count * 8)) return kFault;
  spans.resize(count);
  for (u32 i = 0; i < count; ++i) spans[i] = {Ld(array + 8 * i + 4), Ld(array + 8 * i)};
  return 0;
}

u32 Total(const std::vector<Span>& spans) {
  uint64_t t = 0;
  for (const Span& s : spans) t += s.length;
  return static_cast<u32>(std::min<uint64_t>(t, 0xFFFFFFFF));
}

// One receive into guest spans, under g_lock. Bytes received, or -1 with the error (kWouldBlock
// when there is nothing, or nothing from an expected sender).
int Receive(u32 handle, Socket& s, const std::vector<Span>& spans, u32 from, u32 fromlen, int flags, int& error) {
  static thread_local std::unique_ptr<char[]> buffer(new char[65536]);
  // Every span is checked before anything is taken from the host socket, as Winsock does: a
  // failed call leaves the bytes for the next one.
  for (const Span& sp : spans)
    if (!Committed(sp.address, sp.length)) {
      error = kFault;
      return -1;
    }
  u32 total = Total(spans);
  for (int tries = 0; tries < 64; ++tries) {
    sockaddr_in sa{};
    int salen = sizeof sa;
    // A stream gives the guest no more than it can take: nothing is lost.
    int want = s.datagram ? 65536 : static_cast<int>(std::min<u32>(total, 65536));
    int n = ::recvfrom(s.host, buffer.get(), want, flags, reinterpret_cast<sockaddr*>(&sa), &salen);
    if (n < 0) {
      int e = WSAGetLastError();
      if (e == kReset && s.datagram) continue;  // an unreachable port's report: the next datagram
      if (e != WSAEWOULDBLOCK && Under(g_recv_logs, 20)) logx::Write(Level::Detail, "xnet: recv %X failed (%d)", handle, e);
      error = e == WSAEWOULDBLOCK ? kWouldBlock : e;
      return -1;
    }
    if (s.datagram && salen >= static_cast<int>(sizeof sa)) {
      sockaddr_in host = sa;
      if (!GuestSender(s, sa) || !Expected(ntohl(sa.sin_addr.s_addr))) {
        sa = host;
        if (Under(g_drop_logs, 10))
          logx::Write(Level::Info, "xnet: datagram from %s dropped: not a peer", AddrPort(sa).c_str());
        continue;
      }
      Learn(sa, s.local_port);
    }
    int copied = 0;
    for (const Span& sp : spans) {
      if (copied >= n) break;
      u32 chunk = std::min<u32>(sp.length, static_cast<u32>(n - copied));
      std::memcpy(Base() + sp.address, buffer.get() + copied, chunk);
      copied += static_cast<int>(chunk);
    }
    if (n > copied && Under(g_cut_logs, 10)) logx::Write(Level::Detail, "xnet: %d byte datagram cut to %d", n, copied);
    if (from && fromlen && Committed(from, 16) && Committed(fromlen, 4)) {
      std::memcpy(Base() + from, &sa, 16);
      St(fromlen, 16);
    }
    return copied;
  }
  error = kWouldBlock;
  return -1;
}

// Under g_lock: takes the datagrams of unexpected senders off the front of a socket's queue, so
// that a socket select reports readable has something the guest may read. True when something
// is left to read.
bool DropUnexpected(Socket& s) {
  static thread_local std::unique_ptr<char[]> buffer(new char[65536]);
  for (int tries = 0; tries < 64; ++tries) {
    sockaddr_in sa{};
    int salen = sizeof sa;
    int n = ::recvfrom(s.host, buffer.get(), 65536, MSG_PEEK, reinterpret_cast<sockaddr*>(&sa), &salen);
    if (n < 0) {
      int e = WSAGetLastError();
      if (e != kReset) return e != WSAEWOULDBLOCK;  // an error the guest's receive reports
      ::recvfrom(s.host, buffer.get(), 65536, 0, nullptr, nullptr);  // an unreachable port's report
      continue;
    }
    sockaddr_in guest = sa;
    if (salen < static_cast<int>(sizeof sa) || (GuestSender(s, guest) && Expected(ntohl(guest.sin_addr.s_addr))))
      return true;
    ::recvfrom(s.host, buffer.get(), 65536, 0, nullptr, nullptr);
    if (Under(g_drop_logs, 10)) logx::Write(Level::Info, "xnet: datagram from %s dropped: not a peer", AddrPort(sa).c_str());
  }
  return false;
}

int SendOne(u32 handle, Socket& s, const char* data, int len, int flags, u32 address, uint16_t port, int& error) {
  if (g_shared_loopback && s.datagram) {
    if (!s.local_port) {  // an instance's socket is bound before its first datagram leaves
      if (int e = TableBind(s, 0)) {
        error = e;
        return -1;
      }
    }
    if (InstanceAddress(address)) {
      uint16_t host = TableHost(address, port);
      if (!host) return len;  // no socket of that instance on that port: the datagram is lost
      address = 0x7F000001;
      port = host;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  int n = ::sendto(s.host, data, len, flags, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (n < 0) {
    error = HostError(s);
    if (error != kWouldBlock && Under(g_send_logs, 20)) logx::Write(Level::Detail, "xnet: send %X failed (%d)", handle, error);
  }
  return n;
}

// One send, to the connected peer (to == null) or to an address; a broadcast also goes to the
// join address and the learned peers, and as instance N to the other instances instead of the
// network.
int Send(u32 handle, Socket& s, const char* data, int len, int flags, const sockaddr_in* to, int& error) {
  if (!to) {
    int n = ::send(s.host, data, len, flags);
    if (n < 0) {
      error = HostError(s);
      if (error != kWouldBlock && Under(g_send_logs, 20)) logx::Write(Level::Detail, "xnet: send %X failed (%d)", handle, error);
    }
    return n;
  }
  u32 address = ntohl(to->sin_addr.s_addr);
  uint16_t port = ntohs(to->sin_port);
  if (address != 0xFFFFFFFF) return SendOne(handle, s, data, len, flags, address, NatPort(address, port), error);
  std::vector<u32> copies;
  if (u32 join = JoinAddress()) copies.push_back(join);
  {
    std::lock_guard<std::mutex> l(g_nat_lock);
    for (u32 p : g_public)
      if (std::find(copies.begin(), copies.end(), p) == copies.end()) copies.push_back(p);
  }
  int ignored;
  for (u32 c : copies) SendOne(handle, s, data, len, flags, c, NatPort(c, port), ignored);
  if (!g_instance) return SendOne(handle, s, data, len, flags, address, port, error);
  for (int i = 1; i <= 8; ++i)
    if (i != g_instance) SendOne(handle, s, data, len, flags, 0x7F000000u | static_cast<u32>(i), port, ignored);
  return len;
}

void Signal(u32 event) {
  if (!event) return;
  if (auto o = kernel::FromHandle(event)) kernel::SetEvent(*o);
}

// Completes an overlapped record: bytes, status, its event. The pump does this from its own
// thread, after the guest may have given the record's memory back.
void Complete(u32 overlapped, u32 bytes, u32 status) {
  if (!Committed(overlapped, kOverlappedBytes)) {
    LOG_LIMITED(8, Level::Error, "xnet: the overlapped record at %08X is no longer in guest memory; not completed",
                overlapped);
    return;
  }
  St(overlapped + 4, bytes);
  St(overlapped, status);
  Signal(Ld(overlapped + 16));
}

// A guest address record, 16 bytes of IPv4 family.
bool ReadAddress(u32 address, u32 length, sockaddr_in& sa, int& error) {
  if (length < 16 || !Committed(address, 16)) {
    error = kFault;
    return false;
  }
  std::memcpy(&sa, Base() + address, 16);
  if (sa.sin_family != AF_INET) {
    error = kFamilyNotSupported;
    return false;
  }
  return true;
}

SocketPtr NewSocket(SOCKET host, bool datagram, u32& handle) {
  u_long on = 1;
  ioctlsocket(host, FIONBIO, &on);
  if (datagram) {
    BOOL report = FALSE;
    DWORD got = 0;
    WSAIoctl(host, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &got, nullptr, nullptr);
  }
  auto s = std::make_shared<Socket>();
  s->host = host;
  s->datagram = datagram;
  std::lock_guard<std::mutex> l(g_lock);
  handle = g_next_socket;
  g_next_socket += 4;
  g_sockets[handle] = s;
  return s;
}

// Under g_lock: closes a socket and completes its pending receives as aborted.
void CloseLocked(u32 handle, Socket& s) {
  for (auto it = g_pending.begin(); it != g_pending.end();) {
    if (it->socket == handle) {
      Complete(it->overlapped, 0, kAborted);
      it = g_pending.erase(it);
    } else {
      ++it;
    }
  }
  TableForget(s);
  s.closed = true;
  ::closesocket(s.host);
}

// The shared body of recv, recvfrom, WSARecv and WSARecvFrom without an overlapped record: one
// try, then for a blocking socket waits and tries again.
u32 ReceiveBlocking(u32 handle, const std::vector<Span>& spans, u32 from, u32 fromlen, int flags, int& got) {
  auto since = Clock::now();
  for (;;) {
    SocketPtr s;
    int error = 0;
    {
      std::lock_guard<std::mutex> l(g_lock);
      s = Find(handle);
      if (!s) return Fail(kNotSocket);
      got = Receive(handle, *s, spans, from, fromlen, flags, error);
    }
    if (got >= 0) return 0;
    if (error != kWouldBlock || s->nonblocking) return Fail(error);
    Ready r = Wait(*s, false, s->recv_limit, since);
    if (r != Ready::Yes) return WaitFailure(r);
  }
}

u32 SendBlocking(u32 handle, const char* data, int len, int flags, const sockaddr_in* to, int& sent) {
  auto since = Clock::now();
  for (;;) {
    SocketPtr s = Lookup(handle);
    if (!s) return Fail(kNotSocket);
    int error = 0;
    sent = Send(handle, *s, data, len, flags, to, error);
    if (sent >= 0) return 0;
    if (error != kWouldBlock || s->nonblocking) return Fail(error);
    Ready r = Wait(*s, true, s->send_limit, since);
    if (r != Ready::Yes) return WaitFailure(r);
  }
}

// Guest data to send: a datagram at most kMaxDatagram bytes, a stream piece at most kMaxStreamSend.
bool SendLength(const Socket& s, u32 length, int& len, int& error) {
  if (s.datagram && length > static_cast<u32>(kMaxDatagram)) {
    error = kMessageSize;
    return false;
  }
  len = static_cast<int>(std::min<u32>(length, kMaxStreamSend));
  return true;
}

// The pump: completes pending overlapped receives as their sockets become readable.
void Pump() {
  for (;;) {
    std::vector<std::pair<u32, SocketPtr>> watched;
    {
      std::unique_lock<std::mutex> l(g_lock);
      g_pending_added.wait(l, [] { return !g_pending.empty(); });
      for (auto it = g_pending.begin(); it != g_pending.end();) {
        SocketPtr s = Find(it->socket);
        if (!s) {
          Complete(it->overlapped, 0, kNotSocket);
          it = g_pending.erase(it);
          continue;
        }
        bool seen = false;
        for (auto& w : watched) seen |= w.first == it->socket;
        if (!seen && watched.size() < FD_SETSIZE) watched.emplace_back(it->socket, s);
        ++it;
      }
    }
    if (watched.empty()) continue;
    fd_set readable;
    FD_ZERO(&readable);
    for (auto& w : watched) FD_SET(w.second->host, &readable);
    timeval tv{0, 2000};
    int r = ::select(0, &readable, nullptr, nullptr, &tv);
    bool done_any = false;
    if (r > 0) {
      std::lock_guard<std::mutex> l(g_lock);
      for (auto it = g_pending.begin(); it != g_pending.end();) {
        SocketPtr s = Find(it->socket);
        if (!s || !FD_ISSET(s->host, &readable)) {
          ++it;
          continue;
        }
        int error = 0;
        int n = Receive(it->socket, *s, it->spans, it->from, it->fromlen, 0, error);
        if (n < 0 && error == kWouldBlock) {
          ++it;
          continue;
        }
        Complete(it->overlapped, n < 0 ? 0 : static_cast<u32>(n), n < 0 ? static_cast<u32>(error) : 0);
        it = g_pending.erase(it);
        done_any = true;
      }
    }
    if (!done_any) Sleep(1);
  }
}

// WSARecv and WSARecvFrom.
u32 OverlappedReceive(u32 handle, u32 buffers, u32 count, u32 bytes_out, u32 flags_out, u32 from, u32 fromlen,
                      u32 overlapped) {
  std::vector<Span> spans;
  if (int e = ReadSpans(buffers, count, spans)) return Fail(e);
  if (!Writable(bytes_out, 4) || !Writable(flags_out, 4) || !Writable(overlapped, kOverlappedBytes))
    return Fail(kFault);
  int flags = flags_out ? static_cast<int>(Ld(flags_out)) : 0;
  auto done = [&](int n) {
    if (bytes_out) St(bytes_out, static_cast<u32>(n));
    if (flags_out) St(flags_out, 0);
    if (overlapped) Complete(overlapped, static_cast<u32>(n), 0);
    return 0u;
  };
  if (!overlapped) {
    int got = 0;
    u32 r = ReceiveBlocking(handle, spans, from, fromlen, flags, got);
    return r == 0 ? done(got) : r;
  }
  std::lock_guard<std::mutex> l(g_lock);
  SocketPtr s = Find(handle);
  if (!s) return Fail(kNotSocket);
  int error = 0;
  int n = Receive(handle, *s, spans, from, fromlen, flags, error);
  if (n >= 0) return done(n);
  if (error != kWouldBlock) return Fail(error);
  St(overlapped, kStillPending);
  if (u32 event = Ld(overlapped + 16))
    if (auto o = kernel::FromHandle(event)) kernel::ResetEvent(*o);
  g_pending.push_back(PendingRecv{handle, overlapped, from, fromlen, std::move(spans)});
  g_pending_added.notify_one();
  return Fail(kIoPending);
}

// WSASend and WSASendTo: the buffers gathered into one datagram.
u32 GatherSend(u32 handle, u32 buffers, u32 count, u32 bytes_out, int flags, const sockaddr_in* to, u32 overlapped) {
  std::vector<Span> spans;
  if (int e = ReadSpans(buffers, count, spans)) return Fail(e);
  if (!Writable(bytes_out, 4) || !Writable(overlapped, kOverlappedBytes)) return Fail(kFault);
  SocketPtr s = Lookup(handle);
  if (!s) return Fail(kNotSocket);
  int len = 0, error = 0;
  if (!SendLength(*s, Total(spans), len, error)) return Fail(error);
  std::vector<char> data;
  data.reserve(static_cast<size_t>(len));
  for (const Span& sp : spans) {
    u32 take = std::min<u32>(sp.length, static_cast<u32>(len) - static_cast<u32>(data.size()));
    if (!Committed(sp.address, take)) return Fail(kFault);
    data.insert(data.end(), Base() + sp.address, Base() + sp.address + take);
  }
  int sent = 0;
  u32 r = SendBlocking(handle, data.data(), static_cast<int>(data.size()), flags, to, sent);
  if (r != 0) return r;
  if (bytes_out) St(bytes_out, static_cast<u32>(sent));
  if (overlapped) Complete(overlapped, static_cast<u32>(sent), 0);
  return 0;
}

void FillRandom(uint8_t* out, u32 length) {
  if (BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, length, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return;
  static bool logged = false;
  if (!logged) {
    logged = true;
    logx::Write(Level::Error, "xnet: the system's random number generator failed; using the C++ library's");
  }
  std::random_device device;
  for (u32 i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(device());
}

}  // namespace

// --- Routines ---------------------------------------------------------------------------------------

void CloseSockets() {
  std::lock_guard<std::mutex> l(g_lock);
  for (auto& [handle, s] : g_sockets) {
    TableForget(*s);
    s->closed = true;
    ::closesocket(s->host);
  }
  g_sockets.clear();
  g_pending.clear();
}

u32 hle_WSAStartup(X86Context&, const Args& a) {
  Start();
  u32 data = a[1];
  if (Committed(data, 400)) {
    std::memset(Base() + data, 0, 400);
    uint16_t v = 0x0202;
    std::memcpy(Base() + data, &v, 2);
    std::memcpy(Base() + data + 2, &v, 2);
  }
  return 0;
}

u32 hle_WSAGetLastError(X86Context&, const Args&) { return static_cast<u32>(t_error); }

u32 hle_socket(X86Context&, const Args& a) {
  Start();
  if (a[0] != AF_INET) return Fail(kFamilyNotSupported);
  u32 type = a[1];
  if (type != 1 && type != 2) return Fail(kTypeNotSupported);
  bool datagram = type == 2;
  SOCKET host = ::socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, datagram ? IPPROTO_UDP : IPPROTO_TCP);
  if (host == INVALID_SOCKET) return Fail(WSAGetLastError());
  u32 handle = 0;
  NewSocket(host, datagram, handle);
  return handle;
}

u32 hle_closesocket(X86Context&, const Args& a) {
  std::lock_guard<std::mutex> l(g_lock);
  auto it = g_sockets.find(a[0]);
  if (it == g_sockets.end()) return Fail(kNotSocket);
  CloseLocked(it->first, *it->second);
  g_sockets.erase(it);
  return 0;
}

u32 hle_shutdown(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  if (::shutdown(s->host, static_cast<int>(a[1])) != 0) return Fail(HostError(*s));
  return 0;
}

u32 hle_ioctlsocket(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  u32 command = a[1], value = a[2];
  if (!Committed(value, 4)) return Fail(kFault);
  if (command == kFionbio) {
    s->nonblocking = Ld(value) != 0;  // the host socket stays non-blocking
    return 0;
  }
  u_long v = Ld(value);
  if (::ioctlsocket(s->host, static_cast<long>(command), &v) != 0) return Fail(HostError(*s));
  St(value, static_cast<u32>(v));
  return 0;
}

u32 hle_setsockopt(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  u32 level = a[1], option = a[2], value = a[3], length = a[4];
  int result = SOCKET_ERROR, error = kFault;
  if (length <= 4096 && Committed(value, length)) {
    if (level == kSolSocket && (option == kSoRcvTimeo || option == kSoSndTimeo) && length >= 4)
      (option == kSoRcvTimeo ? s->recv_limit : s->send_limit) = Ld(value);
    result = ::setsockopt(s->host, static_cast<int>(level), static_cast<int>(option),
                          reinterpret_cast<const char*>(Base() + value), static_cast<int>(length));
    if (result != 0) error = WSAGetLastError();
  }
  // The console's games never see a failed option.
  if (result != 0 && Under(g_setsockopt_logs, 10))
    logx::Write(Level::Detail, "xnet: setsockopt %X level %X option %X ignored (%d)", a[0], level, option, error);
  return 0;
}

u32 hle_getsockopt(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  u32 value = a[3], length_at = a[4];
  if (!Committed(length_at, 4)) return Fail(kFault);
  int length = static_cast<int>(Ld(length_at));
  if (length < 0 || length > 4096 || !Committed(value, static_cast<u32>(length))) return Fail(kFault);
  if (::getsockopt(s->host, static_cast<int>(a[1]), static_cast<int>(a[2]), reinterpret_cast<char*>(Base() + value),
                   &length) != 0)
    return Fail(HostError(*s));
  St(length_at, static_cast<u32>(length));
  return 0;
}

u32 hle_getsockname(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  if (!Committed(a[1], 16) || !Committed(a[2], 4)) return Fail(kFault);
  sockaddr_in sa{};
  int n = sizeof sa;
  if (s->tabled) {
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(g_local);
    sa.sin_port = htons(s->local_port);
  } else if (::getsockname(s->host, reinterpret_cast<sockaddr*>(&sa), &n) != 0) {
    return Fail(HostError(*s));
  }
  std::memcpy(Base() + a[1], &sa, 16);
  St(a[2], 16);
  return 0;
}

u32 hle_bind(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  sockaddr_in sa;
  int error = 0;
  if (!ReadAddress(a[1], a[2], sa, error)) return Fail(error);
  // Each instance has its own loopback address.
  if (g_instance && sa.sin_addr.s_addr == htonl(INADDR_ANY)) sa.sin_addr.s_addr = htonl(g_local);
  bool tabled = g_shared_loopback && s->datagram && ntohl(sa.sin_addr.s_addr) == g_local;
  if (tabled) error = TableBind(*s, ntohs(sa.sin_port));
  else if (::bind(s->host, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) error = WSAGetLastError();
  if (error) {
    logx::Write(Level::Warning, "xnet: bind %X to %s failed (%d)", a[0], AddrPort(sa).c_str(), error);
    return Fail(error);
  }
  sockaddr_in bound{};
  int n = sizeof bound;
  if (!tabled && ::getsockname(s->host, reinterpret_cast<sockaddr*>(&bound), &n) == 0) s->local_port = ntohs(bound.sin_port);
  sa.sin_port = htons(s->local_port);
  std::string where = tabled ? " (port " + std::to_string(s->host_port) + " on 127.0.0.1)" : "";
  logx::Write(Level::Detail, "xnet: bind %X to %s%s", a[0], AddrPort(sa).c_str(), where.c_str());
  return 0;
}

u32 hle_connect(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  sockaddr_in sa;
  int error = 0;
  if (!ReadAddress(a[1], a[2], sa, error)) return Fail(error);
  if (g_shared_loopback && s->datagram && InstanceAddress(ntohl(sa.sin_addr.s_addr))) {
    if (!s->local_port && (error = TableBind(*s, 0)) != 0) return Fail(error);
    uint16_t host = TableHost(ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port));
    sa.sin_addr.s_addr = htonl(0x7F000001);
    sa.sin_port = htons(host);
  }
  auto since = Clock::now();
  if (::connect(s->host, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
  error = HostError(*s);
  if (error != kWouldBlock || s->nonblocking) return Fail(error);
  Ready r = Wait(*s, true, kConnectLimit, since);
  if (r != Ready::Yes) return WaitFailure(r);
  int pending = 0, n = sizeof pending;
  if (::getsockopt(s->host, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &n) != 0) return Fail(HostError(*s));
  return pending ? Fail(pending) : 0;
}

u32 hle_listen(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  if (::listen(s->host, static_cast<int>(a[1])) != 0) return Fail(HostError(*s));
  return 0;
}

u32 hle_accept(X86Context&, const Args& a) {
  u32 out = a[1], out_length = a[2];
  auto since = Clock::now();
  for (;;) {
    SocketPtr s = Lookup(a[0]);
    if (!s) return Fail(kNotSocket);
    sockaddr_in sa{};
    int n = sizeof sa;
    SOCKET c = ::accept(s->host, reinterpret_cast<sockaddr*>(&sa), &n);
    if (c != INVALID_SOCKET) {
      if (!Expected(ntohl(sa.sin_addr.s_addr))) {
        if (Under(g_drop_logs, 10)) logx::Write(Level::Info, "xnet: connection from %s dropped: not a peer", AddrPort(sa).c_str());
        ::closesocket(c);
        continue;
      }
      u32 handle = 0;
      NewSocket(c, false, handle);
      logx::Write(Level::Detail, "xnet: accept %X from %s", a[0], AddrPort(sa).c_str());
      if (out && out_length && Committed(out, 16) && Committed(out_length, 4)) {
        std::memcpy(Base() + out, &sa, 16);
        St(out_length, 16);
      }
      return handle;
    }
    int error = HostError(*s);
    if (error != kWouldBlock || s->nonblocking) return Fail(error);
    Ready r = Wait(*s, false, s->recv_limit, since);
    if (r != Ready::Yes) return WaitFailure(r);
  }
}

u32 hle_select(X86Context&, const Args& a) {
  const u32 sets[3] = {a[1], a[2], a[3]};
  const u32 limit_at = a[4];
  std::vector<std::pair<u32, SocketPtr>> members[3];
  {
    std::lock_guard<std::mutex> l(g_lock);
    for (int i = 0; i < 3; ++i) {
      if (!sets[i]) continue;
      if (!Committed(sets[i], 4)) return Fail(kFault);
      u32 n = std::min<u32>(Ld(sets[i]), 64);
      if (!Committed(sets[i], 4 + 4 * n)) return Fail(kFault);
      for (u32 k = 0; k < n; ++k) {
        u32 h = Ld(sets[i] + 4 + 4 * k);
        if (SocketPtr s = Find(h)) members[i].emplace_back(h, s);
      }
    }
  }
  bool limited = limit_at != 0;
  int64_t limit_ms = 0;
  if (limited) {
    if (!Committed(limit_at, 8)) return Fail(kFault);
    limit_ms = int64_t{Ld(limit_at)} * 1000 + Ld(limit_at + 4) / 1000;
  }
  auto write_sets = [&](const fd_set* ready) {
    for (int i = 0; i < 3; ++i) {
      if (!sets[i]) continue;
      u32 n = 0;
      for (auto& [h, s] : members[i])
        if (ready && FD_ISSET(s->host, &ready[i])) St(sets[i] + 4 + 4 * n++, h);
      St(sets[i], n);
    }
  };
  if (members[0].empty() && members[1].empty() && members[2].empty()) {
    if (limited) Sleep(static_cast<DWORD>(std::min<int64_t>(limit_ms, 0x7FFFFFFF)));
    write_sets(nullptr);
    return 0;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    fd_set host[3];
    bool closed = false;
    for (int i = 0; i < 3; ++i) {
      FD_ZERO(&host[i]);
      for (auto& [h, s] : members[i]) {
        closed |= s->closed.load();
        FD_SET(s->host, &host[i]);
      }
    }
    if (closed) return Fail(kInterrupted);
    long long step = kStep;
    if (limited) {
      step = std::min<long long>(step, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      step = std::max<long long>(step, 0);
    }
    timeval tv{static_cast<long>(step / 1000), static_cast<long>(step % 1000 * 1000)};
    int r = ::select(0, &host[0], &host[1], &host[2], &tv);
    int error = r < 0 ? WSAGetLastError() : 0;
    // A socket closed during the wait ends it (the host may report it ready or failed).
    for (int i = 0; i < 3; ++i)
      for (auto& m : members[i]) closed |= m.second->closed.load();
    if (closed) return Fail(kInterrupted);
    if (r < 0) return Fail(error);
    if (r > 0) {
      // A datagram socket whose queue held only datagrams of unexpected senders is not ready.
      {
        std::lock_guard<std::mutex> l(g_lock);
        for (auto& [h, s] : members[0])
          if (s->datagram && FD_ISSET(s->host, &host[0]) && !s->closed && !DropUnexpected(*s)) {
            FD_CLR(s->host, &host[0]);
            --r;
          }
      }
      if (r > 0) {
        write_sets(host);
        return static_cast<u32>(r);
      }
    }
    if (limited && Clock::now() >= deadline) {
      write_sets(nullptr);
      return 0;
    }
  }
}

u32 hle_recv(X86Context&, const Args& a) {
  int got = 0;
  u32 r = ReceiveBlocking(a[0], {Span{a[1], a[2]}}, 0, 0, static_cast<int>(a[3]), got);
  return r == 0 ? static_cast<u32>(got) : r;
}

u32 hle_recvfrom(X86Context&, const Args& a) {
  int got = 0;
  u32 r = ReceiveBlocking(a[0], {Span{a[1], a[2]}}, a[4], a[5], static_cast<int>(a[3]), got);
  return r == 0 ? static_cast<u32>(got) : r;
}

u32 hle_send(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  int len = 0, error = 0;
  if (!SendLength(*s, a[2], len, error)) return Fail(error);
  if (!Committed(a[1], static_cast<u32>(len))) return Fail(kFault);
  int sent = 0;
  u32 r = SendBlocking(a[0], reinterpret_cast<const char*>(Base() + a[1]), len, static_cast<int>(a[3]), nullptr, sent);
  return r == 0 ? static_cast<u32>(sent) : r;
}

u32 hle_sendto(X86Context&, const Args& a) {
  SocketPtr s = Lookup(a[0]);
  if (!s) return Fail(kNotSocket);
  int len = 0, error = 0;
  if (!SendLength(*s, a[2], len, error)) return Fail(error);
  if (!Committed(a[1], static_cast<u32>(len))) return Fail(kFault);
  sockaddr_in to;
  const sockaddr_in* target = nullptr;
  if (a[4]) {
    if (!ReadAddress(a[4], a[5], to, error)) return Fail(error);
    target = &to;
  }
  int sent = 0;
  u32 r = SendBlocking(a[0], reinterpret_cast<const char*>(Base() + a[1]), len, static_cast<int>(a[3]), target, sent);
  return r == 0 ? static_cast<u32>(sent) : r;
}

u32 hle_WSARecv(X86Context&, const Args& a) { return OverlappedReceive(a[0], a[1], a[2], a[3], a[4], 0, 0, a[5]); }

u32 hle_WSARecvFrom(X86Context&, const Args& a) {
  return OverlappedReceive(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

u32 hle_WSASend(X86Context&, const Args& a) {
  return GatherSend(a[0], a[1], a[2], a[3], static_cast<int>(a[4]), nullptr, a[5]);
}

u32 hle_WSASendTo(X86Context&, const Args& a) {
  sockaddr_in to;
  int error = 0;
  if (!ReadAddress(a[5], a[6], to, error)) return Fail(error);
  return GatherSend(a[0], a[1], a[2], a[3], static_cast<int>(a[4]), &to, a[7]);
}

u32 hle_WSAGetOverlappedResult(X86Context&, const Args& a) {
  u32 handle = a[0], overlapped = a[1], bytes_out = a[2], wait = a[3], flags_out = a[4];
  if (!Committed(overlapped, kOverlappedBytes) || !Writable(bytes_out, 4) || !Writable(flags_out, 4))
    return t_error = kFault, 0;
  for (;;) {
    bool pending = false;
    {
      std::lock_guard<std::mutex> l(g_lock);
      for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
        if (it->overlapped != overlapped || it->socket != handle) continue;
        SocketPtr s = Find(handle);
        int error = kNotSocket, n = -1;
        if (s) n = Receive(handle, *s, it->spans, it->from, it->fromlen, 0, error);
        if (n < 0 && error == kWouldBlock) {
          pending = true;
        } else {
          Complete(overlapped, n < 0 ? 0 : static_cast<u32>(n), n < 0 ? static_cast<u32>(error) : 0);
          g_pending.erase(it);
        }
        break;
      }
    }
    if (!pending) break;
    if (!wait) return t_error = kIncomplete, 0;
    // The receive leaves the list when it completes, is cancelled or its socket is closed.
    Sleep(1);
  }
  u32 status = Ld(overlapped);
  if (status == kStillPending) return t_error = kIncomplete, 0;
  if (bytes_out) St(bytes_out, Ld(overlapped + 4));
  if (flags_out) St(flags_out, 0);
  if (status == 0) return 1;
  t_error = static_cast<int>(status);
  return 0;
}

u32 hle_WSACancelOverlappedIO(X86Context&, const Args& a) {
  std::lock_guard<std::mutex> l(g_lock);
  if (!Find(a[0])) return Fail(kNotSocket);
  for (auto it = g_pending.begin(); it != g_pending.end();) {
    if (it->socket == a[0]) {
      Complete(it->overlapped, 0, kAborted);
      it = g_pending.erase(it);
    } else {
      ++it;
    }
  }
  return 0;
}

u32 hle_XNetStartup(X86Context&, const Args&) {
  Start();
  return 0;
}

u32 hle_XNetGetEthernetLinkStatus(X86Context&, const Args&) { return 11; }  // active, 100 Mbit/s, full duplex

u32 hle_XNetRandom(X86Context&, const Args& a) {
  if (!Committed(a[0], a[1])) return kFault;
  FillRandom(Base() + a[0], a[1]);
  return 0;
}

u32 hle_XNetCreateKey(X86Context&, const Args& a) {
  if (!Committed(a[0], 8) || !Committed(a[1], 16)) return kFault;
  FillRandom(Base() + a[0], 8);
  FillRandom(Base() + a[1], 16);
  Base()[a[0]] &= 0x0F;
  return 0;
}

u32 hle_XNetRegisterKey(X86Context&, const Args& a) {
  if (!Committed(a[0], 8)) return kFault;
  std::lock_guard<std::mutex> l(g_nat_lock);
  std::memcpy(g_kid, Base() + a[0], 8);
  return 0;
}

u32 hle_XNetUnregisterKey(X86Context&, const Args&) { return 0; }

u32 hle_XNetGetTitleXnAddr(X86Context&, const Args& a) {
  Start();
  if (Committed(a[0], 36)) {
    std::vector<uint8_t> r = OwnRecord();
    std::memcpy(Base() + a[0], r.data(), 36);
  }
  return 6;  // an Ethernet address, statically set
}

u32 hle_XNetXnAddrToInAddr(X86Context&, const Args& a) {
  Start();
  u32 record = a[0], out = a[2];
  if (!Committed(record, 36) || !Committed(out, 4)) return kFault;
  u32 peer = ntohl(Ld(record));
  if (peer == 0) return kInvalid;
  if (Private(peer) && peer != g_local && !g_instance) {
    // A peer behind a router is reached at its public address.
    u32 join = JoinAddress();
    std::lock_guard<std::mutex> l(g_nat_lock);
    if (join && !Private(join)) peer = join;
    else if (g_remote) peer = g_remote;
  }
  {
    std::lock_guard<std::mutex> l(g_nat_lock);
    g_peers[peer].assign(Base() + record, Base() + record + 36);
  }
  St(out, htonl(peer));
  return 0;
}

u32 hle_XNetInAddrToXnAddr(X86Context&, const Args& a) {
  Start();
  u32 address = ntohl(a[0]), record = a[1], kid = a[2];
  if (!Committed(record, 36) || (kid && !Committed(kid, 8))) return kFault;
  std::lock_guard<std::mutex> l(g_nat_lock);
  std::vector<uint8_t> r;
  if (address == 0 || address == g_local) {
    r = OwnRecord();
  } else if (auto it = g_peers.find(address); it != g_peers.end()) {
    r = it->second;
  } else {
    r.assign(36, 0);
    u32 n = htonl(address);
    std::memcpy(r.data(), &n, 4);
  }
  std::memcpy(Base() + record, r.data(), 36);
  if (kid) std::memcpy(Base() + kid, g_kid, 8);
  return 0;
}

u32 hle_XNetDnsLookup(X86Context&, const Args& a) {
  Start();
  std::string name = kernel::ReadCString(a[0], 256);
  u32 out = a[2];
  if (!Committed(out, 4)) return kFault;
  u32 block = mem::AllocSystem(40, 16);
  if (!block) return kNoBuffers;
  std::vector<u32> found = Resolve(name, 8);
  St(block, found.empty() ? kHostNotFound : 0);
  St(block + 4, static_cast<u32>(found.size()));
  for (size_t i = 0; i < found.size(); ++i) St(block + 8 + 4 * static_cast<u32>(i), htonl(found[i]));
  St(out, block);
  logx::Write(Level::Detail, "xnet: dns %s -> %u addresses", name.c_str(), static_cast<unsigned>(found.size()));
  Signal(a[1]);
  return 0;
}

u32 hle_XNetDnsRelease(X86Context&, const Args& a) {
  mem::FreeSystem(a[0]);
  return 0;
}

u32 hle_XOnlineStartup(X86Context&, const Args&) { return 0; }
u32 hle_XOnlineCleanup(X86Context&, const Args&) { return 0; }

}  // namespace xnet
