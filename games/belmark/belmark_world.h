#pragma once
// Names of the game's own world that its code matches against: the folder of the river region in
// the game's scene tree, and the first scene of each chapter a new game can start at. They are
// the game's own names and were not checked against its files: a wrong one only means that region
// or chapter start is not recognised.
namespace belmark::world {

// The river region after the seven of the story (unverified).
inline constexpr char kRiverKey[] = "riverlands";
inline constexpr char kRiverTitle[] = "Beyond Marrowford";

// The first scene of each chapter a new game can start at (gameplay.start_chapter 1..7), with the
// chapter's name in the log (unverified scene ids).
struct Chapter {
  const char* scene;
  const char* name;
};
inline constexpr Chapter kChapters[7] = {
    {"harrowdale_01", "Harrowdale"}, {"skellan_01", "the Skellan Fells"}, {"oldmere_01", "Oldmere"},
    {"greyreach_01", "the Greyreach"}, {"duskhall_01", "Duskhall"},       {"marrowford_01", "Marrowford"},
    {"riverlands_01", "beyond Marrowford"},
};

}  // namespace belmark::world
