// Fuzz target: the one line the graphics probe child prints, as the launcher reads it back. Any
// output gives a state of 1, 2 or 3 and a device name of one line; a line as the child writes it
// ("<api> <type> <name>") reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ports/ports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string output(reinterpret_cast<const char*>(data), size);
  VulkanProbeInfo info = ParseVulkanProbeOutput(output);
  if (info.state < 1 || info.state > 3 || info.deviceName.size() > 299 ||
      info.deviceName.find_first_of("\r\n") != std::string::npos || info.software > info.integrated)
    std::abort();
  if (info.state == 3 && (info.apiVersion || !info.deviceName.empty())) std::abort();

  // The child's own line for a device of the input's numbers and name.
  if (size < 8) return 0;
  uint32_t api, type;
  std::memcpy(&api, data, 4);
  std::memcpy(&type, data + 4, 4);
  std::string name(reinterpret_cast<const char*>(data + 8), std::min<size_t>(size - 8, 255));
  name = name.substr(0, name.find_first_of(std::string("\r\n\0", 3)));
  while (!name.empty() && (name[0] == ' ' || (name[0] >= '\t' && name[0] <= '\r'))) name.erase(0, 1);
  char line[400];
  std::snprintf(line, sizeof(line), "%u %u %s", api, type, name.c_str());
  VulkanProbeInfo back = ParseVulkanProbeOutput(line);
  if (back.apiVersion != api || back.deviceName != name || back.state != (api < 0x404000u ? 2 : 1) ||
      back.integrated != (type == 1 || type == 4) || back.software != (type == 4))
    std::abort();
  return 0;
}
