// Kernel objects behind guest handles, the dispatcher (one lock, one condition variable for every
// guest wait), waits, timers and deferred procedure calls.
#include <windows.h>

#include <algorithm>
#include <map>
#include <thread>
#include <unordered_map>

#include "app/app.h"
#include "app/log.h"
#include "kernel/dispatch.h"
#include "kernel/internal.h"
#include "text/text.h"

namespace kernel {

std::function<void(bool done)> g_blocking;

namespace {

Lock g_dispatcher;
Wake g_wake;         // guest waits
Wake g_timer_wake;   // the timer thread
Wake g_dpc_wake;     // the "dpc" thread

std::mutex g_handles_lock;
std::unordered_map<uint32_t, std::shared_ptr<Object>> g_handles;
uint32_t g_next_handle = 0x100;

// Waitable objects by guest header address, and named objects (under the dispatcher lock).
std::unordered_map<uint32_t, std::shared_ptr<Object>> g_by_address;
std::map<std::string, std::weak_ptr<Object>> g_named;

bool IsSignaled(const Object& o, const Thread* t) {
  switch (o.type) {
    case Type::Mutant: {
      auto& m = static_cast<const Mutant&>(o);
      return m.count == 0 || m.owner == t;
    }
    default:
      return o.Signal() > 0;
  }
}

// Takes what a satisfied wait takes. Returns true for an abandoned mutant.
bool Acquire(Object& o, Thread* t) {
  switch (o.type) {
    case Type::Event:
      if (static_cast<Event&>(o).synchronization) o.SetSignal(0);
      return false;
    case Type::Timer:
      if (static_cast<Timer&>(o).synchronization) o.SetSignal(0);
      return false;
    case Type::Semaphore:
      o.SetSignal(o.Signal() - 1);
      return false;
    case Type::Mutant: {
      auto& m = static_cast<Mutant&>(o);
      m.owner = t;
      ++m.count;
      m.SetSignal(1 - m.count);
      if (o.guest) Store32(o.guest + 0x18, t ? t->guest : 0);
      bool abandoned = m.abandoned;
      m.abandoned = false;
      return abandoned;
    }
    default:
      return false;
  }
}

void Blocking(bool done) {
  if (g_blocking) g_blocking(done);
}

}  // namespace

void Lock::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw)); }
void Lock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw)); }
bool Lock::try_lock() { return TryAcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw)); }

void Wake::WaitFor(std::unique_lock<Lock>& lock, int64_t ns) {
  auto* c = reinterpret_cast<PCONDITION_VARIABLE>(&cv);
  auto* l = reinterpret_cast<PSRWLOCK>(&lock.mutex()->srw);
  // The system's own condition variable wait takes its time-out in 100 ns units (the documented
  // SleepConditionVariableSRW only in whole milliseconds, which would round every timed guest
  // wait up to the next millisecond).
  using SleepFn = LONG(WINAPI*)(PCONDITION_VARIABLE, PSRWLOCK, const LARGE_INTEGER*, ULONG);
  static const auto sleep = app::ProcAddress<SleepFn>(L"ntdll.dll", "RtlSleepConditionVariableSRW");
  if (sleep) {
    LARGE_INTEGER relative;
    relative.QuadPart = -std::max<int64_t>((ns + 99) / 100, 0);
    sleep(c, l, &relative, 0);
    return;
  }
  DWORD ms = ns <= 0 ? 0 : static_cast<DWORD>(std::min<int64_t>((ns + 999999) / 1000000, 0x7FFFFFFF));
  SleepConditionVariableSRW(c, l, ms, 0);
}
void Wake::notify_all() { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cv)); }
void Wake::notify_one() { WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cv)); }

Lock& DispatcherLock() { return g_dispatcher; }
Wake& DispatcherWake() { return g_wake; }
void WakeAll() { g_wake.notify_all(); }

// --- Handles -----------------------------------------------------------------------------------

