// The synthetic title's controller, socket and movie library calls, written by hand in the form
// the recompiler generates. The part to run is the first word of D:\mode_input:
//   pads    reads its ports while the test port plays the pad cases with virtual joysticks, then
//           the controller library's edge cases, the launch check and the movie overrides;
//   keys    reads port 0 and prints each change until Back is pressed (the keyboard drives it);
//   script  reads port 0 for 2.2 s and prints each change with its time (the pad script);
//   net     finds the other copies on this machine by broadcast and answers each, then makes a
//           blocking receive with a time limit and no peer;
//   bench   times button changes through the test port's virtual pad.
//
// The library functions are guest functions at the addresses of TITLE_INPUT_LIBRARY; the port
// binds each one to the framework.
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "title_input.h"

using namespace title;
using namespace title::input;

// --- The library functions (bound by the port) ------------------------------------------------

namespace {

// Default body of a library function that the port has not bound: it stops with the function's
// name in the message. The string is static so that the text handed to x86_trap stays valid after
// this frame is left.
void Trap(X86Context& ctx, uint8_t* base, const char* name) {
  static std::string why;
  why = std::string("the library function ") + name + " is not bound";
  x86_trap(ctx, base, why.c_str());
}

}  // namespace

// The game's own bodies of the routines the port's overrides run after their work.
X86_FUNCTION(0002C580) {  // launch of another executable (path, launch data): the title's own answer
  ctx.eax = 0x600D;
  // Skips the return address (4) and two 4-byte arguments (8), as stdcall asks of the callee. The
  // caller never corrects ESP, so a wrong sum here would shift every later stack access.
  ctx.esp += 4 + 8;
}
X86_FUNCTION(0002C5C0) {  // the movie routine behind the timing floor: answers the field at +0x13C
  // On entry [esp] is the return address, so the first argument lies at esp + 4.
  uint32_t movie = x86_load32(base, ctx.esp + 4);
  // A null movie gets the marker 0x0B1E and no guest memory is read.
  ctx.eax = movie ? x86_load32(base, movie + 0x13C) : 0x0B1E;
  ctx.esp += 4 + 4;
}
X86_FUNCTION(0002C600) {  // the movie routine behind the pass-through
  ctx.eax = 0x7A55;
  ctx.esp += 4 + 4;
}

