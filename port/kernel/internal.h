#pragma once
// Inside the emulated kernel: objects, threads, the dispatcher, guest memory helpers and status
// codes shared by its source files.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/guest_path.h"
#include "kernel/kernel.h"

namespace kernel {

// --- Status codes ----------------------------------------------------------------------------
namespace st {
inline constexpr uint32_t kSuccess = 0, kAbandoned = 0x80, kUserApc = 0xC0, kAlerted = 0x101,
                          kTimeout = 0x102, kPending = 0x103, kNameExists = 0x40000035,
                          kBufferOverflow = 0x80000005, kNoMoreFiles = 0x80000006,
                          kUnsuccessful = 0xC0000001, kNotImplemented = 0xC0000002,
                          kInvalidInfoClass = 0xC0000003, kInfoLengthMismatch = 0xC0000004,
                          kInvalidHandle = 0xC0000008, kInvalidParameter = 0xC000000D,
                          kNoSuchFile = 0xC000000F, kInvalidDeviceRequest = 0xC0000010,
                          kEndOfFile = 0xC0000011, kNoMemory = 0xC0000017,
                          kConflictingAddresses = 0xC0000018, kNotCommitted = 0xC000002D, kAccessDenied = 0xC0000022,
                          kBufferTooSmall = 0xC0000023, kTypeMismatch = 0xC0000024,
                          kNameInvalid = 0xC0000033, kNameNotFound = 0xC0000034,
                          kNameCollision = 0xC0000035, kPathNotFound = 0xC000003A,
                          kPathSyntaxBad = 0xC000003B, kSharingViolation = 0xC0000043,
                          kMutantNotOwned = 0xC0000046, kSemaphoreLimit = 0xC0000047,
                          kDeletePending = 0xC0000056, kDiskFull = 0xC000007F,
                          kInsufficientResources = 0xC000009A, kFreeVmNotAtBase = 0xC000009F,
                          kMemoryNotAllocated = 0xC00000A0, kWriteProtected = 0xC00000A2,
                          kFileIsDirectory = 0xC00000BA, kNotSupported = 0xC00000BB,
                          kDirectoryNotEmpty = 0xC0000101, kNotADirectory = 0xC0000103,
                          kCannotDelete = 0xC0000121, kInvalidPageProtection = 0xC0000045;
}  // namespace st

// --- Guest memory helpers --------------------------------------------------------------------

inline uint8_t* Host(uint32_t address) { return g_base + address; }
inline uint32_t Load32(uint32_t a) { return x86_load32(g_base, a); }
inline uint16_t Load16(uint32_t a) { return x86_load16(g_base, a); }
inline uint8_t Load8(uint32_t a) { return g_base[a]; }
inline void Store32(uint32_t a, uint32_t v) { x86_store32(g_base, a, v); }
inline void Store16(uint32_t a, uint16_t v) { x86_store16(g_base, a, v); }
inline void Store8(uint32_t a, uint8_t v) { g_base[a] = v; }
inline uint64_t Load64(uint32_t a) {
  uint64_t v;
  std::memcpy(&v, g_base + a, 8);
  return v;
}
inline void Store64(uint32_t a, uint64_t v) { std::memcpy(g_base + a, &v, 8); }
// Stores when the address is not 0 (optional out-parameters).
inline void Out32(uint32_t a, uint32_t v) {
  if (a) Store32(a, v);
}
// True when [address, address + size) lies in committed guest pages (checked page by page).
bool Readable(uint32_t address, uint64_t size);
// An ANSI string record (u16 length, u16 maximum, u32 buffer) read as text; empty when null or
// unreadable.
std::string ReadAnsiString(uint32_t string_record);

// OBJECT_ATTRIBUTES: root directory handle, name (an ANSI string record), attributes.
struct Attributes {
  uint32_t root = 0;
  std::string name;
};
Attributes ReadAttributes(uint32_t object_attributes);
// Writes an IO_STATUS_BLOCK {status, information} when the address is not 0.
inline void IoStatus(uint32_t block, uint32_t status, uint32_t information) {
  if (!block) return;
  Store32(block, status);
  Store32(block + 4, information);
}


// --- Clock -------------------------------------------------------------------------------------

// Host steady clock in nanoseconds.
int64_t HostNs();
// Host nanoseconds until the guest clock reaches `guest_deadline` at the current speed (0 when
// reached; a large value while frozen).
int64_t HostNsUntil(int64_t guest_deadline);
// A due time (100 ns: negative relative, positive absolute system time) as a guest-clock deadline.
int64_t DueDeadline(int64_t due);
// A timeout argument (LARGE_INTEGER*: negative relative, positive absolute system time, in 100 ns;
// address 0 = none) as a guest-clock deadline; nullopt for no timeout.
std::optional<int64_t> Deadline(uint32_t timeout_address);
// 100 ns units since 1601 of the guest's system time now.
int64_t SystemTime();
void StartClock();  // the 1 ms tick that updates the guest's clock variables
// Wakes everything that sleeps on the guest clock (after a change of speed or freeze).
void ClockChanged();

// --- Objects -----------------------------------------------------------------------------------

enum class Type : uint8_t {
  Event,
  Semaphore,
  Mutant,
  Timer,
  Thread,
  File,
  Link,
  Directory,
};

// Guest dispatcher header types.
enum HeaderType : uint8_t {
  kNotificationEvent = 0,
  kSynchronizationEvent = 1,
  kMutantObject = 2,
  kSemaphoreObject = 5,
  kThreadObject = 6,
  kNotificationTimer = 8,
  kSynchronizationTimer = 9,
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(Type t) : type(t) {}
  virtual ~Object() = default;
  const Type type;
  // Guest address of the object body (a dispatcher header for waitable objects); 0 when none.
  uint32_t guest = 0;
  std::string name;  // for named objects, and a thread's name
  std::atomic<int> handles{0};

