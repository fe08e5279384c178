// The black-box tests' maker of stand-in PC edition folders, run under Wine:
//   pc_standin folder [--other-release] [--large-address] [--settings-folder NAME] [--input-ini]
//              [--then folder ...]
//     writes folder\quennet.exe (and the game's Input.ini with --input-ini), for each folder
//   pc_standin --documents      prints the Unix path of the user's Documents folder
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pc_standin.h"

namespace {

bool WriteAll(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--documents") == 0) {
    PWSTR documents = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents))) return 1;
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* path = unixName ? unixName(documents) : nullptr;
    CoTaskMemFree(documents);
    if (!path) return 1;
    std::printf("%s\n", path);
    return 0;
  }
  if (argc < 2) return 2;
  for (int i = 1; i < argc;) {
    std::string folder = argv[i++];
    PcStandInOptions options;
    bool inputIni = false;
    for (; i < argc; ++i) {
      std::string a = argv[i];
      if (a == "--then") {
        ++i;
        break;
      }
      if (a == "--other-release") options.otherRelease = true;
      if (a == "--large-address") options.largeAddress = true;
      if (a == "--input-ini") inputIni = true;
      if (a == "--settings-folder" && i + 1 < argc) options.settingsFolder = argv[++i];
    }
    std::vector<uint8_t> exe = PcStandInExe(options);
    if (!WriteAll(folder + "\\quennet.exe", exe.data(), exe.size())) return 1;
    if (inputIni && !WriteAll(folder + "\\Input.ini", StandInInputIni(), std::strlen(StandInInputIni()))) return 1;
  }
  return 0;
}
