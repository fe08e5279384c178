// Writes the seed corpus of the mod-file fuzz target: small DLLs whose export tables name ModInit
// among other names, lie in the headers or in a section, and the near misses the check refuses.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pe_dll_fixture.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root);
  std::vector<PeDll> dlls = {PeDll({"ModInit"}), PeDll({"Alpha", "ModInit", "QuennetPlusLog"}), PeDll({}),
                             PeDll({"ModInitX", "modinit"})};
  PeDll program({"ModInit"});
  program.characteristics = 0x0102;
  dlls.push_back(program);
  PeDll far({"ModInit"});
  far.firstNameRva = 0x1F0;  // a name in the headers
  dlls.push_back(far);
  PeDll outside({"ModInit"});
  outside.exportRva = 0x100;  // the export directory in the headers
  dlls.push_back(outside);
  int n = 0;
  for (const PeDll& d : dlls) {
    std::vector<uint8_t> bytes = d.Bytes();
    std::ofstream out(root / ("seed" + std::to_string(n++) + ".dll"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
