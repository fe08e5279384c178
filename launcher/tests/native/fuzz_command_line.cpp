// Fuzz target: a port's command line as the launcher writes it and the port reads it. The input
// gives the folders and files (separated by zero bytes) and the flags; the launcher's arguments
// are split as the system's CommandLineToArgvW splits them (its documented rules, written here
// apart from both programs), and the port's reading of them must give back every path the
// launcher passed. The port also reads any argument list without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/args.h"
#include "ports/port_text.h"

namespace {

// The arguments of a command line after the program's name: blanks separate them outside
// quotes; 2n backslashes before a quote give n and the quote opens or closes a quoted part, 2n + 1
// give n and a quote; "" inside a quoted part is a quote; other backslashes stand for themselves.
std::vector<std::wstring> SplitAsTheSystem(std::wstring_view s) {
  std::vector<std::wstring> args;
  size_t i = 0;
  for (;;) {
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t')) ++i;
    if (i >= s.size()) return args;
    std::wstring arg;
    bool quoted = false;
    while (i < s.size() && (quoted || (s[i] != L' ' && s[i] != L'\t'))) {
      if (s[i] == L'\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == L'\\') ++n, ++i;
        if (i < s.size() && s[i] == L'"') {
          arg.append(n / 2, L'\\');
          if (n % 2) arg += L'"', ++i;
        } else {
          arg.append(n, L'\\');
        }
      } else if (s[i] == L'"') {
        if (quoted && i + 1 < s.size() && s[i + 1] == L'"') {
          arg += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += s[i++];
      }
    }
    args.push_back(arg);
  }
}

// The ANSI text as the system widens it for the child, one character a byte (a letter beyond
// ASCII is never a backslash or a quote). On Linux a path holds only what the C locale converts,
// so such letters stand in as ASCII letters here.
std::wstring Wide(std::string_view s) {
  std::wstring w;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    w += static_cast<wchar_t>(b < 0x80 ? b : 'a' + b % 26);
  }
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  while (fields.size() < 9) {
    size_t zero = input.find('\0');
    fields.emplace_back(input.substr(0, zero));
    input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
  }
  PortGameOptions o;
  o.game = fields[0], o.config = fields[1], o.textures = fields[2], o.log = fields[3], o.saves = fields[4];
  o.shaderCache = fields[5], o.screenshots = fields[6], o.fixIni = fields[7];
  o.anyRelease = !fields[8].empty() && (fields[8][0] & 1);

  const std::vector<std::wstring> args = SplitAsTheSystem(Wide(PortGameArguments(o)));
  const app::CommandLine c = app::ParseCommandLine(args);
    // A path that is empty, or that begins as an option does, is no value: the port says so.
  auto passed = [&](const std::string& sent, const std::filesystem::path& got) {
    bool value = !sent.empty() && sent.rfind("--", 0) != 0;
    if (value ? got.wstring() != Wide(sent) : !got.empty()) std::abort();
  };
  passed(o.game, c.game);
  passed(o.config, c.config);
  passed(o.textures, c.textures);
  passed(o.log, c.log);
  passed(o.saves, c.saves);
  passed(o.shaderCache, c.shader_cache);
  passed(o.screenshots, c.screenshots);
  if (!o.fixIni.empty()) passed(o.fixIni, c.ini);
  // A path that begins as an option does is read as that option (the launcher's own paths are
  // whole paths, which never do).
  bool optionLike = false;
  for (const std::string& f : fields) optionLike = optionLike || f.rfind("--", 0) == 0;
  if (!optionLike && (!c.no_dialogs || c.any_release != o.anyRelease)) std::abort();

  // The port's own quoting (a relaunch passes its arguments on) splits back the same way.
  std::wstring line;
  for (const std::wstring& a : args) line += (line.empty() ? L"" : L" ") + app::QuoteArgument(a);
  if (SplitAsTheSystem(line) != args) std::abort();
  // Any argument list at all.
  std::vector<std::wstring> raw;
  for (const std::string& f : fields) raw.push_back(Wide(f));
  (void)app::ParseCommandLine(raw);
  return 0;
}
