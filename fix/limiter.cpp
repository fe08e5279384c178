/*
 * Holds each frame until its deadline, measures it and logs the slow ones. LimiterSetUpTimer must
 * come first, since the period and the time conversions rest on the counter frequency it reads.
 * LimiterOnFrame then runs once per frame on the thread that first called it: it waits, takes the
 * frame's counters, adds the frame to the statistics and resets the stall samples.
 * LimiterPresentFallback does the waiting when presents come without that call. StallSamplerThread
 * reads the frame thread's position from outside and shares g_limiter with it through volatile
 * fields, without a lock.
 */
#include "limiter.h"

#include <cstdio>

#include "fix.h"
#include "game.h"
#include "limiter_core.h"
#include "log.h"
#include "patch.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

FrameCounters g_frameCounters;
char g_lastFileName[96];
LONGLONG g_qpcFrequency = 0;

namespace {

LONGLONG Counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

HANDLE MakeTimer(bool* highResolution) {
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  *highResolution = timer != nullptr;
  // Windows versions that do not know the high-resolution flag refuse the first call, and the
  // standard timer takes over.
  if (!timer) timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  return timer;
}

// Waits on a waitable timer for a relative time, at most `timeoutMs`.
bool WaitOn(HANDLE timer, LONGLONG hundredNs, DWORD timeoutMs) {
  if (!timer) return false;
  LARGE_INTEGER due;
  // A negative due time is relative, in units of 100 ns: -20000 means 2 ms from now.
  due.QuadPart = -hundredNs;
  if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  // The result is not looked at, so true means that the timer was set, not that the full time has
  // passed.
  WaitForSingleObject(timer, timeoutMs);
  return true;
}

class QpcClock : public LimiterClock {
 public:
  HANDLE timer = nullptr;
  int64_t Now() override { return Counter(); }
  bool WaitTimer(int64_t hundredNs) override { return WaitOn(timer, hundredNs, 100); }
  void SleepOne() override { Sleep(1); }
  void Pause() override { YieldProcessor(); }
};

constexpr int kStallSamples = 256;
constexpr int kStallReports = 15;

struct Limiter {
  QpcClock clock;
  bool highResolution = false;
  // Zero values until LimiterSetUpTimer replaces both objects with ones that know the counter
  // frequency.
  LimiterWait wait{&clock, 0, false};
  LimiterSchedule schedule{0};
  LimiterStats stats;
  int fps = 60;
  LONGLONG period = 0;

  volatile DWORD frameThread = 0;
  volatile LONG calls = 0;
  bool otherThreadNoted = false;
  LONGLONG previous = 0;
  volatile LONGLONG presentStart = 0, presentEnd = 0;
  LONGLONG lastMemoryReport = 0;
  bool memoryReported = false;

  // Presents without the frame function.
  LONG callsAtPresent = 0;
  LONGLONG fallbackDeadline = 0;

  // Where the frame thread is while a frame takes long.
  volatile LONG sequence = 0;
  // Kept as 32-bit milliseconds, which the sampler can read in one piece; a 64-bit counter value
  // could be read half changed in a 32-bit process.
  volatile DWORD frameStartMs = 0;
  StallSample samples[kStallSamples];
  volatile LONG sampleCount = 0;
  int stallReports = 0;
};

Limiter g_limiter;

DWORD Milliseconds(LONGLONG ticks) {
  return g_qpcFrequency > 0 ? static_cast<DWORD>(ticks * 1000 / g_qpcFrequency) : 0;
}

double TicksToMs(LONGLONG ticks) {
  return g_qpcFrequency > 0 ? static_cast<double>(ticks) * 1000.0 / static_cast<double>(g_qpcFrequency) : 0;
}

void Describe(uint32_t address, char* out, size_t size) {
  HMODULE game = GetModuleHandleA(nullptr);
  uintptr_t base = reinterpret_cast<uintptr_t>(game);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(game);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const uint8_t*>(game) + dos->e_lfanew);
  // Addresses inside the game's own image are printed as they are, those in another module as its
  // name and offset, and the rest as bare numbers.
  if (address >= base && address - base < nt->OptionalHeader.SizeOfImage) {
    std::snprintf(out, size, "game 0x%06lx", static_cast<unsigned long>(address));
    return;
  }
  char module[MAX_PATH];
  uintptr_t offset = 0;
  if (ModuleOfAddress(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), module, sizeof module, &offset))
    std::snprintf(out, size, "%s+0x%lx", module, static_cast<unsigned long>(offset));
  else
    std::snprintf(out, size, "0x%08lx", static_cast<unsigned long>(address));
}

