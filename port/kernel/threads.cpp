// Guest threads on host threads: each has its own context, guest stack and processor block, a
// 64 MiB host stack, an APC queue and a suspend count.
#include <windows.h>

#include <algorithm>
#include <map>

#include "app/log.h"
#include "kernel/dispatch.h"
#include "kernel/internal.h"
#include "text/text.h"

namespace kernel {

uint32_t g_tls_size = 0, g_tls_template = 0, g_tls_template_size = 0, g_tls_zero_fill = 0;

namespace {

constexpr size_t kHostStack = 64u << 20;
constexpr uint32_t kKpcrSize = 0x300, kEthreadSize = 0x200;
// Processor block and thread fields the games' code reads through FS.
constexpr uint32_t kPcrStackBase = 0x04, kPcrStackLimit = 0x08, kPcrSelf = 0x18, kPcrSelfPcr = 0x1C, kPcrPrcb = 0x20,
                   kPcrIrql = 0x24, kPcrCurrentThread = 0x28;
constexpr uint32_t kThreadStackBase = 0x1C, kThreadStackLimit = 0x20, kThreadTlsData = 0x28, kThreadUniqueId = 0x130;

thread_local Thread* t_current = nullptr;
std::mutex g_threads_lock;
std::map<uint32_t, std::weak_ptr<Thread>> g_threads;
uint32_t g_next_id = 1;

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

void NameHostThread(const std::string& name) {
  static auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set) return;
  set(GetCurrentThread(), text::Wide(name).c_str());
}

// Guest memory of a thread: stack (with the TLS data at its top), processor block, thread block.
bool SetUpGuest(Thread& t, uint32_t stack_size, uint32_t tls_size, std::string* why) {
  stack_size = std::max<uint32_t>((stack_size + 0xFFFF) & ~0xFFFFu, 0x10000);
  uint32_t tls = (tls_size + 15) & ~15u;
  uint32_t total = stack_size + tls;
  uint32_t stack = mem::AllocSystem(total, 0x1000);
  uint32_t kpcr = mem::AllocSystem(kKpcrSize + kEthreadSize, 64);
  if (!stack || !kpcr) {
    if (stack) mem::FreeSystem(stack);
    if (why) *why = "no guest memory left for a thread stack";
    return false;
  }
  t.stack_reservation = stack;
  t.stack_limit = stack;
  t.stack_base = stack + stack_size;
  t.tls = tls ? t.stack_base : 0;
  t.kpcr = kpcr;
  t.guest = kpcr + kKpcrSize;  // the thread object: its dispatcher header first
  Store8(t.guest, kThreadObject);
  Store8(t.guest + 2, kEthreadSize / 4);
  Store32(t.guest + 4, 0);  // not signalled until it ends
  Store32(t.guest + 8, t.guest + 8);
  Store32(t.guest + 12, t.guest + 8);
  Store32(t.guest + kThreadStackBase, t.stack_base);
  Store32(t.guest + kThreadStackLimit, t.stack_limit);
  Store32(t.guest + kThreadTlsData, t.tls);
  Store32(t.guest + kThreadUniqueId, t.id);
  Store32(kpcr + 0x00, 0xFFFFFFFF);  // no exception handler yet
  Store32(kpcr + kPcrStackBase, t.stack_base);
  Store32(kpcr + kPcrStackLimit, t.stack_limit);
  Store32(kpcr + kPcrSelf, kpcr);
  Store32(kpcr + kPcrSelfPcr, kpcr);
  Store32(kpcr + kPcrPrcb, kpcr + kPcrCurrentThread);
  Store8(kpcr + kPcrIrql, 0);
  Store32(kpcr + kPcrCurrentThread, t.guest);
  if (tls && g_tls_template_size && g_tls_template_size <= tls) {
    std::memcpy(Host(t.tls), Host(g_tls_template), g_tls_template_size);
  }
  t.ctx.esp = t.stack_base - 16;  // leave a little room above the first frame
  t.ctx.ebp = 0;
  t.ctx.fs_base = kpcr;
  t.ctx.thread = &t;
  return true;
}

struct Start {
  std::shared_ptr<Thread> thread;
  std::function<void(Thread&)> body;
};

void Finish(Thread& t, uint32_t code) {
  std::lock_guard lock(DispatcherLock());
  t.terminated = true;
  t.exit_code = code;
  t.SetSignal(1);
  AbandonMutantsLocked(t);
  WakeAll();
}

DWORD WINAPI HostThread(void* p) {
  std::unique_ptr<Start> start(static_cast<Start*>(p));
  Thread& t = *start->thread;
  t_current = &t;
  NameHostThread(t.name);
  HonourSuspend(t);
  uint32_t code = 0;
  try {
    start->body(t);
    code = t.ctx.eax;
  } catch (const ThreadExit& e) {
    code = e.code;
  }
  Finish(t, code);
  logx::Write(logx::Level::Detail, "threads: guest thread %X ended (%08X)", t.id, code);
  t_current = nullptr;
  return 0;
}

// A guest thread is named "guest <id>"; a service thread keeps its own name.
std::shared_ptr<Thread> NewThread(const char* service_name, uint32_t stack, uint32_t tls, std::string* why) {
  auto t = std::make_shared<Thread>();
  {
    std::lock_guard lock(g_threads_lock);
    t->id = g_next_id++;
    g_threads[t->id] = t;
  }
  char name[64];
  std::snprintf(name, sizeof name, "guest %X", t->id);
  t->name = service_name ? service_name : name;
  if (!SetUpGuest(*t, stack, tls, why)) return nullptr;
  {
    std::lock_guard lock(DispatcherLock());
    Register(t);
  }
  return t;
}

bool Launch(const std::shared_ptr<Thread>& t, std::function<void(Thread&)> body, std::string* why) {
  auto* start = new Start{t, std::move(body)};
  HANDLE h = CreateThread(nullptr, kHostStack, HostThread, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!h) {
    delete start;
    if (why) *why = "the host could not start a thread";
    return false;
  }
  t->host = h;
  return true;
}

}  // namespace

