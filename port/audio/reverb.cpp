/*
 * Turns a mono send into a stereo wet signal that is added to the caller's block. Set clamps the
 * I3DL2 settings and derives gains, delays and filter coefficients from them, which Process then
 * applies one frame at a time. A frame goes through an input low-pass into the predelay ring, from
 * which six taps make the early reflections and one more feeds four all-passes and then eight
 * damped delay lines that feed back into each other. The constructor calls Set, so the lines have
 * lengths before Process reads them; a later density change rebuilds them empty.
 */
#include "audio/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/log.h"

namespace audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTapSpread[4] = {0.13, 0.29, 0.47, 0.71};
constexpr float kTapGains[6][2] = {{0.2020305f, 0.6060915f}, {0.4040610f, 0.2020305f}, {0.2182179f, 0.2973808f},
                                   {0.3113499f, 0.0714286f}, {0.1277753f, 0.2555506f}, {0.1649572f, 0.2020305f}};
constexpr double kAllpassMs[4] = {4.76, 3.59, 12.73, 9.30};
constexpr double kLineMs[8] = {29.7, 37.1, 41.1, 43.7, 50.3, 56.3, 61.7, 68.9};
constexpr float kInjection = 0.3535534f;  // 1 / (2 sqrt 2)

// Millibels as a gain; -10000 and below is silence.
float Gain(double millibels) {
  return millibels < -9999 ? 0.0f : static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

// A coefficient in (-1, 1) from the two roots of a quadratic, the first when it is inside.
double InsideRoot(double first, double second) { return first > -1.0 && first < 1.0 ? first : second; }

}  // namespace

Reverb::Reverb(uint32_t sample_rate) : rate(sample_rate) {
  // The longest delay after Set's clamps is 0.3 s + 0.1 s, so 0.45 s of ring is enough for Tap.
  predelay.assign(static_cast<uint32_t>(rate * 0.45) + 2, 0.0f);
  Set(params);
}

Reverb::~Reverb() = default;

void Reverb::Set(const I3dl2& in) {
  const double r = rate;
  I3dl2 p = in;
  // A field that is not a finite number keeps its previous value.
  int refused = 0;
  for (float I3dl2::*field : {&I3dl2::rolloff, &I3dl2::decay_time, &I3dl2::decay_hf_ratio, &I3dl2::reflections_delay,
                              &I3dl2::reverb_delay, &I3dl2::diffusion, &I3dl2::density, &I3dl2::hf_reference}) {
    if (std::isfinite(p.*field)) continue;
    p.*field = params.*field;
    ++refused;
  }
  if (refused)
    LOG_LIMITED(8, logx::Level::Error,
                "dsound: the game's reverb settings hold %d values that are not finite numbers; they keep their "
                "previous values",
                refused);
  // Levels above the I3DL2 maxima (0 mB for the room, 1000 for reflections, 2000 for the reverb)
  // are taken as those: a level of millions of millibels makes an infinite gain.
  p.room = std::min(p.room, 0);
  p.reflections = std::min(p.reflections, 1000);
  p.reverb = std::min(p.reverb, 2000);
  p.decay_time = std::clamp(p.decay_time, 0.1f, 20.0f);
  p.decay_hf_ratio = std::clamp(p.decay_hf_ratio, 0.1f, 2.0f);
  p.reflections_delay = std::clamp(p.reflections_delay, 0.0f, 0.3f);
  p.reverb_delay = std::clamp(p.reverb_delay, 0.0f, 0.1f);
  p.diffusion = std::clamp(p.diffusion, 0.0f, 100.0f);
  p.density = std::clamp(p.density, 0.0f, 100.0f);
  p.hf_reference = std::clamp(p.hf_reference, 20.0f, 20000.0f);
  // Only density changes the line lengths, so other settings can change without cutting the sound;
  // the test must come before params is overwritten.
  const bool rebuild = p.density != params.density || line_length[0] == 0;
  params = p;

  const double w = 2 * kPi * std::min(0.45 * r, double(p.hf_reference)) / r;
  room_gain = Gain(p.room);
  room_hf_gain = Gain(std::min(p.room_hf, 0));
  reflections_gain = Gain(p.reflections);
  reverb_gain = Gain(p.reverb);

  // The input low-pass: one pole placed so that the HF reference is damped.
  const double a = 2 - 0.5 * std::cos(w), b = std::sqrt(std::max(0.0, a * a - 2.25));
  // The two roots multiply to 1, so one lies inside the unit circle and gives a stable pole. A
  // 5000 Hz reference at 48000 Hz gives a = 1.603, c = 0.691 and input_coef = 0.309.
  const double c = InsideRoot((a - b) / 1.5, (a + b) / 1.5);
  input_coef = c < 0 ? 1.0f : static_cast<float>(1 - std::min(c, 0.999));

  diffusion = static_cast<float>(p.diffusion * 0.7 / 100);

  // The delays in the record's own single precision (0.011 s is 528 frames at 48000 Hz).
  const float rf = static_cast<float>(rate);
  const uint32_t d = static_cast<uint32_t>(static_cast<int>(p.reflections_delay * rf));
  const uint32_t e = static_cast<uint32_t>(static_cast<int>(p.reverb_delay * rf));
  reflections_delay = d;
  late_tap = d + e;
  const uint32_t spread = std::max(static_cast<uint32_t>(static_cast<int>(0.01 * r)), e);
  taps[0] = d;
  for (int k = 0; k < 4; ++k) taps[k + 1] = d + static_cast<uint32_t>(static_cast<int>(kTapSpread[k] * spread));
  taps[5] = d + spread;
  std::memcpy(tap_gains, kTapGains, sizeof tap_gains);

  if (rebuild) {
    const double s = p.density * 0.006 + 0.4;
    for (int k = 0; k < 4; ++k) {
      allpass_length[k] = static_cast<uint32_t>(std::max(1, static_cast<int>(s * kAllpassMs[k] * r / 1000)));
      allpass[k].buf.assign(allpass_length[k] + 1, 0.0f);
      allpass[k].at = 0;
    }
    for (int k = 0; k < 8; ++k) {
      line_length[k] = static_cast<uint32_t>(std::max(2, static_cast<int>(s * kLineMs[k] * r / 1000)));
      lines[k].buf.assign(line_length[k] + 1, 0.0f);
      lines[k].at = 0;
      lowpass_state[k] = 0;
    }
  }

  // Decay: each line loses 60 dB over the decay time; its low-pass takes the high frequencies
  // down faster by the HF ratio (a ratio above 1 damps nothing).
  const double t = p.decay_time * r, th = std::min(p.decay_hf_ratio, 1.0f) * p.decay_time * r;
  double mean = 0;
  for (int k = 0; k < 8; ++k) {
    const double n = line_length[k];
    const double gain = std::pow(10.0, -3 * n / t);
    const double h = std::clamp(std::pow(10.0, -3 * n / th) / gain, 0.0001, 1.0);
    double coef = 0;
    // As h nears 1, q goes to 0 and the roots would divide by it, so the coefficient stays 0,
    // which damps nothing.
    if (h <= 0.9999) {
      // Solves q c^2 + m c + q = 0, the condition for a one-pole low-pass with gain 1 at zero
      // frequency to have gain h at w.
      const double m = 2 - 2 * h * h * std::cos(w), q = h * h - 1, root = std::sqrt(std::max(0.0, m * m - 4 * q * q));
      coef = std::clamp(InsideRoot((root - m) / (2 * q), (-m - root) / (2 * q)), 0.0, 0.999);
    }
    line_gain[k] = static_cast<float>(gain);
    lowpass[k] = static_cast<float>(coef);
    mean += n / 8;
  }
  // Longer decays store more energy in the lines, so the late gain shrinks to even that out; this
  // needs the mean length from the loop above.
  reverb_gain *= static_cast<float>(std::sqrt((1 - std::pow(10.0, -6 / t)) * 2 * mean));
  tail = static_cast<uint32_t>(static_cast<int>(1.5 * t)) + late_tap + line_length[7];
}