void StallReport() {
  Limiter& l = g_limiter;
  LONG count = l.sampleCount;
  if (l.stallReports >= kStallReports || count < 1 || count > kStallSamples) return;
  ++l.stallReports;
  StallSample copy[kStallSamples];
  // The sampler fills a slot before it raises the count, and may go on adding while this runs; the
  // count read above keeps the report to finished samples.
  for (LONG i = 0; i < count; ++i) copy[i] = l.samples[i];
  for (const StallGroup& g : StallGroups(copy, count)) {
    char where[MAX_PATH + 32], w[3][16];
    Describe(g.sample.ip, where, sizeof where);
    for (int i = 0; i < 3; ++i) std::snprintf(w[i], sizeof w[i], "0x%06lx", static_cast<unsigned long>(g.sample.words[i]));
    LogPrint("   stalled in %s (%d of %ld samples) <- %s %s %s", where, g.count, static_cast<long>(count), w[0], w[1],
             w[2]);
  }
}

// The frame's time, split at the Present when its timestamps lie inside the frame.
void ListSlowFrame(uint32_t us, LONGLONG now, const LONG counters[8]) {
  Limiter& l = g_limiter;
  SlowFrame f = {};
  f.us = us;
  LONGLONG start = l.presentStart, end = l.presentEnd;
  // Without a Present in this frame the stamps are 0 and the split stays empty. With the last
  // frame at 0 ms, Present from 12 to 30 and now at 33, the parts are 12, 18 and 3 ms.
  if (start && end && start >= l.previous && end >= start && end <= now) {
    f.gameMs = TicksToMs(start - l.previous);
    f.presentMs = TicksToMs(end - start);
    f.afterMs = TicksToMs(now - end);
  }
  f.files = counters[0], f.kilobytesRead = counters[1], f.draws = counters[2], f.draws3D = counters[3];
  f.newTextures = counters[4], f.newBuffers = counters[5], f.kilobytes2D = counters[6];
  f.readMicroseconds = counters[7];
  char name[sizeof g_lastFileName];
  lstrcpynA(name, g_lastFileName, sizeof name);
  f.lastFile = counters[0] && name[0] ? name : "-";
  LogPrint("%s", SlowFrameLine(f).c_str());
  if (g_settings.logDetailed && us >= 30000 && us <= 1999999) StallReport();
}

void TakeCounters(LONG out[8]) {
  // The order here fixes the indexes that ListSlowFrame reads. Exchanging with 0 keeps what other
  // threads add between the read and the clearing.
  volatile LONG* c[8] = {&g_frameCounters.filesOpened, &g_frameCounters.kilobytesRead, &g_frameCounters.draws,
                         &g_frameCounters.draws3D,     &g_frameCounters.newTextures,   &g_frameCounters.newVertexBuffers,
                         &g_frameCounters.kilobytes2D, &g_frameCounters.readMicroseconds};
  for (int i = 0; i < 8; ++i) out[i] = InterlockedExchange(c[i], 0);
}