uint32_t NewHandle(std::shared_ptr<Object> object) {
  std::lock_guard lock(g_handles_lock);
  uint32_t h;
  do {
    h = g_next_handle;
    g_next_handle += 4;
    if (g_next_handle >= 0x7FFFFFF0) g_next_handle = 0x100;
  } while (g_handles.count(h));
  object->handles.fetch_add(1);
  g_handles.emplace(h, std::move(object));
  return h;
}

std::shared_ptr<Object> FromHandle(uint32_t handle) {
  if (handle == kCurrentThread) return SharedCurrent();
  std::lock_guard lock(g_handles_lock);
  auto it = g_handles.find(handle);
  return it == g_handles.end() ? nullptr : it->second;
}

bool CloseHandle(uint32_t handle) {
  std::shared_ptr<Object> gone;
  {
    std::lock_guard lock(g_handles_lock);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) return false;
    gone = std::move(it->second);
    g_handles.erase(it);
  }
  gone->handles.fetch_sub(1);
  return true;  // the object itself lives on while anything else holds it
}

uint32_t DuplicateHandle(uint32_t handle) {
  auto o = FromHandle(handle);
  return o ? NewHandle(std::move(o)) : 0;
}

// --- Objects by address and by name -------------------------------------------------------------

uint32_t AllocObjectBody(uint32_t size) { return mem::AllocSystem(size, 16); }

void Register(std::shared_ptr<Object> object) {
  if (object->guest) g_by_address[object->guest] = std::move(object);
}

void Unregister(const Object& object) {
  auto it = g_by_address.find(object.guest);
  if (it != g_by_address.end() && it->second.get() == &object) g_by_address.erase(it);
}

std::shared_ptr<Object> ObjectAtLocked(uint32_t guest) {
  if (!guest || !Readable(guest, 16)) return nullptr;
  uint8_t header_type = Load8(guest);
  auto it = g_by_address.find(guest);
  if (it != g_by_address.end()) {
    // The same kind as the header says: keep it. Memory used again for another kind: start over.
    Type t = it->second->type;
    bool same = (t == Type::Event && header_type <= kSynchronizationEvent) ||
                (t == Type::Semaphore && header_type == kSemaphoreObject) ||
                (t == Type::Mutant && header_type == kMutantObject) || (t == Type::Thread && header_type == kThreadObject) ||
                (t == Type::Timer && (header_type == kNotificationTimer || header_type == kSynchronizationTimer));
    if (same) {
      if (t == Type::Event) static_cast<Event&>(*it->second).synchronization = header_type == kSynchronizationEvent;
      return it->second;
    }
    g_by_address.erase(it);
  }
  std::shared_ptr<Object> made;
  switch (header_type) {
    case kNotificationEvent:
    case kSynchronizationEvent: {
      auto e = std::make_shared<Event>();
      e->synchronization = header_type == kSynchronizationEvent;
      made = e;
      break;
    }
    case kSemaphoreObject: {
      auto s = std::make_shared<Semaphore>();
      s->limit = static_cast<int32_t>(Load32(guest + 0x10));
      made = s;
      break;
    }
    case kMutantObject: {
      auto m = std::make_shared<Mutant>();
      m->count = std::max(0, 1 - static_cast<int32_t>(Load32(guest + 4)));
      made = m;
      break;
    }
    case kNotificationTimer:
    case kSynchronizationTimer: {
      auto t = std::make_shared<Timer>();
      t->synchronization = header_type == kSynchronizationTimer;
      made = t;
      break;
    }
    default:
      return nullptr;  // threads are always registered when made
  }
  made->guest = guest;
  g_by_address[guest] = made;
  return made;
}

std::shared_ptr<Object> ByAddress(uint32_t guest) {
  std::lock_guard lock(g_dispatcher);
  return ObjectAtLocked(guest);
}

std::shared_ptr<Object> FindNamed(const std::string& name) {
  auto it = g_named.find(text::Lower(name));
  if (it == g_named.end()) return nullptr;
  auto o = it->second.lock();
  if (!o || o->handles.load() == 0) {
    g_named.erase(it);  // a name lives as long as a handle to it
    return nullptr;
  }
  return o;
}

void AddNamed(std::shared_ptr<Object> object) { g_named[text::Lower(object->name)] = object; }

