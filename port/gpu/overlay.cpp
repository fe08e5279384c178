#include "gpu/overlay.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"

namespace gpu {

void DrawFrameOverlay(double fps) {
  if (app::kGame.frame_shown) app::kGame.frame_shown(fps);
  app::DrawOverlay(fps);
  if (!app::Get().display.show_fps || fps <= 0) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float pad = std::max(vp->Size.y / 120.0f, 8.0f);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - pad, vp->Pos.y + pad), ImGuiCond_Always, ImVec2(1, 0));
  ImGui::SetNextWindowBgAlpha(0.45f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("##fps", nullptr, flags)) {
    // The overlay's own text size, which already follows the window's height.
    ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase);
    ImGui::Text("%.0f fps", fps);
    ImGui::PopFont();
  }
  ImGui::End();
}

}  // namespace gpu
