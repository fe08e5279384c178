// Kernel exports for threads, synchronisation, memory, time, the hardware abstraction layer,
// objects and executable sections. Each is kernel::kimpl_<export name>.
#include <windows.h>

#include <algorithm>
#include <map>

#include "app/log.h"
#include "kernel/dispatch.h"
#include "kernel/exports.h"
#include "kernel/internal.h"

namespace kernel {

// --- Helpers -------------------------------------------------------------------------------------

bool Readable(uint32_t address, uint64_t size) {
  // The end is computed in 64 bits, so a range that runs past 4 GiB is refused instead of wrapping
  // to low addresses: 0xFFFFFFFC with size 8 gives 0x100000004 and fails, while size 4 ends
  // exactly at the limit and passes. Without a guest memory base the answer is false for every
  // address.
  if (!g_base || uint64_t{address} + size > (1ull << 32)) return false;
  // An empty range counts as readable without a look at its page, so a zero-length string or
  // buffer passes even when its address is not committed.
  if (size == 0) return true;
  // Walks the 4 KiB pages from the one holding the first byte. A 4-byte read at 0x1FFE touches the
  // pages 0x1000 and 0x2000, and both must be committed.
  for (uint64_t page = address & ~0xFFFull; page < uint64_t{address} + size; page += 0x1000)
    if (!mem::IsCommitted(static_cast<uint32_t>(page))) return false;
  // This tells whether the pages are committed now; it holds no lock, so a later change of the
  // mapping is not covered.
  return true;
}

// Reads a counted string record: a 16-bit length at +0 and the buffer address at +4. The length
// decides where the text ends, so no closing zero is needed. A null or unreadable record, a null
// or unreadable buffer and a length of 0 all give "", and callers cannot tell them apart.
std::string ReadAnsiString(uint32_t record) {
  if (!record || !Readable(record, 8)) return {};
  uint16_t length = Load16(record);
  uint32_t buffer = Load32(record + 4);
  if (!buffer || !Readable(buffer, length)) return {};
  return std::string(reinterpret_cast<const char*>(Host(buffer)), length);
}

// The object attributes are three words; the root handle at +0 and the address of the name record
// at +4 are used. A null or unreadable address gives default attributes, which CreateNamed treats
// as a request for an unnamed object.
Attributes ReadAttributes(uint32_t at) {
  Attributes a;
  if (!at || !Readable(at, 12)) return a;
  a.root = Load32(at);
  a.name = ReadAnsiString(Load32(at + 4));
  return a;
}

namespace {

// Gives a reference, so callers such as KeGetCurrentThread and KeTestAlertThread need no null
// check. Code that must tell a guest thread from a host one has to call Current() itself.
Thread& Me() {
  static Thread none;  // the calls below come from guest threads; this keeps a stray call safe
  Thread* t = Current();
  return t ? *t : none;
}

// The guest thread a KTHREAD address names.
std::shared_ptr<Thread> ThreadAt(uint32_t kthread) {
  // The type is checked before the static cast, so the address of an event or timer gives null
  // instead of a wrongly typed thread. The callers here look the thread up before they take the
  // dispatcher lock; code that already holds it uses ObjectAtLocked.
  auto o = ByAddress(kthread);
  return o && o->type == Type::Thread ? std::static_pointer_cast<Thread>(o) : nullptr;
}

// Named object creation: an existing name opens the object when it has the same kind.
template <typename T>
uint32_t CreateNamed(uint32_t handle_out, uint32_t attributes, Type type, std::shared_ptr<T> made, bool* existed) {
  // The guest's attributes are read before the lock is taken, so the dispatcher is not held up by
  // the string copy.
  Attributes a = ReadAttributes(attributes);
  *existed = false;
  // The lock is held from the lookup to AddNamed. Otherwise two threads creating the same name
  // could both miss it and each add an object of its own.
  std::lock_guard lock(DispatcherLock());
  // An object without a name skips the lookup and is a new one each time.
  if (!a.name.empty()) {
    if (auto old = FindNamed(a.name)) {
      // The name is taken by another kind of object: no handle is written and the new object is
      // dropped unregistered.
      if (old->type != type) return st::kTypeMismatch;
      *existed = true;
      // The handle goes to the object already there, whose state stays as it was; the initial
      // state the caller prepared in `made` is not applied. The status is kNameExists, yet the
      // caller does get a usable handle.
      Out32(handle_out, NewHandle(old));
      return st::kNameExists;
    }
    // The name is set on the object before AddNamed receives it, as the object is the one argument
    // of that call.
    made->name = a.name;
  }
  // Registration comes before the handle is handed out, so the object is already known when the
  // guest can first use it.
  Register(made);
  if (!a.name.empty()) AddNamed(made);
  Out32(handle_out, NewHandle(made));
  return st::kSuccess;
}

// Shutdown-notification and the like the game registers: kept, never called.
std::vector<uint32_t> g_shutdown_registrations;
uint32_t g_saved_data_address = 0;
// Keyed by setting index. An entry here takes the place of the fixed answer in Setting, so a game
// reads back what it saved; the map lives in the memory of this process.
std::map<uint32_t, std::vector<uint8_t>> g_nonvolatile;  // settings the game saved

}  // namespace

// --- Audio/video ------------------------------------------------------------------------------------

uint32_t kimpl_AvGetSavedDataAddress() { return g_saved_data_address; }
// The address is kept as a plain number and not dereferenced here; AvGetSavedDataAddress hands
// back the same value, 0 until the first call.
void kimpl_AvSetSavedDataAddress(uint32_t address) { g_saved_data_address = address; }
void kimpl_AvSendTVEncoderOption(uint32_t, uint32_t option, uint32_t, uint32_t result) {
  // The answers of a console on an NTSC television through the high-definition pack.
  constexpr uint32_t kQueryAvCapabilities = 6;
  // The result is 0x00400104. Its upper part is the same value the video standard setting 0x103
  // reports, and the two must agree, or the game would see one standard from the encoder and
  // another from the settings.
  if (option == kQueryAvCapabilities) Out32(result, 0x00400100 | 0x04);  // NTSC-M, 60 Hz, HDTV pack
  else Out32(result, 0);
}
uint32_t kimpl_AvSetDisplayMode(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

// --- Debug --------------------------------------------------------------------------------------

void kimpl_DbgBreakPoint() { logx::Write(logx::Level::Warning, "kernel: the game asked for a debugger break"); }
void kimpl_DbgBreakPointWithStatus(uint32_t status) {
  logx::Write(logx::Level::Warning, "kernel: the game asked for a debugger break (%08X)", status);
}
void kimpl_DbgLoadImageSymbols(uint32_t, uint32_t, uint32_t) {}
void kimpl_DbgUnLoadImageSymbols(uint32_t, uint32_t, uint32_t) {}
// There is nobody to answer, so the reply is an empty string. The closing zero is written only
// when the buffer has room for at least one byte, and the returned length is 0.
uint32_t kimpl_DbgPrompt(uint32_t, uint32_t response, uint32_t length) {
  if (response && length) Store8(response, 0);
  return 0;
}

// --- Pool ---------------------------------------------------------------------------------------

uint32_t kimpl_ExAllocatePoolWithTag(uint32_t size, uint32_t) { return mem::AllocSystem(size, 16); }
// The same allocation as the tagged form, whose tag is ignored. Blocks are aligned to 16 bytes and
// must go back through ExFreePool, which uses the matching mem::FreeSystem.
uint32_t kimpl_ExAllocatePool(uint32_t size) { return mem::AllocSystem(size, 16); }
void kimpl_ExFreePool(uint32_t address) { mem::FreeSystem(address); }
uint32_t kimpl_ExQueryPoolBlockSize(uint32_t address) { return mem::AllocationSize(address); }

// --- Read/write locks ----------------------------------------------------------------------------
// ERWLOCK: lock count, writers waiting, readers waiting, readers entered, writer event, reader
// semaphore. The state is kept by the host under the dispatcher lock.

namespace {
// Either one writer or any number of readers: the acquire functions set `writer` only when
// `readers` is 0 and raise `readers` only when there is no writer.
struct RwLock {
  int readers = 0;
  bool writer = false;
};
// Keyed by the guest address of the lock. An entry appears at first use, so a lock that was not
// initialised through the kernel starts out free.
std::map<uint32_t, RwLock> g_rwlocks;
}  // namespace

// Resets the host state even when the address was used before. The guest words get their idle
// values, -1 for the lock count and 0 for the three at +4, +8 and +12; acquire and release leave
// those words alone, since the host map is what counts.
void kimpl_ExInitializeReadWriteLock(uint32_t lock) {
  std::lock_guard l(DispatcherLock());
  g_rwlocks[lock] = RwLock{};
  Store32(lock, 0xFFFFFFFF);
  for (uint32_t i = 4; i < 16; i += 4) Store32(lock + i, 0);
}

void kimpl_ExAcquireReadWriteLockExclusive(uint32_t lock) {
  std::unique_lock l(DispatcherLock());
  // The reference stays valid while the wait gives up the lock, because a std::map does not move
  // its nodes when others are inserted. The 50 ms limit on each wait makes the loop test the state
  // again even without a wake-up.
  RwLock& rw = g_rwlocks[lock];
  while (rw.writer || rw.readers) DispatcherWake().wait_for(l, std::chrono::milliseconds(50));
  // Reached with the lock held again and no holder left, so setting the flag cannot race with
  // another acquirer.
  rw.writer = true;
}

void kimpl_ExAcquireReadWriteLockShared(uint32_t lock) {
  std::unique_lock l(DispatcherLock());
  // Only an active writer blocks a reader. A writer that is still waiting is not recorded in the
  // state, so new readers get in ahead of it.
  RwLock& rw = g_rwlocks[lock];
  while (rw.writer) DispatcherWake().wait_for(l, std::chrono::milliseconds(50));
  ++rw.readers;
}

void kimpl_ExReleaseReadWriteLock(uint32_t lock) {
  std::lock_guard l(DispatcherLock());
  RwLock& rw = g_rwlocks[lock];
  // The call does not say which way the lock was taken, so the state decides: a set writer flag
  // means the writer is leaving, otherwise one reader is. With neither, the counts stay as they
  // are and do not go below 0.
  if (rw.writer) rw.writer = false;
  else if (rw.readers > 0) --rw.readers;
  // Wakes the waiters of both kinds; each tests its own condition again under the lock.
  WakeAll();
}

// --- Interlocked -----------------------------------------------------------------------------

namespace {
// Turns a guest address into a host pointer for the atomic built-ins, so that guest threads on
// different host threads work on the same memory word.
int32_t* I32(uint32_t a) { return reinterpret_cast<int32_t*>(Host(a)); }
}  // namespace

// Returns the value before the addition. The third argument is ignored, since the host's 64-bit
// atomic needs no separate lock.
uint64_t kimpl_ExInterlockedAddLargeInteger(uint32_t addend, uint64_t increment, uint32_t) {
  return __atomic_fetch_add(reinterpret_cast<uint64_t*>(Host(addend)), increment, __ATOMIC_SEQ_CST);
}
void kimpl_ExInterlockedAddLargeStatistic(uint32_t addend, uint32_t increment) {
  // The increment is widened to 64 bits first, so a carry reaches the upper half: 0xFFFFFFFF plus
  // 1 becomes 0x100000000.
  __atomic_fetch_add(reinterpret_cast<uint64_t*>(Host(addend)), uint64_t{increment}, __ATOMIC_SEQ_CST);
}
// Exchange and comparand are guest addresses of 64-bit values here, unlike in the 32-bit form,
// where they are the values themselves.
uint64_t kimpl_ExInterlockedCompareExchange64(uint32_t destination, uint32_t exchange, uint32_t comparand) {
  uint64_t expected = Load64(comparand);
  __atomic_compare_exchange_n(reinterpret_cast<uint64_t*>(Host(destination)), &expected, Load64(exchange), false,
                              __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  // After a mismatch the built-in has stored the value it found in `expected`; after a match
  // `expected` already equals the old value. Either way this is what the destination held before.
  return expected;
}
// Works like the 64-bit form: the parameter `comparand` doubles as the place where the old value
// comes back. The `false` asks for the strong form, which does not fail when the values are equal.
int32_t kimpl_InterlockedCompareExchange(uint32_t destination, int32_t exchange, int32_t comparand) {
  __atomic_compare_exchange_n(I32(destination), &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
// Decrement and increment return the new value (sub_fetch and add_fetch), while the exchange and
// exchange-add below return the old one. Swapping the built-ins would put every reference count
// test off by one.
int32_t kimpl_InterlockedDecrement(uint32_t addend) { return __atomic_sub_fetch(I32(addend), 1, __ATOMIC_SEQ_CST); }
int32_t kimpl_InterlockedIncrement(uint32_t addend) { return __atomic_add_fetch(I32(addend), 1, __ATOMIC_SEQ_CST); }
int32_t kimpl_InterlockedExchange(uint32_t target, int32_t value) {
  return __atomic_exchange_n(I32(target), value, __ATOMIC_SEQ_CST);
}
// The old value is returned, so adding 5 to 10 leaves 15 in memory and returns 10.
int32_t kimpl_InterlockedExchangeAdd(uint32_t addend, int32_t value) {
  return __atomic_fetch_add(I32(addend), value, __ATOMIC_SEQ_CST);
}

// Singly linked lists: header {next, depth (u16), sequence (u16)}. Changed under one lock.
namespace {
// Shared by the singly and doubly linked list calls and separate from the dispatcher lock. As a
// plain std::mutex it must not be taken twice by one thread, so these functions do not call each
// other.
std::mutex g_list_lock;
}  // namespace

// Detaches the whole chain at once: the caller gets the first entry and follows the next links,
// which are left intact. The depth goes to 0 and the sequence number keeps its value; an empty
// list gives 0.
uint32_t kimpl_InterlockedFlushSList(uint32_t head) {
  std::lock_guard l(g_list_lock);
  uint32_t first = Load32(head);
  Store32(head, 0);
  Store16(head + 4, 0);
  return first;
}
uint32_t kimpl_InterlockedPopEntrySList(uint32_t head) {
  std::lock_guard l(g_list_lock);
  uint32_t first = Load32(head);
  // An empty list returns 0 and leaves depth and sequence as they are; without this test the depth
  // would wrap from 0 to 65535 and address 0 would be read.
  if (first) {
    Store32(head, Load32(first));
    Store16(head + 4, static_cast<uint16_t>(Load16(head + 4) - 1));
    // Push and pop both advance the sequence, so a header changes even when the same entry is back
    // at the front. The cast lets it wrap from 65535 to 0.
    Store16(head + 6, static_cast<uint16_t>(Load16(head + 6) + 1));
  }
  return first;
}
uint32_t kimpl_InterlockedPushEntrySList(uint32_t head, uint32_t entry) {
  std::lock_guard l(g_list_lock);
  uint32_t first = Load32(head);
  // The new entry is linked to the old front before the head points to it, so the chain is
  // complete at each step.
  Store32(entry, first);
  Store32(head, entry);
  Store16(head + 4, static_cast<uint16_t>(Load16(head + 4) + 1));
  Store16(head + 6, static_cast<uint16_t>(Load16(head + 6) + 1));
  // The previous front, 0 when the list was empty; a caller can use that to notice the first
  // entry.
  return first;
}
// Doubly linked lists: LIST_ENTRY {flink, blink}.
uint32_t kimpl_ExfInterlockedInsertHeadList(uint32_t head, uint32_t entry) {
  std::lock_guard l(g_list_lock);
  // In an empty list the head points to itself, so `first` is the head and the same four stores
  // work without a special case: entry's links both become the head, and the head's links both
  // become the entry.
  uint32_t first = Load32(head);
  Store32(entry, first);
  Store32(entry + 4, head);
  Store32(first + 4, entry);
  Store32(head, entry);
  // The head's own address means the list was empty, which the caller sees as 0.
  return first == head ? 0 : first;
}
// The mirror of the head insertion: it goes through the blink at head + 4, and again an empty list
// yields the head itself as `last`, so the store to `last` sets the head's flink.
uint32_t kimpl_ExfInterlockedInsertTailList(uint32_t head, uint32_t entry) {
  std::lock_guard l(g_list_lock);
  uint32_t last = Load32(head + 4);
  Store32(entry, head);
  Store32(entry + 4, last);
  Store32(last, entry);
  Store32(head + 4, entry);
  return last == head ? 0 : last;
}
// Unlinks the first entry by joining the head with the one after it. When there was a single
// entry, `next` is the head, so both links of the head point to itself again. The links inside the
// removed entry are left as they were.
uint32_t kimpl_ExfInterlockedRemoveHeadList(uint32_t head) {
  std::lock_guard l(g_list_lock);
  uint32_t first = Load32(head);
  if (first == head) return 0;
  uint32_t next = Load32(first);
  Store32(head, next);
  Store32(next + 4, head);
  return first;
}

// --- Non-volatile settings --------------------------------------------------------------------

namespace {

// The console's settings as this port reports them: English, NTSC (60 Hz), North America, no
// parental limits, 4:3 video without high-definition modes.
bool Setting(uint32_t index, uint32_t& type, std::vector<uint8_t>& value) {
  // Fills both outputs for a four-byte setting: type 4 and the value's bytes in little-endian
  // order, as the guest expects them.
  auto dword = [&](uint32_t v) {
    type = 4;
    value.assign(4, 0);
    std::memcpy(value.data(), &v, 4);
  };
  // Saved values come first, so the fixed answers below apply until the game saves the same index.
  if (auto it = g_nonvolatile.find(index); it != g_nonvolatile.end()) {
    value = it->second;
    // The save call does not keep the type it was given, so it is derived from the size: four
    // bytes give type 4, other sizes type 3.
    type = value.size() == 4 ? 4 : 3;
    return true;
  }
  switch (index) {
    case 0x00: dword(0); return true;           // time zone bias
    case 0x07: dword(1); return true;           // language: English
    case 0x08: dword(0); return true;           // video flags
    case 0x09: dword(0); return true;           // audio flags
    case 0x0A: case 0x0B: case 0x0C: dword(0); return true;  // parental control
    case 0x11: dword(0); return true;           // misc flags
    case 0x12: dword(1); return true;           // DVD region
    case 0x103: dword(0x00400100); return true; // video standard: NTSC-M
    case 0x104: dword(1); return true;          // game region: North America
    default:
      // Unlisted indexes up to 0x20 exist with the value 0, while higher ones other than 0x103 and
      // 0x104 do not exist: 0x05 reads as 0, and 0x21 ends as kNameNotFound.
      if (index <= 0x20) {
        dword(0);
        return true;
      }
      return false;
  }
}

}  // namespace

uint32_t kimpl_ExQueryNonVolatileSetting(uint32_t index, uint32_t type_out, uint32_t value, uint32_t length,
                                         uint32_t result_length) {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  // An unknown index leaves all the caller's outputs untouched.
  if (!Setting(index, type, bytes)) return st::kNameNotFound;
  Out32(type_out, type);
  // Type and size are reported before the length is checked, so a caller can pass length 0, get
  // kBufferTooSmall and learn how many bytes it needs.
  Out32(result_length, static_cast<uint32_t>(bytes.size()));
  if (length < bytes.size()) return st::kBufferTooSmall;
  // Copies the setting's own size, not the buffer's length: a 4-byte setting read into a 16-byte
  // buffer leaves the last 12 bytes unchanged. A null buffer of sufficient length still gives
  // success.
  if (value) std::memcpy(Host(value), bytes.data(), bytes.size());
  return st::kSuccess;
}

uint32_t kimpl_ExSaveNonVolatileSetting(uint32_t index, uint32_t, uint32_t value, uint32_t length) {
  // At most 4096 bytes, all of them readable. A length of 0 passes with any address and stores an
  // empty value, which later reads back with size 0 and type 3.
  if (length > 0x1000 || (length && !Readable(value, length))) return st::kInvalidParameter;
  // Replaces the earlier value completely, length included; the type argument is not stored.
  g_nonvolatile[index].assign(Host(value), Host(value) + length);
  return st::kSuccess;
}

// Reading gives zeros and writing is ignored; both report success, so the game carries on either
// way.
uint32_t kimpl_ExReadWriteRefurbInfo(uint32_t info, uint32_t length, uint32_t write) {
  if (!write && info && Readable(info, length)) std::memset(Host(info), 0, length);
  return st::kSuccess;
}

// The exception is not dispatched to guest handlers. x86_trap receives the context and the
// message, so the status shows up in the report.
void kimpl_ExRaiseStatus(X86Context& ctx, uint32_t status) {
  char why[96];
  std::snprintf(why, sizeof why, "the game raised status %08X, which guest code cannot handle here", status);
  x86_trap(ctx, g_base, why);
}
void kimpl_ExRaiseException(X86Context& ctx, uint32_t record) {
  // The exception code is the first word of the record. A null or unreadable record is reported as
  // code 0 instead of faulting while the message is built.
  uint32_t code = record && Readable(record, 4) ? Load32(record) : 0;
  char why[96];
  std::snprintf(why, sizeof why, "the game raised exception %08X, which guest code cannot handle here", code);
  x86_trap(ctx, g_base, why);
}

// --- File system cache ---------------------------------------------------------------------------

namespace {
// A number that is remembered for FscGetCacheSize; nothing here allocates memory for it.
uint32_t g_cache_pages = 64;
}
uint32_t kimpl_FscGetCacheSize() { return g_cache_pages; }
void kimpl_FscInvalidateIdleBlocks() {}
uint32_t kimpl_FscSetCacheSize(uint32_t pages) {
  g_cache_pages = pages;
  return st::kSuccess;
}

// --- Hardware abstraction layer ---------------------------------------------------------------

uint32_t kimpl_HalReadSMCTrayState(uint32_t state, uint32_t count) {
  Out32(state, 0x60);  // closed, media detected
  Out32(count, 0);
  return st::kSuccess;
}
// The software and system interrupt calls do nothing, in line with KeConnectInterrupt, which
// accepts an interrupt that does not fire.
void kimpl_HalClearSoftwareInterrupt(uint32_t) {}
void kimpl_HalRequestSoftwareInterrupt(uint32_t) {}
void kimpl_HalDisableSystemInterrupt(uint32_t) {}
void kimpl_HalEnableSystemInterrupt(uint32_t, uint32_t) {}
// The vector is 0x30 plus the level, and the request level falls as the level rises: level 3 gives
// vector 0x33 and IRQL 23. The IRQL is written as one byte, and only when the caller passes an
// address.
uint32_t kimpl_HalGetInterruptVector(uint32_t level, uint32_t irql) {
  uint32_t vector = 0x30 + level;
  if (irql) Store8(irql, static_cast<uint8_t>(26 - level));
  return vector;
}
uint32_t kimpl_HalReadSMBusValue(uint32_t, uint32_t, uint32_t, uint32_t value) {
  // No device answers on the bus, so each read gives 0 and reports success.
  Out32(value, 0);
  return st::kSuccess;
}
uint32_t kimpl_HalWriteSMBusValue(uint32_t, uint32_t, uint32_t, uint32_t) { return st::kSuccess; }
// A configuration read fills the buffer with zeros, provided it is readable as a whole; a write is
// dropped. There is no status to return.
void kimpl_HalReadWritePCISpace(uint32_t, uint32_t, uint32_t, uint32_t buffer, uint32_t length, uint32_t write) {
  if (!write && buffer && Readable(buffer, length)) std::memset(Host(buffer), 0, length);
}
// Nonzero `add` registers, zero removes. Both can be repeated: adding a known registration does
// not store it twice, and removing an unknown one does nothing.
void kimpl_HalRegisterShutdownNotification(uint32_t registration, uint32_t add) {
  std::lock_guard l(DispatcherLock());
  auto it = std::find(g_shutdown_registrations.begin(), g_shutdown_registrations.end(), registration);
  if (add && it == g_shutdown_registrations.end()) g_shutdown_registrations.push_back(registration);
  if (!add && it != g_shutdown_registrations.end()) g_shutdown_registrations.erase(it);
}
uint32_t kimpl_HalIsResetOrShutdownPending() { return 0; }
void kimpl_HalInitiateShutdown() { Shutdown(0); }
void kimpl_HalEnableSecureTrayEject() {}
uint32_t kimpl_HalWriteSMCScratchRegister(uint32_t) { return st::kSuccess; }

void kimpl_HalReturnToFirmware(uint32_t routine) {
  // 2: quick reboot into the executable the launch data page names.
  uint32_t page = g_launch_data_page ? Load32(g_launch_data_page) : 0;
  // g_launch_data_page holds the guest address of a pointer to the page, so there are two steps
  // before the page itself. Any other routine, a null pointer or an unreadable page goes on to the
  // plain exit at the end.
  if (routine == 2 && page && Readable(page, 0x1000)) {
    // The path lies at offset 8 of the page and is read up to 520 bytes. An empty path also ends
    // in the plain exit.
    std::string path = ReadCString(page + 8, 520);
    // The whole 4 KiB page is copied out of guest memory, so Relaunch works with data that does
    // not depend on that memory staying as it is.
    std::vector<uint8_t> data(Host(page), Host(page) + 0x1000);
    if (!path.empty()) {
      logx::Write(logx::Level::Info, "boot: the game reboots into %s", path.c_str());
      std::string why;
      if (!Relaunch(path, data, &why)) {
        logx::Write(logx::Level::Error, "boot: reboot into %s failed: %s", path.c_str(), why.c_str());
        // A failed reboot ends with Shutdown(1) and an error in the log; returning to the menu
        // ends with Shutdown(0).
        Shutdown(1);
      }
    }
  }
  logx::Write(logx::Level::Info, "boot: the game returned to the console's menu (routine %u)", routine);
  Shutdown(0);
}

// --- IRQL and critical regions -------------------------------------------------------------------

namespace {
// The level is a byte at +0x24 of the thread's processor control region, so it belongs to one
// guest thread and guest code can read it directly. A host thread counts as level 0.
uint8_t Irql() {
  Thread* t = Current();
  return t ? Load8(t->kpcr + 0x24) : 0;
}
// Stores the number and nothing more: raising the level does not stop other guest threads from
// running.
void SetIrql(uint8_t irql) {
  if (Thread* t = Current()) Store8(t->kpcr + 0x24, irql);
}
}  // namespace

uint32_t kimpl_KeGetCurrentIrql() { return Irql(); }
// Returns the previous level, which the caller is expected to pass to KfLowerIrql later. From
// level 0, raising to 2 returns 0, and lowering to 0 restores the start.
uint32_t kimpl_KfRaiseIrql(uint32_t irql) {
  uint8_t old = Irql();
  SetIrql(static_cast<uint8_t>(irql));
  return old;
}
void kimpl_KfLowerIrql(uint32_t irql) { SetIrql(static_cast<uint8_t>(irql)); }
uint32_t kimpl_KeRaiseIrqlToDpcLevel() { return kimpl_KfRaiseIrql(2); }
// Both named levels are 2 here, so code that nests them gets 2 back from the inner call and lowers
// to the right level.
uint32_t kimpl_KeRaiseIrqlToSynchLevel() { return kimpl_KfRaiseIrql(2); }
// There is no database lock to release at this point; what remains of the call is setting the
// level the caller asks for.
void kimpl_KiUnlockDispatcherDatabase(uint32_t irql) { SetIrql(static_cast<uint8_t>(irql)); }
void kimpl_KeEnterCriticalRegion() {}
void kimpl_KeLeaveCriticalRegion() {}
uint32_t kimpl_KeIsExecutingDpc() {
  Thread* t = Current();
  // Both parts are needed: the service flag marks a thread of the kernel itself, and the name
  // picks out the one that runs DPCs.
  return t && t->service && t->name == "dpc";
}

// --- Threads -----------------------------------------------------------------------------------

uint32_t kimpl_KeGetCurrentThread() { return Me().guest; }

uint32_t kimpl_PsCreateSystemThreadEx(uint32_t handle_out, uint32_t extension, uint32_t stack_size, uint32_t tls_size,
                                      uint32_t id_out, uint32_t context1, uint32_t context2, uint32_t suspended,
                                      uint32_t, uint32_t system_routine) {
  std::string why;
  // A thread gets at least the TLS size of the executable, even when the caller asks for less or
  // for 0.
  uint32_t tls = std::max(tls_size, g_tls_size);
  // The extension is rounded up to 16 bytes and added to the stack, which keeps the sum's
  // alignment: an extension of 0x14 becomes 0x20, and a 0x10000 stack grows to 0x10020.
  auto t = CreateGuestThread(stack_size + ((extension + 15) & ~15u), tls, system_routine, context1, context2,
                             (suspended & 0xFF) != 0, &why);
  // On failure no handle or id is written, and the reason is in the log.
  if (!t) {
    logx::Write(logx::Level::Error, "threads: a guest thread could not start: %s", why.c_str());
    return st::kInsufficientResources;
  }
  Out32(handle_out, NewHandle(t));
  Out32(id_out, t->id);
  // The logged start address is the system routine when there is one, otherwise the first context,
  // which is the start address in the short form below.
  logx::Write(logx::Level::Detail, "threads: guest thread %X starts at %08X (%08X, %08X)", t->id,
              system_routine ? system_routine : context1, context1, context2);
  return st::kSuccess;
}

// The short form: no extension, a 64 KiB stack, no TLS size of its own, running at once and
// without a system routine. The start address and its argument travel as the two contexts.
uint32_t kimpl_PsCreateSystemThread(uint32_t handle_out, uint32_t id_out, uint32_t start, uint32_t context, uint32_t debugger) {
  return kimpl_PsCreateSystemThreadEx(handle_out, 0, 0x10000, 0, id_out, start, context, 0, debugger, 0);
}

void kimpl_PsTerminateSystemThread(uint32_t status) { ExitCurrentThread(status); }

uint32_t kimpl_PsQueryStatistics(uint32_t stats) {
  // The caller stores the record's size, 12, in its first word as a version check. The two
  // counters after it are reported as 0.
  if (!stats || Load32(stats) != 12) return st::kInvalidParameter;
  Store32(stats + 4, 0);
  Store32(stats + 8, 0);
  return st::kSuccess;
}
uint32_t kimpl_PsSetCreateThreadNotifyRoutine(uint32_t) { return st::kSuccess; }

uint32_t kimpl_NtResumeThread(uint32_t handle, uint32_t previous) {
  auto t = HandleAs<Thread>(handle, Type::Thread);
  if (!t) return st::kInvalidHandle;
  // This is the kernel's own ResumeThread, which takes a Thread, and not the Windows function of
  // the same name that takes a HANDLE. Its return value goes to the caller of the export as the
  // previous count.
  Out32(previous, ResumeThread(*t));
  return st::kSuccess;
}
uint32_t kimpl_NtSuspendThread(uint32_t handle, uint32_t previous) {
  auto t = HandleAs<Thread>(handle, Type::Thread);
  if (!t) return st::kInvalidHandle;
  Out32(previous, SuspendThread(*t));
  return st::kSuccess;
}
// The form for a KTHREAD address instead of a handle; an address that names no thread gives 0, as
// there is no status to return.
uint32_t kimpl_KeResumeThread(uint32_t kthread) {
  auto t = ThreadAt(kthread);
  return t ? ResumeThread(*t) : 0;
}
uint32_t kimpl_KeSuspendThread(uint32_t kthread) {
  auto t = ThreadAt(kthread);
  return t ? SuspendThread(*t) : 0;
}
uint32_t kimpl_KeAlertResumeThread(uint32_t kthread) {
  auto t = ThreadAt(kthread);
  if (!t) return 0;
  {
    // The flag is set under the lock that the alert calls share. The inner block ends the lock
    // before ResumeThread is called, as the other callers of that function hold none either.
    std::lock_guard l(DispatcherLock());
    t->alerted = true;
  }
  return ResumeThread(*t);
}
uint32_t kimpl_KeAlertThread(uint32_t kthread, uint32_t) {
  auto t = ThreadAt(kthread);
  if (!t) return 0;
  std::lock_guard l(DispatcherLock());
  // The old flag is read before it is set, so the result tells whether an alert was already
  // pending.
  bool was = t->alerted;
  t->alerted = true;
  // Wakes the waiters, so a thread in an alertable wait gets to see the flag now and not at its
  // timeout.
  WakeAll();
  return was;
}
// Tests and clears in one step under the lock, so one alert is reported once. It acts on the
// calling thread; the mode argument is ignored.
uint32_t kimpl_KeTestAlertThread(uint32_t) {
  std::lock_guard l(DispatcherLock());
  bool was = Me().alerted;
  Me().alerted = false;
  return was;
}

namespace {
// Maps a base increment to what Windows accepts for a thread: 15 and above to time critical, -15
// and below to idle, and the rest into -2 to 2. An increment of 7 becomes 2, and -20 becomes idle.
int HostPriority(int32_t increment) {
  if (increment >= 15) return THREAD_PRIORITY_TIME_CRITICAL;
  if (increment <= -15) return THREAD_PRIORITY_IDLE;
  return std::clamp(increment, -2, 2);
}
int32_t SetPriority(uint32_t kthread, int32_t increment) {
  auto t = ThreadAt(kthread);
  if (!t) return 0;
  int32_t old = t->priority;
  // The increment is stored as the game gave it, not as clamped for the host, so a later query
  // returns the same number.
  t->priority = increment;
  // The host thread may not exist yet; in that case the increment is just recorded.
  if (t->host) SetThreadPriority(t->host, HostPriority(increment));
  return old;
}
}  // namespace

int32_t kimpl_KeSetBasePriorityThread(uint32_t kthread, int32_t increment) { return SetPriority(kthread, increment); }
// Absolute priorities are counted from 8: priority 10 is stored as increment 2, and an old
// increment of 0 comes back as 8. An address that names no thread also gives 8.
int32_t kimpl_KeSetPriorityThread(uint32_t kthread, int32_t priority) { return SetPriority(kthread, priority - 8) + 8; }
int32_t kimpl_KeQueryBasePriorityThread(uint32_t kthread) {
  auto t = ThreadAt(kthread);
  return t ? t->priority : 0;
}
// Boosts are left to the host's scheduler, so the stored priority does not change.
void kimpl_KeBoostPriorityThread(uint32_t, int32_t) {}
uint32_t kimpl_KeSetDisableBoostThread(uint32_t, uint32_t) { return 0; }
int32_t kimpl_KeSetPriorityProcess(uint32_t, int32_t priority) { return priority; }

// --- APCs ----------------------------------------------------------------------------------------

uint32_t kimpl_NtQueueApcThread(uint32_t handle, uint32_t routine, uint32_t a1, uint32_t a2, uint32_t a3) {
  auto t = HandleAs<Thread>(handle, Type::Thread);
  if (!t) return st::kInvalidHandle;
  Apc apc;
  apc.routine = routine;
  // The first guest argument is the context handed to the routine, and the other two are its
  // further arguments. No KAPC is given, as this form has none in guest memory.
  apc.context = a1;
  apc.arg1 = a2;
  apc.arg2 = a3;
  return QueueApc(*t, apc) ? st::kSuccess : st::kUnsuccessful;
}

// KAPC: type, mode (2), inserted (3), thread (4), list entry, kernel routine (0x10), rundown
// routine (0x14), normal routine (0x18), normal context (0x1C), system arguments (0x20, 0x24).
void kimpl_KeInitializeApc(uint32_t apc, uint32_t thread, uint32_t kernel_routine, uint32_t rundown,
                           uint32_t normal_routine, uint32_t mode, uint32_t normal_context) {
  // Clears the whole 0x28-byte record, which also sets the inserted byte at +3 to 0;
  // KeInsertQueueApc relies on that for the first insertion.
  std::memset(Host(apc), 0, 0x28);
  Store16(apc, 0x12);
  // Without a normal routine the APC is a kernel-mode one whatever mode was asked for, and its
  // context is stored as 0 further down.
  Store8(apc + 2, static_cast<uint8_t>(normal_routine ? mode : 0));
  Store32(apc + 4, thread);
  Store32(apc + 0x10, kernel_routine);
  Store32(apc + 0x14, rundown);
  Store32(apc + 0x18, normal_routine);
  Store32(apc + 0x1C, normal_routine ? normal_context : 0);
}

uint32_t kimpl_KeInsertQueueApc(uint32_t apc, uint32_t arg1, uint32_t arg2, uint32_t) {
  // An APC that is already marked as inserted is refused, so one KAPC cannot stand in the queue
  // twice.
  if (Load8(apc + 3)) return 0;
  auto t = ThreadAt(Load32(apc + 4));
  // The thread field is looked up at insertion and not at initialisation, so an address that names
  // no thread shows up here as 0.
  if (!t) return 0;
  Apc a;
  a.kapc = apc;
  a.kernel_routine = Load32(apc + 0x10);
  a.routine = Load32(apc + 0x18);
  a.context = Load32(apc + 0x1C);
  a.arg1 = arg1;
  a.arg2 = arg2;
  a.kernel = Load8(apc + 2) == 0;  // kernel mode
  // The arguments go into the guest's KAPC as well as into the host's copy, so guest code that
  // looks at its record finds them.
  Store32(apc + 0x20, arg1);
  Store32(apc + 0x24, arg2);
  // Marked before QueueApc is called, since another thread may look at the record as soon as it is
  // queued.
  Store8(apc + 3, 1);
  return QueueApc(*t, a);
}

// --- Events, semaphores, mutants ------------------------------------------------------------------

void kimpl_KeInitializeEvent(uint32_t event, uint32_t type, uint32_t state) {
  std::lock_guard l(DispatcherLock());
  // The dispatcher header: the type in the first byte and the size in 32-bit words at +2. The 4
  // stands for 16 bytes, the same size NtCreateEvent allocates for an event's body.
  Store8(event, static_cast<uint8_t>(type ? kSynchronizationEvent : kNotificationEvent));
  Store8(event + 1, 0);
  Store8(event + 2, 4);
  Store8(event + 3, 0);
  // The state is a guest BOOLEAN, so only its low byte counts and the upper 24 bits may hold
  // rubbish: 0xABCD0000 is not signalled, while 0x101 is.
  Store32(event + 4, state & 0xFF ? 1 : 0);
  // An empty wait list: both links point to the list head itself at +8.
  Store32(event + 8, event + 8);
  Store32(event + 12, event + 8);
  // The host object carries what the header does not show at once, and `guest` ties it to this
  // address, which is how the later calls find it. The signal state is written to guest memory
  // alone.
  auto e = std::make_shared<Event>();
  e->synchronization = type != 0;
  e->guest = event;
  Register(e);
}

int32_t kimpl_KeSetEvent(uint32_t event, int32_t, uint32_t) {
  std::lock_guard l(DispatcherLock());
  // Looked up by address under the lock. An address that holds no object, or one of another kind,
  // returns 0, which a caller cannot tell from an event that was not signalled.
  auto o = ObjectAtLocked(event);
  if (!o || o->type != Type::Event) return 0;
  return SetEventLocked(*o);
}
int32_t kimpl_KeResetEvent(uint32_t event) {
  std::lock_guard l(DispatcherLock());
  auto o = ObjectAtLocked(event);
  if (!o || o->type != Type::Event) return 0;
  return ResetEventLocked(*o);
}
// The same lookup and type test as KeSetEvent; the increment and wait arguments are ignored there
// and here.
int32_t kimpl_KePulseEvent(uint32_t event, int32_t, uint32_t) {
  std::lock_guard l(DispatcherLock());
  auto o = ObjectAtLocked(event);
  if (!o || o->type != Type::Event) return 0;
  return PulseEventLocked(*o);
}
void kimpl_KeSetEventBoostPriority(uint32_t event, uint32_t) { kimpl_KeSetEvent(event, 0, 0); }

void kimpl_KeInitializeSemaphore(uint32_t sem, int32_t count, int32_t limit) {
  std::lock_guard l(DispatcherLock());
  Store8(sem, kSemaphoreObject);
  // Five words: the 16-byte header and the limit at +0x10.
  Store8(sem + 2, 5);
  Store32(sem + 4, static_cast<uint32_t>(count));
  Store32(sem + 8, sem + 8);
  Store32(sem + 12, sem + 8);
  Store32(sem + 0x10, static_cast<uint32_t>(limit));
  auto s = std::make_shared<Semaphore>();
  // The limit is kept in the host object as well as in guest memory, while the count is written to
  // the guest's signal state at +4.
  s->limit = limit;
  s->guest = sem;
  Register(s);
}
int32_t kimpl_KeReleaseSemaphore(uint32_t sem, int32_t, int32_t adjustment, uint32_t) {
  std::lock_guard l(DispatcherLock());
  auto o = ObjectAtLocked(sem);
  if (!o || o->type != Type::Semaphore) return 0;
  int32_t previous = 0;
  // The release can fail when it would pass the limit. This form has no status to return, so the
  // failure is logged and the signal state is returned instead of a previous count.
  if (ReleaseSemaphoreLocked(static_cast<Semaphore&>(*o), adjustment, &previous) != st::kSuccess) {
    logx::Write(logx::Level::Warning, "kernel: semaphore %08X released past its limit", sem);
    return o->Signal();
  }
  return previous;
}

// The initial owner is the calling thread, and only the low byte of `owned` counts.
void kimpl_KeInitializeMutant(uint32_t mutant, uint32_t owned) {
  std::lock_guard l(DispatcherLock());
  Store8(mutant, kMutantObject);
  Store8(mutant + 2, 8);
  Store32(mutant + 8, mutant + 8);
  Store32(mutant + 12, mutant + 8);
  auto m = std::make_shared<Mutant>();
  m->guest = mutant;
  if (owned & 0xFF) {
    m->owner = Current();
    m->count = 1;
  }
  // The signal state of a mutant is 1 minus the times it is held: 1 when free, 0 when held once,
  // and -1 when its owner holds it twice.
  Store32(mutant + 4, static_cast<uint32_t>(1 - m->count));
  // The owner field holds the guest address of the owning thread, or 0. Current() can be null for
  // a host thread, so the pointer is tested and not `owned`.
  Store32(mutant + 0x18, m->owner ? m->owner->guest : 0);
  Store8(mutant + 0x1C, 0);
  Register(m);
}
int32_t kimpl_KeReleaseMutant(uint32_t mutant, int32_t, uint32_t abandoned, uint32_t) {
  std::lock_guard l(DispatcherLock());
  auto o = ObjectAtLocked(mutant);
  if (!o || o->type != Type::Mutant) return 0;
  int32_t previous = 0;
  // The caller is passed as the thread that releases. The abandoned argument is a guest BOOLEAN,
  // so it is cut to its low byte.
  ReleaseMutantLocked(static_cast<Mutant&>(*o), Current(), abandoned & 0xFF, &previous);
  return previous;
}

// Handle-based forms.
uint32_t kimpl_NtCreateEvent(uint32_t handle_out, uint32_t attributes, uint32_t type, uint32_t state) {
  auto e = std::make_shared<Event>();
  e->synchronization = type != 0;
  // An object made through a handle needs a place in guest memory too, because its signal state
  // lives there and ObReferenceObjectByHandle may hand out the address.
  e->guest = AllocObjectBody(16);
  if (!e->guest) return st::kInsufficientResources;
  Store8(e->guest, static_cast<uint8_t>(type ? kSynchronizationEvent : kNotificationEvent));
  Store8(e->guest + 2, 4);
  // The state is written before CreateNamed makes the event visible to other threads, so none of
  // them sees it half set up.
  Store32(e->guest + 4, state & 0xFF ? 1 : 0);
  // Not looked at afterwards: when the name existed, the returned status already says so, and the
  // initial state prepared here went to the object that is dropped.
  bool existed;
  return CreateNamed(handle_out, attributes, Type::Event, e, &existed);
}
uint32_t kimpl_NtSetEvent(uint32_t handle, uint32_t previous) {
  auto o = HandleAs<Event>(handle, Type::Event);
  if (!o) return st::kInvalidHandle;
  // The handle is resolved before the lock is taken. The shared pointer keeps the event alive even
  // if another thread closes the handle in between.
  std::lock_guard l(DispatcherLock());
  Out32(previous, static_cast<uint32_t>(SetEventLocked(*o)));
  return st::kSuccess;
}
uint32_t kimpl_NtClearEvent(uint32_t handle) {
  auto o = HandleAs<Event>(handle, Type::Event);
  if (!o) return st::kInvalidHandle;
  std::lock_guard l(DispatcherLock());
  // The previous state is dropped, as this call has no output for it.
  ResetEventLocked(*o);
  return st::kSuccess;
}
uint32_t kimpl_NtPulseEvent(uint32_t handle, uint32_t previous) {
  auto o = HandleAs<Event>(handle, Type::Event);
  if (!o) return st::kInvalidHandle;
  std::lock_guard l(DispatcherLock());
  Out32(previous, static_cast<uint32_t>(PulseEventLocked(*o)));
  return st::kSuccess;
}
uint32_t kimpl_NtQueryEvent(uint32_t handle, uint32_t info) {
  auto o = HandleAs<Event>(handle, Type::Event);
  if (!o) return st::kInvalidHandle;
  std::lock_guard l(DispatcherLock());
  // The first word is 1 for an event that resets itself when a wait is satisfied and 0 for one
  // that stays set; the second is the signal state.
  Store32(info, o->synchronization ? 1 : 0);
  Store32(info + 4, static_cast<uint32_t>(o->Signal()));
  return st::kSuccess;
}

uint32_t kimpl_NtCreateSemaphore(uint32_t handle_out, uint32_t attributes, int32_t count, int32_t limit) {
  // The limit must be positive and the count between 0 and the limit. A count equal to the limit
  // is allowed: it starts with every unit available.
  if (limit <= 0 || count < 0 || count > limit) return st::kInvalidParameter;
  auto s = std::make_shared<Semaphore>();
  s->limit = limit;
  s->guest = AllocObjectBody(20);
  if (!s->guest) return st::kInsufficientResources;
  Store8(s->guest, kSemaphoreObject);
  Store8(s->guest + 2, 5);
  Store32(s->guest + 4, static_cast<uint32_t>(count));
  Store32(s->guest + 0x10, static_cast<uint32_t>(limit));
  bool existed;
  return CreateNamed(handle_out, attributes, Type::Semaphore, s, &existed);
}
uint32_t kimpl_NtReleaseSemaphore(uint32_t handle, int32_t count, uint32_t previous) {
  auto s = HandleAs<Semaphore>(handle, Type::Semaphore);
  if (!s) return st::kInvalidHandle;
  std::lock_guard l(DispatcherLock());
  int32_t old = 0;
  uint32_t status = ReleaseSemaphoreLocked(*s, count, &old);
  // The previous count is written on success alone; a release that fails leaves the caller's
  // variable unchanged.
  if (status == st::kSuccess) Out32(previous, static_cast<uint32_t>(old));
  return status;
}
uint32_t kimpl_NtQuerySemaphore(uint32_t handle, uint32_t info) {
  auto s = HandleAs<Semaphore>(handle, Type::Semaphore);
  if (!s) return st::kInvalidHandle;
  std::lock_guard l(DispatcherLock());
  // Two words: the current count, taken from the signal state, and the limit.
  Store32(info, static_cast<uint32_t>(s->Signal()));
  Store32(info + 4, static_cast<uint32_t>(s->limit));
  return st::kSuccess;
}

uint32_t kimpl_NtCreateMutant(uint32_t handle_out, uint32_t attributes, uint32_t owned) {
  auto m = std::make_shared<Mutant>();
  m->guest = AllocObjectBody(32);
  if (!m->guest) return st::kInsufficientResources;
  Store8(m->guest, kMutantObject);
  Store8(m->guest + 2, 8);
  bool existed;
  uint32_t status = CreateNamed(handle_out, attributes, Type::Mutant, m, &existed);
  // Ownership is given for a new mutant only. When the name already existed, the caller gets a
  // handle to a mutant that keeps its owner, and it must wait to acquire it.
  if (!existed && (owned & 0xFF)) {
    std::lock_guard l(DispatcherLock());
    m->owner = Current();
    m->count = 1;
  }
  // Written after ownership is settled, so the state is 0 for a mutant that starts owned and 1 for
  // a free one.
  Store32(m->guest + 4, static_cast<uint32_t>(1 - m->count));
  return status;
}
uint32_t kimpl_NtReleaseMutant(uint32_t handle, uint32_t previous) {
  auto m = HandleAs<Mutant>(handle, Type::Mutant);
  if (!m) return st::kInvalidHandle;
  std::lock_guard l(DispatcherLock());
  int32_t old = 0;
  // The releasing thread is passed along, and the status comes back to the game, unlike in
  // KeReleaseMutant, which returns just the previous count.
  uint32_t status = ReleaseMutantLocked(*m, Current(), false, &old);
  if (status == st::kSuccess) Out32(previous, static_cast<uint32_t>(old));
  return status;
}
uint32_t kimpl_NtQueryMutant(uint32_t handle, uint32_t info) {
  auto m = HandleAs<Mutant>(handle, Type::Mutant);
  if (!m) return st::kInvalidHandle;
  std::lock_guard l(DispatcherLock());
  Store32(info, static_cast<uint32_t>(1 - m->count));
  // Tells whether the calling thread is the owner, not whether anyone is. The hold count must be
  // above 0 as well.
  Store8(info + 4, m->owner == Current() && m->count > 0);
  Store8(info + 5, m->abandoned);
  return st::kSuccess;
}

// --- Waits -----------------------------------------------------------------------------------------

uint32_t kimpl_KeWaitForSingleObject(uint32_t object, uint32_t, uint32_t, uint32_t alertable, uint32_t timeout) {
  auto o = ByAddress(object);
  if (!o) {
    logx::Write(logx::Level::Warning, "kernel: wait on %08X, which holds no waitable object", object);
    return st::kInvalidParameter;
  }
  // The array holds a reference of its own, so the object lives until the wait has ended even if
  // it is closed meanwhile.
  std::shared_ptr<Object> one[1] = {o};
  return Wait(one, false, alertable & 0xFF, Deadline(timeout));
}

uint32_t kimpl_KeWaitForMultipleObjects(uint32_t count, uint32_t objects, uint32_t wait_type, uint32_t, uint32_t,
                                        uint32_t alertable, uint32_t timeout, uint32_t) {
  // From 1 to 64 objects, and the whole array of addresses must be readable before the first one
  // is loaded.
  if (count == 0 || count > 64 || !Readable(objects, 4ull * count)) return st::kInvalidParameter;
  std::vector<std::shared_ptr<Object>> list;
  for (uint32_t i = 0; i < count; ++i) {
    auto o = ByAddress(Load32(objects + 4 * i));
    // One bad address fails the call before any waiting starts, so no object is taken. The handle
    // form below reports kInvalidHandle in the same place.
    if (!o) return st::kInvalidParameter;
    list.push_back(std::move(o));
  }
  // A wait type of 0 asks for all the objects; other values are satisfied by one of them.
  return Wait(list, wait_type == 0, alertable & 0xFF, Deadline(timeout));
}

namespace {
// A handle to an object that cannot be waited on is treated like an unknown handle, so the callers
// need a single test.
std::shared_ptr<Object> Waitable(uint32_t handle) {
  auto o = FromHandle(handle);
  return o && o->Waitable() ? o : nullptr;
}
}  // namespace

uint32_t kimpl_NtWaitForSingleObjectEx(uint32_t handle, uint32_t, uint32_t alertable, uint32_t timeout) {
  auto o = Waitable(handle);
  if (!o) return st::kInvalidHandle;
  std::shared_ptr<Object> one[1] = {o};
  return Wait(one, false, alertable & 0xFF, Deadline(timeout));
}
uint32_t kimpl_NtWaitForSingleObject(uint32_t handle, uint32_t alertable, uint32_t timeout) {
  // The plain form is the extended one with a fixed mode, which that function ignores.
  return kimpl_NtWaitForSingleObjectEx(handle, 1, alertable, timeout);
}
uint32_t kimpl_NtWaitForMultipleObjectsEx(uint32_t count, uint32_t handles, uint32_t wait_type, uint32_t,
                                          uint32_t alertable, uint32_t timeout) {
  if (count == 0 || count > 64 || !Readable(handles, 4ull * count)) return st::kInvalidParameter;
  std::vector<std::shared_ptr<Object>> list;
  for (uint32_t i = 0; i < count; ++i) {
    auto o = Waitable(Load32(handles + 4 * i));
    if (!o) return st::kInvalidHandle;
    list.push_back(std::move(o));
  }
  return Wait(list, wait_type == 0, alertable & 0xFF, Deadline(timeout));
}
uint32_t kimpl_NtSignalAndWaitForSingleObjectEx(uint32_t signal, uint32_t wait, uint32_t, uint32_t alertable,
                                                uint32_t timeout) {
  auto s = FromHandle(signal);
  // Both handles are resolved before anything is signalled, so a bad wait handle leaves the first
  // object untouched.
  auto w = Waitable(wait);
  if (!s || !w) return st::kInvalidHandle;
  {
    // The inner block releases the lock before Wait is called. The kind of the object chooses the
    // action: an event is set, a semaphore gets one unit, a mutant is released by the caller, and
    // anything else is a type mismatch that ends the call without a wait.
    std::lock_guard l(DispatcherLock());
    if (s->type == Type::Event) SetEventLocked(*s);
    else if (s->type == Type::Semaphore) ReleaseSemaphoreLocked(static_cast<Semaphore&>(*s), 1, nullptr);
    else if (s->type == Type::Mutant) ReleaseMutantLocked(static_cast<Mutant&>(*s), Current(), false, nullptr);
    else return st::kTypeMismatch;
  }
  std::shared_ptr<Object> one[1] = {w};
  return Wait(one, false, alertable & 0xFF, Deadline(timeout));
}

uint32_t kimpl_KeDelayExecutionThread(uint32_t, uint32_t alertable, uint32_t interval) {
  // The interval is a guest address. When it is null the deadline is the current guest time, which
  // has already come, so the delay does not last.
  return Delay(alertable & 0xFF, interval ? Deadline(interval) : std::optional<int64_t>(GuestNs()));
}

uint32_t kimpl_NtYieldExecution() {
  // The hook, when there is one, is called with false before the host gives up the processor and
  // with true afterwards; the two calls must stay paired around SwitchToThread.
  if (g_blocking) g_blocking(false);
  SwitchToThread();
  if (g_blocking) g_blocking(true);
  // A suspension may have been asked for while this thread was off the processor, so it is taken
  // up before guest code continues.
  if (Thread* t = Current()) HonourSuspend(*t);
  return st::kSuccess;
}

void kimpl_KeStallExecutionProcessor(uint32_t microseconds) {
  // Measured with the host's clock and not with guest time. The product is made in 64 bits, since
  // from about 4.3 million microseconds on the nanoseconds no longer fit in 32.
  int64_t end = HostNs() + int64_t{microseconds} * 1000;
  while (HostNs() < end) YieldProcessor();
}

// --- Timers --------------------------------------------------------------------------------------

void kimpl_KeInitializeTimerEx(uint32_t timer, uint32_t type) {
  std::lock_guard l(DispatcherLock());
  Store8(timer, static_cast<uint8_t>(type ? kSynchronizationTimer : kNotificationTimer));
  // Ten words, 40 bytes, the same size NtCreateTimer allocates.
  Store8(timer + 2, 10);
  Store8(timer + 3, 0);
  // The timer starts unsignalled and disarmed, with its due time and the words at +0x20 and +0x24
  // cleared; KeSetTimerEx arms it.
  Store32(timer + 4, 0);
  Store32(timer + 8, timer + 8);
  Store32(timer + 12, timer + 8);
  Store64(timer + 0x10, 0);
  Store32(timer + 0x20, 0);
  Store32(timer + 0x24, 0);
  auto t = std::make_shared<Timer>();
  t->synchronization = type != 0;
  t->guest = timer;
  Register(t);
}

namespace {
// The counterpart of ThreadAt for timers: null unless the address holds a registered timer.
std::shared_ptr<Timer> TimerAt(uint32_t timer) {
  auto o = ByAddress(timer);
  return o && o->type == Type::Timer ? std::static_pointer_cast<Timer>(o) : nullptr;
}
}  // namespace

uint32_t kimpl_KeSetTimerEx(uint32_t timer, int64_t due, int32_t period, uint32_t dpc) {
  auto t = TimerAt(timer);
  if (!t) return 0;
  // Read before SetTimer arms the timer anew, so the result tells whether it was already running.
  bool was = t->armed;
  // The period comes in milliseconds and goes on in nanoseconds: 16 becomes 16000000. A negative
  // period is taken as 0, the value KeSetTimer passes for a timer without repetition. The widening
  // comes first, so long periods do not overflow.
  SetTimer(t, DueDeadline(due), int64_t{std::max(period, 0)} * 1000000, dpc);
  return was;
}
uint32_t kimpl_KeSetTimer(uint32_t timer, int64_t due, uint32_t dpc) { return kimpl_KeSetTimerEx(timer, due, 0, dpc); }
uint32_t kimpl_KeCancelTimer(uint32_t timer) {
  auto t = TimerAt(timer);
  return t ? CancelTimer(*t) : 0;
}

uint32_t kimpl_NtCreateTimer(uint32_t handle_out, uint32_t attributes, uint32_t type) {
  auto t = std::make_shared<Timer>();
  t->synchronization = type != 0;
  t->guest = AllocObjectBody(0x28);
  if (!t->guest) return st::kInsufficientResources;
  Store8(t->guest, static_cast<uint8_t>(type ? kSynchronizationTimer : kNotificationTimer));
  Store8(t->guest + 2, 10);
  bool existed;
  return CreateNamed(handle_out, attributes, Type::Timer, t, &existed);
}
uint32_t kimpl_NtSetTimerEx(uint32_t handle, uint32_t due_time, uint32_t apc, uint32_t, uint32_t context, uint32_t,
                            int32_t period, uint32_t previous) {
  auto t = HandleAs<Timer>(handle, Type::Timer);
  if (!t) return st::kInvalidHandle;
  // Here the due time is a guest address of a 64-bit value, while KeSetTimerEx gets the value
  // itself, so it must be checked before the load.
  if (!due_time || !Readable(due_time, 8)) return st::kInvalidParameter;
  // Reports the signal state from before the timer is armed again, as 0 or 1.
  Out32(previous, t->Signal() > 0 ? 1 : 0);
  {
    // The APC, its context and its target, the calling thread, are set before SetTimer, since a
    // due time that has passed could make the timer fire at once. The lock ends before SetTimer is
    // called.
    std::lock_guard l(DispatcherLock());
    t->apc = apc;
    t->apc_context = context;
    t->apc_thread = SharedCurrent();
  }
  // The DPC is 0, as this form notifies through the APC instead.
  SetTimer(t, DueDeadline(static_cast<int64_t>(Load64(due_time))), int64_t{std::max(period, 0)} * 1000000, 0);
  return st::kSuccess;
}
uint32_t kimpl_NtCancelTimer(uint32_t handle, uint32_t state) {
  auto t = HandleAs<Timer>(handle, Type::Timer);
  if (!t) return st::kInvalidHandle;
  // Taken before the cancellation, so it is the state the timer had when the call was made. The
  // output is a single byte.
  if (state) Store8(state, t->Signal() > 0);
  CancelTimer(*t);
  return st::kSuccess;
}
uint32_t kimpl_NtQueryTimer(uint32_t handle, uint32_t info) {
  auto t = HandleAs<Timer>(handle, Type::Timer);
  if (!t) return st::kInvalidHandle;
  std::lock_guard l(DispatcherLock());
  // Guest time is in nanoseconds and the result in units of 100: 2500000 ns left gives 25000. A
  // due time in the past gives 0 and not a negative number, and so does a timer that is not armed.
  int64_t left = t->armed ? std::max<int64_t>(0, t->due - GuestNs()) / 100 : 0;
  Store64(info, static_cast<uint64_t>(left));
  Store8(info + 8, t->Signal() > 0);
  return st::kSuccess;
}

// --- DPCs ----------------------------------------------------------------------------------------

void kimpl_KeInitializeDpc(uint32_t dpc, uint32_t routine, uint32_t context) {
  // Clears the whole 0x1C-byte record, so a DPC that is reused starts without leftovers; routine
  // and context then go to +0x0C and +0x10.
  std::memset(Host(dpc), 0, 0x1C);
  Store16(dpc, 0x13);
  Store32(dpc + 0x0C, routine);
  Store32(dpc + 0x10, context);
}
uint32_t kimpl_KeInsertQueueDpc(uint32_t dpc, uint32_t arg1, uint32_t arg2) {
  // Both the insertion and the removal take the dispatcher lock here and then call the queue's
  // function with it held.
  std::lock_guard l(DispatcherLock());
  return QueueDpc(dpc, arg1, arg2);
}
uint32_t kimpl_KeRemoveQueueDpc(uint32_t dpc) {
  std::lock_guard l(DispatcherLock());
  return RemoveDpc(dpc);
}

// --- Interrupts (the console's hardware interrupts do not reach the game here) --------------------

void kimpl_KeInitializeInterrupt(uint32_t interrupt, uint32_t routine, uint32_t context, uint32_t vector,
                                 uint32_t irql, uint32_t mode, uint32_t share) {
  // Clears the record before the fields are filled in. The vector at +8 is what KeConnectInterrupt
  // later puts in the log.
  std::memset(Host(interrupt), 0, 0x70);
  Store32(interrupt + 0x00, routine);
  Store32(interrupt + 0x04, context);
  Store32(interrupt + 0x08, vector);
  Store8(interrupt + 0x0C, static_cast<uint8_t>(irql));
  Store8(interrupt + 0x0E, static_cast<uint8_t>(mode));
  Store8(interrupt + 0x0F, static_cast<uint8_t>(share));
}
uint32_t kimpl_KeConnectInterrupt(uint32_t interrupt) {
  logx::Write(logx::Level::Detail, "kernel: interrupt %08X connected (vector %u), it never fires", interrupt,
              Load32(interrupt + 8));
  // Reports success, so a driver inside the game goes on with its setup although its routine will
  // not be called.
  return 1;
}
uint32_t kimpl_KeDisconnectInterrupt(uint32_t) { return 1; }
uint32_t kimpl_KeSynchronizeExecution(X86Context& ctx, uint32_t, uint32_t routine, uint32_t context) {
  // Calls the guest routine at once with the context as its single argument and returns its
  // result. With no interrupt routine ever running, there is nothing to hold off meanwhile.
  return CallGuest(ctx, routine, &context, 1);
}

// --- Queues: the console's queue objects (rarely used by games) are not emulated ----------------

// --- Time ------------------------------------------------------------------------------------------

uint64_t kimpl_KeQueryInterruptTime() { return static_cast<uint64_t>(GuestNs() / 100); }
uint64_t kimpl_KeQueryPerformanceCounter() {
  uint64_t ns = static_cast<uint64_t>(GuestNs());
  // Converts nanoseconds to ticks of 11/15 GHz. Splitting off the whole groups of 15 keeps ns * 11
  // from overflowing on long runs and loses nothing: 100 ns is 6 groups, 66 ticks, plus 10 * 11 /
  // 15 = 7, which makes 73.
  return ns / 15 * 11 + ns % 15 * 11 / 15;
}
// One second in the units of the counter above: 1000000000 * 11 / 15, rounded down. The two must
// change together, or the times a game computes would drift.
uint64_t kimpl_KeQueryPerformanceFrequency() { return 733333333; }
void kimpl_KeQuerySystemTime(uint32_t out) { Store64(out, static_cast<uint64_t>(SystemTime())); }
uint32_t kimpl_NtSetSystemTime(uint32_t, uint32_t previous) {
  // The previous time is reported, so a game that sets the clock and reads the old value gets a
  // sensible answer.
  if (previous) Store64(previous, static_cast<uint64_t>(SystemTime()));
  return st::kSuccess;  // the host's clock stays as it is
}

// --- Floating point state (the host keeps the context's x87 state) --------------------------------

uint32_t kimpl_KeSaveFloatingPointState(uint32_t) { return st::kSuccess; }
uint32_t kimpl_KeRestoreFloatingPointState(uint32_t) { return st::kSuccess; }

// --- Bug checks ---------------------------------------------------------------------------------

void kimpl_KeBugCheckEx(X86Context& ctx, uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  char why[128];
  std::snprintf(why, sizeof why, "the game stopped the console (bug check %08X: %08X %08X %08X %08X)", code, a, b, c, d);
  x86_trap(ctx, g_base, why);
}
// The short form is the long one with four zero parameters, so both produce the same kind of
// message.
void kimpl_KeBugCheck(X86Context& ctx, uint32_t code) { kimpl_KeBugCheckEx(ctx, code, 0, 0, 0, 0); }

// --- Memory ------------------------------------------------------------------------------------------

uint32_t kimpl_MmAllocateContiguousMemoryEx(uint32_t size, uint32_t lowest, uint32_t highest, uint32_t align,
                                            uint32_t) {
  // An alignment of 0 means one page, 4 KiB; the address limits are passed on as given.
  return mem::AllocContiguous(size, lowest, highest, align ? align : 0x1000);
}
uint32_t kimpl_MmAllocateContiguousMemory(uint32_t size) {
  // Without limits of its own, the short form accepts any address and aligns to a page.
  return mem::AllocContiguous(size, 0, 0xFFFFFFFF, 0x1000);
}
void kimpl_MmFreeContiguousMemory(uint32_t address) { mem::FreeContiguous(address); }
uint32_t kimpl_MmAllocateSystemMemory(uint32_t size, uint32_t) { return mem::AllocSystem(size, 0x1000); }
uint32_t kimpl_MmFreeSystemMemory(uint32_t address, uint32_t) {
  // The size must be asked before the block is freed, since the result is the number of pages
  // given back. It is rounded up: 0x1800 bytes count as 2 pages.
  uint32_t size = mem::AllocationSize(address);
  mem::FreeSystem(address);
  return (size + 0xFFF) / 0x1000;
}
uint32_t kimpl_MmClaimGpuInstanceMemory(uint32_t, uint32_t padding) {
  // The padding reported is the same 64 KiB that is subtracted from 0x84000000 below, giving
  // 0x83FF0000; the two numbers must stay equal.
  Out32(padding, 0x10000);
  return 0x84000000 - 0x10000;
}
uint32_t kimpl_MmCreateKernelStack(uint32_t size, uint32_t) {
  uint32_t at = mem::AllocSystem(size, 0x1000);
  // Stacks grow downwards, so the caller gets the address just above the block and not its start;
  // the size is rounded up to 16 bytes for that. A failed allocation stays 0 instead of becoming
  // the rounded size.
  return at ? at + ((size + 15) & ~15u) : 0;
}
// The lower limit is the address AllocSystem returned, so that is what must be freed; the upper
// end, which MmCreateKernelStack gave out, is ignored.
void kimpl_MmDeleteKernelStack(uint32_t, uint32_t limit) { mem::FreeSystem(limit); }
uint32_t kimpl_MmGetPhysicalAddress(uint32_t address) {
  uint32_t p = mem::PhysicalFromVirtual(address);
  // An address from 0x80000000 up that comes back unchanged was not translated. It is returned all
  // the same, with a warning.
  if (p == address && address >= 0x80000000) {
    static std::atomic<int> told{0};
    // Shared by all threads and atomic, so the warning appears at most four times and a game that
    // asks in a loop does not flood the log.
    if (told.fetch_add(1) < 4)
      logx::Write(logx::Level::Warning, "memory: physical address asked of %08X, which is not physical memory", address);
  }
  return p;
}
uint32_t kimpl_MmIsAddressValid(uint32_t address) { return mem::IsCommitted(address); }
void kimpl_MmLockUnlockBufferPages(uint32_t, uint32_t, uint32_t) {}
void kimpl_MmLockUnlockPhysicalPage(uint32_t, uint32_t) {}
uint32_t kimpl_MmMapIoSpace(uint32_t physical, uint32_t, uint32_t) {
  // Device registers are not emulated: the address is handed back as it is (the graphics chip's
  // registers at 0xFD000000 lie outside guest memory, so a read or write there faults).
  logx::Write(logx::Level::Warning, "memory: the game maps device memory at %08X", physical);
  return physical;
}
void kimpl_MmUnmapIoSpace(uint32_t, uint32_t) {}
void kimpl_MmPersistContiguousMemory(uint32_t, uint32_t, uint32_t) {}
uint32_t kimpl_MmQueryAddressProtect(uint32_t address) {
  mem::RegionInfo info;
  // An address that is not committed has protection 0, which is tested first because the fallback
  // at the end would otherwise report it as accessible.
  if (!mem::IsCommitted(address)) return 0;
  if (mem::Query(address, info) && info.protect) return info.protect;
  // A committed address for which the query gives no protection value is reported as 0x04.
  return 0x04;
}
void kimpl_MmSetAddressProtect(uint32_t address, uint32_t size, uint32_t protect) {
  uint32_t old = 0;
  // Protect takes pointers to address and size because it can change them; this call works on its
  // own copies, and the old protection and the status are dropped, as there is nowhere to return
  // them.
  mem::Protect(&address, &size, protect, &old);
}
uint32_t kimpl_MmQueryAllocationSize(uint32_t address) { return mem::AllocationSize(address); }
uint32_t kimpl_MmQueryStatistics(uint32_t stats) {
  // The caller stores the record's size in its first word: nine words, 36 bytes. A different size
  // is refused before anything is written.
  if (!stats || Load32(stats) != 36) return st::kInvalidParameter;
  mem::Totals t = mem::Statistics();
  // There are 256 pages of 4 KiB in a mebibyte, so the shift by 8 turns 64 MiB into 16384 pages.
  Store32(stats + 4, 64u << 8);  // 64 MiB of pages
  Store32(stats + 8, t.available_pages);
  // This field and the next are in bytes, so the page count is multiplied; the fields filled from
  // system_pages and image_pages stay in pages.
  Store32(stats + 12, t.virtual_committed_pages * 0x1000);
  Store32(stats + 16, t.virtual_committed_pages * 0x1000);
  Store32(stats + 20, 0);
  Store32(stats + 24, t.system_pages);
  Store32(stats + 28, 0);
  Store32(stats + 32, t.image_pages);
  return st::kSuccess;
}

uint32_t kimpl_NtAllocateVirtualMemory(uint32_t base_io, uint32_t, uint32_t size_io, uint32_t type, uint32_t protect) {
  // Both words are read and possibly written back, so they are checked before the allocator is
  // called.
  if (!Readable(base_io, 4) || !Readable(size_io, 4)) return st::kInvalidParameter;
  uint32_t address = Load32(base_io), size = Load32(size_io);
  uint32_t status = mem::Allocate(&address, &size, type, protect);
  if (status == st::kSuccess) {
    // The allocator may have adjusted address and size, and the game must use the adjusted values.
    // On failure the game's variables keep what it asked for.
    Store32(base_io, address);
    Store32(size_io, size);
  }
  return status;
}
uint32_t kimpl_NtFreeVirtualMemory(uint32_t base_io, uint32_t size_io, uint32_t type) {
  if (!Readable(base_io, 4) || !Readable(size_io, 4)) return st::kInvalidParameter;
  uint32_t address = Load32(base_io), size = Load32(size_io);
  // Works on copies like the allocation: the range actually freed is reported back on success
  // alone.
  uint32_t status = mem::Free(&address, &size, type);
  if (status == st::kSuccess) {
    Store32(base_io, address);
    Store32(size_io, size);
  }
  return status;
}
uint32_t kimpl_NtProtectVirtualMemory(uint32_t base_io, uint32_t size_io, uint32_t protect, uint32_t old_out) {
  uint32_t address = Load32(base_io), size = Load32(size_io), old = 0;
  uint32_t status = mem::Protect(&address, &size, protect, &old);
  // The adjusted range and the old protection are written on success alone, so a failed call does
  // not leave a misleading old value behind.
  if (status == st::kSuccess) {
    Store32(base_io, address);
    Store32(size_io, size);
    Out32(old_out, old);
  }
  return status;
}
uint32_t kimpl_NtQueryVirtualMemory(uint32_t address, uint32_t info) {
  mem::RegionInfo r;
  // The record is filled only when the address can be described; otherwise it keeps its contents.
  if (!mem::Query(address, r)) return st::kInvalidParameter;
  // Seven words, 28 bytes, in the order the guest's record has them.
  Store32(info + 0, r.base);
  Store32(info + 4, r.allocation_base);
  Store32(info + 8, r.allocation_protect);
  Store32(info + 12, r.size);
  Store32(info + 16, r.state);
  Store32(info + 20, r.protect);
  Store32(info + 24, r.type);
  return st::kSuccess;
}

// --- Objects ----------------------------------------------------------------------------------------

uint32_t kimpl_NtClose(uint32_t handle) { return CloseHandle(handle) ? st::kSuccess : st::kInvalidHandle; }

uint32_t kimpl_NtDuplicateObject(uint32_t source, uint32_t target, uint32_t options) {
  uint32_t h = DuplicateHandle(source);
  if (!h) return st::kInvalidHandle;
  // The new handle is written before the source is closed. A failed duplication returns earlier,
  // so the source handle survives it even when closing was asked for.
  Out32(target, h);
  if (options & 1) CloseHandle(source);  // DUPLICATE_CLOSE_SOURCE
  return st::kSuccess;
}

namespace {
// Guest addresses of the exported object types, to check what ObReferenceObjectByHandle asks for.
bool TypeMatches(const Object& o, uint32_t type) {
  // A type of 0 asks for no check.
  if (!type) return true;
  struct Row {
    uint32_t ordinal;
    Type kind;
  };
  // Pairs the export ordinal of each type object with the host's kind. The game passes the address
  // it imported, so ExportData turns the ordinal into that address for the comparison.
  const Row rows[] = {{16, Type::Event}, {22, Type::Mutant}, {30, Type::Semaphore}, {31, Type::Timer},
                      {71, Type::File},  {249, Type::Link},  {240, Type::Directory}, {259, Type::Thread}};
  for (const Row& r : rows)
    if (ExportData(r.ordinal) == type) return o.type == r.kind;
  return true;  // a type this kernel does not tell apart
}
// Gives an object a guest address when it is first asked for and keeps it in `guest`, so later
// references return the same address. Objects that already have a body, such as events and
// threads, keep theirs.
uint32_t Body(Object& o) {
  if (!o.guest) o.guest = AllocObjectBody(64);
  return o.guest;
}
}  // namespace

uint32_t kimpl_ObReferenceObjectByHandle(uint32_t handle, uint32_t type, uint32_t out) {
  auto o = FromHandle(handle);
  if (!o) return st::kInvalidHandle;
  // Checked before the body is made and before the output is written, so a mismatch has no side
  // effects.
  if (!TypeMatches(*o, type)) return st::kTypeMismatch;
  Out32(out, Body(*o));
  return st::kSuccess;
}
uint32_t kimpl_ObReferenceObjectByPointer(uint32_t, uint32_t) { return st::kSuccess; }
uint32_t kimpl_ObReferenceObjectByName(uint32_t name, uint32_t, uint32_t, uint32_t, uint32_t out) {
  std::string n = ReadAnsiString(name);
  std::shared_ptr<Object> o;
  {
    std::lock_guard l(DispatcherLock());
    // The lock covers just the search; the shared pointer keeps the object alive once the lock is
    // gone.
    o = FindNamed(n);
  }
  if (!o) return st::kNameNotFound;
  Out32(out, Body(*o));
  return st::kSuccess;
}
uint32_t kimpl_ObOpenObjectByPointer(uint32_t object, uint32_t, uint32_t handle_out) {
  // Turns a guest address, as the reference calls give it out, back into an object; each call
  // makes a new handle that the game has to close.
  auto o = ByAddress(object);
  if (!o) return st::kInvalidParameter;
  Out32(handle_out, NewHandle(o));
  return st::kSuccess;
}
// Guest reference counts are not kept: the host's shared pointers decide how long an object lives,
// so referencing and dereferencing do nothing.
void kimpl_ObfReferenceObject(uint32_t) {}
void kimpl_ObfDereferenceObject(uint32_t) {}

// --- Network link (no network cable here) ----------------------------------------------------------

uint32_t kimpl_PhyGetLinkState(uint32_t) { return 0; }
uint32_t kimpl_PhyInitialize(uint32_t, uint32_t) { return st::kSuccess; }

// --- Executable sections ---------------------------------------------------------------------------

namespace {
// The section whose header lies at a guest address of the loaded headers.
const ImageSection* SectionByHeader(uint32_t header, size_t* index) {
  // The table's address is the field at 0x120 of the loaded image header, and the headers follow
  // each other at 0x38 bytes. With a table at 0x10400, the address 0x10470 is section 2. An
  // address inside a header does not match.
  uint32_t table = Load32(g_image.base + 0x120);
  for (size_t i = 0; i < g_image.sections.size(); ++i)
    if (table + i * 0x38 == header) {
      *index = i;
      // `index` is set only together with a non-null result, so callers must test the pointer
      // first.
      return &g_image.sections[i];
    }
  return nullptr;
}
}  // namespace

uint32_t kimpl_XeLoadSection(uint32_t header) {
  size_t i;
  const ImageSection* s = SectionByHeader(header, &i);
  if (!s) return st::kInvalidParameter;
  // The word at +0x18 of the guest's section header counts the loads, so guest code can see it
  // too.
  uint32_t count = Load32(header + 0x18);
  // Only the first load copies data. Later ones raise the count and leave the memory alone, which
  // keeps what the game has written to the section meanwhile.
  if (count == 0) {
    // The whole section is cleared before the copy, so the part the file does not cover is zero:
    // with 0x3000 bytes of memory and 0x2800 in the file, the last 0x800 stay 0.
    std::memset(Host(s->virtual_address), 0, s->virtual_size);
    // The smaller of the two sizes is copied, so file data longer than the section does not run
    // into what follows it.
    std::memcpy(Host(s->virtual_address), g_image.bytes.data() + s->file_offset, std::min(s->file_size, s->virtual_size));
    logx::Write(logx::Level::Detail, "boot: section %s loaded", s->name.c_str());
  }
  Store32(header + 0x18, count + 1);
  return st::kSuccess;
}

uint32_t kimpl_XeUnloadSection(uint32_t header) {
  size_t i;
  const ImageSection* s = SectionByHeader(header, &i);
  if (!s) return st::kInvalidParameter;
  uint32_t count = Load32(header + 0x18);
  // Unloading a section that is not loaded is an error; without the test the count would wrap to
  // 0xFFFFFFFF.
  if (count == 0) return st::kInvalidParameter;
  Store32(header + 0x18, count - 1);
  // The last unload clears the memory, and the next load copies the section afresh from the image.
  // While other loads remain, the contents stay.
  if (count == 1) std::memset(Host(s->virtual_address), 0, s->virtual_size);
  return st::kSuccess;
}

// --- I/O ports (no devices behind them) ------------------------------------------------------------

void kimpl_READ_PORT_BUFFER_UCHAR(uint32_t, uint32_t buffer, uint32_t count) {
  // Here the count is in bytes. The buffer reads as zeros, or stays untouched when part of it is
  // not committed.
  if (Readable(buffer, count)) std::memset(Host(buffer), 0, count);
}
void kimpl_READ_PORT_BUFFER_USHORT(uint32_t, uint32_t buffer, uint32_t count) {
  // The count is in 16-bit units. Multiplying in 64 bits keeps a large count from wrapping to a
  // small size that would pass the check.
  if (Readable(buffer, 2ull * count)) std::memset(Host(buffer), 0, 2ull * count);
}
void kimpl_READ_PORT_BUFFER_ULONG(uint32_t, uint32_t buffer, uint32_t count) {
  // As above with 32-bit units, so a count of 3 clears 12 bytes.
  if (Readable(buffer, 4ull * count)) std::memset(Host(buffer), 0, 4ull * count);
}
// Writes to ports are dropped without reading the buffer, so its address does not matter.
void kimpl_WRITE_PORT_BUFFER_UCHAR(uint32_t, uint32_t, uint32_t) {}
void kimpl_WRITE_PORT_BUFFER_USHORT(uint32_t, uint32_t, uint32_t) {}
void kimpl_WRITE_PORT_BUFFER_ULONG(uint32_t, uint32_t, uint32_t) {}

// --- The rows -------------------------------------------------------------------------------------

extern const Export kKernelRows[] = {
    {1, nullptr, Stdcall<kimpl_AvGetSavedDataAddress>, 0},
    {2, nullptr, Stdcall<kimpl_AvSendTVEncoderOption>, 0},
    {3, nullptr, Stdcall<kimpl_AvSetDisplayMode>, 0},
    {4, nullptr, Stdcall<kimpl_AvSetSavedDataAddress>, 0},
    {5, nullptr, Stdcall<kimpl_DbgBreakPoint>, 0},
    {6, nullptr, Stdcall<kimpl_DbgBreakPointWithStatus>, 0},
    {7, nullptr, Stdcall<kimpl_DbgLoadImageSymbols>, 0},
    {9, nullptr, Stdcall<kimpl_HalReadSMCTrayState>, 0},
    {10, nullptr, Stdcall<kimpl_DbgPrompt>, 0},
    {11, nullptr, Stdcall<kimpl_DbgUnLoadImageSymbols>, 0},
    {12, nullptr, Stdcall<kimpl_ExAcquireReadWriteLockExclusive>, 0},
    {13, nullptr, Stdcall<kimpl_ExAcquireReadWriteLockShared>, 0},
    {14, nullptr, Stdcall<kimpl_ExAllocatePool>, 0},
    {15, nullptr, Stdcall<kimpl_ExAllocatePoolWithTag>, 0},
    {17, nullptr, Stdcall<kimpl_ExFreePool>, 0},
    {18, nullptr, Stdcall<kimpl_ExInitializeReadWriteLock>, 0},
    {19, nullptr, Stdcall<kimpl_ExInterlockedAddLargeInteger>, 0},
    {20, nullptr, Fastcall<kimpl_ExInterlockedAddLargeStatistic>, 0},
    {21, nullptr, Fastcall<kimpl_ExInterlockedCompareExchange64>, 0},
    {23, nullptr, Stdcall<kimpl_ExQueryPoolBlockSize>, 0},
    {24, nullptr, Stdcall<kimpl_ExQueryNonVolatileSetting>, 0},
    {25, nullptr, Stdcall<kimpl_ExReadWriteRefurbInfo>, 0},
    {26, nullptr, Stdcall<kimpl_ExRaiseException>, 0},
    {27, nullptr, Stdcall<kimpl_ExRaiseStatus>, 0},
    {28, nullptr, Stdcall<kimpl_ExReleaseReadWriteLock>, 0},
    {29, nullptr, Stdcall<kimpl_ExSaveNonVolatileSetting>, 0},
    {32, nullptr, Fastcall<kimpl_ExfInterlockedInsertHeadList>, 0},
    {33, nullptr, Fastcall<kimpl_ExfInterlockedInsertTailList>, 0},
    {34, nullptr, Fastcall<kimpl_ExfInterlockedRemoveHeadList>, 0},
    {35, nullptr, Stdcall<kimpl_FscGetCacheSize>, 0},
    {36, nullptr, Stdcall<kimpl_FscInvalidateIdleBlocks>, 0},
    {37, nullptr, Stdcall<kimpl_FscSetCacheSize>, 0},
    {38, nullptr, Fastcall<kimpl_HalClearSoftwareInterrupt>, 0},
    {39, nullptr, Stdcall<kimpl_HalDisableSystemInterrupt>, 0},
    {43, nullptr, Stdcall<kimpl_HalEnableSystemInterrupt>, 0},
    {44, nullptr, Stdcall<kimpl_HalGetInterruptVector>, 0},
    {45, nullptr, Stdcall<kimpl_HalReadSMBusValue>, 0},
    {46, nullptr, Stdcall<kimpl_HalReadWritePCISpace>, 0},
    {47, nullptr, Stdcall<kimpl_HalRegisterShutdownNotification>, 0},
    {48, nullptr, Fastcall<kimpl_HalRequestSoftwareInterrupt>, 0},
    {49, nullptr, Stdcall<kimpl_HalReturnToFirmware>, 0},
    {50, nullptr, Stdcall<kimpl_HalWriteSMBusValue>, 0},
    {51, nullptr, Fastcall<kimpl_InterlockedCompareExchange>, 0},
    {52, nullptr, Fastcall<kimpl_InterlockedDecrement>, 0},
    {53, nullptr, Fastcall<kimpl_InterlockedIncrement>, 0},
    {54, nullptr, Fastcall<kimpl_InterlockedExchange>, 0},
    {55, nullptr, Fastcall<kimpl_InterlockedExchangeAdd>, 0},
    {56, nullptr, Fastcall<kimpl_InterlockedFlushSList>, 0},
    {57, nullptr, Fastcall<kimpl_InterlockedPopEntrySList>, 0},
    {58, nullptr, Fastcall<kimpl_InterlockedPushEntrySList>, 0},
    {92, nullptr, Stdcall<kimpl_KeAlertResumeThread>, 0},
    {93, nullptr, Stdcall<kimpl_KeAlertThread>, 0},
    {94, nullptr, Stdcall<kimpl_KeBoostPriorityThread>, 0},
    {95, nullptr, Stdcall<kimpl_KeBugCheck>, 0},
    {96, nullptr, Stdcall<kimpl_KeBugCheckEx>, 0},
    {97, nullptr, Stdcall<kimpl_KeCancelTimer>, 0},
    {98, nullptr, Stdcall<kimpl_KeConnectInterrupt>, 0},
    {99, nullptr, Stdcall<kimpl_KeDelayExecutionThread>, 0},
    {100, nullptr, Stdcall<kimpl_KeDisconnectInterrupt>, 0},
    {101, nullptr, Stdcall<kimpl_KeEnterCriticalRegion>, 0},
    {103, nullptr, Stdcall<kimpl_KeGetCurrentIrql>, 0},
    {104, nullptr, Stdcall<kimpl_KeGetCurrentThread>, 0},
    {105, nullptr, Stdcall<kimpl_KeInitializeApc>, 0},
    {107, nullptr, Stdcall<kimpl_KeInitializeDpc>, 0},
    {108, nullptr, Stdcall<kimpl_KeInitializeEvent>, 0},
    {109, nullptr, Stdcall<kimpl_KeInitializeInterrupt>, 0},
    {110, nullptr, Stdcall<kimpl_KeInitializeMutant>, 0},
    {112, nullptr, Stdcall<kimpl_KeInitializeSemaphore>, 0},
    {113, nullptr, Stdcall<kimpl_KeInitializeTimerEx>, 0},
    {118, nullptr, Stdcall<kimpl_KeInsertQueueApc>, 0},
    {119, nullptr, Stdcall<kimpl_KeInsertQueueDpc>, 0},
    {121, nullptr, Stdcall<kimpl_KeIsExecutingDpc>, 0},
    {122, nullptr, Stdcall<kimpl_KeLeaveCriticalRegion>, 0},
    {123, nullptr, Stdcall<kimpl_KePulseEvent>, 0},
    {124, nullptr, Stdcall<kimpl_KeQueryBasePriorityThread>, 0},
    {125, nullptr, Stdcall<kimpl_KeQueryInterruptTime>, 0},
    {126, nullptr, Stdcall<kimpl_KeQueryPerformanceCounter>, 0},
    {127, nullptr, Stdcall<kimpl_KeQueryPerformanceFrequency>, 0},
    {128, nullptr, Stdcall<kimpl_KeQuerySystemTime>, 0},
    {129, nullptr, Stdcall<kimpl_KeRaiseIrqlToDpcLevel>, 0},
    {130, nullptr, Stdcall<kimpl_KeRaiseIrqlToSynchLevel>, 0},
    {131, nullptr, Stdcall<kimpl_KeReleaseMutant>, 0},
    {132, nullptr, Stdcall<kimpl_KeReleaseSemaphore>, 0},
    {137, nullptr, Stdcall<kimpl_KeRemoveQueueDpc>, 0},
    {138, nullptr, Stdcall<kimpl_KeResetEvent>, 0},
    {139, nullptr, Stdcall<kimpl_KeRestoreFloatingPointState>, 0},
    {140, nullptr, Stdcall<kimpl_KeResumeThread>, 0},
    {142, nullptr, Stdcall<kimpl_KeSaveFloatingPointState>, 0},
    {143, nullptr, Stdcall<kimpl_KeSetBasePriorityThread>, 0},
    {144, nullptr, Stdcall<kimpl_KeSetDisableBoostThread>, 0},
    {145, nullptr, Stdcall<kimpl_KeSetEvent>, 0},
    {146, nullptr, Stdcall<kimpl_KeSetEventBoostPriority>, 0},
    {147, nullptr, Stdcall<kimpl_KeSetPriorityProcess>, 0},
    {148, nullptr, Stdcall<kimpl_KeSetPriorityThread>, 0},
    {149, nullptr, Stdcall<kimpl_KeSetTimer>, 0},
    {150, nullptr, Stdcall<kimpl_KeSetTimerEx>, 0},
    {151, nullptr, Stdcall<kimpl_KeStallExecutionProcessor>, 0},
    {152, nullptr, Stdcall<kimpl_KeSuspendThread>, 0},
    {153, nullptr, Stdcall<kimpl_KeSynchronizeExecution>, 0},
    {155, nullptr, Stdcall<kimpl_KeTestAlertThread>, 0},
    {158, nullptr, Stdcall<kimpl_KeWaitForMultipleObjects>, 0},
    {159, nullptr, Stdcall<kimpl_KeWaitForSingleObject>, 0},
    {160, nullptr, Fastcall<kimpl_KfRaiseIrql>, 0},
    {161, nullptr, Fastcall<kimpl_KfLowerIrql>, 0},
    {163, nullptr, Fastcall<kimpl_KiUnlockDispatcherDatabase>, 0},
    {165, nullptr, Stdcall<kimpl_MmAllocateContiguousMemory>, 0},
    {166, nullptr, Stdcall<kimpl_MmAllocateContiguousMemoryEx>, 0},
    {167, nullptr, Stdcall<kimpl_MmAllocateSystemMemory>, 0},
    {168, nullptr, Stdcall<kimpl_MmClaimGpuInstanceMemory>, 0},
    {169, nullptr, Stdcall<kimpl_MmCreateKernelStack>, 0},
    {170, nullptr, Stdcall<kimpl_MmDeleteKernelStack>, 0},
    {171, nullptr, Stdcall<kimpl_MmFreeContiguousMemory>, 0},
    {172, nullptr, Stdcall<kimpl_MmFreeSystemMemory>, 0},
    {173, nullptr, Stdcall<kimpl_MmGetPhysicalAddress>, 0},
    {174, nullptr, Stdcall<kimpl_MmIsAddressValid>, 0},
    {175, nullptr, Stdcall<kimpl_MmLockUnlockBufferPages>, 0},
    {176, nullptr, Stdcall<kimpl_MmLockUnlockPhysicalPage>, 0},
    {177, nullptr, Stdcall<kimpl_MmMapIoSpace>, 0},
    {178, nullptr, Stdcall<kimpl_MmPersistContiguousMemory>, 0},
    {179, nullptr, Stdcall<kimpl_MmQueryAddressProtect>, 0},
    {180, nullptr, Stdcall<kimpl_MmQueryAllocationSize>, 0},
    {181, nullptr, Stdcall<kimpl_MmQueryStatistics>, 0},
    {182, nullptr, Stdcall<kimpl_MmSetAddressProtect>, 0},
    {183, nullptr, Stdcall<kimpl_MmUnmapIoSpace>, 0},
    {184, nullptr, Stdcall<kimpl_NtAllocateVirtualMemory>, 0},
    {185, nullptr, Stdcall<kimpl_NtCancelTimer>, 0},
    {186, nullptr, Stdcall<kimpl_NtClearEvent>, 0},
    {187, nullptr, Stdcall<kimpl_NtClose>, 0},
    {189, nullptr, Stdcall<kimpl_NtCreateEvent>, 0},
    {192, nullptr, Stdcall<kimpl_NtCreateMutant>, 0},
    {193, nullptr, Stdcall<kimpl_NtCreateSemaphore>, 0},
    {194, nullptr, Stdcall<kimpl_NtCreateTimer>, 0},
    {197, nullptr, Stdcall<kimpl_NtDuplicateObject>, 0},
    {199, nullptr, Stdcall<kimpl_NtFreeVirtualMemory>, 0},
    {204, nullptr, Stdcall<kimpl_NtProtectVirtualMemory>, 0},
    {205, nullptr, Stdcall<kimpl_NtPulseEvent>, 0},
    {206, nullptr, Stdcall<kimpl_NtQueueApcThread>, 0},
    {209, nullptr, Stdcall<kimpl_NtQueryEvent>, 0},
    {213, nullptr, Stdcall<kimpl_NtQueryMutant>, 0},
    {214, nullptr, Stdcall<kimpl_NtQuerySemaphore>, 0},
    {216, nullptr, Stdcall<kimpl_NtQueryTimer>, 0},
    {217, nullptr, Stdcall<kimpl_NtQueryVirtualMemory>, 0},
    {221, nullptr, Stdcall<kimpl_NtReleaseMutant>, 0},
    {222, nullptr, Stdcall<kimpl_NtReleaseSemaphore>, 0},
    {224, nullptr, Stdcall<kimpl_NtResumeThread>, 0},
    {225, nullptr, Stdcall<kimpl_NtSetEvent>, 0},
    {228, nullptr, Stdcall<kimpl_NtSetSystemTime>, 0},
    {229, nullptr, Stdcall<kimpl_NtSetTimerEx>, 0},
    {230, nullptr, Stdcall<kimpl_NtSignalAndWaitForSingleObjectEx>, 0},
    {231, nullptr, Stdcall<kimpl_NtSuspendThread>, 0},
    {233, nullptr, Stdcall<kimpl_NtWaitForSingleObject>, 0},
    {234, nullptr, Stdcall<kimpl_NtWaitForSingleObjectEx>, 0},
    {235, nullptr, Stdcall<kimpl_NtWaitForMultipleObjectsEx>, 0},
    {238, nullptr, Stdcall<kimpl_NtYieldExecution>, 0},
    {244, nullptr, Stdcall<kimpl_ObOpenObjectByPointer>, 0},
    {246, nullptr, Stdcall<kimpl_ObReferenceObjectByHandle>, 0},
    {247, nullptr, Stdcall<kimpl_ObReferenceObjectByName>, 0},
    {248, nullptr, Stdcall<kimpl_ObReferenceObjectByPointer>, 0},
    {250, nullptr, Fastcall<kimpl_ObfDereferenceObject>, 0},
    {251, nullptr, Fastcall<kimpl_ObfReferenceObject>, 0},
    {252, nullptr, Stdcall<kimpl_PhyGetLinkState>, 0},
    {253, nullptr, Stdcall<kimpl_PhyInitialize>, 0},
    {254, nullptr, Stdcall<kimpl_PsCreateSystemThread>, 0},
    {255, nullptr, Stdcall<kimpl_PsCreateSystemThreadEx>, 0},
    {256, nullptr, Stdcall<kimpl_PsQueryStatistics>, 0},
    {257, nullptr, Stdcall<kimpl_PsSetCreateThreadNotifyRoutine>, 0},
    {258, nullptr, Stdcall<kimpl_PsTerminateSystemThread>, 0},
    {327, nullptr, Stdcall<kimpl_XeLoadSection>, 0},
    {328, nullptr, Stdcall<kimpl_XeUnloadSection>, 0},
    {329, nullptr, Stdcall<kimpl_READ_PORT_BUFFER_UCHAR>, 0},
    {330, nullptr, Stdcall<kimpl_READ_PORT_BUFFER_USHORT>, 0},
    {331, nullptr, Stdcall<kimpl_READ_PORT_BUFFER_ULONG>, 0},
    {332, nullptr, Stdcall<kimpl_WRITE_PORT_BUFFER_UCHAR>, 0},
    {333, nullptr, Stdcall<kimpl_WRITE_PORT_BUFFER_USHORT>, 0},
    {334, nullptr, Stdcall<kimpl_WRITE_PORT_BUFFER_ULONG>, 0},
    {358, nullptr, Stdcall<kimpl_HalIsResetOrShutdownPending>, 0},
    {360, nullptr, Stdcall<kimpl_HalInitiateShutdown>, 0},
    {365, nullptr, Stdcall<kimpl_HalEnableSecureTrayEject>, 0},
    {366, nullptr, Stdcall<kimpl_HalWriteSMCScratchRegister>, 0},
};
// Computed from the table, so a new row needs no second change. The `extern` is needed because a
// const at namespace scope is otherwise private to its source file.
extern const size_t kKernelRowCount = sizeof kKernelRows / sizeof kKernelRows[0];

}  // namespace kernel
