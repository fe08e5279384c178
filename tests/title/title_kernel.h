#pragma once
// The synthetic title's kernel part: the kernel paths the games use beyond the title's first
// walk (virtual memory, calls from the host with arguments, waits on several objects with
// mutants, pulses, the x87 routines, the time-stamp counter, threads that park themselves for
// good and many threads woken at once), and the wake-up benchmark. Shared by the guest functions
// (title_kernel.cpp), the test port's routines (title_kernel_port.cpp) and the tests.
#include <cstdint>

#include "kernel/recompiled.h"
#include "layout.h"

namespace title::kernel {

// --- Guest functions -----------------------------------------------------------------------------
inline constexpr uint32_t kMain = 0x00024000;       // void KernelPart(uint32 bench)
inline constexpr uint32_t kSleeper = 0x00024100;    // void __stdcall Sleeper(uint32 slot): sleeps for ever
inline constexpr uint32_t kParked = 0x00024200;     // void __stdcall Parked(uint32 index): waits for kGo, then kRelease
inline constexpr uint32_t kArgs = 0x00024300;       // uint32 __stdcall Args(a, b, c, d): notes its stack
inline constexpr uint32_t kArgsCdecl = 0x00024340;  // uint32 Args(a, b, c, d), the caller pops
inline constexpr uint32_t kHolder = 0x00024400;     // void __stdcall Holder(uint32): takes both mutants, ends
inline constexpr uint32_t kPulsed = 0x00024500;     // void __stdcall Pulsed(uint32 event handle)

// The C library's x87 routines at the title's addresses (0x40 apart, in this order); the port
// binds each to the framework's routine.
#define TITLE_X87_ROUTINES(X) X(sin) X(cos) X(tan) X(asin) X(acos) X(atan) X(sqrt) X(log) X(log10) X(pow)
inline constexpr uint32_t kX87Base = 0x00024800;
#define TITLE_X87_ENUM(name) x87_##name##_routine,
enum X87Routine : uint32_t { TITLE_X87_ROUTINES(TITLE_X87_ENUM) kX87Count };
#undef TITLE_X87_ENUM
inline constexpr uint32_t X87(X87Routine r) { return kX87Base + 0x40 * r; }

// Host routines of the test port at guest addresses (their guest bodies trap).
inline constexpr uint32_t kCallArgs = 0x00024C00;    // uint32 CallArgs(void): CallGuest(kArgs...) twice
inline constexpr uint32_t kNoteThread = 0x00024C40;  // void __stdcall NoteThread(slot): the calling host thread
inline constexpr uint32_t kCpuUs = 0x00024C80;       // uint32 __stdcall CpuUs(slot): its CPU time in us
inline constexpr uint32_t kHostUs = 0x00024CC0;      // uint32 HostUs(void): host time in us
inline constexpr uint32_t kSpeed = 0x00024D00;       // void __stdcall Speed(game speed, fast forward)
inline constexpr uint32_t kHostTrips = 0x00024D40;   // uint32 __stdcall HostTrips(count): ns per Win32 round trip

// --- Data (in .data, after the graphics part's) ----------------------------------------------------
inline constexpr uint32_t kArea = kData + 0x8000;
inline constexpr uint32_t kLabels = kArea;                 // formats of the part's lines
inline constexpr uint32_t kLabelsSize = 0x400;
inline constexpr uint32_t kForever = kArea + 0x400;        // LARGE_INTEGER 0x8000000000000000
inline constexpr uint32_t kTimeout = kArea + 0x408;        // LARGE_INTEGER, relative
inline constexpr uint32_t kReady = kArea + 0x410;          // parked threads about to wait
inline constexpr uint32_t kWoken = kArea + 0x414;          // parked threads woken
inline constexpr uint32_t kGo = kArea + 0x418;             // the event parked threads wait for
inline constexpr uint32_t kRelease = kArea + 0x41C;        // the event they end on, once all woke
inline constexpr uint32_t kReturns = kArea + 0x420;        // per sleeper slot: times its sleep returned
inline constexpr uint32_t kStatus = kArea + 0x430;         // per sleeper slot: its last sleep's status
inline constexpr uint32_t kKthreads = kArea + 0x440;       // per sleeper slot: its thread object
inline constexpr uint32_t kHolderStatus = kArea + 0x450;
inline constexpr uint32_t kPulsedCount = kArea + 0x454;
inline constexpr uint32_t kHandle = kArea + 0x458;         // an out-parameter
inline constexpr uint32_t kMutants = kArea + 0x460;        // two handles
inline constexpr uint32_t kList = kArea + 0x470;           // a list of handles or objects (4)
inline constexpr uint32_t kSeen = kArea + 0x480;           // what Args saw: ESP and 4 arguments, twice
inline constexpr uint32_t kBaseIo = kArea + 0x4C0, kSizeIo = kArea + 0x4C4, kOld = kArea + 0x4C8;
inline constexpr uint32_t kInfo = kArea + 0x4E0;           // MEMORY_BASIC_INFORMATION (28 bytes)
inline constexpr uint32_t kKMutants = kArea + 0x500;       // two KMUTANTs (0x20 each)
inline constexpr uint32_t kKEvent = kArea + 0x540;         // a KEVENT (0x10)
inline constexpr uint32_t kSleepers = kArea + 0x560;       // the sleepers' thread handles (3)
inline constexpr uint32_t kKTimer = kArea + 0x580;         // a KTIMER (0x28)
inline constexpr uint32_t kThreads = kArea + 0x800;        // up to kMaxParked thread handles
inline constexpr uint32_t kWakeTimes = kArea + 0xC00;      // per parked thread: counter when woken (8 bytes)
inline constexpr uint32_t kAreaEnd = kArea + 0x1400;
inline constexpr uint32_t kMaxParked = 256;
static_assert(kThreads + 4 * kMaxParked <= kWakeTimes && kWakeTimes + 8 * kMaxParked <= kAreaEnd);
static_assert(kAreaEnd <= kTlsIndex, "the kernel part's data must fit in .data");

// Threads parked on one event that the test wakes together, and the benchmark's counts.
inline constexpr uint32_t kParkedThreads = 64;
inline constexpr uint32_t kBenchCounts[] = {1, 16, 256};

}  // namespace title::kernel

// Every address of the kernel part that has a function, for X86FuncMappings.
#define TITLE_KERNEL_ADDRESSES(X)                                                                  \
  X(00024000) X(00024100) X(00024200) X(00024300) X(00024340) X(00024400) X(00024500) X(00024800) \
  X(00024840) X(00024880) X(000248C0) X(00024900) X(00024940) X(00024980) X(000249C0) X(00024A00) \
  X(00024A40) X(00024C00) X(00024C40) X(00024C80) X(00024CC0) X(00024D00) X(00024D40)
#define TITLE_KERNEL_DECLARE(addr) void sub_##addr(X86Context& ctx, uint8_t* base);
TITLE_KERNEL_ADDRESSES(TITLE_KERNEL_DECLARE)
#undef TITLE_KERNEL_DECLARE
#define TITLE_KERNEL_MAPPING(addr) {0x##addr, sub_##addr},
#define TITLE_KERNEL_MAPPINGS TITLE_KERNEL_ADDRESSES(TITLE_KERNEL_MAPPING)
