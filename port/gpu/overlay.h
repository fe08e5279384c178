#pragma once
// What every renderer draws over a presented frame, inside its open overlay (Dear ImGui) frame
// and under app::UiLock: the game's frame hook, the shell's overlay (notes, markers, subtitles,
// the menu) and, with display.show_fps, the frame-rate counter in the top right corner.

namespace gpu {

void DrawFrameOverlay(double fps);

}  // namespace gpu
