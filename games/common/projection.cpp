// The perspective test, the 4:3 widening and the back-plane push of a game's projection.
#include "common/projection.h"

#include <cmath>
#include <initializer_list>

namespace games::projection {

// Checks a matrix for perspective, then edits it in place: Widen changes only the x scale and
// PushBack only the depth terms.
bool Perspective(const float m[16], bool y_positive) {
  for (int i : {0, 5, 10, 11, 14, 15})
    if (!std::isfinite(m[i])) return false;
  if (!(m[11] > 0.99f && m[11] < 1.01f) || !(std::fabs(m[15]) < 0.001f) || m[0] == 0) return false;
  return y_positive ? m[5] > 0 : m[5] != 0;
}

float Aspect(const float m[16]) { return std::fabs(m[5] / m[0]); }

bool Widen(float m[16], float frame_aspect) {
  const float a = Aspect(m);
  if (!(a > 1.3f && a < 1.36f) || !(frame_aspect > 0) || !std::isfinite(frame_aspect)) return false;
  // With m[0] = 1, m[5] = 1.3333 and a 16:9 frame, m[0] becomes 0.75. A second call then finds
  // 1.78 and changes nothing.
  m[0] = m[0] * a / frame_aspect;
  return true;
}

void PushBack(float m[16], float scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return;
  if (m[10] > -0.01f && m[10] < 0 && m[14] > 0) {
    m[10] = m[10] / scale;
    return;
  }
  if (m[10] > 1 && m[14] < 0) {
    // m[10] = 1.25 and m[14] = -1.25 give n = 1, f = 5; scale 2 makes them 10/9 and -10/9.
    const double n = -double(m[14]) / m[10], f = double(m[14]) / (1.0 - m[10]);
    if (!(f > n)) return;
    const double f2 = f * scale;
    m[10] = static_cast<float>(f2 / (f2 - n));
    m[14] = static_cast<float>(-n * f2 / (f2 - n));
  }
}

}  // namespace games::projection
