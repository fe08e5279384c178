#pragma once
// The console's socket library and its network-address routines over the host's Winsock 2.2, so
// that a game's link play reaches other copies of the port on this machine (--instance 1..8 use
// 127.0.0.N), on the local network, or at the one address the player set (network.join_ip).
//
// Socket routines fail the console's way: the result -1 (0 for the boolean ones) and an error
// code kept per thread, which WSAGetLastError answers. Every wait ends: at the guest's own time
// limits (SO_RCVTIMEO, SO_SNDTIMEO, the select limit, 10 s for a connect) and, for waits without
// a limit, when their socket is closed (error 10004). Datagrams from senders that are not peers
// (another address than the player's join address on the internet; as an instance, anything but
// the other instances) are dropped.
#include <cstdint>

#include "kernel/kernel.h"

namespace xnet {

using u32 = uint32_t;
using kernel::Args;

// Closes every host socket and forgets all sockets and pending receives (before a relaunch).
void CloseSockets();

// The routines, by console name, with their number of stack arguments.
u32 hle_WSAStartup(X86Context& ctx, const Args& a);            // 2: version, data record
u32 hle_WSAGetLastError(X86Context& ctx, const Args& a);       // 0
u32 hle_socket(X86Context& ctx, const Args& a);                // 3: family, type, protocol
u32 hle_closesocket(X86Context& ctx, const Args& a);           // 1
u32 hle_shutdown(X86Context& ctx, const Args& a);              // 2
u32 hle_ioctlsocket(X86Context& ctx, const Args& a);           // 3: socket, command, value
u32 hle_setsockopt(X86Context& ctx, const Args& a);            // 5
u32 hle_getsockopt(X86Context& ctx, const Args& a);            // 5
u32 hle_getsockname(X86Context& ctx, const Args& a);           // 3
u32 hle_bind(X86Context& ctx, const Args& a);                  // 3
u32 hle_connect(X86Context& ctx, const Args& a);               // 3
u32 hle_listen(X86Context& ctx, const Args& a);                // 2
u32 hle_accept(X86Context& ctx, const Args& a);                // 3
u32 hle_select(X86Context& ctx, const Args& a);                // 5
u32 hle_recv(X86Context& ctx, const Args& a);                  // 4
u32 hle_recvfrom(X86Context& ctx, const Args& a);              // 6
u32 hle_send(X86Context& ctx, const Args& a);                  // 4
u32 hle_sendto(X86Context& ctx, const Args& a);                // 6
u32 hle_WSARecv(X86Context& ctx, const Args& a);               // 7
u32 hle_WSARecvFrom(X86Context& ctx, const Args& a);           // 9
u32 hle_WSASend(X86Context& ctx, const Args& a);               // 7
u32 hle_WSASendTo(X86Context& ctx, const Args& a);             // 9
u32 hle_WSAGetOverlappedResult(X86Context& ctx, const Args& a);  // 5
u32 hle_WSACancelOverlappedIO(X86Context& ctx, const Args& a);   // 1
u32 hle_XNetStartup(X86Context& ctx, const Args& a);             // 1: parameters (ignored)
u32 hle_XNetGetEthernetLinkStatus(X86Context& ctx, const Args& a);  // 0
u32 hle_XNetRandom(X86Context& ctx, const Args& a);              // 2: buffer, length
u32 hle_XNetCreateKey(X86Context& ctx, const Args& a);           // 2: key id, key
u32 hle_XNetRegisterKey(X86Context& ctx, const Args& a);         // 2: key id, key
u32 hle_XNetUnregisterKey(X86Context& ctx, const Args& a);       // 1: key id
u32 hle_XNetGetTitleXnAddr(X86Context& ctx, const Args& a);      // 1: address record
u32 hle_XNetXnAddrToInAddr(X86Context& ctx, const Args& a);      // 3: record, key id, IPv4 out
u32 hle_XNetInAddrToXnAddr(X86Context& ctx, const Args& a);      // 3: IPv4, record out, key id out
u32 hle_XNetDnsLookup(X86Context& ctx, const Args& a);           // 3: name, event, answer out
u32 hle_XNetDnsRelease(X86Context& ctx, const Args& a);          // 1: answer
u32 hle_XOnlineStartup(X86Context& ctx, const Args& a);          // 1
u32 hle_XOnlineCleanup(X86Context& ctx, const Args& a);          // 0

}  // namespace xnet

#define XNET_ROUTINES(X)                                                                                    \
  X(hle_WSAStartup) X(hle_WSAGetLastError) X(hle_socket) X(hle_closesocket) X(hle_shutdown) X(hle_ioctlsocket) \
  X(hle_setsockopt) X(hle_getsockopt) X(hle_getsockname) X(hle_bind) X(hle_connect) X(hle_listen)             \
  X(hle_accept) X(hle_select) X(hle_recv) X(hle_recvfrom) X(hle_send) X(hle_sendto) X(hle_WSARecv)            \
  X(hle_WSARecvFrom) X(hle_WSASend) X(hle_WSASendTo) X(hle_WSAGetOverlappedResult)                            \
  X(hle_WSACancelOverlappedIO) X(hle_XNetStartup) X(hle_XNetGetEthernetLinkStatus) X(hle_XNetRandom)           \
  X(hle_XNetCreateKey) X(hle_XNetRegisterKey) X(hle_XNetUnregisterKey) X(hle_XNetGetTitleXnAddr)              \
  X(hle_XNetXnAddrToInAddr) X(hle_XNetInAddrToXnAddr) X(hle_XNetDnsLookup) X(hle_XNetDnsRelease)              \
  X(hle_XOnlineStartup) X(hle_XOnlineCleanup)
#define XNET_USING(name) using xnet::name;
XNET_ROUTINES(XNET_USING)
#undef XNET_USING
