// Folders and the command line of the running port.
#include <windows.h>

#include <shellapi.h>

#include "app/app.h"

namespace app {

// Parsed on the first call and kept for the life of the process. The program name at index 0 is
// skipped, and if the split fails the parser gets an empty list.
const CommandLine& Args() {
  static const CommandLine c = [] {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> list;
    for (int i = 1; argv && i < argc; ++i) list.emplace_back(argv[i]);
    if (argv) LocalFree(argv);
    return ParseCommandLine(list);
  }();
  return c;
}

std::filesystem::path ExePath() {
  static const std::filesystem::path exe = [] {
    std::wstring buf(32768, L'\0');
    // Cuts the buffer to the length returned, without the terminator. A failed call returns 0 and
    // leaves an empty path.
    buf.resize(GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
    return std::filesystem::path(buf);
  }();
  return exe;
}

std::filesystem::path ExeDir() {
  static const std::filesystem::path dir = ExePath().parent_path();
  return dir;
}

// Follows the settings file, so moving that file also moves the crash dumps and the relaunch
// files. A settings path with no folder part falls back to the program's folder.
std::filesystem::path DataDir() {
  std::filesystem::path p = SettingsFile().parent_path();
  return p.empty() ? ExeDir() : p;
}

std::filesystem::path LogFile() {
  const CommandLine& a = Args();
  std::string id = kGame.id && *kGame.id ? kGame.id : "port";
  if (a.log.empty()) return ExeDir() / (id + ".log");
  // log_dir equal to log means the argument is taken as a folder: D:\logs with no game id gives
  // D:\logs\port.log.
  if (a.log_dir == a.log) return a.log / (id + ".log");
  return a.log;
}

std::filesystem::path ShaderCacheDir() {
  return Args().shader_cache.empty() ? ExeDir() / "shadercache" : Args().shader_cache;
}
std::filesystem::path TextureDir() { return Args().textures.empty() ? ExeDir() / "textures" : Args().textures; }
std::filesystem::path ScreenshotDir() {
  return Args().screenshots.empty() ? ExeDir() / "Screenshots" : Args().screenshots;
}
std::filesystem::path SavesDir() { return Args().saves.empty() ? ExeDir() / "saves" : Args().saves; }
std::filesystem::path CrashDumpDir() { return DataDir() / "CrashDumps"; }

int Instance() { return Args().instance; }

}  // namespace app
