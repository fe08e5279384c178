#pragma once
// The Direct3D 12 renderer's time and count totals, the frame statistics ("fps:" every five
// seconds, "hitch:" for frames of 50 ms or more) and, with XBE_PERF, the performance log
// ("perf:" lines). Plain C++: the clock, the file-reading work and the log are handed in.

#include <cpuid.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace gpu {

// 59 totals, in this order: times in milliseconds, counts and sizes as integers.
struct PerfTotals {
  double draw_ms = 0, assemble_ms = 0, bind_ms = 0, texture_check_ms = 0, texture_upload_ms = 0, compile_ms = 0,
         clear_ms = 0, copy_ms = 0, present_ms = 0, fence_wait_ms = 0, swap_ms = 0, sync_ms = 0, pipeline_ms = 0,
         resource_ms = 0, ring_wait_ms = 0;
  // Draw parts: targets; shaders and pipeline; constants; views and state; geometry and draw call.
  double part_targets_ms = 0, part_shaders_ms = 0, part_constants_ms = 0, part_views_ms = 0, part_geometry_ms = 0;
  // Parts of "before": observer; capture and depth copy; 2D placement. Then "before" itself.
  double before_observer_ms = 0, before_capture_ms = 0, before_place_ms = 0, part_before_ms = 0;
  // Shader parts: vertex; textures; pixel; pipeline.
  double shader_vertex_ms = 0, shader_textures_ms = 0, shader_pixel_ms = 0, shader_pipeline_ms = 0;
  uint64_t repeat_draws = 0, merged_draws = 0, merged_calls = 0;
  uint64_t no_repeat_state = 0, no_repeat_first = 0, no_repeat_between = 0, no_repeat_layout = 0;
  uint64_t like_pipeline = 0, like_views = 0, like_vc = 0, like_dc = 0;
  uint64_t screen_space_draws = 0, program_draws = 0, ring_full = 0;
  uint64_t draws = 0, vertices = 0, upload_bytes = 0, upload_overflows = 0, memory_checks = 0, hashed_bytes = 0,
           texture_uploads = 0, texture_upload_bytes = 0, new_textures = 0, new_targets = 0, target_uploads = 0,
           shrinks = 0, read_backs = 0, pipelines = 0, shaders = 0, raw_draws = 0, late_read_backs = 0;
};
static_assert(sizeof(PerfTotals) == 59 * 8, "59 eight-byte totals");

// The process-wide record every part of the renderer adds to.
extern PerfTotals g_perf;

// Milliseconds since t0, for the time totals.
inline double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The clock of the draw path's timed phases (XBE_PERF), read several times in every draw: the
// CPU's time-stamp counter where it runs at a constant rate, measured once against the steady
// clock (a read of which costs about 150 ns under Wine, as much as a phase of a small draw), else
// the steady clock itself.
namespace draw_clock {
// Milliseconds a tick, 0 when the time-stamp counter is not used.
inline double TickMs() {
  static const double ms = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000007, &a, &b, &c, &d) || !(d & (1u << 8))) return 0.0;  // invariant counter
    using C = std::chrono::steady_clock;
    const C::time_point t0 = C::now();
    const uint64_t c0 = __rdtsc();
    C::time_point t1;
    do t1 = C::now();
    while (t1 - t0 < std::chrono::milliseconds(2));
    const uint64_t c1 = __rdtsc();
    return c1 > c0 ? std::chrono::duration<double, std::milli>(t1 - t0).count() / double(c1 - c0) : 0.0;
  }();
  return ms;
}
inline uint64_t Now() {
  if (TickMs() > 0) return __rdtsc();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count());
}
inline double Ms(uint64_t ticks) { return TickMs() > 0 ? double(ticks) * TickMs() : double(ticks) / 1e6; }
inline double MsSince(uint64_t t0) { return Ms(Now() - t0); }
}  // namespace draw_clock

// File-reading work since the previous frame (of the game's frame thread, of all others).
struct ReadWork {
  uint64_t read_ns = 0, wait_ns = 0, sleep_ns = 0, reads = 0, bytes = 0;
};
struct FrameReads {
  ReadWork frame_thread, others;
  std::string slowest_name;
  double slowest_ms = 0;
};

// The title-thread totals of the render-thread wrapper, read and reset at once.
struct TitleTotals {
  uint64_t capture_ns = 0, wait_ns = 0, waits = 0, wait_kind_ns[6] = {}, sync_block = 0, sync_late = 0;
};

struct StatsIo {
  std::function<double()> now_ms;                  // a steady clock
  std::function<FrameReads()> take_reads;          // takes and resets the file-reading work
  std::function<TitleTotals()> take_title;         // takes and resets the title-thread totals
  std::function<void(const std::string&)> write;   // one log line (always written)
};

// Without XBE_PERF: the "fps:" and "hitch:" lines.
class FrameStats {
 public:
  explicit FrameStats(StatsIo io) : io_(std::move(io)) {}
  void Step(const PerfTotals& perf);

 private:
  StatsIo io_;
  bool started_ = false;
  double prev_ = 0, window_start_ = 0, second_start_ = 0;
  uint64_t window_frames_ = 0, second_frames_ = 0;
  double lowest_ = 1e9, highest_ = 0;
  PerfTotals last_;
  uint64_t frames_seen_ = 0, hitch_lines_ = 0, not_listed_ = 0;
  double last_hitch_ = 0;
};

// With XBE_PERF: a line per slow frame and eight lines a second. Resets the totals each second.
class PerfLog {
 public:
  explicit PerfLog(StatsIo io) : io_(std::move(io)) {}
  void Step(PerfTotals& perf);

 private:
  StatsIo io_;
  bool started_ = false;
  double second_start_ = 0, prev_ = 0;
  uint64_t frames_ = 0;
  PerfTotals last_;
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace gpu
