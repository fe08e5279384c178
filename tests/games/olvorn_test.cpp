// Olvorn's port: its bindings' expectations for the shared tests, and its record's hooks.
#include <gtest/gtest.h>

#include "app/app.h"
#include "games_test.h"
#include "gpu/backend.h"
#include "olvorn/olvorn.h"

namespace games::test {
// 21 sound and 7 controller bindings; the handled list holds those 21 and 54 pseudo ids.
const Counts kBound = {.dsound = 21, .xapi = 7};
const size_t kHandled = 75;
const uint32_t kGamepadTable = 0x00239C14, kSecondTable = 0x00239B78;
void Prepare() {}
}  // namespace games::test

namespace {

using namespace games::test;

TEST(Olvorn, TheLiveKeysAreTheFieldOfViewTheDrawDistanceAndTheBattleSpeed) {
  ExpectLiveKeys({"graphics.fov", "graphics.draw_distance", "gameplay.battle_speed"},
                 {"graphics.sharp_text", "graphics.fps"});
}

TEST(Olvorn, InitMakesTheRendererDrawOnACoreOfItsOwnUnlessTurnedOff) {
  olvorn::Init();
  EXPECT_EQ(gpu::g_render_thread.load(), 1);
  olvorn::g_second_core = false;
  olvorn::Init();
  EXPECT_EQ(gpu::g_render_thread.load(), 0);
  olvorn::g_second_core = true;
}

}  // namespace
