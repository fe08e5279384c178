// The render thread's machinery: batches, Submit and Wait, the render and prep threads, fences,
// the operations answered or forwarded at once, construction and destruction.
#include "gpu/threaded/threaded.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "app/app.h"
#endif

#include "app/diag.h"
#include "app/fail.h"
#include "app/log.h"
#include "kernel/guest_view.h"
#include "kernel/memory.h"

namespace gpu {

using namespace threaded;
using L = logx::Level;

namespace {

// Looks the function up at run time instead of linking to it, so a Windows without it still starts
// the program; the thread then just has no name. On other platforms this does nothing.
void NameThread(const wchar_t* name) {
#ifdef _WIN32
  using SetDescFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (auto set = app::ProcAddress<SetDescFn>(L"kernel32.dll", "SetThreadDescription")) set(GetCurrentThread(), name);
#else
  (void)name;
#endif
}

// Bounds each of the destructor's two waits separately, so with a prep thread the destructor can
// take about one second.
constexpr auto kEndLimit = std::chrono::milliseconds(500);

}  // namespace

threaded::WaitLimits threaded::g_wait_limits;

std::unique_ptr<Backend> CreateThreadedBackend(std::unique_ptr<Backend> renderer) {
  return std::make_unique<Threaded>(std::move(renderer));
}

// ---- Construction and destruction ------------------------------------------------------------

Threaded::Threaded(std::unique_ptr<Backend> renderer) : shared_(std::make_shared<Shared>()), s_(*shared_) {
  full_state = std::getenv("XBE_FULL_STATE") != nullptr;
  s_.inner = std::move(renderer);
  ranges = StateRanges();
  area = mem::AllocSystem(kAreaSize, 64);
  current = NewBatch();
  const char* prep = std::getenv("XBE_PREP_THREAD");
  // Only the first character counts: "1" turns the prep thread on, while "0" or an unset variable
  // leaves it off. This and the renderer must be in place before the threads start, because both
  // are read there without a lock.
  s_.prep_on = prep && prep[0] == '1';
  std::thread([shared = shared_] { shared->Run(); }).detach();
  if (s_.prep_on) std::thread([shared = shared_] { shared->Prep(); }).detach();
  logx::Write(L::Info, "render thread: %s",
              s_.prep_on ? "with a prep thread (vertices assembled on a third core)" : "on its own");
}

Threaded::~Threaded() {
  {
    // The stop flags are set under the lock their thread tests them with. Otherwise a thread that
    // had just found nothing to do could miss the notification and sleep on. Batches already
    // queued are still replayed; the one being recorded is not submitted.
    std::lock_guard<std::mutex> lock(s_.render_lock);
    s_.stop = true;
  }
  {
    std::lock_guard<std::mutex> lock(s_.prep_lock);
    s_.prep_stop = true;
  }
  s_.prep_cv.notify_all();
  s_.work_cv.notify_all();
  // The render thread ends only after the prep thread has handed over its last batch, however
  // late: none is lost when the prep thread needs longer than its limit.
  if (s_.prep_on) {
    std::unique_lock<std::mutex> lock(s_.prep_lock);
    s_.prep_cv.wait_for(lock, kEndLimit, [&] { return s_.prep_exited; });
  }
  bool ended;
  {
    std::unique_lock<std::mutex> lock(s_.render_lock);
    ended = s_.done_cv.wait_for(lock, kEndLimit, [&] { return s_.render_exited; });
    if (!ended) s_.abandoned = true;
  }
  if (ended) {
    // Resetting here also keeps the renderer's destruction on the calling thread; otherwise it
    // would fall to whichever thread drops the last reference.
    s_.inner.reset();  // the render thread has left its loop and touches it no more
  } else {
    logx::Write(L::Info, "render thread: did not end within %lld ms; the renderer is left to it",
                static_cast<long long>(kEndLimit.count()));
  }
  // The threads hold their own references to what they share; the last one frees it.
}

Threaded::Shared::~Shared() {
  // release() gives up the pointer without deleting it, so the member's own destructor finds
  // nothing to destroy.
  if (abandoned) (void)inner.release();
}

// ---- Batches ---------------------------------------------------------------------------------

Threaded::Batch* Threaded::NewBatch() {
  // A replayed batch is reused when there is one, with its vectors already emptied but their
  // memory kept. A new batch is made only when none is free.
  Batch* b = nullptr;
  {
    std::lock_guard<std::mutex> lock(s_.render_lock);
    if (!s_.free_batches.empty()) {
      b = s_.free_batches.back();
      s_.free_batches.pop_back();
    }
  }
  if (!b) {
    auto made = std::make_unique<Batch>();
    b = made.get();
    // The queues hold plain pointers to batches. They stay valid when this vector grows, because
    // only the owning pointers move.
    s_.batches.push_back(std::move(made));
  }
  // Numbers start at 1, which leaves 0 to mean "no batch" in Wait and last_present.
  b->seq = ++batch_counter;
  // Forgets the starts of replayed batches. With 5 completed and starts for 4, 5 and 6 listed, 4
  // and 5 go, 6 stays and the new batch is added behind it.
  const u64 done = s_.completed.load();
  while (!batch_starts.empty() && batch_starts.front().seq <= done) batch_starts.pop_front();
  batch_starts.push_back({area_pos, b->seq});
  return b;
}

// Hands the current batch over and leaves a fresh one in its place, so current is never null
// afterwards. Each queue is first in, first out with one consumer, so batches complete in number
// order and the single counter `completed` can answer for all of them. An empty batch is queued
// and completed like any other.
u64 Threaded::Submit() {
  const u64 seq = current->seq;
  if (s_.prep_on) {
    {
      std::lock_guard<std::mutex> lock(s_.prep_lock);
      s_.prep_queue.push_back(current);
    }
    s_.prep_cv.notify_one();
  } else {
    {
      std::lock_guard<std::mutex> lock(s_.render_lock);
      s_.render_queue.push_back(current);
    }
    s_.work_cv.notify_one();
  }
  current = NewBatch();
  return seq;
}

void Threaded::Wait(u64 seq, WaitFor why, const char* word) {
  if (seq == 0 || s_.completed.load() >= seq) return;
  // A batch still being recorded would never complete by itself, so it is submitted first. A
  // number beyond it is cut back to it: with batch 7 current, Wait(9) submits 7 and waits for 7.
  if (seq >= current->seq) seq = Submit();
  const uint64_t t0 = Now();
  const char* what = word ? word : "frame";
  auto finished = [&] { return s_.completed.load() >= seq; };
  bool done;
  {
    std::unique_lock<std::mutex> lock(s_.render_lock);
    const auto warn = std::chrono::milliseconds(g_wait_limits.warn_ms);
    const auto limit = std::chrono::milliseconds(g_wait_limits.limit_ms);
    done = s_.done_cv.wait_for(lock, warn, finished);
    if (!done) {
      // The lock is dropped while logging so that the render thread can still publish finished
      // batches.
      lock.unlock();
      // Written always: a render thread that stopped must leave a trace in the log.
      logx::Write(L::Info, "render thread: the title has waited %g s for a %s (batch %llu; the last one drawn is %llu); "
                  "still waiting", g_wait_limits.warn_ms / 1000.0, what, static_cast<unsigned long long>(seq),
                  static_cast<unsigned long long>(s_.completed.load()));
      lock.lock();
      // The limit counts from the start of the wait: with the defaults, 10 s have passed and 80 s
      // remain. If the limit is not above the warning time, the condition is only tested once
      // more.
      if (limit > warn) s_.done_cv.wait_for(lock, limit - warn, finished);
      done = finished();
    }
  }
  if (!done) {
    logx::Write(L::Error, "render thread: the renderer has not drawn batch %llu in %g s (the title waited for a %s)",
                static_cast<unsigned long long>(seq), g_wait_limits.limit_ms / 1000.0, what);
    app::Fail(6,
              L"The graphics driver stopped responding. This can happen when the graphics card is asked for more than "
              L"it can do: try a lower Render resolution, Anti-aliasing off, or a lower frame rate. Updating the "
              L"graphics driver may also help; the log has the details.");
  }
  const uint64_t took = Now() - t0;
  g_perf_wait_ns += took;
  g_perf_wait_kind_ns[static_cast<int>(why)] += took;
  // A null word, as Present passes, adds to the wait times but is neither counted as a wait nor
  // logged.
  if (word) {
    ++g_perf_waits;
    if (diag::Perf())
      LOG_LIMITED(32, L::Detail, "render thread: the title waited %.2f ms for a %s", took / 1e6, word);
  }
}

u32 Threaded::Put(const void* bytes, u64 size) {
  std::vector<u8>& data = current->data;
  // Rounds the end up to a multiple of 4, filling the gap with zeros: after 5 bytes the next block
  // starts at 8. An offset is returned instead of a pointer because later growth can move the
  // data.
  data.resize((data.size() + 3) & ~size_t(3));
  const u32 at = static_cast<u32>(data.size());
  data.insert(data.end(), static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + size);
  return at;
}

Threaded::Cmd& Threaded::Record(u8 kind) {
  // The reference holds only until the next Record, which may move the commands, or until the
  // batch is submitted.
  Cmd& c = current->cmds.emplace_back();
  c.kind = kind;
  return c;
}

// ---- The render thread -----------------------------------------------------------------------

void Threaded::Shared::Run() {
  NameThread(L"render");
  for (;;) {
    Batch* b;
    {
      std::unique_lock<std::mutex> lock(render_lock);
      // Stopping does not cut the queue short: the loop ends only once the queue is empty, and
      // with a prep thread only after that thread has finished too.
      work_cv.wait(lock, [&] { return !render_queue.empty() || (stop && (!prep_on || prep_done)); });
      if (render_queue.empty()) break;
      b = render_queue.front();
      render_queue.pop_front();
    }
    for (size_t i = 0; i < b->cmds.size(); ++i) {
      const Cmd& c = b->cmds[i];
      if (b->prepared && c.kind == kDraw && i < b->status.size() && b->status[i] != 0) {
        // Offers the prep thread's result for this one command. Status 2 passes it as well, with
        // the flag false, so a failed assembly is told apart from one never tried. The pointer is
        // cleared after Replay so that no later command picks it up.
        t_preassembled = &b->assembled[i];
        t_preassembled_ok = b->status[i] == 1;
      }
      // Every kind from kClear up counts as a change between draws. In draw, clear, draw, the
      // second draw is therefore not marked as having the same state.
      if (c.kind >= kClear) changed = true;
      Replay(*b, i);
      t_preassembled = nullptr;
    }
    // All resetting comes before the batch goes on the free list, since the title thread may take
    // it from there at once. Clearing the shader lists also drops the batch's references to the
    // shaders.
    b->prepared = false;
    b->cmds.clear();
    b->data.clear();
    b->vertex_shaders.clear();
    b->pixel_shaders.clear();
    {
      std::lock_guard<std::mutex> lock(render_lock);
      free_batches.push_back(b);
      // Set under render_lock, which Wait holds while testing the counter, so a waiter cannot miss
      // the change and sleep through the notification.
      completed.exchange(b->seq);
    }
    done_cv.notify_all();
  }
  std::lock_guard<std::mutex> lock(render_lock);
  render_exited = true;
  done_cv.notify_all();
}

// One command on the wrapped renderer.
void Threaded::Shared::Replay(Batch& b, size_t i) {
  const Cmd& c = b.cmds[i];
  const u8* data = b.data.data();
  Backend& r = *inner;
  switch (c.kind) {
    case kState:
      ApplyState(render_state, b, c, true);
      break;
    case kDraw:
      g_draw_same_state = !changed;
      // A flag, not the offset, tells whether there are indices, because 0 is a valid offset.
      r.Draw(render_state, c.a, c.b, c.c, c.d ? data + c.offset : nullptr);
      g_draw_same_state = false;
      changed = false;
      break;
    case kClear: {
      float z;
      // The depth travels as its bit pattern, not as a converted number: 1.0 is stored as
      // 0x3F800000.
      std::memcpy(&z, &c.e, 4);
      r.Clear(render_state, c.a, c.length ? data + c.offset : nullptr, c.b, c.c, z, c.d);
      break;
    }
    case kCopy:
      r.Copy(c.surface1, c.surface2, c.a, c.b, c.c);
      break;
    case kPresent:
      r.Present(c.surface1);
      break;
    case kSync:
      r.Sync(c.a, 0);
      break;
    case kLate:
      r.RecordLate(c.a);
      break;
    case kFlush:
      r.Flush();
      break;
    case kGamma:
      r.SetGamma(data + c.offset);
      break;
    case kQuery:
      if (c.b)
        r.BeginQuery();
      else
        r.EndQuery(c.a);
      break;
    default:
      break;
  }
}

// ---- The prep thread -------------------------------------------------------------------------

void Threaded::Shared::Prep() {
  NameThread(L"render prep");
  for (;;) {
    Batch* b;
    {
      std::unique_lock<std::mutex> lock(prep_lock);
      prep_cv.wait(lock, [&] { return prep_stop || !prep_queue.empty(); });
      if (prep_queue.empty()) {
        prep_exited = true;
        prep_cv.notify_all();
        // prep_lock is released before render_lock is taken, so this thread never holds both.
        // prep_done needs render_lock because the render thread tests it under that lock.
        lock.unlock();
        {
          std::lock_guard<std::mutex> render(render_lock);
          prep_done = true;
        }
        work_cv.notify_all();
        return;
      }
      b = prep_queue.front();
      prep_queue.pop_front();
    }
    // The result slots only grow, so their contents may be left from an earlier batch; resetting
    // every status to 0 marks them as not valid for this one.
    if (b->assembled.size() < b->cmds.size()) b->assembled.resize(b->cmds.size());
    b->status.assign(b->cmds.size(), 0);
    // State records are applied to prep_state in recorded order between the draws, so each draw is
    // assembled with the state it was recorded under. Skipping or reordering one would spoil the
    // draws after it.
    for (size_t i = 0; i < b->cmds.size(); ++i) {
      const Cmd& c = b->cmds[i];
      if (c.kind == kDraw)
        b->status[i] = Assemble(prep_state, c.a, c.b, c.c, c.d ? b->data.data() + c.offset : nullptr,
                                b->assembled[i])
                           ? 1
                           : 2;
      else if (c.kind == kState)
        ApplyState(prep_state, *b, c, false);
    }
    // Must be set before the push, after which the batch belongs to the render thread.
    b->prepared = true;
    {
      std::lock_guard<std::mutex> lock(render_lock);
      render_queue.push_back(b);
    }
    work_cv.notify_one();
  }
}

// ---- Operations answered or forwarded at once ------------------------------------------------

bool Threaded::Init(unsigned width, unsigned height) { return s_.inner->Init(width, height); }
bool Threaded::QueryResult(unsigned id, unsigned& pixels) { return s_.inner->QueryResult(id, pixels); }
bool Threaded::Queries() const { return s_.inner->Queries(); }

void Threaded::Present(const Surface& surface) {
  const uint64_t t0 = Now();
  const Surface shown = Copied(surface);  // before the command: a wait for a slot may hand the batch over
  Record(kPresent).surface1 = shown;
  Use(surface.header);
  const u64 s = Submit();
  g_perf_capture_ns += Now() - t0;
  // If successive presents submit batches 10, 14 and 19, the third waits for 14 while 19 is still
  // outstanding. The first waits for 0 and returns at once. The capture time above leaves this
  // wait out.
  Wait(last_present, WaitFor::Frame, nullptr);
  last_present = s;
}

void Threaded::Flush() {
  Record(kFlush);
  // The flush command is the last in its batch, so this returns only after everything recorded
  // earlier and the renderer's own flush have run.
  Wait(Submit(), WaitFor::Flush, "flush");
}

void Threaded::SetGamma(const unsigned char* ramp) {
  // The ramp is copied into the batch, so the caller may change its buffer as soon as this
  // returns.
  const u32 at = Put(ramp, 768);
  Record(kGamma).offset = at;
}

void Threaded::BeginQuery() {
  Cmd& c = Record(kQuery);
  c.b = 1;
}

void Threaded::EndQuery(unsigned id) { Record(kQuery).a = id; }

// Names the batch still being recorded without submitting it, so the fence covers the commands
// recorded so far and any added to that batch later.
uint32_t Threaded::Fence() { return static_cast<uint32_t>(current->seq); }
// Only polls: it stays true until the batch has been submitted and replayed, and does not submit
// it. WaitFence does, through Wait.
bool Threaded::FencePending(unsigned fence) { return s_.completed.load() < fence; }
void Threaded::WaitFence(unsigned fence) { Wait(fence, WaitFor::Fence, "fence"); }

}  // namespace gpu
