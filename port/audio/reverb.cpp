#include "audio/reverb.h"

#include <algorithm>
#include <cmath>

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
float Gain(double millibels) { return millibels < -9999 ? 0.0f : static_cast<float>(std::pow(10.0, millibels / 2000.0)); }

// A coefficient in (-1, 1) from the two roots of a quadratic, the first when it is inside.
double InsideRoot(double first, double second) { return first > -1.0 && first < 1.0 ? first : second; }

}  // namespace

Reverb::Reverb(uint32_t rate) : rate_(rate) {
  predelay_.assign(static_cast<uint32_t>(rate * 0.45) + 2, 0.0f);
  Set(params_);
}

Reverb::~Reverb() = default;

void Reverb::Set(const I3dl2& in) {
  const double r = rate_;
  I3dl2 p = in;
  p.decay_time = std::clamp(p.decay_time, 0.1f, 20.0f);
  p.decay_hf_ratio = std::clamp(p.decay_hf_ratio, 0.1f, 2.0f);
  p.reflections_delay = std::clamp(p.reflections_delay, 0.0f, 0.3f);
  p.reverb_delay = std::clamp(p.reverb_delay, 0.0f, 0.1f);
  p.diffusion = std::clamp(p.diffusion, 0.0f, 100.0f);
  p.density = std::clamp(p.density, 0.0f, 100.0f);
  p.hf_reference = std::clamp(p.hf_reference, 20.0f, 20000.0f);
  const bool rebuild = p.density != params_.density || line_length_[0] == 0;
  params_ = p;

  const double w = 2 * kPi * std::min(0.45 * r, double(p.hf_reference)) / r;
  room_gain_ = Gain(p.room);
  room_hf_gain_ = Gain(std::min(p.room_hf, 0));
  reflections_gain_ = Gain(p.reflections);
  reverb_gain_ = Gain(p.reverb);

  // The input low-pass: one pole placed so that the HF reference is damped.
  const double a = 2 - 0.5 * std::cos(w), b = std::sqrt(std::max(0.0, a * a - 2.25));
  const double c = InsideRoot((a - b) / 1.5, (a + b) / 1.5);
  input_coef_ = c < 0 ? 1.0f : static_cast<float>(1 - std::min(c, 0.999));

  diffusion_ = static_cast<float>(p.diffusion * 0.7 / 100);

  // The delays in the record's own single precision (0.011 s is 528 frames at 48000 Hz).
  const float rf = static_cast<float>(rate_);
  const uint32_t d = static_cast<uint32_t>(static_cast<int>(p.reflections_delay * rf));
  const uint32_t e = static_cast<uint32_t>(static_cast<int>(p.reverb_delay * rf));
  reflections_delay_ = d;
  late_tap_ = d + e;
  const uint32_t spread = std::max(static_cast<uint32_t>(static_cast<int>(0.01 * r)), e);
  taps_[0] = d;
  for (int k = 0; k < 4; ++k) taps_[k + 1] = d + static_cast<uint32_t>(static_cast<int>(kTapSpread[k] * spread));
  taps_[5] = d + spread;

  if (rebuild) {
    const double s = p.density * 0.006 + 0.4;
    for (int k = 0; k < 4; ++k) {
      allpass_length_[k] = static_cast<uint32_t>(std::max(1, static_cast<int>(s * kAllpassMs[k] * r / 1000)));
      allpass_[k].buf.assign(allpass_length_[k] + 1, 0.0f);
      allpass_[k].at = 0;
    }
    for (int k = 0; k < 8; ++k) {
      line_length_[k] = static_cast<uint32_t>(std::max(2, static_cast<int>(s * kLineMs[k] * r / 1000)));
      lines_[k].buf.assign(line_length_[k] + 1, 0.0f);
      lines_[k].at = 0;
      lowpass_state_[k] = 0;
    }
  }

  // Decay: each line loses 60 dB over the decay time; its low-pass takes the high frequencies
  // down faster by the HF ratio (a ratio above 1 damps nothing).
  const double t = p.decay_time * r, th = std::min(p.decay_hf_ratio, 1.0f) * p.decay_time * r;
  double mean = 0;
  for (int k = 0; k < 8; ++k) {
    const double n = line_length_[k];
    const double gain = std::pow(10.0, -3 * n / t);
    const double h = std::clamp(std::pow(10.0, -3 * n / th) / gain, 0.0001, 1.0);
    double coef = 0;
    if (h <= 0.9999) {
      const double m = 2 - 2 * h * h * std::cos(w), q = h * h - 1, root = std::sqrt(std::max(0.0, m * m - 4 * q * q));
      coef = std::clamp(InsideRoot((root - m) / (2 * q), (-m - root) / (2 * q)), 0.0, 0.999);
    }
    line_gain_[k] = static_cast<float>(gain);
    lowpass_[k] = static_cast<float>(coef);
    mean += n / 8;
  }
  reverb_gain_ *= static_cast<float>(std::sqrt((1 - std::pow(10.0, -6 / t)) * 2 * mean));
  tail_ = static_cast<uint32_t>(static_cast<int>(1.5 * t)) + late_tap_ + line_length_[7];
}

float Reverb::Tap(uint32_t delay) const {
  // The sample written `delay` writes before the last one.
  const uint32_t n = static_cast<uint32_t>(predelay_.size());
  const uint32_t last = predelay_at_ == 0 ? n - 1 : predelay_at_ - 1;
  return predelay_[last >= delay ? last - delay : last + n - delay];
}

void Reverb::Process(const float* send, float* out, unsigned frames) {
  const uint32_t n = static_cast<uint32_t>(predelay_.size());
  for (unsigned i = 0; i < frames; ++i) {
    const float x = send[i];
    silent_ = x == 0.0f ? silent_ + 1 : 0;

    input_state_ += (x - input_state_) * input_coef_;
    predelay_[predelay_at_] = (input_state_ + (x - input_state_) * room_hf_gain_) * room_gain_;
    predelay_at_ = predelay_at_ + 1 == n ? 0 : predelay_at_ + 1;

    float el = 0, er = 0;
    for (int k = 0; k < 6; ++k) {
      const float v = Tap(taps_[k]);
      el += v * kTapGains[k][0];
      er += v * kTapGains[k][1];
    }

    float a = Tap(late_tap_);
    for (Line& ap : allpass_) {
      const float y = ap.Read() - diffusion_ * a;
      ap.Write(a + diffusion_ * y);
      a = y;
    }

    float y[8], sum = 0;
    for (int k = 0; k < 8; ++k) {
      y[k] = lowpass_state_[k] + (lines_[k].Read() * line_gain_[k] - lowpass_state_[k]) * (1 - lowpass_[k]);
      lowpass_state_[k] = y[k];
      sum += y[k];
    }
    const float m = 0.25f * sum, inject = kInjection * a;
    for (int k = 0; k < 8; ++k) {
      const bool plus = k == 0 || k == 1 || k == 4 || k == 5;
      lines_[k].Write(y[k] - m + (plus ? inject : -inject));
    }

    out[2 * i] += reflections_gain_ * el + reverb_gain_ * (y[0] + y[2] - y[4] - y[6]);
    out[2 * i + 1] += reflections_gain_ * er + reverb_gain_ * (y[1] + y[3] - y[5] - y[7]);
  }
}

void Reverb::Clear() {
  std::fill(predelay_.begin(), predelay_.end(), 0.0f);
  for (Line& l : allpass_) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  for (Line& l : lines_) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  std::fill(std::begin(lowpass_state_), std::end(lowpass_state_), 0.0f);
  input_state_ = 0;
  silent_ = 0;
}

}  // namespace audio
