// Writes a mono wave bank for the black-box music runs:
//   wave_bank_tool <file> <rate> <value>...
// one constant ADPCM block per value, the folders of the file made on the way.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "wave_bank_writer.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: wave_bank_tool <file> <rate> <value>...\n");
    return 2;
  }
  const std::string path = argv[1];
  std::string sound;
  for (int i = 3; i < argc; ++i) sound += ConstantAdpcmBlock({static_cast<int16_t>(std::atoi(argv[i]))});
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  const std::string bank = XboxWaveBank(1, static_cast<uint32_t>(std::atoi(argv[2])), sound);
  std::ofstream out(path, std::ios::binary);
  out.write(bank.data(), static_cast<std::streamsize>(bank.size()));
  return out.good() ? 0 : 1;
}
