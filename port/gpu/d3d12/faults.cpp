/*
 * Every function here reads g_device_faults at the moment of the call and returns either the
 * override or the value the renderer would have used, so a fault takes effect at the next query.
 */
#include "gpu/d3d12/faults.h"

#include <algorithm>

namespace gpu {

DeviceFaults* g_device_faults = nullptr;

namespace faults {

HRESULT Removed(ID3D12Device* device) {
  if (g_device_faults && g_device_faults->removed != S_OK) return g_device_faults->removed;
  return device ? device->GetDeviceRemovedReason() : S_OK;
}

HRESULT Present(HRESULT real) {
  return g_device_faults && g_device_faults->present != S_OK ? g_device_faults->present : real;
}

HRESULT Resize() { return g_device_faults ? g_device_faults->resize : S_OK; }

uint64_t Completed(ID3D12Fence* fence) {
  uint64_t v = fence->GetCompletedValue();
  // A stuck fence never runs ahead of the real one: with stuck_at 10, a real value of 7 stays 7
  // and 12 reads as 10.
  if (g_device_faults && g_device_faults->fence_stuck) v = std::min(v, g_device_faults->stuck_at);
  return v;
}

bool ReadBackRefused() { return g_device_faults && g_device_faults->read_back_refused; }

unsigned WaitStepMs(unsigned normal) {
  return g_device_faults && g_device_faults->wait_step_ms ? g_device_faults->wait_step_ms : normal;
}

unsigned WaitLimitMs(unsigned normal) {
  return g_device_faults && g_device_faults->wait_limit_ms ? g_device_faults->wait_limit_ms : normal;
}

}  // namespace faults
}  // namespace gpu
