// Names and places inside the games' own files that the launcher reads its music and pictures
// from. Entries marked as stand-ins keep the form of the real names until the games' data gives
// them; a stand-in is simply not found in a real copy.
#pragma once

#include <cstdint>

// The second game's default exploration piece in its music archive ("MSX_<place>_Explore.wav").
extern const char kDefaultExplorePiece[];
// The second game's three heroes, as in "XboxMedia\load_screens\<hero>_load.xpr".
extern const char* const kXprHeroNames[3];
// The fourth game's kept front-end textures: "mainback", "codebkgd" and fourteen more.
extern const char* const kScenePictureNames[16];
// The two pictures of the third game's UI\mainmenu.BFF that the journey map draws (header offsets).
extern const uint64_t kJourneyMapArtOffsets[2];