#define TITLE_INPUT_DEFAULT(name, address) \
  X86_FUNCTION(address) { Trap(ctx, base, #name); }
// The library functions whose default body is a trap. 0002C580, 0002C5C0 and 0002C600 are left out
// because they have real bodies above, and a second definition would clash.
#define TITLE_INPUT_TRAPS(X)                                                                            \
  X(XInitDevices, 0002C400) X(XInputOpen, 0002C440) X(XInputClose, 0002C480) X(XInputGetState, 0002C4C0) \
  X(XInputSetState, 0002C500) X(XMountUtilityDrive, 0002C540) X(WSAStartup, 0002C640)                    \
  X(WSAGetLastError, 0002C680) X(Socket, 0002C6C0) X(CloseSocket, 0002C700) X(SetSockOpt, 0002C740)       \
  X(Bind, 0002C780) X(GetSockName, 0002C7C0) X(RecvFrom, 0002C800) X(SendTo, 0002C840)                   \
  X(Select, 0002C880) X(XNetGetTitleXnAddr, 0002C8C0) X(PadStep, 0002C900) X(BenchPress, 0002C940)        \
  X(BenchSeen, 0002C980)
TITLE_INPUT_TRAPS(TITLE_INPUT_DEFAULT)
#undef TITLE_INPUT_DEFAULT

namespace {

#define TITLE_INPUT_POINTER(name, address) sub_##address,
// CallLib indexes this table with a Lib value, so the enum and TITLE_INPUT_LIBRARY must keep the
// same order.
constexpr X86Function kLib[] = {TITLE_INPUT_LIBRARY(TITLE_INPUT_POINTER)};
#undef TITLE_INPUT_POINTER

// Fills the return-address slot of each call made below. Control comes back through the ordinary
// C++ return; the bodies above step over this word without reading it.
constexpr uint32_t kReturnAddress = 0x0002CFF0;

// A direct call of a library function (stdcall: it pops its arguments).
uint32_t CallLib(X86Context& ctx, uint8_t* base, Lib f, std::initializer_list<uint32_t> args) {
  // Pushes from last to first, so that the first argument ends lowest. For {a, b} the callee finds
  // the return address at esp, a at esp + 4 and b at esp + 8.
  for (auto it = args.end(); it != args.begin();) x86_push(ctx, base, *--it);
  x86_push(ctx, base, kReturnAddress);
  kLib[f](ctx, base);
  return ctx.eax;
}

// Like CallLib, but the target is a kernel import: its address is read from the thunk at call time
// and called indirectly. These imports also pop their own arguments, so ESP is not adjusted here.
uint32_t Kernel(X86Context& ctx, uint8_t* base, ImportId which, std::initializer_list<uint32_t> args) {
  for (auto it = args.end(); it != args.begin();) x86_push(ctx, base, *--it);
  x86_push(ctx, base, kReturnAddress);
  x86_indirect_call(ctx, base, x86_load32(base, Thunk(which)));
  return ctx.eax;
}

// DbgPrint (cdecl: the caller pops).
void Print(X86Context& ctx, uint8_t* base, StringId format, std::initializer_list<uint32_t> args) {
  for (auto it = args.end(); it != args.begin();) x86_push(ctx, base, *--it);
  x86_push(ctx, base, Str(format));
  x86_push(ctx, base, kReturnAddress);
  x86_indirect_call(ctx, base, x86_load32(base, Thunk(i_DbgPrint)));
  // The callee took off only the return address. The format and the arguments remain: with two
  // arguments that is 3 words, 12 bytes.
  ctx.esp += 4 * static_cast<uint32_t>(args.size() + 1);
}

void Line(X86Context& ctx, uint8_t* base, StringId what, uint32_t value) { Print(ctx, base, f_input, {Str(what), value}); }

// Milliseconds of the guest clock.
uint32_t Ms(X86Context& ctx, uint8_t* base) {
  Kernel(ctx, base, i_KeQueryPerformanceCounter, {});
  // The 64-bit counter comes back split, high half in EDX and low half in EAX, so both must be
  // read before another guest call changes them.
  uint64_t ticks = uint64_t{ctx.edx} << 32 | ctx.eax;
  // Scales by 15/11 to nanoseconds, then to milliseconds: 733,333,334 ticks * 15 / 11 =
  // 1,000,000,000, which gives 1000. Multiplying first keeps the precision. Callers use
  // differences of two readings.
  return static_cast<uint32_t>(ticks * 15 / 11 / 1000000);
}

void Delay(X86Context& ctx, uint8_t* base, uint32_t ms) {
  // A negative time is relative to now, in units of 100 ns: 8 ms becomes -80000. A positive value
  // would be taken as an absolute time.
  int64_t t = -static_cast<int64_t>(ms) * 10000;
  std::memcpy(base + kTime, &t, 8);
  Kernel(ctx, base, i_KeDelayExecutionThread, {0, 0, kTime});
}

// Reads a small game file into kFileBuffer (zero-terminated); false when it is not there.
bool ReadFile(X86Context& ctx, uint8_t* base, StringId path) {
  Kernel(ctx, base, i_RtlInitAnsiString, {kAnsi, Str(path)});
  // Object attributes: no root directory, the name string, then the flag for a case-insensitive
  // name.
  x86_store32(base, kObject, 0);
  x86_store32(base, kObject + 4, kAnsi);
  x86_store32(base, kObject + 8, 0x40);
  // The handle is written just behind the 8-byte I/O status block, so the two outputs do not
  // overlap.
  uint32_t out = kIoStatus + 8;
  // Opens an existing file and never creates one. On a nonzero status there is no handle to close.
  if (Kernel(ctx, base, i_NtCreateFile, {out, 0x80100000u, kObject, kIoStatus, 0, 0x80, 3, 1, 0x60}) != 0) return false;
  uint32_t file = x86_load32(base, out);
  // Clears 0x100 bytes while the read takes at most 0xFF, so a terminating zero remains even when
  // the file is longer.
  std::memset(base + kFileBuffer, 0, 0x100);
  Kernel(ctx, base, i_NtReadFile, {file, 0, 0, 0, kIoStatus, kFileBuffer, 0xFF, 0});
  Kernel(ctx, base, i_NtClose, {file});
  return true;
}

// The view ends at the first zero byte and points into kFileBuffer itself, so the next ReadFile
// changes the text under it.
std::string_view FileText(uint8_t* base) { return reinterpret_cast<const char*>(base + kFileBuffer); }

// Widens a signed 16-bit field with its sign, so that stored 0xFFFF is passed to Print as -1 and
// not 65535.
uint32_t Signed16(uint8_t* base, uint32_t at) {
  int16_t v;
  std::memcpy(&v, base + at, 2);
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}
uint32_t Byte(uint8_t* base, uint32_t at) { return base[at]; }
uint32_t Word16(uint8_t* base, uint32_t at) { return base[at] | base[at + 1] << 8; }

void End(X86Context& ctx, uint8_t* base) { Kernel(ctx, base, i_HalReturnToFirmware, {0}); }

// --- pads ---------------------------------------------------------------------------------------

void Pads(X86Context& ctx, uint8_t* base) {
  CallLib(ctx, base, kXInitDevices, {1, kPadTable});
  // Opens ports 0 to 3 and keeps the handles in guest memory, one word per port, where the lambda
  // below reads them back.
  for (uint32_t p = 0; p < 4; ++p) x86_store32(base, kHandles + 4 * p, CallLib(ctx, base, kXInputOpen, {kPadTable, p, 0, 0}));
  auto handle = [&](uint32_t port) { return x86_load32(base, kHandles + 4 * port); };
  // Each kPadStep call fills the record at kStep: the port, a rumble flag, then four bytes of
  // rumble values. A zero answer ends the steps.
  for (uint32_t i = 0; CallLib(ctx, base, kPadStep, {i}); ++i) {
    uint32_t port = x86_load32(base, kStep);
    // A step with a port of 4 or more reads no state; the loop just goes on to the next step.
    if (port < 4) {
      // Clears the whole state (4-byte packet number, 2 of buttons, 8 analogue bytes, 4 signed
      // 16-bit axes: 22 bytes), so that fields the call leaves alone print as zero and not as the
      // previous step's values.
      std::memset(base + kState, 0, 22);
      uint32_t r = CallLib(ctx, base, kXInputGetState, {handle(port), kState});
      const uint32_t s = kState;
      Print(ctx, base, f_pad,
            {i, port, r, x86_load32(base, s), Word16(base, s + 4), Byte(base, s + 6), Byte(base, s + 7), Byte(base, s + 8),
             Byte(base, s + 9), Byte(base, s + 10), Byte(base, s + 11), Byte(base, s + 12), Byte(base, s + 13),
             Signed16(base, s + 14), Signed16(base, s + 16), Signed16(base, s + 18), Signed16(base, s + 20),
             x86_load32(base, kPadTable)});
      if (x86_load32(base, kStep + 4)) {  // rumble
        std::memset(base + kFeedback, 0, 72);
        // Both 16-bit motor values are copied at once to offset 66, behind the feedback header.
        std::memcpy(base + kFeedback + 66, base + kStep + 8, 4);
        CallLib(ctx, base, kXInputSetState, {handle(port), kFeedback});
      }
    }
  }

  // The controller library's edges.
  Line(ctx, base, k_second_type, CallLib(ctx, base, kXInputOpen, {kSecondTable, 0, 0, 0}));
  // Valid ports are 0 to 3, so 4 is the first one out of range.
  Line(ctx, base, k_port4, CallLib(ctx, base, kXInputOpen, {kPadTable, 4, 0, 0}));
  // This handle value was not taken from XInputOpen.
  Line(ctx, base, k_unknown_state, CallLib(ctx, base, kXInputGetState, {0x12345670, kState}));
  Line(ctx, base, k_unknown_rumble, CallLib(ctx, base, kXInputSetState, {0x12345670, kFeedback}));
  std::memset(base + kFeedback, 0, 72);
  // Presets the status word, so that the line printed after the call shows whether the call wrote
  // it.
  x86_store32(base, kFeedback, 0xFFFF);
  Line(ctx, base, k_rumble_answer, CallLib(ctx, base, kXInputSetState, {handle(0), kFeedback}));
  Line(ctx, base, k_rumble_status, x86_load32(base, kFeedback));
  // The event starts unsignalled. Its handle goes into the feedback at +4, and the wait below then
  // shows whether the rumble call signalled it.
  Kernel(ctx, base, i_NtCreateEvent, {kEvent, 0, 0, 0});
  x86_store32(base, kFeedback + 4, x86_load32(base, kEvent));
  CallLib(ctx, base, kXInputSetState, {handle(0), kFeedback});
  // A timeout of zero makes the wait a poll: it reports the event's state at once instead of
  // blocking.
  int64_t none = 0;
  std::memcpy(base + kTime, &none, 8);
  Line(ctx, base, k_rumble_event, Kernel(ctx, base, i_NtWaitForSingleObject, {x86_load32(base, kEvent), 0, kTime}));
  CallLib(ctx, base, kXInputClose, {handle(3)});
  Line(ctx, base, k_closed_state, CallLib(ctx, base, kXInputGetState, {handle(3), kState}));
  Line(ctx, base, k_utility, CallLib(ctx, base, kXMountUtilityDrive, {1}));
  // The game's own launch body answers 0x600D, so that value in either line shows that the call
  // reached it.
  Line(ctx, base, k_refused, CallLib(ctx, base, kLaunchImage, {Str(k_other_xbe), 0}));
  Line(ctx, base, k_own_launch, CallLib(ctx, base, kLaunchImage, {Str(k_own_xbe), 0}));

  // The movie overrides.
  std::memset(base + kMovie, 0, 0x140);
  x86_store32(base, kMovie + 0x134, 0x80000000u);
  // The game's own routine answers this field, so the printed number shows what the override left
  // in it: first starting from 200, then from 700.
  x86_store32(base, kMovie + 0x13C, 200);
  Line(ctx, base, k_movie_raised, CallLib(ctx, base, kMovieTiming, {kMovie}));
  x86_store32(base, kMovie + 0x13C, 700);
  Line(ctx, base, k_movie_kept, CallLib(ctx, base, kMovieTiming, {kMovie}));
  // With a null movie the game's own routine answers 0x0B1E.
  Line(ctx, base, k_movie_null, CallLib(ctx, base, kMovieTiming, {0}));
  Line(ctx, base, k_movie_pass, CallLib(ctx, base, kMoviePass, {kMovie}));
}

// --- keys and script: a port read in a loop --------------------------------------------------------

void Watch(X86Context& ctx, uint8_t* base, bool script) {
  CallLib(ctx, base, kXInitDevices, {1, kPadTable});
  uint32_t h = CallLib(ctx, base, kXInputOpen, {kPadTable, 0, 0, 0});
  // Holds the state from offset 4 on. The packet number in front is left out, so a new packet with
  // the same buttons and axes prints nothing.
  uint8_t last[18] = {};
  bool connected = false, first = true;
  if (!script) Print(ctx, base, f_input, {Str(k_keys_ready), 0});
  uint32_t t0 = Ms(ctx, base);
  for (;;) {
    uint32_t t = Ms(ctx, base) - t0;
    if (t > (script ? 2200u : 40000u)) break;
    std::memset(base + kState, 0, 22);
    // Zero means a pad answered. The state was cleared just before, so a failed read does not
    // compare against old data.
    bool now = CallLib(ctx, base, kXInputGetState, {h, kState}) == 0;
    const uint32_t s = kState;
    // The first pass prints even when nothing is pressed; after that a line needs a change of
    // connection or of input.
    if (first || now != connected || std::memcmp(last, base + s + 4, 18) != 0) {
      first = false;
      connected = now;
      std::memcpy(last, base + s + 4, 18);
      if (script)
        Print(ctx, base, f_script,
              {t, now, Word16(base, s + 4), Byte(base, s + 6), Byte(base, s + 7), Byte(base, s + 8), Byte(base, s + 9),
               Signed16(base, s + 14), Signed16(base, s + 16)});
      else
        Print(ctx, base, f_keys,
              {t, Word16(base, s + 4), Byte(base, s + 6), Byte(base, s + 7), Byte(base, s + 8), Byte(base, s + 9),
               Byte(base, s + 10), Byte(base, s + 11), Byte(base, s + 12), Byte(base, s + 13), Signed16(base, s + 14),
               Signed16(base, s + 16)});
    }
    // Tested after the print, so the Back press itself still gets its line.
    if (!script && (Word16(base, s + 4) & 0x20)) break;  // Back ends the keys part
    Delay(ctx, base, script ? 4 : 8);
  }
  if (!script) Print(ctx, base, f_input, {Str(k_keys_done), 0});
}

// --- net ------------------------------------------------------------------------------------------

uint32_t Number(std::string_view& text) {
  while (!text.empty() && (text[0] < '0' || text[0] > '9')) text.remove_prefix(1);
  // The view is taken by reference and shortened, so repeated calls walk through a text: "5000 2"
  // gives 5000, then 2. Text without digits gives 0.
  uint32_t v = 0;
  while (!text.empty() && text[0] >= '0' && text[0] <= '9') v = v * 10 + uint32_t(text[0] - '0'), text.remove_prefix(1);
  return v;
}

// A guest address record: IPv4 family, port, address (host order).
void Address(uint8_t* base, uint32_t at, uint32_t ip, uint32_t port) {
  std::memset(base + at, 0, 16);
  base[at] = 2;
  // Port and address go in high byte first, as sockets expect: port 5000 (0x1388) is stored as 13
  // 88.
  base[at + 2] = uint8_t(port >> 8), base[at + 3] = uint8_t(port);
  base[at + 4] = uint8_t(ip >> 24), base[at + 5] = uint8_t(ip >> 16), base[at + 6] = uint8_t(ip >> 8), base[at + 7] = uint8_t(ip);
}

uint32_t SendText(X86Context& ctx, uint8_t* base, uint32_t s, const std::string& text, uint32_t to) {
  // Outgoing text has its own area above the 0x400 bytes used for receiving, so an answer does not
  // overwrite the packet just read. It must stay under 0x3C0 bytes, because the address records
  // start at kPacket + 0x7C0.
  uint32_t buffer = kPacket + 0x400;
  std::memcpy(base + buffer, text.data(), text.size());
  return CallLib(ctx, base, kSendTo, {s, buffer, uint32_t(text.size()), 0, to, 16});
}

uint32_t Bits(uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }

// Each copy broadcasts a hello with its number, answers each hello with an ack to its sender, and
// notes whom it has heard and who has acknowledged it. Without the configuration file nothing is
// sent.
void Net(X86Context& ctx, uint8_t* base) {
  if (!ReadFile(ctx, base, k_net_file)) return;
  std::string_view config = FileText(base);
  // The port comes first in the file, then the number of peers; each call consumes its number, so
  // the order matters.
  uint32_t port = Number(config), peers = Number(config);
  CallLib(ctx, base, kWSAStartup, {0x0202, kWsaData});
  CallLib(ctx, base, kXNetGetTitleXnAddr, {kXnAddr});
  Print(ctx, base, f_net_address, {Byte(base, kXnAddr), Byte(base, kXnAddr + 1), Byte(base, kXnAddr + 2), Byte(base, kXnAddr + 3)});
  // The last byte of the address serves as this copy's number. Receivers note only numbers below
  // 32.
  uint32_t me = Byte(base, kXnAddr + 3);
  uint32_t s = CallLib(ctx, base, kSocket, {2, 2, 17});
  x86_store32(base, kOption, 1);
  CallLib(ctx, base, kSetSockOpt, {s, 0xFFFF, 0x20, kOption, 4});  // broadcasts allowed
  // Address 0 binds to all local interfaces, which lets broadcasts in.
  Address(base, kAddr, 0, port);
  Print(ctx, base, f_net_call, {Str(k_bind), CallLib(ctx, base, kBind, {s, kAddr, 16}), 0, 0});
  x86_store32(base, kAddrLen, 16);
  CallLib(ctx, base, kGetSockName, {s, kAddr, kAddrLen});
  Print(ctx, base, f_net_bound, {Byte(base, kAddr + 4), Byte(base, kAddr + 5), Byte(base, kAddr + 6), Byte(base, kAddr + 7),
                                 uint32_t(Byte(base, kAddr + 2) << 8 | Byte(base, kAddr + 3))});

  const uint32_t broadcast = kPacket + 0x7C0, sender = kPacket + 0x7E0;
  Address(base, broadcast, 0xFFFFFFFF, port);
  const std::string hello = "hello " + std::to_string(me), ack = "ack " + std::to_string(me);
  // heard and acked are bit masks by copy number: number 3 sets bit 3, value 8. done_at stays 0
  // until enough peers are in both.
  uint32_t heard = 0, acked = 0, done_at = 0, next = 0;
  uint32_t t0 = Ms(ctx, base);
  for (;;) {
    uint32_t t = Ms(ctx, base) - t0;
    // After success the loop runs another 1500 ms, so that slower copies still get their acks; 20
    // s is the limit in any case.
    if (t > 20000 || (done_at && t - done_at > 1500)) break;
    if (t >= next) {
      // Repeated about every 100 ms, since a datagram may be lost or a peer may start later.
      SendText(ctx, base, s, hello, broadcast);
      next = t + 100;
    }
    // The set (a count of 1, then the socket) is rebuilt on each round because select overwrites
    // it with its result.
    x86_store32(base, kFdSet, 1);
    x86_store32(base, kFdSet + 4, s);
    x86_store32(base, kTimeval, 0);
    // Waits at most 20,000 microseconds, so the loop returns to its time checks and the next hello
    // even when nothing arrives.
    x86_store32(base, kTimeval + 4, 20000);
    if (static_cast<int32_t>(CallLib(ctx, base, kSelect, {0, kFdSet, 0, 0, kTimeval})) <= 0) continue;
    x86_store32(base, kAddrLen, 16);
    int32_t n = static_cast<int32_t>(CallLib(ctx, base, kRecvFrom, {s, kPacket, 0x3FF, 0, sender, kAddrLen}));
    if (n <= 0) continue;
    // The receive was limited to 0x3FF bytes, so this zero fits below the send area. Print needs
    // it, as it gets the packet as a string.
    base[kPacket + n] = 0;
    std::string_view text(reinterpret_cast<const char*>(base + kPacket), static_cast<size_t>(n));
    bool is_hello = text.substr(0, 6) == "hello ", is_ack = text.substr(0, 4) == "ack ";
    std::string_view rest = text;
    uint32_t who = Number(rest);
    uint32_t& seen = is_hello ? heard : acked;
    // The bound keeps the shift within 32 bits, and the mask lets each copy print once per kind of
    // message however often it repeats.
    if ((is_hello || is_ack) && who < 32 && !(seen & (1u << who))) {
      seen |= 1u << who;
      Print(ctx, base, f_net_from,
            {Byte(base, sender + 4), Byte(base, sender + 5), Byte(base, sender + 6), Byte(base, sender + 7),
             uint32_t(Byte(base, sender + 2) << 8 | Byte(base, sender + 3)), kPacket});
    }
    // Repeated hellos are answered too, since the earlier ack may have been lost.
    if (is_hello) SendText(ctx, base, s, ack, sender);
    // This copy's own number is not filtered out, so a broadcast that comes back to it counts as a
    // peer.
    if (!done_at && Bits(heard) >= peers && Bits(acked) >= peers) done_at = t;
  }
  Print(ctx, base, f_net_peers, {heard, acked});

  // A blocking receive with a time limit of 300 ms and nobody sending.
  uint32_t lone = CallLib(ctx, base, kSocket, {2, 2, 17});
  // Port 0 lets the system pick a free port, which no other copy sends to.
  Address(base, kAddr, 0, 0);
  CallLib(ctx, base, kBind, {lone, kAddr, 16});
  x86_store32(base, kOption, 300);
  CallLib(ctx, base, kSetSockOpt, {lone, 0xFFFF, 0x1006, kOption, 4});
  uint32_t before = Ms(ctx, base);
  uint32_t r = CallLib(ctx, base, kRecvFrom, {lone, kPacket, 0x400, 0, 0, 0});
  // The error is fetched before any other socket call can replace it.
  uint32_t error = CallLib(ctx, base, kWSAGetLastError, {});
  Print(ctx, base, f_net_call, {Str(k_blocking), r, error, Ms(ctx, base) - before});
  CallLib(ctx, base, kCloseSocket, {lone});
  CallLib(ctx, base, kCloseSocket, {s});
  Print(ctx, base, f_input, {Str(k_net_done), 0});
}

// --- bench ----------------------------------------------------------------------------------------

void Bench(X86Context& ctx, uint8_t* base) {
  CallLib(ctx, base, kXInitDevices, {1, kPadTable});
  uint32_t h = CallLib(ctx, base, kXInputOpen, {kPadTable, 0, 0, 0});
  // Step 0 presses nothing: its answer is the number of changes to time.
  uint32_t presses = CallLib(ctx, base, kBenchPress, {0});
  for (uint32_t i = 1; i <= presses; ++i) {
    CallLib(ctx, base, kBenchPress, {i});
    // Odd steps are presses and even ones releases, so the first analogue button must read 255
    // after step 1 and 0 after step 2.
    uint8_t want = (i & 1) ? 255 : 0;
    // Polls without a delay, since a sleep would be added to the measured time.
    for (;;) {
      if (CallLib(ctx, base, kXInputGetState, {h, kState}) == 0 && base[kState + 6] == want) break;
    }
    // Reported only once the new value has been read, which closes the interval begun by
    // kBenchPress with the same number.
    CallLib(ctx, base, kBenchSeen, {i});
  }
  CallLib(ctx, base, kBenchSeen, {0});
}

}  // namespace

void sub_0002C000(X86Context& ctx, uint8_t* base) {  // void Input(void)
  // Without the mode file no part runs and the title carries on after this call.
  if (ReadFile(ctx, base, k_mode_input)) {
    std::string_view part = FileText(base);
    // Cuts at the first space or line end; a text with neither is kept whole. The view points into
    // kFileBuffer, which Net refills, so it must not be used after a part has run.
    part = part.substr(0, part.find_first_of(" \r\n"));
    if (part == "pads") Pads(ctx, base);
    else if (part == "keys") Watch(ctx, base, false);
    else if (part == "script") Watch(ctx, base, true);
    else if (part == "net") Net(ctx, base);
    else if (part == "bench") Bench(ctx, base);
    // Runs after each part, and also when the word matches none of them.
    End(ctx, base);
  }
  // Pops only the return address, as the function takes no arguments.
  ctx.esp += 4;
}