// --- Event, semaphore, mutant ------------------------------------------------------------------

int32_t SetEventLocked(Object& event) {
  int32_t old = event.Signal();
  event.SetSignal(1);
  WakeAll();
  return old;
}

int32_t ResetEventLocked(Object& event) {
  int32_t old = event.Signal();
  event.SetSignal(0);
  return old;
}

int32_t PulseEventLocked(Object& event) {
  // Releases the threads waiting now (one of them for an auto-reset event) and leaves the event
  // clear: each wait remembers the pulse count it started with.
  int32_t old = event.Signal();
  event.SetSignal(0);
  ++static_cast<Event&>(event).pulses;
  WakeAll();
  return old;
}

uint32_t ReleaseSemaphoreLocked(Semaphore& s, int32_t count, int32_t* previous) {
  int32_t old = s.Signal();
  if (count <= 0 || int64_t{old} + count > s.limit) return st::kSemaphoreLimit;
  s.SetSignal(old + count);
  if (previous) *previous = old;
  WakeAll();
  return st::kSuccess;
}

uint32_t ReleaseMutantLocked(Mutant& m, Thread* by, bool abandon, int32_t* previous) {
  if (previous) *previous = m.Signal();
  if (!abandon && (m.count == 0 || m.owner != by)) return st::kMutantNotOwned;
  if (abandon) {
    m.count = 0;
    m.abandoned = true;
  } else {
    --m.count;
  }
  if (m.count == 0) {
    m.owner = nullptr;
    if (m.guest) Store32(m.guest + 0x18, 0);
  }
  m.SetSignal(1 - m.count);
  WakeAll();
  return st::kSuccess;
}

void AbandonMutantsLocked(Thread& t) {
  for (auto& [address, o] : g_by_address)
    if (o->type == Type::Mutant && static_cast<Mutant&>(*o).owner == &t && static_cast<Mutant&>(*o).count > 0)
      ReleaseMutantLocked(static_cast<Mutant&>(*o), &t, true, nullptr);
}

void SetEvent(Object& event) {
  if (event.type != Type::Event) return;
  std::lock_guard lock(g_dispatcher);
  SetEventLocked(event);
}

void ResetEvent(Object& event) {
  if (event.type != Type::Event) return;
  std::lock_guard lock(g_dispatcher);
  ResetEventLocked(event);
}

void ClockChanged() {
  WakeAll();
  g_timer_wake.notify_all();
}

// --- Waits -------------------------------------------------------------------------------------

namespace {

// Host time to sleep before looking again: until the guest deadline, in at most 50 ms steps so a
// change of game speed or a freeze is followed.
std::chrono::nanoseconds Step(std::optional<int64_t> deadline) {
  if (!deadline) return std::chrono::milliseconds(50);
  int64_t ns = std::min<int64_t>(HostNsUntil(*deadline), 50'000'000);
  return std::chrono::nanoseconds(std::max<int64_t>(ns, 0));
}

// Runs the APCs the wait may deliver now (kernel ones always, user ones when alertable). True,
// with the wait's result, when a user APC or an alert ends an alertable wait.
bool Interrupted(Thread* t, bool alertable, std::unique_lock<Lock>& lock, uint32_t& result) {
  if (!t) return false;
  while (!t->apcs.empty() && (alertable || std::any_of(t->apcs.begin(), t->apcs.end(), [](const Apc& a) { return a.kernel; }))) {
    lock.unlock();
    bool user = DeliverApcs(*t, alertable);
    lock.lock();
    if (alertable && user) {
      result = st::kUserApc;
      return true;
    }
  }
  if (alertable && t->alerted) {
    t->alerted = false;
    result = st::kAlerted;
    return true;
  }
  return false;
}

}  // namespace

