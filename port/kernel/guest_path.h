#pragma once
// Guest path names as the kernel takes them apart: components, the rules a component must keep
// to be used as a host file name, directory masks. Portable (native tests).
#include <string>
#include <string_view>
#include <vector>

namespace kernel {

// The components of a path, split at '\' and '/', empty ones dropped.
std::vector<std::string> SplitPath(std::string_view path);

// A component the host may use as a file name: 1..255 bytes, no control characters, none of
// < > : " | ? * \ /, no trailing dot or space, and not a name the host takes for a device (CON,
// PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, CLOCK$; with or without an extension).
bool ValidComponent(std::string_view part);

// The components below a device's root: "." dropped, ".." going up but never above the root.
// False when a component is not valid (the name is then refused, not changed).
bool InsideDevice(const std::vector<std::string>& parts, size_t from, std::vector<std::string>& out);

// A directory mask with * and ?, compared without regard to ASCII case; "*.*" also matches names
// without a dot.
bool MatchMask(std::string_view mask, std::string_view name);

}  // namespace kernel
