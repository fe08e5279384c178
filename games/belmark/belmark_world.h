#pragma once
// Names of the game's own world that its code matches against: the folder of the river region in
// the game's scene tree, and the first scene of each chapter a new game can start at. They are
// the game's own names and were not checked against its files: a wrong one only means that region
// or chapter start is not recognised.
namespace belmark::world {

// The river region after the seven of the story (unverified).
inline constexpr char kRiverKey[] = "riverlands";
inline constexpr char kRiverTitle[] = "Beyond Marrowford";

}  // namespace belmark::world
