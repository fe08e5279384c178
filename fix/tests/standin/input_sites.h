// The stand-in game's input texts, pointer, vibration and font functions (release 1.0's sites).
#pragma once

#include <cstdint>

#include "pe_image.h"

// `reportAddress`: the report block in this image; `sprintfSlot`: the import slot of wsprintfA.
void PutInputSites(PeBuilder& pe, uint32_t base, uint32_t reportAddress, uint32_t sprintfSlot);
