// The game record of the Vulkan renderer's Windows tests and of its test port: the synthetic
// title's identity, so that the test port starts on the title's files.
#include "app/game_info.h"

namespace vulkanport {
void Init();
}

namespace app {

const GameInfo kGame = [] {
  GameInfo g;
  g.title = L"Vulkan renderer (test port)";
  g.name = L"Synthetic Title";
  g.stem = L"VulkanPort";
  g.id = "vulkanport";
  g.title_id = 0x4C540001;
  g.images = {{"default.xbe", "VulkanPort"}};
  g.init = vulkanport::Init;
  return g;
}();

}  // namespace app
