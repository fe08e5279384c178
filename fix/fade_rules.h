// The fade report's arithmetic: where a vertex's diffuse colour lies, the key of a draw, and the
// camera's position from a view matrix. Plain C++ (no windows.h).
#pragma once

#include <cmath>
#include <cstdint>

// The diffuse colour's byte offset in a vertex of this FVF code, or -1 when it has none.
inline int FvfDiffuseOffset(uint32_t fvf) {
  if (!(fvf & 0x40)) return -1;
  uint32_t position = fvf & 0x0E;
  int offset = position == 0x02 ? 12 : position == 0x04 ? 16 : position >= 0x06 ? 2 * static_cast<int>(position) + 4 : 0;
  if (fvf & 0x10) offset += 12;  // normal
  if (fvf & 0x20) offset += 4;   // point size
  return offset;
}

inline uint32_t FadeDrawKey(uint32_t vertices, uint32_t fvf, uint32_t primitives) {
  return vertices * 977u ^ fvf ^ primitives * 131u;
}

// Row-vector matrices (p' = p x M), as Direct3D keeps them: m[row][column].
struct Vec3 {
  float x, y, z;
};
inline Vec3 Transform(const float m[4][4], Vec3 p) {
  return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}
// The camera of a view matrix: minus its translation turned back through its rotation.
inline Vec3 CameraOf(const float v[4][4]) {
  const float* t = v[3];
  return {-(t[0] * v[0][0] + t[1] * v[0][1] + t[2] * v[0][2]), -(t[0] * v[1][0] + t[1] * v[1][1] + t[2] * v[1][2]),
          -(t[0] * v[2][0] + t[1] * v[2][1] + t[2] * v[2][2])};
}
inline float Length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
