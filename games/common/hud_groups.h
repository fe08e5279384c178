#pragma once
// The HUD's edge placement on a wide frame: the 2D pieces a game draws in its 4:3 layout are
// gathered frame by frame into groups of touching pieces, and each piece of the next frame goes
// to the left edge, the right edge or the centre with the group it lies in. Coordinates are
// normalized device coordinates (-1 to 1). One instance per game, on the drawing thread only.
#include <cstdint>
#include <vector>

namespace games::hud {

struct Box {
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  int side = 0;  // -1 left, 0 centre, 1 right
};

// Left when x0 < -0.5 and x1 < 0.1; else right when x0 > -0.1 and x1 > 0.5; else the centre.
int SideRule(float x0, float x1);

// The x of an edge piece drawn at `scale` goes to x * scale + the offset of its side.
inline float SideOffset(int side, float scale) { return side < 0 ? scale - 1.0f : side > 0 ? 1.0f - scale : 0.0f; }

class Groups {
 public:
  // Called with the game's frame counter at every placed draw: a new frame turns the pieces of
  // the one before into groups.
  void Frame(int64_t frame);
  // Boxes touching within 0.04 (transitively) become one group each, in ascending order of their
  // first box; the side rule is applied to each group's bounding rectangle. Empties the boxes.
  void MakeGroups();
  // Records a piece of this frame and answers its side: the last group containing its centre,
  // else the last group overlapping it, else the side rule on its own rectangle.
  int Place(float x0, float x1, float y0, float y1);

  const std::vector<Box>& groups() const { return groups_; }
  const std::vector<Box>& boxes() const { return boxes_; }

 private:
  int64_t frame_ = -1;
  std::vector<Box> boxes_, groups_;
};

}  // namespace games::hud
