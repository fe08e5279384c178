#pragma once
// The render thread: a renderer wrapper that runs any gpu::Backend on a host thread of its own
// ("render"), with an optional second thread ("render prep") that assembles the vertices of
// draws ahead of it.
//
// The guest thread that draws (the title thread) only records its calls as commands in batches;
// the render thread replays them on the wrapped renderer in order. The title thread runs at most
// one frame ahead: each Present waits until the previous Present's batch has been replayed.
// Guest resource headers named by a command are copied into 1 MiB of guest memory so that the
// render thread reads them as they were when the command was recorded (a slot is written again
// only after every batch that may name it has been replayed: the title thread waits for that),
// and only the parts of the draw state that changed travel with a draw.
//
// Threads: every gpu::Backend operation is called by the title thread, one call at a time. The
// render thread alone touches render_state and changed and calls the wrapped renderer for
// commands; the prep thread alone touches prep_state. A batch belongs to one thread at a time:
// the title thread while it is `current`, then the prep thread, then the render thread, then it
// lies on free_batches. Init, QueryResult, Queries and DeliverLate are called on the wrapped
// renderer from the title thread while the render thread may be inside it: the renderer guards
// those paths itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/assemble.h"
#include "gpu/backend.h"

namespace gpu {

// Wraps a renderer whose Init has succeeded; its threads are running when this returns.
std::unique_ptr<Backend> CreateThreadedBackend(std::unique_ptr<Backend> renderer);

namespace threaded {

// Command kinds. A new renderer call gets the next number, its recording operation in Threaded
// and its one case in Threaded::Replay.
enum Kind : u8 {
  kState = 0,    // draw-state delta records and shaders (made by Draw and Clear)
  kDraw = 1,     // a primitive, b start, c count, d 1 with index data at offset
  kClear = 2,    // a rectangle count, b flags, c colour, d stencil, e z bits; rectangles at offset
  kCopy = 3,     // a count, b rectangle copy, c point copy; surface1 source, surface2 destination
  kPresent = 4,  // surface1 the surface shown
  kSync = 5,     // a guest address read back
  kLate = 6,     // a guest address whose late copy is recorded
  kFlush = 7,
  kGamma = 8,    // the 768-byte ramp at offset
  kQuery = 9,    // a query id (0 for begin), b 1 begin, 0 end
  kKinds
};

// Why the title thread waits: the index of its statistics counter.
enum class WaitFor : int { ReadBack = 0, Resource = 1, Fence = 2, Flush = 3, Copy = 4, Frame = 5 };

struct Cmd {
  u8 kind = 0;
  u32 a = 0, b = 0, c = 0, d = 0, e = 0;
  u32 offset = 0;  // into the batch's data
  u32 length = 0;  // bytes in data
  i32 vs_index = -1, ps_index = -1;  // into vertex_shaders and pixel_shaders; -1 none
  Surface surface1, surface2;
};

struct Batch {
  u64 seq = 0;
  std::vector<Cmd> cmds;
  std::vector<u8> data;  // delta records, index data, rectangles, gamma ramps (4-byte aligned)
  std::vector<std::shared_ptr<VertexShader>> vertex_shaders;
  std::vector<std::shared_ptr<PixelShader>> pixel_shaders;
  std::vector<Assembled> assembled;  // the prep thread's results, one slot per command
  std::vector<u8> status;            // 0 not assembled, 1 assembled, 2 assembling failed
  bool prepared = false;
};

// A run of gpu::State bytes compared and sent as a whole, in chunks of 64 bytes.
struct Range {
  u64 offset, length;
};
// The eight ranges, in state order; with the blocks sent specially they cover every member of
// gpu::State a renderer reads.
std::vector<Range> StateRanges();

// The latest copy of one guest header in the copy area.
struct HeaderCopy {
  u32 copy = 0;  // guest address of the copy
  u64 pos = 0;   // area_pos just after it was made; 0 = none made
  u8 bytes[20] = {};
};

// Steady-clock nanoseconds, for the statistics.
inline uint64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr u32 kAreaSize = 0x100000;
// A copy older than this many bytes of later copies is not handed out again.
constexpr u64 kReuseLimit = 0x7FFFF;
// A batch is submitted after a draw leaves more commands than this in it.
constexpr size_t kBatchCommands = 63;
// The arrays of one Copy are placed in the area only while both together take at most this
// much: then no part of the call's own copies is written over by another part.
constexpr u64 kMostArrayBytes = kAreaSize / 2;

// How long the title thread waits for the render thread: a line after `warn_ms`, and the program
// ends as with a lost device after `limit_ms` (beyond the renderers' own fence limits, so that
// their own reasons come first). Tests shorten them.
struct WaitLimits {
  unsigned warn_ms = 10000;
  unsigned limit_ms = 90000;
};
extern WaitLimits g_wait_limits;

}  // namespace threaded

class Threaded final : public Backend {
 public:
  explicit Threaded(std::unique_ptr<Backend> renderer);
  ~Threaded() override;

