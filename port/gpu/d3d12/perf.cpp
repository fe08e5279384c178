#include "gpu/d3d12/perf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace gpu {

PerfTotals g_perf;

std::string Format(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string s(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  vsnprintf(s.data(), s.size(), format, args);
  va_end(args);
  s.resize(static_cast<size_t>(n));
  return s;
}

namespace {

double HostMs(const PerfTotals& p) { return p.draw_ms + p.clear_ms + p.copy_ms + p.present_ms + p.sync_ms; }

}  // namespace

void FrameStats::Step(const PerfTotals& perf) {
  double now = io_.now_ms();
  if (!started_) {
    started_ = true;
    prev_ = window_start_ = second_start_ = now;
  }
  double frame_ms = now - prev_;
  prev_ = now;

  ++window_frames_;
  ++second_frames_;
  double second = now - second_start_;
  if (second >= 1000.0) {
    double rate = static_cast<double>(second_frames_) * 1000.0 / second;
    lowest_ = std::min(lowest_, rate);
    highest_ = std::max(highest_, rate);
    second_start_ = prev_;
    second_frames_ = 0;
  }
  double window = now - window_start_;
  if (window >= 5000.0) {
    double frames = static_cast<double>(window_frames_);
    io_.write(Format("fps: %.1f (%.2f ms a frame, the last 5 s; its seconds %.0f to %.0f)", frames * 1000.0 / window,
                     window / frames, lowest_, highest_));
    window_start_ = now;
    window_frames_ = 0;
    lowest_ = 1e9;
    highest_ = 0;
  }

  FrameReads reads = io_.take_reads ? io_.take_reads() : FrameReads{};

  if (frame_ms >= 50.0 && frames_seen_ > 60 && hitch_lines_ <= 299) {
    if (hitch_lines_ > 0 && now - last_hitch_ < 1000.0) {
      ++not_listed_;
    } else {
      const PerfTotals& p = perf;
      const PerfTotals& q = last_;
      double other = std::max(0.0, frame_ms - (HostMs(p) - HostMs(q)));
      io_.write(Format(
          "hitch: frame %.0f ms | shaders %llu (%.0f ms), pipelines %llu (%.0f ms), textures %llu new (%.0f ms), "
          "resources %.0f ms, swap %.0f ms, game and other %.0f ms%s",
          frame_ms, static_cast<unsigned long long>(p.shaders - q.shaders), p.compile_ms - q.compile_ms,
          static_cast<unsigned long long>(p.pipelines - q.pipelines), p.pipeline_ms - q.pipeline_ms,
          static_cast<unsigned long long>(p.new_textures - q.new_textures), p.texture_upload_ms - q.texture_upload_ms,
          p.resource_ms - q.resource_ms, p.swap_ms - q.swap_ms, other,
          not_listed_ > 0 ? " (and earlier ones not listed)" : ""));
      std::string slowest;
      if (reads.slowest_ms >= 5.0 && !reads.slowest_name.empty()) {
        slowest = Format(", slowest %s %.0f ms", reads.slowest_name.c_str(), reads.slowest_ms);
      }
      const ReadWork& g = reads.frame_thread;
      const ReadWork& o = reads.others;
      io_.write(Format(
          "hitch:   game thread: reading %.0f ms (%llu reads, %llu KB), waiting %.0f ms, sleeping %.0f ms | "
          "other threads: reading %.0f ms (%llu reads, %llu KB)%s",
          g.read_ns / 1e6, static_cast<unsigned long long>(g.reads), static_cast<unsigned long long>(g.bytes / 1024),
          g.wait_ns / 1e6, g.sleep_ns / 1e6, o.read_ns / 1e6, static_cast<unsigned long long>(o.reads),
          static_cast<unsigned long long>(o.bytes / 1024), slowest.c_str()));
      last_hitch_ = now;
      not_listed_ = 0;
      ++hitch_lines_;
      if (hitch_lines_ == 300) io_.write("hitch: 300 listed, no more this run");
    }
  }
  last_ = perf;
  ++frames_seen_;
}

void PerfLog::Step(PerfTotals& perf) {
  double now = io_.now_ms();
  if (!started_) {
    // The first second starts here: what was added before (start-up, the first frame) belongs
    // to no second, and counted in one it would make its "other" time negative.
    started_ = true;
    prev_ = second_start_ = now;
    perf = PerfTotals{};
    return;
  }
  double frame_ms = now - prev_;
  prev_ = now;
  const PerfTotals& p = perf;
  const PerfTotals& q = last_;
  auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };

  if (frame_ms > 33.0 && frames_ > 0) {
    io_.write(Format(
        "perf: slow frame %.1f ms | compile %.1f ms (%llu shaders), pipelines %.1f ms (%llu), texture upload %.1f ms "
        "(%llu, %.2f MB, %llu new), resources made %.1f ms (%llu targets), ring full %.1f ms (%llu), assemble %.1f, "
        "bind %.1f, draw %.1f ms (%llu draws), sync %.1f, swap %.1f | title and other %.1f ms",
        frame_ms, p.compile_ms - q.compile_ms, ull(p.shaders - q.shaders), p.pipeline_ms - q.pipeline_ms,
        ull(p.pipelines - q.pipelines), p.texture_upload_ms - q.texture_upload_ms,
        ull(p.texture_uploads - q.texture_uploads), (p.texture_upload_bytes - q.texture_upload_bytes) / 1048576.0,
        ull(p.new_textures - q.new_textures), p.resource_ms - q.resource_ms, ull(p.new_targets - q.new_targets),
        p.ring_wait_ms - q.ring_wait_ms, ull(p.ring_full - q.ring_full), p.assemble_ms - q.assemble_ms,
        p.bind_ms - q.bind_ms, p.draw_ms - q.draw_ms, ull(p.draws - q.draws), p.sync_ms - q.sync_ms,
        p.swap_ms - q.swap_ms, frame_ms - (HostMs(p) - HostMs(q))));
  }
  last_ = perf;
  ++frames_;

  double e = now - second_start_;
  if (e < 1000.0) return;
  double n = static_cast<double>(frames_);
  double draws = static_cast<double>(std::max<uint64_t>(p.draws, 1));
  auto pct = [&](uint64_t v) { return static_cast<double>(v) * 100.0 / draws; };
  double host = HostMs(p);
  io_.write(Format(
      "perf: %.1f fps %.2f ms/frame | host %.2f (draw %.2f: assemble %.2f bind %.2f [check %.2f, upload %.2f] compile "
      "%.2f; clear %.2f copy %.2f sync %.2f present %.2f [swap %.2f wait %.2f]) other %.2f",
      n * 1000.0 / e, e / n, host / n, p.draw_ms / n, p.assemble_ms / n, p.bind_ms / n, p.texture_check_ms / n,
      p.texture_upload_ms / n, p.compile_ms / n, p.clear_ms / n, p.copy_ms / n, p.sync_ms / n, p.present_ms / n,
      p.swap_ms / n, p.fence_wait_ms / n, (e - host) / n));
  io_.write(Format(
      "perf: draw parts per frame: before (observer, assemble, 2D placement) %.2f, targets %.2f, shaders and pipeline "
      "%.2f [vertex %.2f, textures %.2f, pixel %.2f, pipeline %.2f], constants %.2f, views and state %.2f, geometry "
      "and draw call %.2f ms",
      p.part_before_ms / n, p.part_targets_ms / n, p.part_shaders_ms / n, p.shader_vertex_ms / n,
      p.shader_textures_ms / n, p.shader_pixel_ms / n, p.shader_pipeline_ms / n, p.part_constants_ms / n,
      p.part_views_ms / n, p.part_geometry_ms / n));
  io_.write(Format("perf: before, its parts: observer %.2f, capture and depth copy %.2f, 2D placement %.2f ms "
                   "(assemble above)",
                   p.before_observer_ms / n, p.before_capture_ms / n, p.before_place_ms / n));
  io_.write(Format("perf: repeat path %.0f%% of draws; not taken: state changed %.0f%%, no draw before it this frame "
                   "%.0f%%, something recorded between %.0f%%, other vertex layout or 2D placement %.0f%%",
                   pct(p.repeat_draws), pct(p.no_repeat_state), pct(p.no_repeat_first), pct(p.no_repeat_between),
                   pct(p.no_repeat_layout)));
  io_.write(Format("perf: merged runs: %.0f%% of draws drawn %.1f to a draw call (%.0f draw calls a frame instead of "
                   "%.0f)",
                   pct(p.merged_draws),
                   p.merged_calls ? static_cast<double>(p.merged_draws) / static_cast<double>(p.merged_calls) : 0.0,
                   static_cast<double>(p.merged_calls) / n, static_cast<double>(p.merged_draws) / n));
  io_.write(Format("perf: draws like the one before: pipeline %.0f%%, texture views %.0f%%, vertex constants %.0f%%, "
                   "draw constants %.0f%% | screen-space %.0f%%, vertex programs %.0f%%",
                   pct(p.like_pipeline), pct(p.like_views), pct(p.like_vc), pct(p.like_dc), pct(p.screen_space_draws),
                   pct(p.program_draws)));
  TitleTotals t = io_.take_title ? io_.take_title() : TitleTotals{};
  auto ms = [&](uint64_t ns) { return static_cast<double>(ns) / 1e6 / n; };
  io_.write(Format("perf: title thread per frame: recording %.2f ms, waiting %.2f ms (%.1f waits: read-back %.2f "
                   "resource %.2f fence %.2f flush %.2f copy %.2f, next frame %.2f) | read-backs waited for: %.1f lock, "
                   "%.1f NOOVERWRITE",
                   ms(t.capture_ns), ms(t.wait_ns), static_cast<double>(t.waits) / n, ms(t.wait_kind_ns[0]),
                   ms(t.wait_kind_ns[1]), ms(t.wait_kind_ns[2]), ms(t.wait_kind_ns[3]), ms(t.wait_kind_ns[4]),
                   ms(t.wait_kind_ns[5]), static_cast<double>(t.sync_block) / n, static_cast<double>(t.sync_late) / n));
  auto per = [&](uint64_t v) { return static_cast<double>(v) / n; };
  io_.write(Format("perf: per frame %.0f draws (%.0f raw) %.0fk verts %.1f MB upload %.1f overflow | %.0f checks %.2f "
                   "MB hashed | %.1f tex uploads %.2f MB, %.1f new tex, %.1f new targets, %.1f target uploads, %.1f "
                   "shrinks, %.1f read-backs %.1f late | %llu shaders %llu psos this second",
                   per(p.draws), per(p.raw_draws), per(p.vertices) / 1000.0, per(p.upload_bytes) / 1048576.0,
                   per(p.upload_overflows), per(p.memory_checks), per(p.hashed_bytes) / 1048576.0,
                   per(p.texture_uploads), per(p.texture_upload_bytes) / 1048576.0, per(p.new_textures),
                   per(p.new_targets), per(p.target_uploads), per(p.shrinks), per(p.read_backs),
                   per(p.late_read_backs), ull(p.shaders), ull(p.pipelines)));
  perf = PerfTotals{};
  last_ = PerfTotals{};
  second_start_ = now;
  frames_ = 0;
}

}  // namespace gpu
