// The test port's game record (port_game.cpp) names these hooks; the target tests call none.

namespace d3d12port {
void Init() {}
void FrameShown(double) {}
}  // namespace d3d12port
