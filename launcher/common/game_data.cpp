#include "common/game_data.h"

// Stand-in: the place name of the real entry.
const char kDefaultExplorePiece[] = "MSX_Town_Explore.wav";

// Stand-ins: the heroes' file names.
const char* const kXprHeroNames[3] = {"hero1", "hero2", "hero3"};

// "mainback" and "codebkgd" are the game's; the other fourteen are stand-ins of at most eight
// characters for the group backdrop, the nine hero backdrops and four more front-end pictures.
const char* const kScenePictureNames[16] = {"mainback", "codebkgd", "grpback", "hero1bk",  "hero2bk",  "hero3bk",
                                            "hero4bk",  "hero5bk",  "hero6bk", "hero7bk",  "hero8bk",  "hero9bk",
                                            "front1",   "front2",   "front3",  "front4"};

// The two map cards' header offsets in the file; their pixels begin on 4096-byte boundaries.
const uint64_t kJourneyMapArtOffsets[2] = {0x119F80, 0x12AF80};