  bool Init(unsigned width, unsigned height) override;
  void Clear(const State& state, unsigned count, const unsigned char* rects, unsigned flags, unsigned colour,
             float z, unsigned stencil) override;
  void Draw(const State& state, unsigned primitive, unsigned start, unsigned count,
            const unsigned char* indices) override;
  void Copy(const Surface& source, const Surface& destination, unsigned count, unsigned rects,
            unsigned points) override;
  void Present(const Surface& surface) override;
  void Sync(unsigned address, unsigned size) override;
  void SyncLate(unsigned address) override;
  void Flush() override;
  void SetGamma(const unsigned char* ramp) override;
  void BeginQuery() override;
  void EndQuery(unsigned id) override;
  bool QueryResult(unsigned id, unsigned& pixels) override;
  bool Queries() const override;
  uint32_t Fence() override;
  bool FencePending(unsigned fence) override;
  void WaitFence(unsigned fence) override;
  bool Busy(unsigned header) override;
  void WaitResource(unsigned header) override;

 private:
  using Batch = threaded::Batch;
  using Cmd = threaded::Cmd;
  using WaitFor = threaded::WaitFor;

  // What the render and prep threads share with the title thread. The threads hold references
  // of their own to it, so that a render thread that did not end in time at destruction still
  // finds alive everything it may touch.
  struct Shared {
    std::unique_ptr<Backend> inner;
    // Render side (the render thread only).
    bool changed = true;
    State render_state;
    // Prep side (the prep thread only).
    State prep_state;
    bool prep_on = false;
    // The render queue group.
    std::mutex render_lock;
    std::condition_variable work_cv, done_cv;
    std::deque<Batch*> render_queue;
    std::vector<Batch*> free_batches;
    std::atomic<u64> completed{0};
    bool stop = false, render_exited = false;
    // The prep thread has ended (set under render_lock): with a prep thread the render thread
    // ends only after it, so that the batches it hands over late are still replayed.
    bool prep_done = false;
    // The prep queue group.
    std::mutex prep_lock;
    std::condition_variable prep_cv;
    std::deque<Batch*> prep_queue;
    bool prep_stop = false, prep_exited = false;
    // Every batch ever made (made by the title thread), released with the rest.
    std::vector<std::unique_ptr<Batch>> batches;
    // Set when destruction gave up waiting for the render thread: the wrapped renderer is then
    // never destroyed (the thread may still be inside it).
    bool abandoned = false;

    ~Shared();
    void Run();
    void Prep();
    void Replay(Batch& batch, size_t i);
    void ApplyState(State& state, const Batch& batch, const Cmd& cmd, bool render);
  };

  // The machinery (threaded.cpp).
  Batch* NewBatch();
  u64 Submit();
  void Wait(u64 seq, WaitFor why, const char* word);
  u32 Put(const void* bytes, u64 size);
  Cmd& Record(u8 kind);

  // Header copies and resource tracking (headers.cpp).
  u32 Header(u32 address);
  u32 Stale(u32 address);
  void Use(u32 address);
  void Written(const Surface& surface);
  void ReadBack(u32 address, bool late);
  Surface Copied(Surface surface);
  bool CopyArray(u32 address, u64 bytes, bool place, u32& out);
  // Waits until no batch the render thread has not replayed may name what the area holds where
  // `bytes` are written next at `area_pos`.
  void MakeRoom(u64 bytes);

  // Draw state capture (capture.cpp).
  void Capture(const State& state, bool shortcut);
  void CompareRanges(const State& state);
  void SendBlock(const void* bytes, size_t offset, size_t length);

  std::shared_ptr<Shared> shared_;
  Shared& s_;

  // Title side.
  u64 last_gen = ~0ull;
  bool full_state = false;
  std::vector<threaded::Range> ranges;
  State title_state;
  std::unordered_map<u32, threaded::HeaderCopy> copies;
  struct HeaderSlot {
    u32 address = 0;
    threaded::HeaderCopy* copy = nullptr;
  } header_cache[64];
  std::unordered_map<u32, u64> last_use;
  struct UseSlot {
    u32 address = 0;
    u64* seq = nullptr;
  } use_cache[64];
  u32 area = 0;
  u64 area_pos = 0;
  // Where each batch not yet known to be replayed began in the area's traffic: {area_pos when it
  // became current, its seq}, oldest first. A slot is written again only after every batch that
  // may name what it holds has been replayed.
  struct BatchStart {
    u64 pos, seq;
  };
  std::deque<BatchStart> batch_starts;
  std::unordered_set<u32> written;
  std::unordered_set<u64> logged_read_backs;

  Batch* current = nullptr;
  u64 batch_counter = 0;
  u64 last_present = 0;
};

}  // namespace gpu
