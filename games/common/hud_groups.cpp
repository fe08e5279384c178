// The HUD's groups of touching pieces and the side of each piece.
#include "common/hud_groups.h"

#include <algorithm>
#include <cstddef>

namespace games::hud {

// Decides which side of the screen each HUD piece belongs to, -1, 0 or 1, so that touching pieces
// share one side. Place records a frame's boxes and answers from the groups made of the boxes
// recorded before; Frame, given a new frame number, turns the recorded boxes into the next groups.
int SideRule(float x0, float x1) {
  if (x0 < -0.5f && x1 < 0.1f) return -1;
  if (x0 > -0.1f && x1 > 0.5f) return 1;
  return 0;
}

void Groups::Frame(int64_t frame) {
  // A repeated call within a frame must not regroup: boxes_ was emptied, so the groups would be
  // lost.
  if (frame == frame_) return;
  frame_ = frame;
  MakeGroups();
}

namespace {

constexpr float kTouch = 0.04f;

bool Touch(const Box& a, const Box& b) {
  return a.x0 <= b.x1 + kTouch && b.x0 <= a.x1 + kTouch && a.y0 <= b.y1 + kTouch && b.y0 <= a.y1 + kTouch;
}

size_t Find(std::vector<size_t>& parent, size_t i) {
  // Iterative, with the path compressed on the way back: a few hundred pieces never deepen the stack.
  size_t root = i;
  while (parent[root] != root) root = parent[root];
  while (parent[i] != root) {
    const size_t next = parent[i];
    parent[i] = root;
    i = next;
  }
  return root;
}

}  // namespace

void Groups::MakeGroups() {
  const size_t n = boxes_.size();
  std::vector<size_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = i;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (Touch(boxes_[i], boxes_[j])) {
        // Root is linked to root; relinking j itself would cut it off from pieces it had already
        // joined.
        const size_t r = Find(parent, j);
        parent[Find(parent, i)] = r;
      }
  // Inside-out bounds, so the first piece's edges replace them.
  std::vector<Box> bounds(n, Box{1e9f, -1e9f, 1e9f, -1e9f, 0});
  for (size_t i = 0; i < n; ++i) {
    Box& b = bounds[Find(parent, i)];
    b.x0 = std::min(b.x0, boxes_[i].x0);
    b.x1 = std::max(b.x1, boxes_[i].x1);
    b.y0 = std::min(b.y0, boxes_[i].y0);
    b.y1 = std::max(b.y1, boxes_[i].y1);
  }
  groups_.clear();
  for (size_t i = 0; i < n; ++i)
    if (Find(parent, i) == i) {
      Box g = bounds[i];
      // The whole group is judged: -0.4..0.0 alone gives 0, but touching -0.9..-0.43 it becomes
      // -0.9..0.0 and gives -1.
      g.side = SideRule(g.x0, g.x1);
      groups_.push_back(g);
    }
  boxes_.clear();
}

int Groups::Place(float x0, float x1, float y0, float y1) {
  boxes_.push_back({x0, x1, y0, y1, 0});
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  // A group around the piece's centre wins over one that merely overlaps it; a piece that meets no
  // group is judged by its own edges.
  for (size_t i = groups_.size(); i-- > 0;) {
    const Box& g = groups_[i];
    if (cx >= g.x0 && cx <= g.x1 && cy >= g.y0 && cy <= g.y1) return g.side;
  }
  for (size_t i = groups_.size(); i-- > 0;) {
    const Box& g = groups_[i];
    if (x0 <= g.x1 && g.x0 <= x1 && y0 <= g.y1 && g.y0 <= y1) return g.side;
  }
  return SideRule(x0, x1);
}

}  // namespace games::hud
