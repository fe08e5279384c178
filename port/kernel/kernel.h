#pragma once
// The emulated console kernel as the rest of the framework uses it: booting the game, calling
// guest code, guest threads, kernel objects, the game's files and the guest clock.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/memory.h"
#include "kernel/recompiled.h"

namespace kernel {

// --- Boot, relaunch, end ---------------------------------------------------------------------

// Boots the game the shell found (app::GameLocation, a folder or a disc image), with its saves
// in app::SavesDir(): reserves guest memory, maps the executable's sections, builds the dispatch
// table, resolves the kernel imports, sets up TLS, mounts the default devices, calls the game
// record's loaded hook and starts the first guest thread at the entry point. After a relaunch
// (--relaunched) it boots the executable the launch file names, with its launch data. False with
// the reason when the game cannot start.
bool Boot(std::string& why);

// The loaded executable: its sections and the file's bytes.
struct ImageSection {
  std::string name;
  uint32_t virtual_address = 0, virtual_size = 0, file_offset = 0, file_size = 0;
};
struct Image {
  std::string path;  // inside the game, as booted ("default.xbe")
  std::vector<ImageSection> sections;
  std::vector<uint8_t> bytes;
  uint32_t base = 0, entry = 0, title_id = 0;
};
extern Image g_image;

// The program stem of the first image row of the game record whose image name ends the
// lower-cased path (the whole path, or after a '\' or ';'), compared case-sensitively; null when
// none does.
const char* ImageExe(std::string path);

// Reboots into another executable: hands the launch data and the window over to a new process of
// the program that runs that executable (started with --relaunched) and ends this one. Returns
// only when the new process could not be started (with the reason).
bool Relaunch(const std::string& launch_path, const std::vector<uint8_t>& launch_data, std::string* why);

// Tidies the hard-disk folders, logs "Exit (%d)", flushes the log and ends the process. Called
// with 0 on a guest thread while the game window is open, it closes the window instead, so the
// main thread ends the program in order (display mode, achievements, log).
[[noreturn]] void Shutdown(int code);

// The exception code of the guest trap (x86_trap); a trapped program ends with it.
inline constexpr uint32_t kTrapCode = 0xE0783836;

// Logs the registers and guest stack of the guest thread running on the calling host thread (the
// crash writer calls it); returns that thread's id, 0 when the caller is not a guest thread. A
// thread whose trap already logged its stack is not logged again.
uint32_t LogGuestStack();

// --- Calling guest code ----------------------------------------------------------------------

// The stdcall arguments of a bound call: argument i is the u32 at ESP + 4 + 4 * i, ESP as it was
// when the call entered.
struct Args {
  uint32_t esp = 0;
  Args() = default;
  explicit Args(uint32_t at) : esp(at) {}
  explicit Args(const X86Context& ctx) : esp(ctx.esp) {}
  uint32_t operator[](size_t i) const { return U32(i); }
  uint32_t U32(size_t i) const { return x86_load32(g_base, esp + 4 + 4 * static_cast<uint32_t>(i)); }
  int32_t I32(size_t i) const { return static_cast<int32_t>(U32(i)); }
  float F32(size_t i) const {
    uint32_t v = U32(i);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  // Host pointer to the guest address in argument i, null when it is 0.
  template <typename T = uint8_t>
  T* Ptr(size_t i) const {
    uint32_t a = U32(i);
    return a ? reinterpret_cast<T*>(g_base + a) : nullptr;
  }
};

// Returns from a stdcall routine with `count` stack arguments: EAX = value, ESP += 4 + 4 * count.
inline void Return(X86Context& ctx, uint32_t count, uint32_t value) {
  ctx.eax = value;
  ctx.esp += 4 + 4 * count;
}

// The return address CallGuest pushes.
inline constexpr uint32_t kReturnMarker = 0xFFFFFFF0;

// Calls a guest function: saves the eight general registers, pushes the arguments last first
// (args[0] ends at ESP + 4) and the return marker, runs the function through the dispatch table,
// restores the registers and returns the callee's EAX. An address without a function traps.
uint32_t CallGuest(X86Context& ctx, uint32_t address, const uint32_t* args, uint64_t count);

// The zero-terminated guest string at an address, at most `max` bytes; empty for 0 and stops at
// uncommitted memory.
std::string ReadCString(uint32_t address, uint64_t max);

// --- Threads -----------------------------------------------------------------------------------

class Thread;
class Object;

// Starts a host service thread with a guest thread record, a guest stack and its own context, and
// runs body(context) on it ("dpc", "vertical blank", "dsound").
void StartHostThread(const char* name, std::function<void(X86Context&)> body);

// The guest thread of the calling host thread; null on other threads.
Thread* Current();
// The guest thread id of a thread record.
uint32_t ThreadId(const Thread* thread);

// Called with false right before a guest thread blocks (a kernel wait, a timed file read, a
// yield) and with true when it goes on. May be empty.
extern std::function<void(bool done)> g_blocking;

// --- Objects -----------------------------------------------------------------------------------

// The kernel object a guest handle names; empty when unknown.
std::shared_ptr<Object> FromHandle(uint32_t handle);
// Signal or clear an event (its guest header follows; waiters wake). Other objects are ignored.
void SetEvent(Object& event);
void ResetEvent(Object& event);

// --- Clock ---------------------------------------------------------------------------------------

// The guest clock in nanoseconds: scaled by the game speed, stopped while frozen, monotonic.
int64_t GuestNs();
// The game speed factor (1 normal, up to app::kMaxSpeedFactor with fast forward) and the freeze
// of a held game.
void SetSpeed(unsigned factor);
unsigned Speed();
void Freeze(bool frozen);
bool Frozen();

// --- Files -------------------------------------------------------------------------------------

// Adds a symbolic link to the object namespace ("\??\Z:" -> "\Device\Harddisk0\Partition5").
bool CreateSymbolicLink(const std::string& link, const std::string& target);

// Reads a whole game file by its guest path ("d:\data\x.bin", "\Device\CdRom0\x.bin"), from the
// disc image or the game folder. False, with `bytes` empty, when missing or a folder. Never asks
// the file provider.
bool ReadGameFile(const std::string& path, std::vector<uint8_t>& bytes);
// The names of the items in a game folder by its guest path ("d:\worlds"), as the disc or the
// game folder stores them. False, with `names` empty, when the folder is missing.
bool ListGameFolder(const std::string& path, std::vector<std::string>& names);

// The one file provider: asked with the lower-case guest path when the guest opens an existing
// file (open and open-if) or asks for its attributes; non-null bytes are served read-only.
using FileProvider = std::function<std::shared_ptr<const std::vector<uint8_t>>(const std::string& path)>;
void SetFileProvider(FileProvider provider);

// File-reading work since the previous call, for the game's frame thread and the other threads.
struct FrameWork {
  int64_t read_ns = 0, wait_ns = 0, sleep_ns = 0;
  uint64_t reads = 0, bytes = 0;
};
void TakeFrameWork(FrameWork& frame_thread, FrameWork& others, std::string& slowest_name, double& slowest_ms);
// Makes the calling guest thread the game's frame thread (the presenting thread calls it).
void MarkFrameThread();

}  // namespace kernel
