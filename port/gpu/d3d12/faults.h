#pragma once
// Device faults for tests: what the Direct3D 12 renderer reads from the device and the swap
// chain passes through here, and a test may put a fault in its place (a removed device, a failed
// present, a fence that stops advancing). Nothing is installed in a normal run.

#include <cstdint>

#include "gpu/d3d12/dx.h"

namespace gpu {

struct DeviceFaults {
  HRESULT removed = S_OK;  // the device's removed reason
  HRESULT present = S_OK;  // the result of every present
  HRESULT resize = S_OK;   // not S_OK: every swap-chain resize is refused with it
  bool fence_stuck = false;
  uint64_t stuck_at = 0;  // with fence_stuck: the completed value the fence stays at
  // The fence wait's step and its limit, shortened so a hang is seen quickly.
  unsigned wait_step_ms = 0, wait_limit_ms = 0;
  uint32_t adapter_vendor = 0;  // the adapter's PCI vendor as the upscalers read it (0: the real one)
  bool read_back_refused = false;  // no read-back to the CPU can be recorded
};

// The installed faults (null: none). Set only from the thread that drives the renderer.
extern DeviceFaults* g_device_faults;

namespace faults {

// The device's removed reason as the renderer sees it.
HRESULT Removed(ID3D12Device* device);
HRESULT Present(HRESULT real);
// The refusal a resize of the swap chain meets before it is tried (S_OK: none).
HRESULT Resize();
uint64_t Completed(ID3D12Fence* fence);
bool ReadBackRefused();
unsigned WaitStepMs(unsigned normal);
unsigned WaitLimitMs(unsigned normal);

}  // namespace faults
}  // namespace gpu
