#pragma once
// Compiled shader containers (DXBC) as they lie in the shader cache.

#include <cstdint>

namespace gpu {

// The container's checksum: MD5's rounds over the bytes after the checksum field (from offset
// 20), with the container's own final blocks (the bit count first, the byte count * 2 + 1 last).
void DxbcChecksum(const void* data, uint64_t size, uint32_t out[4]);
// True when the bytes are a whole, undamaged container: its magic, its size field, a chunk table
// whose chunks lie inside it, and a checksum that matches its bytes.
bool DxbcIntact(const void* data, uint64_t size);

}  // namespace gpu
