#pragma once
// A game's 3D projection as the renderer hands it over: 16 floats, row-major with row vectors
// (m[0] the x scale, m[5] the y scale, m[10] and m[14] the depth terms, m[11] and m[15] the w
// column). The tests of a perspective matrix, its widening from 4:3 to the frame's aspect and the
// move of its back clipping plane.
namespace games::projection {

// A perspective projection: 0.99 < m[11] < 1.01, |m[15]| < 0.001, m[0] != 0 and the y scale
// non-zero (`y_positive`: above 0), every term used finite.
bool Perspective(const float m[16], bool y_positive);
// |m[5] / m[0]|.
float Aspect(const float m[16]);
// A 4:3 projection (1.3 < aspect < 1.36) gets the frame's aspect by a wider horizontal view, the
// vertical one kept. True when it was widened.
bool Widen(float m[16], float frame_aspect);
// The back clipping plane moved out by `scale` (the front one kept), in either depth form: the
// reversed range (-0.01 < m[10] < 0, m[14] > 0) divides m[10]; the usual one (m[10] > 1,
// m[14] < 0) is rebuilt from its planes when the back plane lies beyond the front one.
void PushBack(float m[16], float scale);

}  // namespace games::projection
