// The frame limiter's arithmetic apart from the clock and the log: the wait on a timer with a
// final spin, the schedule of deadlines, the statistics of an interval and the choice of the
// stall report's lines. Plain C++ (no windows.h), so it is also built and tested on Linux with
// a made-up clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The limiter's time source and ways to wait: the performance counter, the waitable timer, a
// 1 ms sleep and the processor's pause instruction on Windows.
class LimiterClock {
 public:
  virtual ~LimiterClock() = default;
  virtual int64_t Now() = 0;                      // counter ticks
  virtual bool WaitTimer(int64_t hundredNs) = 0;  // false: no timer, or it could not be set
  virtual void SleepOne() = 0;
  virtual void Pause() = 0;
};

// Waits until a deadline: sleeps on the timer for all but a margin, then spins the rest. The
// margin follows how late the timer turned out to be.
class LimiterWait {
 public:
  LimiterWait(LimiterClock* clock, int64_t frequency, bool highResolutionTimer)
      : clock_(clock), frequency_(frequency), highResolution_(highResolutionTimer) {}
  void SetSpinMicroseconds(int spinMicroseconds) { spinMicroseconds_ = spinMicroseconds; }
  void Until(int64_t deadline);
  // The timer's lateness estimate in ticks; negative while unset.
  int64_t lateness() const { return lateness_; }

 private:
  LimiterClock* clock_;
  int64_t frequency_;
  bool highResolution_;
  int spinMicroseconds_ = 1000;
  int64_t lateness_ = -1;
};

// Deadlines one period apart; a frame more than half a millisecond past its deadline restarts
// the schedule from that frame (no catching up).
class LimiterSchedule {
 public:
  explicit LimiterSchedule(int64_t frequency) : frequency_(frequency) {}
  // For the frame that starts at `now`: the deadline to wait for first (0: none), and whether
  // the frame is late. Sets the next deadline one period after the frame's base.
  int64_t Begin(int64_t now, int64_t period, bool* late);
  void Reset() { deadline_ = 0; }

 private:
  int64_t frequency_;
  int64_t deadline_ = 0;
};

// The statistics of one interval: every frame time (up to 16,384 kept), late and slow frames.
class LimiterStats {
 public:
  static constexpr int kKept = 16384;
  static constexpr int kListed = 20;

  void Start(int64_t now) { start_ = now; }
  int64_t start() const { return start_; }
  void CountLate() { ++late_; }
  // A frame of `us` microseconds against the expected time. True when it is slow and still to
  // be listed (at most 20 per interval); a slow frame is counted either way.
  bool AddFrame(uint32_t us, uint32_t expectedUs);
  bool empty() const { return kept_ == 0; }
  // The report's lines; then a new interval starts at `now`. Nothing when no frame is kept.
  std::vector<std::string> Report(int64_t now, int64_t frequency, bool limiterOn, uint32_t expectedUs,
                                  double timerLateMs);

  static bool IsSlow(uint32_t us, uint32_t expectedUs) { return us >= 9000 && us >= 2ull * expectedUs; }

 private:
  uint32_t times_[kKept];
  int kept_ = 0;
  int frames_ = 0;
  int late_ = 0;
  int slow_ = 0;
  int listed_ = 0;
  int64_t start_ = 0;
};

// The expected frame time at a rate, in microseconds.
inline uint32_t LimiterExpectedMicroseconds(int fps) { return fps > 0 ? 1000000u / static_cast<uint32_t>(fps) : 16666u; }

// What the limiter's slow-frame line tells.
struct SlowFrame {
  uint32_t us;
  double gameMs, presentMs, afterMs;
  long files, kilobytesRead, readMicroseconds, draws, draws3D, newTextures, newBuffers, kilobytes2D;
  const char* lastFile;  // "-" when none was opened in the frame
};
std::string SlowFrameLine(const SlowFrame& frame);

// One sample of where the frame thread was: its instruction pointer and the first three stack
// words that point into the game's code.
struct StallSample {
  uint32_t ip;
  uint32_t words[3];
};
struct StallGroup {
  StallSample sample;  // the first sample of the group
  int count;
};
// Up to four groups of samples with the same instruction pointer and first stack word, the most
// frequent first (the first found among equals).
std::vector<StallGroup> StallGroups(const StallSample* samples, int count);
