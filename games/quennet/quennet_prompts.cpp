// Quennet's button prompts: the controller's 64 x 64 button pictures in the hints shown as
// PlayStation or Nintendo pictures, or as key caps of the keys bound to those buttons.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "app/log.h"
#include "common/prompts.h"
#include "gpu/backend.h"
#include "quennet/quennet.h"

namespace quennet {

namespace {

using logx::Level;
namespace prompts = games::prompts;

constexpr uint32_t kSide = 64;

struct Known {
  uint64_t hash;
  const char* button;
  keys::Action action;
};
constexpr Known kKnown[] = {
    {0x0D3C98D63170DE0Dull, "A", keys::kA},         {0x1893C32B5190D3FBull, "B", keys::kB},
    {0x2ACCBBD50631E250ull, "X", keys::kX},         {0x8FC49EFE4A49539Aull, "Y", keys::kY},
    {0x3ADA26E2CE4FDEF3ull, "WHITE", keys::kWhite}, {0x5F36F0391F521310ull, "BLACK", keys::kBlack},
    {0x495A8FCBED4702F9ull, "LT", keys::kLeftTrigger},
};
constexpr size_t kKnownCount = sizeof kKnown / sizeof kKnown[0];

// This game's key: a 161.68-pixel key with corners of 34.4 in the top left of the picture, its
// shadow 8.6 pixels right and 12.04 down, the top 6.88 pixels inside the edge; the label is
// centred in the key's 172-pixel box.
const prompts::KeyCapShape kKeyCap = {
    .heights = {106, 86, 61},
    .shrink_from = 135,
    .text_box = 172.0f,
    .body = {34.4f, 127.28f, 34.4f, 127.28f},
    .radius = 34.4f,
    .shadow = {43.0f, 135.88f, 46.44f, 139.32f},
    .face_radius = 27.52f,
    .shade_height = 161.68f,
};

std::atomic<int> g_keys_logged{0};
std::atomic<uint32_t> g_rows_logged{0};

bool KeyCap(const Known& k, gpu::pack::Image& out) {
  return prompts::KeyCap(prompts::KeyLabel(k.action), kKeyCap, out);
}

bool Builtin(uint64_t hash, uint32_t width, uint32_t height, gpu::pack::Image& out) {
  if (width != kSide || height != kSide) return false;
  size_t row = 0;
  while (row < kKnownCount && kKnown[row].hash != hash) ++row;
  if (row == kKnownCount) return false;
  const Known& k = kKnown[row];
  const int family = prompts::Choose(g_button_pictures);
  if (family == prompts::kKeyboard) {
    if (!KeyCap(k, out)) return false;
    if (g_keys_logged.fetch_add(1) == 0) logx::Write(Level::Info, "quennet: keyboard key pictures in the hints");
    return true;
  }
  if (family != prompts::kPlayStation && family != prompts::kNintendo) return false;
  if (!prompts::Decode(family, k.button, out)) return false;
  // Logged once for each picture: each family's row of its own.
  static_assert(2 * kKnownCount <= 32);
  const uint32_t bit = 1u << (row + (family == prompts::kNintendo ? kKnownCount : 0));
  if (!(g_rows_logged.fetch_or(bit) & bit))
    logx::Write(Level::Info, "quennet: %s button picture for %s", prompts::FamilyName(family), k.button);
  return true;
}

}  // namespace

void InitPrompts() {
  if (g_button_pictures != prompts::kXbox) gpu::pack::g_builtin = Builtin;
}

}  // namespace quennet
