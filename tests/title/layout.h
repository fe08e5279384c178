#pragma once
// The synthetic test title's guest layout, shared by the tool that writes its executables
// (make_title) and by its hand-written guest functions (title.cpp): where the code, the kernel
// import table, the strings and the globals lie in guest memory.
//
// To add something the title needs:
//   - a kernel import: a row in TITLE_IMPORTS (name, ordinal); call it as Import(i_<name>, ...);
//   - a string constant: a row in TITLE_STRINGS (name, text); its address is title::Str(k_name);
//   - a global variable: a row in TITLE_GLOBALS (name, bytes); its address is title::Global(g_name);
//   - a guest function: pick a free address in the code range and define it in title.cpp (see
//     there), then list it in X86FuncMappings.
#include <array>
#include <cstdint>
#include <string_view>

// The kernel calls of the title's kernel part (title_kernel.h).
#define TITLE_KERNEL_IMPORTS(X)          \
  X(NtProtectVirtualMemory, 204)         \
  X(NtQueryVirtualMemory, 217)           \
  X(NtFreeVirtualMemory, 199)            \
  X(NtPulseEvent, 205)                   \
  X(NtQueryMutant, 213)                  \
  X(KeAlertThread, 93)                   \
  X(KeInitializeMutant, 110)             \
  X(KeInitializeEvent, 108)              \
  X(KeWaitForMultipleObjects, 158)       \
  X(KeSetEvent, 145)                     \
  X(KeReleaseMutant, 131)                \
  X(NtQueryEvent, 209)
#include "title_input_strings.h"