  // Waitable objects keep their state in the guest header's signal state (guest + 4).
  bool Waitable() const { return type == Type::Event || type == Type::Semaphore || type == Type::Mutant || type == Type::Timer || type == Type::Thread; }
  int32_t Signal() const { return static_cast<int32_t>(Load32(guest + 4)); }
  void SetSignal(int32_t v) { Store32(guest + 4, static_cast<uint32_t>(v)); }
};

class Event final : public Object {
 public:
  Event() : Object(Type::Event) {}
  bool synchronization = false;  // auto-reset
  uint64_t pulses = 0;           // PulseEvent count: waiters from before a pulse are released
  uint64_t pulse_taken = 0;      // for auto-reset events: the last pulse one waiter took
};

class Semaphore final : public Object {
 public:
  Semaphore() : Object(Type::Semaphore) {}
  int32_t limit = 1;
};

class Mutant final : public Object {
 public:
  Mutant() : Object(Type::Mutant) {}
  Thread* owner = nullptr;
  int32_t count = 0;  // recursion depth
  bool abandoned = false;
};

class Timer final : public Object {
 public:
  Timer() : Object(Type::Timer) {}
  bool synchronization = false;
  bool armed = false;
  int64_t due = 0;      // guest ns
  int64_t period = 0;   // guest ns, 0 one-shot
  uint32_t dpc = 0;     // guest KDPC, 0 none
  uint32_t apc = 0, apc_context = 0;  // user APC (Nt timers)
  std::weak_ptr<Thread> apc_thread;
  uint64_t generation = 0;  // bumped on every set or cancel
};

// A symbolic link of the object namespace.
class Link final : public Object {
 public:
  Link() : Object(Type::Link) {}
  std::string target;
};

// A directory object of the object namespace (only opened, never listed).
class Directory final : public Object {
 public:
  Directory() : Object(Type::Directory) {}
};

struct Apc {
  uint32_t routine = 0;  // guest function: routine(context, arg1, arg2), stdcall
  uint32_t context = 0, arg1 = 0, arg2 = 0;
  uint32_t kapc = 0;     // the guest KAPC it came from (its Inserted flag is cleared), 0 none
  bool kernel = false;   // delivered at any wait, not only alertable ones
  uint32_t kernel_routine = 0;  // KAPC kernel routine, run before the normal routine
};

class Thread final : public Object {
 public:
  Thread() : Object(Type::Thread) {}
  uint32_t id = 0;
  X86Context ctx;
  void* host = nullptr;  // host thread handle
  uint32_t kpcr = 0;     // guest processor block (FS)
  uint32_t stack_base = 0, stack_limit = 0;  // guest stack [limit, base)
  uint32_t stack_reservation = 0;
  uint32_t tls = 0;      // guest TLS data
  bool service = false;  // a host service thread
  // Under the dispatcher lock:
  std::deque<Apc> apcs;
  int suspend = 0;
  bool alerted = false;
  bool terminated = false;
  uint32_t exit_code = 0;
  int32_t priority = 0;
  bool stack_logged = false;  // the trap logged its stack
};

// The dispatcher's lock and condition variables: the system's slim reader/writer lock and
// condition variable (which Wine keeps out of its server, unlike the thread library's).
class Lock {
 public:
  void lock();
  void unlock();
  bool try_lock();
  void* srw = nullptr;  // SRWLOCK
};
class Wake {
 public:
  // Waits at most `ns` nanoseconds (as finely as the host's timers allow) or until woken.
  void WaitFor(std::unique_lock<Lock>& lock, int64_t ns);
  template <typename R, typename P>
  void wait_for(std::unique_lock<Lock>& lock, std::chrono::duration<R, P> d) {
    WaitFor(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }
  void notify_all();
  void notify_one();
  void* cv = nullptr;  // CONDITION_VARIABLE
};

// The dispatcher: one lock and one condition variable for every guest wait.
Lock& DispatcherLock();
Wake& DispatcherWake();
// Wakes all waiters (call after changing any waitable state, under or after the lock).
void WakeAll();

// Handles.
uint32_t NewHandle(std::shared_ptr<Object> object);
bool CloseHandle(uint32_t handle);
uint32_t DuplicateHandle(uint32_t handle);
inline constexpr uint32_t kCurrentThread = 0xFFFFFFFE, kCurrentProcess = 0xFFFFFFFF;
template <typename T>
std::shared_ptr<T> HandleAs(uint32_t handle, Type type) {
  auto o = FromHandle(handle);
  if (!o || o->type != type) return nullptr;
  return std::static_pointer_cast<T>(o);
}
// The handle naming this object, a new one each time.
std::shared_ptr<Object> ByAddress(uint32_t guest);  // a waitable object by its guest header

// Objects by guest header address: found, or made from the header (a Ke* object the guest
// initialised itself). Under the dispatcher lock.
std::shared_ptr<Object> ObjectAtLocked(uint32_t guest);
void Register(std::shared_ptr<Object> object);    // makes it findable by its guest address
void Unregister(const Object& object);
// Named objects.
std::shared_ptr<Object> FindNamed(const std::string& name);
void AddNamed(std::shared_ptr<Object> object);

// Guest memory for a new object's body, zero-filled (from system memory).
uint32_t AllocObjectBody(uint32_t size);

// Waits. Returns the status the console gives (STATUS_WAIT_0 + i, STATUS_TIMEOUT, ...).
uint32_t Wait(std::span<const std::shared_ptr<Object>> objects, bool wait_all, bool alertable,
              std::optional<int64_t> deadline);
// Sleeps until the deadline. Without one an alertable sleep lasts until a user APC or an alert
// ends it, and one that is not alertable lasts for good (kernel APCs still run).
uint32_t Delay(bool alertable, std::optional<int64_t> deadline);
// KeInitializeEvent: writes the event header at `event` (type 0 notification, 1 synchronization)
// and registers its object. Takes the dispatcher lock.
void kimpl_KeInitializeEvent(uint32_t event, uint32_t type, uint32_t state);
// Event, semaphore and mutant operations under the dispatcher lock; return the previous state.
int32_t SetEventLocked(Object& event);
int32_t ResetEventLocked(Object& event);
int32_t PulseEventLocked(Object& event);
uint32_t ReleaseSemaphoreLocked(Semaphore& s, int32_t count, int32_t* previous);
uint32_t ReleaseMutantLocked(Mutant& m, Thread* by, bool abandon, int32_t* previous);
// The mutants an ending thread still owns become abandoned (their next owner is told).
void AbandonMutantsLocked(Thread& t);

// Timers.
void SetTimer(const std::shared_ptr<Timer>& timer, int64_t due, int64_t period, uint32_t dpc);
bool CancelTimer(Timer& timer);  // true when it was armed
void StartTimers();
// Deferred procedure calls: queued to the "dpc" service thread.
bool QueueDpc(uint32_t kdpc, uint32_t arg1, uint32_t arg2);
bool RemoveDpc(uint32_t kdpc);
void StartDpc();

// --- Threads -----------------------------------------------------------------------------------

std::shared_ptr<Thread> SharedCurrent();
std::shared_ptr<Thread> ThreadById(uint32_t id);
// Creates a guest thread that will run start(context1, context2) through the dispatch table:
// `system_routine` (0: the kernel's own start, which calls context1(context2)).
std::shared_ptr<Thread> CreateGuestThread(uint32_t stack_size, uint32_t tls_size, uint32_t system_routine,
                                          uint32_t context1, uint32_t context2, bool suspended,
                                          std::string* why);
uint32_t ResumeThread(Thread& t);   // previous suspend count
uint32_t SuspendThread(Thread& t);  // previous suspend count
// Ends the calling guest thread (unwinds its host stack to the thread's start).
[[noreturn]] void ExitCurrentThread(uint32_t code);
bool QueueApc(Thread& t, const Apc& apc);
// Runs the queued APCs of the calling thread that may run now (all when alertable).
bool DeliverApcs(Thread& t, bool alertable);
// Stops the calling thread while another thread has suspended it (at kernel entries).
void HonourSuspend(Thread& t);
// The main guest thread's process-wide values.
extern uint32_t g_tls_size;      // bytes of TLS data each thread gets
extern uint32_t g_tls_template;  // guest address of the template, its size, and zero fill
extern uint32_t g_tls_template_size;
extern uint32_t g_tls_zero_fill;

struct ThreadExit {
  uint32_t code;
};

// --- Files -------------------------------------------------------------------------------------

// Mounts the default devices: the game as \Device\CdRom0 (a folder or a disc image), the saves
// partitions, and the drive links. False with a reason.
bool MountDevices(const std::filesystem::path& game, const std::filesystem::path& saves, std::string* why);
// Reads a whole file of the game by a path inside it ("default.xbe").
bool ReadGameRoot(const std::string& inner_path, std::vector<uint8_t>& bytes);
// The guest path of the game's root device, for the image file name.
inline constexpr const char* kCdRom = "\\Device\\CdRom0";
// Deletes what the kernel left in the hard-disk folders (temporary files) at shutdown.
void TidyDisks();
// Counts a guest file read (and its time) in the frame work of the calling thread.
void AddFrameWork(int64_t ns, uint64_t bytes, const char* name);
void AddWaitTime(int64_t ns, bool sleeping);

// --- Exports -----------------------------------------------------------------------------------

// Resolves the kernel thunk table at `thunks` (zero-ended ordinals with bit 31 set): each slot
// gets the guest address of the export. Logs every import without an implementation.
bool ResolveImports(uint32_t thunks, std::string* why);
// Sets up the kernel's exported variables (before imports are resolved): the image's file name
// as the kernel names it, and the title's LAN and signature keys from its certificate.
bool InitExportData(const std::string& image_file_name, const uint8_t* lan_key, const uint8_t* signature_key);
// Guest addresses of exported variables that other kernel parts update.
extern uint32_t g_tick_count, g_system_time, g_interrupt_time, g_launch_data_page, g_image_file_name;
// Guest function address of an export (0 when unknown).
inline constexpr uint32_t kExportBase = 0xFE000000, kExportStride = 16;

// The hook of the game record, when it has one.
void CallLoadedHook();
void CallFileOpenedHook(const char* path);
void CallFileReadHook(const char* path);
// A missing guest file the game record says the game cannot do without ends with exit code 2.
void CheckRequiredFile(const char* path);

}  // namespace kernel