float Reverb::Tap(uint32_t delay) const {
  // The sample written `delay` writes before the last one.
  const uint32_t n = static_cast<uint32_t>(predelay.size());
  // predelay_at is the slot of the next write, so the newest sample sits just before it. The delay
  // must be below n, as the index wraps only once.
  const uint32_t last = predelay_at == 0 ? n - 1 : predelay_at - 1;
  return predelay[last >= delay ? last - delay : last + n - delay];
}

void Reverb::Process(const float* send, float* out, unsigned frames) {
  const uint32_t n = static_cast<uint32_t>(predelay.size());
  for (unsigned i = 0; i < frames; ++i) {
    const float x = send[i];
    silent = x == 0.0f ? silent + 1 : 0;

    input_state += (x - input_state) * input_coef;
    // The low-passed part gets room_gain and the remainder room_hf_gain as well; with room_hf_gain
    // at 1 the two add up to the plain input again.
    predelay[predelay_at] = (input_state + (x - input_state) * room_hf_gain) * room_gain;
    predelay_at = predelay_at + 1 == n ? 0 : predelay_at + 1;

    float el = 0, er = 0;
    for (int k = 0; k < 6; ++k) {
      const float v = Tap(taps[k]);
      el += v * tap_gains[k][0];
      er += v * tap_gains[k][1];
    }

    float a = Tap(late_tap);
    for (Line& ap : allpass) {
      const float y = ap.Read() - diffusion * a;
      ap.Write(a + diffusion * y);
      a = y;
    }

    float y[8], sum = 0;
    for (int k = 0; k < 8; ++k) {
      y[k] = lowpass_state[k] + (lines[k].Read() * line_gain[k] - lowpass_state[k]) * (1 - lowpass[k]);
      lowpass_state[k] = y[k];
      sum += y[k];
    }
    // Subtracting a quarter of the sum, 2/8 for eight lines, keeps the total energy, so only
    // line_gain and the low-passes make the sound die away. All lines are read before one is
    // written.
    const float m = 0.25f * sum, inject = kInjection * a;
    for (int k = 0; k < 8; ++k) {
      const bool plus = k == 0 || k == 1 || k == 4 || k == 5;
      lines[k].Write(y[k] - m + (plus ? inject : -inject));
    }

    out[2 * i] += reflections_gain * el + reverb_gain * (y[0] + y[2] - y[4] - y[6]);
    out[2 * i + 1] += reflections_gain * er + reverb_gain * (y[1] + y[3] - y[5] - y[7]);
  }
}

// Everything that feeds back has to be emptied: one NaN left in a line or filter state would
// spread through the shared sum to all eight lines. Settings and coefficients stay.
void Reverb::Clear() {
  std::fill(predelay.begin(), predelay.end(), 0.0f);
  for (Line& l : allpass) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  for (Line& l : lines) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  std::fill(std::begin(lowpass_state), std::end(lowpass_state), 0.0f);
  input_state = 0;
  silent = 0;
}

}  // namespace audio
