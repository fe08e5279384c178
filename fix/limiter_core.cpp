/*
 * Paces frames and sums up how they went. LimiterSchedule::Begin yields absolute deadlines of the
 * kind LimiterWait::Until waits for; both work in counter ticks and carry state from one call to
 * the next. LimiterStats gathers frame times in microseconds until Report turns them into text and
 * starts over. The remaining functions keep no state.
 */
#include "limiter_core.h"

#include <algorithm>
#include <cstdio>

void LimiterWait::Until(int64_t deadline) {
  int64_t spin = static_cast<int64_t>(spinMicroseconds_) * frequency_ / 1000000;
  if (lateness_ < 0) lateness_ = spin;
  int64_t margin = highResolution_ ? std::min(spin, lateness_ + frequency_ / 10000) : spin;
  for (;;) {
    int64_t now = clock_->Now();
    if (deadline - now <= margin) break;
    int64_t r = deadline - now - margin;
    // Timer units are 100 ns: at 10 MHz, 50,000 ticks outside the margin give 50,000 units. Zero
    // units, or no frequency, leaves the rest to the spin below.
    int64_t units = frequency_ > 0 ? r * 10000000 / frequency_ : 0;
    if (units < 1) break;
    if (!clock_->WaitTimer(units)) {
      clock_->SleepOne();
      continue;
    }
    int64_t late = clock_->Now() - (now + r);
    if (late < 0) late = 0;
    if (late > lateness_) {
      lateness_ = late;
    } else {
      // A later wake-up raises the estimate at once, an earlier one lowers it by about 1%: from
      // 10,000 with no lateness, 101 comes off. The + 1 keeps small gaps closing where the
      // division gives 0.
      lateness_ -= (lateness_ - late) / 100 + 1;
      // Below zero would mean unset and bring the wide first margin back.
      if (lateness_ < 0) lateness_ = 0;
    }
  }
  while (clock_->Now() < deadline) clock_->Pause();
}

int64_t LimiterSchedule::Begin(int64_t now, int64_t period, bool* late) {
  *late = false;
  int64_t wait = 0;
  int64_t base = now;
  if (deadline_) {
    if (now > deadline_ + frequency_ / 2000) {
      *late = true;  // restart from now
    } else {
      if (now < deadline_) wait = deadline_;
      // Counting from the old deadline keeps small delays from adding up: at 10 MHz with deadline
      // 1,000,000 and period 166,666, a frame at 1,004,000 doesn't wait and the next deadline is
      // 1,166,666.
      base = deadline_;
    }
  }
  deadline_ = base + period;
  return wait;
}

bool LimiterStats::AddFrame(uint32_t us, uint32_t expectedUs) {
  bool list = false;
  if (IsSlow(us, expectedUs)) {
    ++slow_;
    if (listed_ < kListed) {
      ++listed_;
      list = true;
    }
  }
  ++frames_;
  // Once the array is full, frames still count for the fps, but average, extremes and percentile
  // cover the kept ones.
  if (kept_ < kKept) times_[kept_++] = us;
  return list;
}

std::vector<std::string> LimiterStats::Report(int64_t now, int64_t frequency, bool limiterOn, uint32_t expectedUs,
                                              double timerLateMs) {
  std::vector<std::string> lines;
  if (kept_ == 0) return lines;
  uint32_t low = times_[0], high = times_[0];
  uint64_t sum = 0;
  int off = 0;
  for (int i = 0; i < kept_; ++i) {
    uint32_t t = times_[i];
    low = std::min(low, t);
    high = std::max(high, t);
    sum += t;
    // Adding 2000 to t avoids the unsigned wrap that expectedUs - 2000 would have for expected
    // times under 2 ms.
    if (limiterOn && (t > expectedUs + 2000 || t + 2000 < expectedUs)) ++off;
  }
  std::sort(times_, times_ + kept_);
  uint32_t p99 = times_[std::min(kept_ * 99 / 100, kept_ - 1)];
  double seconds = frequency > 0 ? static_cast<double>(now - start_) / static_cast<double>(frequency) : 0;
  double fps = seconds > 0 ? frames_ / seconds : 0;
  char line[256];
  std::snprintf(line, sizeof line,
                "frames=%d fps=%.2f avg=%.3fms min=%.3fms max=%.3fms p99=%.3fms off-by-2ms=%d late=%d slow=%d "
                "timer-late=%.2fms",
                frames_, fps, static_cast<double>(sum) / kept_ / 1000.0, low / 1000.0, high / 1000.0, p99 / 1000.0,
                off, late_, slow_, timerLateMs);
  lines.push_back(line);
  if (listed_ == kListed && slow_ > kListed) {
    std::snprintf(line, sizeof line, "(%d more slow frames not listed)", slow_ - kListed);
    lines.push_back(line);
  }
  listed_ = slow_ = late_ = 0;
  start_ = now;
  kept_ = frames_ = 0;
  return lines;
}

std::string SlowFrameLine(const SlowFrame& f) {
  char line[512];
  std::snprintf(line, sizeof line,
                "slow frame %.1f ms: game %.1f, present %.1f, after %.1f | files %ld (%s) read %ld KB in %.1f ms | "
                "draws %ld (3D %ld) | new textures %ld, new buffers %ld | 2D copies %ld KB",
                f.us / 1000.0, f.gameMs, f.presentMs, f.afterMs, f.files, f.lastFile, f.kilobytesRead,
                f.readMicroseconds / 1000.0, f.draws, f.draws3D, f.newTextures, f.newBuffers, f.kilobytes2D);
  return line;
}

std::vector<StallGroup> StallGroups(const StallSample* samples, int count) {
  std::vector<StallGroup> groups;
  std::vector<bool> reported(count > 0 ? count : 0, false);
  for (int round = 0; round < 4; ++round) {
    int best = -1, bestCount = 0;
    for (int i = 0; i < count; ++i) {
      if (reported[i]) continue;
      int n = 0;
      // Counting from i on gives a group's first sample the full count and later ones less, so
      // with the strict > below the first stays best.
      for (int j = i; j < count; ++j)
        if (!reported[j] && samples[j].ip == samples[i].ip && samples[j].words[0] == samples[i].words[0]) ++n;
      if (n > bestCount) best = i, bestCount = n;
    }
    if (best < 0) break;
    groups.push_back({samples[best], bestCount});
    for (int j = best; j < count; ++j)
      if (samples[j].ip == samples[best].ip && samples[j].words[0] == samples[best].words[0]) reported[j] = true;
  }
  return groups;
}
