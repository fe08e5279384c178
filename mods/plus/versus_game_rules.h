// Versus rules on the game's own data, without the game: the arenas-only map's places and
// cursor, which objects a heroes-only game lets the game create, the hero names, and the damage
// of a finishing move or a spear between players.
#pragma once

#include <cstdint>

// Places 3, 5 and 8 of the game's map.
bool VersusIsArena(int place);
constexpr int kMapPlaces = 28;
// The map's direction codes 256, 512, 64, 128 as 0..3; -1 for any other.
int VersusDirectionIndex(int direction);
// The place a direction leads to from `current` along that direction's chain of neighbours
// (neighbours[place * 4 + direction]): the nearest arena; without one the remembered arena when
// `current` is not an arena; -1 to stay where it is.
int VersusMapTarget(int current, int directionIndex, const int32_t* neighbours, int remembered);

bool VersusIsHeroType(int type);
// The hero's name for a character type; "?" for any other.
const char* VersusHeroNameOfType(int type);
enum class CreateRule { Create, Ally, Refuse };
// What a heroes-only game does with an object of `type` (not the boss): heroes and objects that
// are not characters are created, kept types too (as allies when they are characters), enemy
// characters (and type 0x4E) are refused.
CreateRule VersusCreateRule(int type, bool character);
constexpr int kBossType = 0x53;

// Half the full health (1 for a full health of 1 or less).
int32_t VersusHalfHealth(int32_t fullHealth);
// The finishing move's payload on a player: the first of its eight entries that holds 9999 or
// 10000 as an integer, else the first holding 9999.0..10000.0 as a float, becomes `damage`.
// Returns the entry changed (-1 none); `asFloat` tells which kind.
int VersusExecutionPayload(uint32_t payload[8], int32_t damage, bool* asFloat);
