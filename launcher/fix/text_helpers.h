// Text helpers of the fix manager that need no system: the game's title test, the fix's virtual
// pads' Input.ini text, the PE byte test and the orderings of displays, modes and install
// candidates (portable, tested natively).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/ini_text.h"
#include "fix/displays.h"

// True when the text contains "quennet" in any case.
bool MatchesGameTitle(const std::string& text);

// The Input.ini text of the fix's first virtual pad (65 lines, CR LF).
extern const std::string kInputIniPadText;
// The second virtual pad's text, derived from the first.
std::string SecondPadInputText();
// Splits Input.ini text at its first "[inputmap_": head before it, tail from it on.
void SplitAtInputMap(const std::string& text, std::string* head, std::string* tail);

// True when the bytes that a PE image file maps at the virtual address equal the given bytes.
bool PeBytesAtAddress(const std::string& file, uint32_t virtualAddress, const char* bytes, size_t length);

// --- Orderings ----------------------------------------------------------------------------------

void SortRefreshRates(std::vector<int>& rates);
void SortDisplayModes(std::vector<DisplayMode>& modes);
// The primary display first, the others in enumeration order.
void OrderDisplays(std::vector<DisplayInfo>& displays);
// Drops modes larger than the current mode (wider or taller) whose highest rate is below the
// current rate; modes without rates stay.
void FilterDisplayModes(std::vector<DisplayMode>& modes, int currentWidth, int currentHeight, int currentRefresh);

// Supported candidates first, each group in discovery order.
template <typename T, typename Supported>
void OrderSupportedFirst(std::vector<T>& items, Supported supported) {
  std::stable_partition(items.begin(), items.end(), supported);
}