DWORD WINAPI StallSamplerThread(void*) {
  Limiter& l = g_limiter;
  bool highResolution = false;
  HANDLE timer = MakeTimer(&highResolution);
  HANDLE thread = nullptr;
  DWORD opened = 0;
  for (;;) {
    // One look about every 2 ms; the sleep stands in when there is no timer.
    if (!WaitOn(timer, 20000, 50)) Sleep(2);
    DWORD id = l.frameThread;
    if (!id) continue;
    if (id != opened) {
      if (thread) CloseHandle(thread);
      thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME, FALSE, id);
      // Stored even when the thread could not be opened, so a failure is not tried again for the
      // same id.
      opened = id;
    }
    if (!thread) continue;
    // Frames younger than 20 ms are left alone. The unsigned difference also holds when the
    // millisecond value wraps: from 0xFFFFFFF6 to 0x0000000A is 20.
    if (Milliseconds(Counter()) - l.frameStartMs < 20) continue;
    LONG count = l.sampleCount, sequence = l.sequence;
    if (count >= kStallSamples) continue;
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) continue;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    StallSample sample = {};
    // SuspendThread may return before the thread has really stopped; reading its context waits for
    // that.
    bool ok = GetThreadContext(thread, &context) != 0;
    if (ok) {
      // Nothing here may take a lock the suspended thread could hold (no heap, no log).
      sample.ip = context.Eip;
      int found = 0;
      uintptr_t at = context.Esp;
      // Looks through at most 8 x 256 bytes of stack for three values that lie in the game's code.
      // They are probably return addresses, but old values left on the stack match too, so they
      // are hints and not an exact call chain.
      for (int window = 0; window < 8 && found < 3; ++window, at += 256) {
        if (!PatchIsReadable(at, 256)) break;
        const uint32_t* words = reinterpret_cast<const uint32_t*>(at);
        for (int i = 0; i < 64 && found < 3; ++i)
          if (words[i] >= kGameCodeStart && words[i] < kGameCodeEnd) sample.words[found++] = words[i];
      }
    }
    // Must follow every successful suspend, also when the context could not be read, or the game
    // would stay frozen.
    ResumeThread(thread);
    // A sample is dropped when a new frame began meanwhile. The count is raised only if it still
    // has the value read before, so a reset by the frame thread is not undone.
    if (ok && sequence == l.sequence && count == l.sampleCount) {
      l.samples[count] = sample;
      InterlockedCompareExchange(&l.sampleCount, count + 1, count);
    }
  }
}

}  // namespace

void LimiterSetUpTimer(int targetFps) {
  Limiter& l = g_limiter;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  g_qpcFrequency = frequency.QuadPart;
  l.fps = targetFps;
  // At 10,000,000 Hz and 60 fps the period is 166,666 ticks. A target of 0 or less gives 0, which
  // turns the pacing in LimiterPresentFallback off.
  l.period = targetFps > 0 ? g_qpcFrequency / targetFps : 0;
  l.clock.timer = MakeTimer(&l.highResolution);
  // Comes after MakeTimer, which has just set the highResolution value passed here.
  l.wait = LimiterWait(&l.clock, g_qpcFrequency, l.highResolution);
  l.wait.SetSpinMicroseconds(g_settings.spinMicroseconds);
  l.schedule = LimiterSchedule(g_qpcFrequency);
  const char* kind = l.highResolution ? "high-resolution waitable timer"
                     : l.clock.timer  ? "standard waitable timer"
                                      : "no waitable timer (waits in 1 ms sleeps)";
  LogPrint("timer: %s, QPC frequency %I64d Hz", kind, g_qpcFrequency);
}

// Entered from the game's code: the stack may be aligned to 4 bytes only, and nothing may throw.
extern "C" __attribute__((force_align_arg_pointer)) void LimiterOnFrame() noexcept {
  Limiter& l = g_limiter;
  InterlockedIncrement(&l.calls);
  DWORD me = GetCurrentThreadId();
  if (!l.frameThread) {
    // Set before frameThread, which is what lets the sampler begin; with the start time still 0 it
    // would take the first frame for a long stall.
    l.frameStartMs = Milliseconds(Counter());
    l.frameThread = me;
    if (g_settings.logDetailed) LogPrint("first frame on thread %lu", me);
  } else if (me != l.frameThread) {
    if (!l.otherThreadNoted) {
      l.otherThreadNoted = true;
      LogPrint("note: frame function called from another thread %lu", me);
    }
    return;
  }

  if (g_settings.limiter) {
    bool late = false;
    int64_t deadline = l.schedule.Begin(Counter(), l.period, &late);
    if (late) l.stats.CountLate();
    if (deadline) l.wait.Until(deadline);
  }

  // Read after the wait, so the measured frame time includes it.
  LONGLONG now = Counter();
  if (l.previous) {
    LONGLONG us = g_qpcFrequency > 0 ? (now - l.previous) * 1000000 / g_qpcFrequency : 0;
    // Capped at 0x0FFFFFFF microseconds, about 268 seconds, so that a long pause still fits 32
    // bits.
    uint32_t frame = us > 0x0FFFFFFF ? 0x0FFFFFFF : static_cast<uint32_t>(us);
    LONG counters[8];
    TakeCounters(counters);
    bool list = l.stats.AddFrame(frame, LimiterExpectedMicroseconds(l.fps));
    if (list && g_settings.logEnabled) ListSlowFrame(frame, now, counters);
    // Cleared so that a frame without a Present does not use the stamps of an earlier one.
    l.presentStart = 0;
    l.presentEnd = 0;
  } else {
    l.stats.Start(now);
  }

  l.previous = now;
  // The new sequence number comes before the cleared count, so a sample begun in the old frame is
  // recognised as stale.
  InterlockedIncrement(&l.sequence);
  l.sampleCount = 0;
  l.frameStartMs = Milliseconds(now);

  if (g_settings.logEnabled && now - l.stats.start() >= g_settings.logIntervalSeconds * g_qpcFrequency)
    LimiterReportStats(now);
}

