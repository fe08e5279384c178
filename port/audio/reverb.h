#pragma once
// The I3DL2 reverb: a feedback-delay network driven by the console's listener parameters. An
// input low-pass and a pre-delay line feed six early-reflection taps and, through four series
// all-pass diffusers, eight damped delay lines mixed by a Householder-like matrix. Process adds
// the wet stereo signal of a mono send to the output; it allocates nothing (the lines are sized
// by Set).
#include <cstdint>
#include <vector>

namespace audio {

// The console's I3DL2 listener record (48 bytes, in this order).
struct I3dl2 {
  int32_t room = -10000;     // millibels
  int32_t room_hf = 0;       // millibels
  float rolloff = 0.0f;      // stored, not used by the reverb
  float decay_time = 1.49f;  // seconds
  float decay_hf_ratio = 0.83f;
  int32_t reflections = -2602;       // millibels
  float reflections_delay = 0.007f;  // seconds
  int32_t reverb = 200;              // millibels
  float reverb_delay = 0.011f;       // seconds
  float diffusion = 100.0f;          // percent
  float density = 100.0f;            // percent
  float hf_reference = 5000.0f;      // Hz
};
static_assert(sizeof(I3dl2) == 48, "the guest record is 48 bytes");

class Reverb {
 public:
  explicit Reverb(uint32_t rate);
  ~Reverb();
  Reverb(const Reverb&) = delete;
  Reverb& operator=(const Reverb&) = delete;

  // Takes new parameters (clamped); the lines keep their contents unless the density changes.
  void Set(const I3dl2& p);
  // Adds the wet left and right samples of `frames` send samples to out[2i] and out[2i + 1].
  void Process(const float* send, float* out, unsigned frames);
  // Empties every line and filter: the tail stops at once.
  void Clear();

  // The parameters last set, after clamping.
  const I3dl2& Params() const { return params; }
  float RoomGain() const { return room_gain; }
  // Consecutive zero input samples, and how many it takes before no output is left.
  uint32_t Silent() const { return silent; }
  uint32_t Tail() const { return tail; }

 private:
  // A delay line of length n (n + 1 samples): Read gives the sample written n writes earlier.
  struct Line {
    std::vector<float> buf;
    uint32_t at = 0;
    float Read() const { return buf[at + 1 == buf.size() ? 0 : at + 1]; }
    void Write(float v) {
      buf[at] = v;
      at = at + 1 == buf.size() ? 0 : at + 1;
    }
  };

  uint32_t rate;
  I3dl2 params;
  float room_gain = 0, room_hf_gain = 0, reflections_gain = 0, reverb_gain = 0, diffusion = 0;
  float input_coef = 1, input_state = 0;
  uint32_t reflections_delay = 0, late_tap = 0, tail = 0, silent = 0;
  std::vector<float> predelay;
  uint32_t predelay_at = 0;
  uint32_t taps[6] = {};
  float tap_gains[6][2] = {};  // left, right
  Line allpass[4];
  uint32_t allpass_length[4] = {};
  Line lines[8];
  uint32_t line_length[8] = {};
  float line_gain[8] = {}, lowpass[8] = {}, lowpass_state[8] = {};

  float Tap(uint32_t delay) const;
};

}  // namespace audio