Thread* Current() { return t_current; }
uint32_t ThreadId(const Thread* thread) { return thread ? thread->id : 0; }

std::shared_ptr<Thread> SharedCurrent() {
  return t_current ? std::static_pointer_cast<Thread>(t_current->shared_from_this()) : nullptr;
}

std::shared_ptr<Thread> ThreadById(uint32_t id) {
  std::lock_guard lock(g_threads_lock);
  auto it = g_threads.find(id);
  return it == g_threads.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Thread> CreateGuestThread(uint32_t stack_size, uint32_t tls_size, uint32_t system_routine,
                                          uint32_t context1, uint32_t context2, bool suspended, std::string* why) {
  auto t = NewThread(nullptr, stack_size, tls_size, why);
  if (!t) return nullptr;
  if (suspended) t->suspend = 1;
  bool ok = Launch(t, [system_routine, context1, context2](Thread& self) {
    if (system_routine) {
      const uint32_t args[2] = {context1, context2};
      self.ctx.eax = CallGuest(self.ctx, system_routine, args, 2);
    } else {
      self.ctx.eax = CallGuest(self.ctx, context1, &context2, 1);
    }
  }, why);
  return ok ? t : nullptr;
}

void StartHostThread(const char* name, std::function<void(X86Context&)> body) {
  std::string why;
  auto t = NewThread(name, 0x40000, g_tls_size, &why);
  if (!t) {
    logx::Write(logx::Level::Error, "threads: %s not started: %s", name, why.c_str());
    return;
  }
  t->service = true;
  if (!Launch(t, [body = std::move(body)](Thread& self) { body(self.ctx); }, &why))
    logx::Write(logx::Level::Error, "threads: %s not started: %s", name, why.c_str());
}

uint32_t ResumeThread(Thread& t) {
  std::lock_guard lock(DispatcherLock());
  uint32_t previous = static_cast<uint32_t>(t.suspend);
  if (t.suspend > 0) --t.suspend;
  WakeAll();
  return previous;
}

uint32_t SuspendThread(Thread& t) {
  uint32_t previous;
  {
    std::lock_guard lock(DispatcherLock());
    previous = static_cast<uint32_t>(t.suspend);
    if (t.suspend < 127) ++t.suspend;
  }
  if (&t == Current()) HonourSuspend(t);
  return previous;
}

void HonourSuspend(Thread& t) {
  std::unique_lock lock(DispatcherLock());
  while (t.suspend > 0 && !t.terminated) DispatcherWake().wait_for(lock, std::chrono::milliseconds(50));
}

void ExitCurrentThread(uint32_t code) { throw ThreadExit{code}; }

bool QueueApc(Thread& t, const Apc& apc) {
  std::lock_guard lock(DispatcherLock());
  if (t.terminated) return false;
  t.apcs.push_back(apc);
  WakeAll();
  return true;
}

bool DeliverApcs(Thread& t, bool alertable) {
  bool user = false;
  for (;;) {
    Apc apc;
    {
      std::lock_guard lock(DispatcherLock());
      auto it = std::find_if(t.apcs.begin(), t.apcs.end(), [&](const Apc& a) { return a.kernel || alertable; });
      if (it == t.apcs.end()) break;
      apc = *it;
      t.apcs.erase(it);
      if (apc.kapc) Store8(apc.kapc + 3, 0);  // no longer inserted
    }
    uint32_t routine = apc.routine, context = apc.context, arg1 = apc.arg1, arg2 = apc.arg2;
    if (apc.kapc && apc.kernel_routine) {
      // KernelRoutine(apc, &normal_routine, &normal_context, &argument1, &argument2): the KAPC's
      // own fields, which it may change.
      Store32(apc.kapc + 0x18, routine);
      Store32(apc.kapc + 0x1C, context);
      Store32(apc.kapc + 0x20, arg1);
      Store32(apc.kapc + 0x24, arg2);
      const uint32_t args[5] = {apc.kapc, apc.kapc + 0x18, apc.kapc + 0x1C, apc.kapc + 0x20, apc.kapc + 0x24};
      CallGuest(t.ctx, apc.kernel_routine, args, 5);
      routine = Load32(apc.kapc + 0x18);
      context = Load32(apc.kapc + 0x1C);
      arg1 = Load32(apc.kapc + 0x20);
      arg2 = Load32(apc.kapc + 0x24);
    }
    if (routine) {
      const uint32_t args[3] = {context, arg1, arg2};
      CallGuest(t.ctx, routine, args, 3);
    }
    if (!apc.kernel) user = true;
  }
  return user;
}

}  // namespace kernel