namespace title {

inline constexpr uint32_t kBase = 0x00010000;
inline constexpr uint32_t kText = 0x00011000;      // .text: the guest functions' addresses
inline constexpr uint32_t kTextSize = 0x00020000;
inline constexpr uint32_t kRdata = 0x00040000;     // .rdata: kernel imports, TLS directory, strings
inline constexpr uint32_t kRdataSize = 0x00010000;
inline constexpr uint32_t kData = 0x00050000;      // .data: globals, zero at start
inline constexpr uint32_t kDataSize = 0x00010000;
inline constexpr uint32_t kLazy = 0x00060000;      // .lazy: a section loaded only on request
inline constexpr uint32_t kLazySize = 0x00001000;
inline constexpr uint32_t kTitleId = 0x4C540001;

// Kernel imports, in the order of the import table (one slot each, then a zero).
#define TITLE_IMPORTS(X)                 \
  X(DbgPrint, 8)                         \
  X(HalReturnToFirmware, 49)             \
  X(InterlockedIncrement, 53)            \
  X(KeDelayExecutionThread, 99)          \
  X(KeInitializeDpc, 107)                \
  X(KeInitializeTimerEx, 113)            \
  X(KeCancelTimer, 97)                   \
  X(KeQueryPerformanceCounter, 126)      \
  X(KeQueryPerformanceFrequency, 127)    \
  X(KeSetTimerEx, 150)                   \
  X(KeTickCount, 156)                    \
  X(KeWaitForSingleObject, 159)          \
  X(LaunchDataPage, 164)                 \
  X(MmAllocateContiguousMemory, 165)     \
  X(MmGetPhysicalAddress, 173)           \
  X(NtAllocateVirtualMemory, 184)        \
  X(NtClose, 187)                        \
  X(NtCreateEvent, 189)                  \
  X(NtCreateFile, 190)                   \
  X(NtCreateTimer, 194)                  \
  X(NtQueryDirectoryFile, 207)           \
  X(NtQueryFullAttributesFile, 210)      \
  X(NtQueryInformationFile, 211)         \
  X(NtReadFile, 219)                     \
  X(NtSetEvent, 225)                     \
  X(NtSetTimerEx, 229)                   \
  X(NtWaitForSingleObject, 233)          \
  X(NtWaitForSingleObjectEx, 234)        \
  X(NtWaitForMultipleObjectsEx, 235)     \
  X(NtWriteFile, 236)                    \
  X(PsCreateSystemThreadEx, 255)         \
  X(PsTerminateSystemThread, 258)        \
  X(RtlInitAnsiString, 289)              \
  X(XeLoadSection, 327)                  \
  X(XeImageFileName, 326)                \
  X(XcSHAInit, 335)                      \
  X(XcSHAUpdate, 336)                    \
  X(XcSHAFinal, 337)                     \
  X(HalReadSMCTrayState, 9)              \
  X(FscGetCacheSize, 35)                 \
  X(NtCreateSemaphore, 193)              \
  X(NtReleaseSemaphore, 222)             \
  X(NtCreateMutant, 192)                 \
  X(NtReleaseMutant, 221)                \
  X(NtResumeThread, 224)                 \
  X(NtQueueApcThread, 206)               \
  TITLE_KERNEL_IMPORTS(X)

// String constants in .rdata.
#define TITLE_STRINGS(X)                                           \
  X(k_hello_path, "\\??\\D:\\data\\hello.txt")                     \
  X(k_data_dir, "\\??\\D:\\data")                                  \
  X(k_provided_path, "\\??\\D:\\data\\provided.txt")               \
  X(k_provided, "provided")                                        \
  X(k_default_xbe, "\\??\\D:\\default.xbe")                        \
  X(k_save_dir1, "\\??\\E:\\UDATA")                                \
  X(k_save_dir2, "\\??\\E:\\UDATA\\4C540001")                      \
  X(k_save_file, "\\??\\E:\\UDATA\\4C540001\\save.dat")            \
  X(k_save_text, "saved by the synthetic title")                   \
  X(k_escape_path, "\\??\\E:\\..\\..\\..\\escaped.txt")            \
  X(k_device_name, "\\??\\E:\\con")                                \
  X(k_colon_name, "\\??\\E:\\a:b")                                 \
  X(k_relaunch_file, "\\??\\E:\\relaunched.txt")                   \
  X(k_mode_fault, "\\??\\D:\\mode_fault")                          \
  X(k_mode_trap, "\\??\\D:\\mode_trap")                            \
  X(k_mode_bench, "\\??\\D:\\mode_bench")                          \
  X(k_mode_d3d8, "\\??\\D:\\mode_d3d8")                            \
  X(k_mode_d3d8_bench, "\\??\\D:\\mode_d3d8_bench")                \
  X(k_mode_kernel, "\\??\\D:\\mode_kernel")                        \
  X(k_mode_audio, "\\??\\D:\\mode_audio")                            \
  X(k_mode_audio_stream, "\\??\\D:\\mode_audio_stream")              \
  X(k_mode_audio_bench, "\\??\\D:\\mode_audio_bench")                \
  X(k_mode_scenes, "\\??\\D:\\mode_scenes")                        \
  X(k_mode_draw_bench, "\\??\\D:\\mode_draw_bench")                \
  X(k_mode_present, "\\??\\D:\\mode_present")                      \
  X(k_mode_show, "\\??\\D:\\mode_show")                            \
  X(k_mode_motion, "\\??\\D:\\mode_motion")                        \
  X(k_mode_pictures, "\\??\\D:\\mode_pictures")                      \
  X(k_mode_copies, "\\??\\D:\\mode_copies")                        \
  X(k_mode_packs, "\\??\\D:\\mode_packs")                          \
  X(k_mode_pipelines_bench, "\\??\\D:\\mode_pipelines_bench")      \
  X(k_star, "*")                                                   \
  X(k_second_path, "\\Device\\CdRom0\\second.xbe")                 \
  X(k_launch_text, "handed over by default.xbe")                   \
  X(f_start, "title: started, image %s\n")                         \
  X(f_value, "title: %s %d\n")                                     \
  X(f_text, "title: %s %s\n")                                      \
  X(f_hex, "title: %s %08X\n")                                     \
  X(f_status, "title: %s status %08X\n")                           \
  X(f_bench, "bench: %s %d.%03d %s\n")                             \
  X(k_threads, "threads counter")                                  \
  X(k_timeout, "wait timeout us")                                  \
  X(k_timeout_status, "wait timeout")                              \
  X(k_order, "wake order")                                         \
  X(k_dpc, "timer dpc count")                                      \
  X(k_apc, "timer apc")                                            \
  X(k_read, "read")                                                \
  X(k_semaphore, "semaphore")                                      \
  X(k_mutant, "mutant")                                            \
  X(k_suspended, "suspended counter")                              \
  X(k_resumed, "resumed counter")                                  \
  X(k_user_apc, "queued apc")                                      \
  X(k_size, "size")                                                \
  X(k_entry, "entry")                                              \
  X(k_xbe_size, "default.xbe size")                                \
  X(k_saved, "saved")                                              \
  X(k_reread, "read back")                                         \
  X(k_escape, "escape open")                                       \
  X(k_device, "device name open")                                  \
  X(k_colon, "colon name open")                                    \
  X(k_override, "override")                                        \
  X(k_hook, "hook")                                                \
  X(k_sqrt, "sqrt x1000")                                          \
  X(k_tls, "tls")                                                  \
  X(k_lazy, "lazy section")                                        \
  X(k_sha, "sha1 first word")                                      \
  X(k_physical, "physical alias")                                  \
  X(k_second, "second executable")                                 \
  X(k_relaunched, "relaunched with")                               \
  X(k_done, "done")                                                \
  X(k_indirect, "indirect call")                                   \
  X(k_callguest, "CallGuest")                                      \
  X(k_roundtrip, "wait/signal round trip")                         \
  X(k_ns, "ns")                                                    \
  X(k_us, "us")                                                    \
  TITLE_INPUT_STRINGS(X)

// Globals in .data (bytes each; every global starts 16-byte aligned).
#define TITLE_GLOBALS(X)        \
  X(g_counter, 4)               \
  X(g_order_next, 4)            \
  X(g_order, 16)                \
  X(g_dpc_count, 4)             \
  X(g_apc_ran, 4)               \
  X(g_handles, 64)              \
  X(g_event, 4)                 \
  X(g_pong, 4)                  \
  X(g_ktimer, 0x28)             \
  X(g_kdpc, 0x20)               \
  X(g_iosb, 8)                  \
  X(g_attributes, 12)           \
  X(g_name, 8)                  \
  X(g_buffer, 0x400)            \
  X(g_info, 0x80)               \
  X(g_timeout, 8)               \
  X(g_scratch, 0x100)           \
  X(g_sha, 0x80)                \
  X(g_bench_calls, 4)

// Guest addresses of the title's functions (in .text). Each has a host function in title.cpp.
inline constexpr uint32_t kMain = 0x00011000;            // default.xbe's entry point
inline constexpr uint32_t kWorker = 0x00011400;          // counting thread
inline constexpr uint32_t kWaiter = 0x00011600;          // timed waiter (records wake order)
inline constexpr uint32_t kDpcRoutine = 0x00011800;      // timer DPC
inline constexpr uint32_t kApcRoutine = 0x00011900;      // timer APC
inline constexpr uint32_t kAnswer = 0x00011A00;          // returns 1; the port overrides it
inline constexpr uint32_t kSqrt = 0x00011B00;            // x87 square root, bound by the port
inline constexpr uint32_t kNothing = 0x00011C00;         // returns at once (benchmarks)
inline constexpr uint32_t kPonger = 0x00011D00;          // benchmark partner thread
inline constexpr uint32_t kLazyValue = 0x00011E00;       // reads the lazy section
inline constexpr uint32_t kBenchCallGuest = 0x00011F00;  // the port's host routine times CallGuest
inline constexpr uint32_t kSecondMain = 0x00018000;      // second.xbe's entry point
inline constexpr uint32_t kUnknownTarget = 0x00019990;   // inside .text, but no function there

// The TLS template: 16 bytes in .rdata, then 16 bytes of zero fill.
inline constexpr uint32_t kTlsDirectory = kRdata + 0x800;
inline constexpr uint32_t kTlsTemplate = kRdata + 0x820;
inline constexpr uint32_t kTlsIndex = kData + 0xFF00;
inline constexpr uint32_t kTlsValue = 0x7115DA7A;  // the template's first word

// --- Computed places ----------------------------------------------------------------------------

#define TITLE_IMPORT_ENUM(name, ordinal) i_##name,
enum ImportId : uint32_t { TITLE_IMPORTS(TITLE_IMPORT_ENUM) kImportCount };
#undef TITLE_IMPORT_ENUM
#define TITLE_ENUM(name, ...) name,
enum StringId : uint32_t { TITLE_STRINGS(TITLE_ENUM) kStringCount };
enum GlobalId : uint32_t { TITLE_GLOBALS(TITLE_ENUM) kGlobalCount };
#undef TITLE_ENUM

#define TITLE_ORDINAL(name, ordinal) ordinal,
inline constexpr uint32_t kOrdinals[] = {TITLE_IMPORTS(TITLE_ORDINAL)};
#undef TITLE_ORDINAL
#define TITLE_TEXT(name, text) std::string_view(text),
inline constexpr std::string_view kStrings[] = {TITLE_STRINGS(TITLE_TEXT)};
#undef TITLE_TEXT
#define TITLE_SIZE(name, size) uint32_t(size),
inline constexpr uint32_t kGlobalSizes[] = {TITLE_GLOBALS(TITLE_SIZE)};
#undef TITLE_SIZE

inline constexpr uint32_t kThunks = kRdata;  // the kernel import table
inline constexpr uint32_t Thunk(ImportId i) { return kThunks + 4 * i; }

inline constexpr uint32_t kStringArea = kRdata + 0x1000;
inline constexpr uint32_t Str(StringId id) {
  uint32_t at = kStringArea;
  for (uint32_t i = 0; i < id; ++i) at += (static_cast<uint32_t>(kStrings[i].size()) + 4) & ~3u;
  return at;
}

inline constexpr uint32_t Global(GlobalId id) {
  uint32_t at = kData;
  for (uint32_t i = 0; i < id; ++i) at += (kGlobalSizes[i] + 15) & ~15u;
  return at;
}

static_assert(Str(kStringCount) <= kRdata + kRdataSize, "the strings must fit in .rdata");
static_assert(Global(kGlobalCount) <= kTlsIndex, "the globals must fit in .data");

}  // namespace title
