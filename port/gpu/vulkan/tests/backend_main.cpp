// The Windows tests of the renderer make no test port: its start hook does nothing.
namespace vulkanport {
void Init() {}
}  // namespace vulkanport
