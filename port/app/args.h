#pragma once
// The port's command line. Portable: parsed from the argument list the shell splits off.
#include <filesystem>
#include <string>
#include <vector>

namespace app {

struct CommandLine {
  std::filesystem::path game;          // --game: a folder with default.xbe, or a disc image
  std::filesystem::path config;        // --config: the settings file
  std::filesystem::path textures;      // --textures
  std::filesystem::path log;           // --log: the log file, or a folder for it
  std::filesystem::path log_dir;       // the folder of the log; empty when --log was not given
  std::filesystem::path saves;         // --saves
  std::filesystem::path shader_cache;  // --shader-cache
  std::filesystem::path screenshots;   // --screenshots
  int instance = 0;                    // --instance 1..8; 0 when not given
  bool no_dialogs = false;             // --no-dialogs
  bool any_release = false;            // --any-release
  bool version = false;                // --version
  bool describe_settings = false;      // --describe-settings
  bool relaunched = false;             // --relaunched
  std::filesystem::path import_ini;    // --import-ini (read by the fourth port)
  std::filesystem::path ini;           // --ini (read by the fourth port)
  std::vector<std::string> problems;   // arguments that could not be used, for the log
};

// args: the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::wstring>& args);

// The parsed command line of this process.
const CommandLine& Args();

// One argument quoted for CommandLineToArgvW: in double quotes when it holds a blank or a quote
// or is empty, with backslashes before a quote and at the end doubled so they stay backslashes.
inline std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace app