void LimiterPresentFallback() {
  Limiter& l = g_limiter;
  LONG calls = l.calls;
  // The frame function ran since the last Present and has done the pacing; waiting here as well
  // would slow the game twice.
  if (calls != l.callsAtPresent) {
    l.callsAtPresent = calls;
    l.fallbackDeadline = 0;
    return;
  }
  if (!g_settings.limiter || l.period <= 0) return;
  LONGLONG now = Counter();
  // Up to one period late, the next deadline still follows from the old one, so the rate holds on
  // average. Beyond that the schedule starts again from now, so that missed frames are not made up
  // in a burst.
  if (l.fallbackDeadline && now <= l.fallbackDeadline + l.period) {
    l.wait.Until(l.fallbackDeadline);
    l.fallbackDeadline += l.period;
  } else {
    l.fallbackDeadline = now + l.period;
  }
}

void LimiterNotePresent(LONGLONG start, LONGLONG end) {
  g_limiter.presentStart = start;
  g_limiter.presentEnd = end;
}

unsigned LimiterCapToRefresh(unsigned hz) {
  Limiter& l = g_limiter;
  // A rate below 30 Hz changes nothing. At a 60 fps target, 144 Hz returns 60 and leaves the
  // period alone, while 50 Hz lowers the target to 50. A later call with a faster screen does not
  // raise it again.
  if (hz < 30) return 0;
  if (hz >= static_cast<unsigned>(l.fps)) return static_cast<unsigned>(l.fps);
  LogPrint("limiter: %d fps is above the screen's %u Hz with V-Sync on; capping at %u fps", l.fps, hz, hz);
  l.fps = static_cast<int>(hz);
  l.period = g_qpcFrequency / hz;
  return hz;
}

void LimiterReportStats(LONGLONG now) {
  Limiter& l = g_limiter;
  if (l.stats.empty()) return;
  int64_t late = l.wait.lateness();
  double lateMs = late > 0 ? TicksToMs(late) : 0;
  for (const std::string& line :
       l.stats.Report(now, g_qpcFrequency, g_settings.limiter, LimiterExpectedMicroseconds(l.fps), lateMs))
    LogPrint("%s", line.c_str());
  // The memory lines come at most once in 60 seconds, however short the statistics interval is;
  // the flag lets the first one through.
  if (l.memoryReported && now - l.lastMemoryReport < 60 * g_qpcFrequency) return;
  l.memoryReported = true;
  l.lastMemoryReport = now;
  MEMORYSTATUSEX memory = {sizeof memory};
  if (!GlobalMemoryStatusEx(&memory)) return;
  // This is the process's address space, not the machine's memory: a 32-bit game can run out of it
  // while plenty of memory is free.
  LogPrint("memory: %I64u MB of %I64u MB address space in use", (memory.ullTotalVirtual - memory.ullAvailVirtual) >> 20,
           memory.ullTotalVirtual >> 20);
  if (memory.ullAvailVirtual < 300ull << 20) LogPrint("memory: WARNING less than 300 MB of address space left");
}

DWORD LimiterFrameThread() { return g_limiter.frameThread; }

bool StallSamplerStart() {
  HANDLE thread = CreateThread(nullptr, 0, &StallSamplerThread, nullptr, 0, nullptr);
  if (!thread) return false;
  // The highest normal priority lets the sampler wake on time while the game keeps the processor
  // busy.
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  // Closing the handle does not end the thread, which runs as long as the process does.
  CloseHandle(thread);
  return true;
}