uint32_t Wait(std::span<const std::shared_ptr<Object>> objects, bool wait_all, bool alertable,
              std::optional<int64_t> deadline) {
  Thread* t = Current();
  const int64_t started = HostNs();
  bool blocked = false;
  std::unique_lock lock(g_dispatcher);
  std::vector<uint64_t> pulses(objects.size(), 0);
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i]->type == Type::Event) pulses[i] = static_cast<Event&>(*objects[i]).pulses;
  // A pulse after the wait began counts as signalled (once, for an auto-reset event).
  auto pulsed = [&](size_t i) {
    if (objects[i]->type != Type::Event) return false;
    auto& e = static_cast<Event&>(*objects[i]);
    if (e.pulses == pulses[i]) return false;
    return !e.synchronization || e.pulse_taken != e.pulses;
  };
  auto ready = [&](size_t i) { return IsSignaled(*objects[i], t) || pulsed(i); };
  auto take = [&](size_t i) {
    if (!IsSignaled(*objects[i], t) && pulsed(i)) {
      auto& e = static_cast<Event&>(*objects[i]);
      e.pulse_taken = e.pulses;
      return false;
    }
    return Acquire(*objects[i], t);
  };
  uint32_t result;
  for (;;) {
    if (Interrupted(t, alertable, lock, result)) break;
    if (wait_all) {
      bool all = !objects.empty();
      for (size_t i = 0; i < objects.size() && all; ++i) all = ready(i);
      if (all) {
        bool abandoned = false;
        for (size_t i = 0; i < objects.size(); ++i) abandoned |= take(i);
        result = abandoned ? st::kAbandoned : st::kSuccess;
        break;
      }
    } else {
      size_t i = 0;
      while (i < objects.size() && !ready(i)) ++i;
      if (i < objects.size()) {
        bool abandoned = take(i);
        result = static_cast<uint32_t>(i) + (abandoned ? st::kAbandoned : 0);
        break;
      }
    }
    if (deadline && GuestNs() >= *deadline) {
      result = st::kTimeout;
      break;
    }
    if (!blocked) {
      blocked = true;
      if (g_blocking) {
        lock.unlock();
        g_blocking(false);
        lock.lock();
        continue;  // look again: the state may have changed meanwhile
      }
    }
    g_wake.wait_for(lock, Step(deadline));
  }
  // Woken threads come back through here all at once: take the lock no more often than needed.
  const bool suspended = t && t->suspend > 0;
  lock.unlock();
  if (blocked) {
    Blocking(true);
    AddWaitTime(HostNs() - started, false);
  }
  if (suspended) HonourSuspend(*t);
  return result;
}

uint32_t Delay(bool alertable, std::optional<int64_t> deadline) {
  Thread* t = Current();
  const int64_t started = HostNs();
  Blocking(false);
  std::unique_lock lock(g_dispatcher);
  uint32_t result = st::kSuccess;
  for (;;) {
    if (Interrupted(t, alertable, lock, result)) break;
    if (deadline && GuestNs() >= *deadline) break;  // no deadline: until an APC or an alert
    g_wake.wait_for(lock, Step(deadline));
  }
  lock.unlock();
  Blocking(true);
  AddWaitTime(HostNs() - started, true);
  if (t) HonourSuspend(*t);
  return result;
}

// --- Timers ------------------------------------------------------------------------------------

namespace {

struct Due {
  uint64_t generation;
  std::weak_ptr<Timer> timer;
};
std::multimap<int64_t, Due> g_timers;  // by due time, under the dispatcher lock
bool g_timers_started = false;

void Fire(const std::shared_ptr<Timer>& timer) {
  // Under the dispatcher lock.
  timer->SetSignal(1);
  if (timer->dpc) QueueDpc(timer->dpc, static_cast<uint32_t>(SystemTime()), static_cast<uint32_t>(SystemTime() >> 32));
  if (timer->apc) {
    if (auto t = timer->apc_thread.lock()) {
      int64_t now = SystemTime();
      Apc apc{timer->apc, timer->apc_context, static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32)};
      t->apcs.push_back(apc);
    }
  }
  if (timer->period > 0) {
    timer->due += timer->period;
    g_timers.emplace(timer->due, Due{timer->generation, timer});
  } else {
    timer->armed = false;
    if (timer->guest) Store8(timer->guest + 3, 0);  // no longer inserted
  }
  WakeAll();
}

