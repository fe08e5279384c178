/*
 * One flag holds the request, and taking it clears it, so repeats merge.
 */
#include "debug.h"

namespace {

bool g_levelEnd = false;

}  // namespace

void LevelEndRequest() { g_levelEnd = true; }

bool LevelEndRequestTake() {
  bool asked = g_levelEnd;
  g_levelEnd = false;
  return asked;
}
