/*
 * Turns the argument list into a CommandLine in one pass from left to right. An argument is tried
 * as a flag, then as a path option, then as --instance; one that matches none of them is noted in
 * problems and the parse goes on. When an option comes twice, the later usable value wins. The log
 * folder is worked out after the loop, since it depends on the final --log value and on what is on
 * disk.
 */
#include "app/args.h"

#include <cwchar>
#include <system_error>

#include "text/text.h"

namespace app {
namespace {

// Needed beside has_extension, which sees no extension in a file named just ".log".
bool EndsWithLog(const std::wstring& p) {
  if (p.size() < 4) return false;
  std::wstring tail = p.substr(p.size() - 4);
  for (auto& c : tail) c = static_cast<wchar_t>(towlower(c));
  return tail == L".log";
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::wstring>& args) {
  CommandLine c;
  struct PathOption {
    const wchar_t* name;
    std::filesystem::path CommandLine::*field;
  };
  static const PathOption kPaths[] = {
      {L"--game", &CommandLine::game},           {L"--config", &CommandLine::config},
      {L"--textures", &CommandLine::textures},   {L"--log", &CommandLine::log},
      {L"--saves", &CommandLine::saves},         {L"--shader-cache", &CommandLine::shader_cache},
      {L"--screenshots", &CommandLine::screenshots}, {L"--import-ini", &CommandLine::import_ini},
      {L"--ini", &CommandLine::ini},
  };
  struct Flag {
    const wchar_t* name;
    bool CommandLine::*field;
  };
  static const Flag kFlags[] = {
      {L"--no-dialogs", &CommandLine::no_dialogs},
      {L"--any-release", &CommandLine::any_release},
      {L"--version", &CommandLine::version},
      {L"--describe-settings", &CommandLine::describe_settings},
      {L"--relaunched", &CommandLine::relaunched},
  };
  for (size_t k = 0; k < args.size(); ++k) {
    const std::wstring& a = args[k];
    bool done = false;
    for (const Flag& f : kFlags)
      if (a == f.name) {
        c.*(f.field) = true;
        done = true;
      }
    if (done) continue;
    // Takes the next argument as the value and moves k past it, so the loop does not read it again
    // as an option. In "--log --version" nothing is taken: --log is reported and --version still
    // works.
    auto value = [&](std::wstring& out) {
      if (k + 1 >= args.size() || args[k + 1].rfind(L"--", 0) == 0 || args[k + 1].empty()) {
        c.problems.push_back(text::Utf8(a) + " needs a value; ignored");
        return false;
      }
      out = args[++k];
      return true;
    };
    for (const PathOption& p : kPaths)
      if (a == p.name) {
        std::wstring v;
        if (value(v)) c.*(p.field) = std::filesystem::path(v);
        done = true;
      }
    if (done) continue;
    if (a == L"--instance") {
      std::wstring v;
      if (value(v)) {
        wchar_t* end = nullptr;
        long n = wcstol(v.c_str(), &end, 10);
        if (end && *end == 0 && !v.empty() && n >= 0 && n <= 8)
          c.instance = static_cast<int>(n);
        else
          c.problems.push_back("--instance " + text::Utf8(v) + " is not a number from 1 to 8; ignored");
      }
      continue;
    }
    c.problems.push_back("unknown argument " + text::Utf8(a) + "; ignored");
  }
  if (!c.log.empty()) {
    std::error_code ec;
    // A path not on disk counts as a folder when it has no extension: "logs" is one, while
    // "logs/run.txt" gives "logs". The error code keeps is_directory from throwing.
    bool folder = std::filesystem::is_directory(c.log, ec) || (!EndsWithLog(c.log.wstring()) && !c.log.has_extension());
    c.log_dir = folder ? c.log : c.log.parent_path();
  }
  return c;
}

}  // namespace app