void TimerThread() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  std::unique_lock lock(g_dispatcher);
  for (;;) {
    int64_t now = GuestNs();
    while (!g_timers.empty() && g_timers.begin()->first <= now) {
      Due d = g_timers.begin()->second;
      g_timers.erase(g_timers.begin());
      auto timer = d.timer.lock();
      if (timer && timer->armed && timer->generation == d.generation) Fire(timer);
    }
    if (g_timers.empty()) {
      g_timer_wake.WaitFor(lock, 50'000'000);
    } else {
      g_timer_wake.WaitFor(lock, std::min<int64_t>(HostNsUntil(g_timers.begin()->first), 50'000'000));
    }
  }
}

}  // namespace

void SetTimer(const std::shared_ptr<Timer>& timer, int64_t due, int64_t period, uint32_t dpc) {
  std::lock_guard lock(g_dispatcher);
  ++timer->generation;
  timer->armed = true;
  timer->due = due;
  timer->period = period;
  timer->dpc = dpc;
  timer->SetSignal(0);
  if (timer->guest) {
    Store8(timer->guest + 3, 1);  // inserted
    Store64(timer->guest + 0x10, static_cast<uint64_t>(due / 100));
    Store32(timer->guest + 0x20, dpc);
    Store32(timer->guest + 0x24, static_cast<uint32_t>(period / 1000000));
  }
  g_timers.emplace(due, Due{timer->generation, timer});
  g_timer_wake.notify_all();
}

bool CancelTimer(Timer& timer) {
  std::lock_guard lock(g_dispatcher);
  bool was = timer.armed;
  timer.armed = false;
  ++timer.generation;
  if (timer.guest) Store8(timer.guest + 3, 0);
  return was;
}

void StartTimers() {
  if (g_timers_started) return;
  g_timers_started = true;
  std::thread(TimerThread).detach();
}

// --- Deferred procedure calls -----------------------------------------------------------------

namespace {

struct DpcItem {
  uint32_t kdpc, arg1, arg2;
};
std::deque<DpcItem> g_dpcs;  // under the dispatcher lock
bool g_dpc_started = false;

}  // namespace

bool QueueDpc(uint32_t kdpc, uint32_t arg1, uint32_t arg2) {
  // KDPC: type (u16 at 0), inserted (u8 at 2), list entry, routine (0x0C), context (0x10),
  // system arguments (0x14, 0x18). Under the dispatcher lock or not: the queue is.
  if (!kdpc || !Readable(kdpc, 0x1C)) return false;
  if (Load8(kdpc + 2)) return false;
  Store8(kdpc + 2, 1);
  Store32(kdpc + 0x14, arg1);
  Store32(kdpc + 0x18, arg2);
  g_dpcs.push_back({kdpc, arg1, arg2});
  g_dpc_wake.notify_all();
  return true;
}

bool RemoveDpc(uint32_t kdpc) {
  auto it = std::find_if(g_dpcs.begin(), g_dpcs.end(), [&](const DpcItem& d) { return d.kdpc == kdpc; });
  if (it == g_dpcs.end()) return false;
  g_dpcs.erase(it);
  Store8(kdpc + 2, 0);
  return true;
}

void StartDpc() {
  if (g_dpc_started) return;
  g_dpc_started = true;
  StartHostThread("dpc", [](X86Context& ctx) {
    std::unique_lock lock(g_dispatcher);
    for (;;) {
      if (g_dpcs.empty()) {
        g_dpc_wake.WaitFor(lock, 50'000'000);
        continue;
      }
      DpcItem d = g_dpcs.front();
      g_dpcs.pop_front();
      Store8(d.kdpc + 2, 0);
      uint32_t routine = Load32(d.kdpc + 0x0C), context = Load32(d.kdpc + 0x10);
      lock.unlock();
      if (routine) {
        // Deferred procedures run at dispatch level.
        Thread* self = Current();
        if (self) Store8(self->kpcr + 0x24, 2);
        const uint32_t args[4] = {d.kdpc, context, d.arg1, d.arg2};
        CallGuest(ctx, routine, args, 4);
        if (self) Store8(self->kpcr + 0x24, 0);
      }
      lock.lock();
    }
  });
}

}  // namespace kernel
