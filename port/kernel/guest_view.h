#pragma once
// Checked access to guest memory for the code that reads the game's structures (graphics, sound,
// the console's Direct3D). Guest headers and guest data are untrusted: a range is read only when
// it lies below 4 GiB and all its pages are committed.

#include <cstdint>
#include <cstring>

#include "app/log.h"

namespace guest {

// True when [address, address + size) lies in the 4 GiB space and all its pages are committed
// (a size of 0 checks nothing and is true).
bool Committed(uint32_t address, uint64_t size);
// Host pointer of a guest address (no check).
const uint8_t* At(uint32_t address);
uint8_t* MutableAt(uint32_t address);
// Reads words of a committed range; false (value 0) otherwise.
bool Read32(uint32_t address, uint32_t& value);
// True when the host pointer lies inside the guest reservation; then `address` is its guest address.
bool GuestAddress(const void* pointer, uint32_t& address);

}  // namespace guest
