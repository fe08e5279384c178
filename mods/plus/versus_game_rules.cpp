#include "versus_game_rules.h"

#include <cstring>

bool VersusIsArena(int place) { return place >= 0 && place <= 8 && ((0x128 >> place) & 1) != 0; }

int VersusDirectionIndex(int direction) {
  switch (direction) {
    case 256: return 0;
    case 512: return 1;
    case 64: return 2;
    case 128: return 3;
    default: return -1;
  }
}

namespace {

bool ValidPlace(int32_t place) { return static_cast<uint32_t>(place) < kMapPlaces; }

}  // namespace

int VersusMapTarget(int current, int directionIndex, const int32_t* neighbours, int remembered) {
  int found = -1;
  if (ValidPlace(current)) {
    int32_t e = neighbours[current * 4 + directionIndex];
    if (ValidPlace(e) && e != current) {
      for (int steps = 0; !VersusIsArena(e); ++steps) {
        int32_t f = neighbours[e * 4 + directionIndex];
        if (steps >= kMapPlaces || !ValidPlace(f) || f == e) {
          e = -1;
          break;
        }
        e = f;
      }
      found = e;
    }
  }
  if (found >= 0) return found;
  return VersusIsArena(current) ? -1 : remembered;
}

bool VersusIsHeroType(int type) {
  switch (type) {
    case 4: case 8: case 12: case 13: case 30: case 34: case 67: case 68: case 89: return true;
    default: return false;
  }
}

const char* VersusHeroNameOfType(int type) {
  switch (type) {
    case 4: return "Caspel";
    case 8: return "Vaskel";
    case 12: return "Pellam";
    case 13: return "Korrin";
    case 30: return "Orrick";
    case 34: return "Thessar";
    case 67: return "Hollis";
    case 68: return "Mabry";
    case 89: return "Dathen";
    default: return "?";
  }
}

namespace {

bool KeptType(int type) {
  if (type == 18 || type == 32 || (type >= 56 && type <= 60)) return true;
  switch (type) {
    case 63: case 64: case 66: case 70: case 71: case 72: case 80: return true;
    default: return type >= 84 && type <= 88;
  }
}

}  // namespace

CreateRule VersusCreateRule(int type, bool character) {
  if (type < 0 || VersusIsHeroType(type)) return CreateRule::Create;
  if (type > 89 || KeptType(type)) return character ? CreateRule::Ally : CreateRule::Create;
  if (character || type == 0x4E) return CreateRule::Refuse;
  return CreateRule::Create;
}

int32_t VersusHalfHealth(int32_t fullHealth) { return fullHealth > 1 ? fullHealth >> 1 : 1; }

int VersusExecutionPayload(uint32_t payload[8], int32_t damage, bool* asFloat) {
  for (int i = 0; i < 8; ++i) {
    int32_t v = static_cast<int32_t>(payload[i]);
    if (v == 9999 || v == 10000) {
      payload[i] = static_cast<uint32_t>(damage);
      *asFloat = false;
      return i;
    }
  }
  for (int i = 0; i < 8; ++i) {
    float f;
    std::memcpy(&f, &payload[i], 4);
    if (f >= 9999.0f && f <= 10000.0f) {
      float d = static_cast<float>(damage);
      std::memcpy(&payload[i], &d, 4);
      *asFloat = true;
      return i;
    }
  }
  return -1;
}
