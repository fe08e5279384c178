#include "ports/port_text.h"

#include <charconv>
#include <cstdio>

#include "common/ini_text.h"
#include "common/text_util.h"
#include "json/json.h"
#include "shell/version.h"

std::string HexCodeText(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

std::string ExitCodeText(const ProcessResult& result) {
  if (result.state == ProcessState::kTimedOut) return "timed out: no answer in time";
  if (result.state == ProcessState::kNotStarted) return "it couldn't be started";
  if (result.exitCode <= 65535) return "exit " + std::to_string(result.exitCode);
  struct Meaning {
    uint32_t code;
    const char* text;
  };
  static const Meaning kMeanings[] = {
      {0xC0000005u, "it crashed (access violation)"},
      {0xC0000017u, "out of memory"},
      {0xC000001Du, "it crashed (an instruction this processor doesn't have)"},
      {0xC000007Bu, "a program or DLL for the wrong architecture (32/64-bit, x64/ARM)"},
      {0xC00000FDu, "it crashed (stack overflow)"},
      {0xC0000135u, "a DLL it needs is missing"},
      {0xC0000139u, "a function it needs is missing from a DLL (an older Windows or Wine?)"},
      {0xC000013Au, "it was closed (Ctrl+C)"},
      {0xC0000142u, "a DLL it needs failed to start"},
      {0xC0000409u, "it crashed (stack buffer overrun)"},
  };
  std::string text = "exit " + HexCodeText(result.exitCode);
  for (const Meaning& m : kMeanings) {
    if (m.code == result.exitCode) text += std::string(": ") + m.text;
  }
  return text;
}

std::string NumberText(double value) {
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
    long long whole = static_cast<long long>(value);
    if (static_cast<double>(whole) == value) return std::to_string(whole);
  }
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

std::string QuoteTomlString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04X", u);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// A \u or \U escape's code point when its digits all lie before `end`; -1 otherwise.
long UnicodeEscape(const std::string& s, size_t digitsAt, size_t count, size_t end) {
  if (digitsAt + count > end) return -1;
  long code = 0;
  for (size_t i = 0; i < count; ++i) {
    int d = HexValue(s[digitsAt + i]);
    if (d < 0) return -1;
    code = code * 16 + d;
  }
  bool scalar = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  return scalar ? code : -1;
}

}  // namespace

std::string UnquoteTomlValue(const std::string& value) {
  if (value.size() < 2) return value;
  char q = value.front();
  if ((q != '"' && q != '\'') || value.back() != q) return value;
  const size_t end = value.size() - 1;
  if (q == '\'') return value.substr(1, end - 1);
  std::string out;
  for (size_t i = 1; i < end; ++i) {
    char c = value[i];
    if (c != '\\' || i + 1 >= end) {
      out += c;
      continue;
    }
    char e = value[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u':
      case 'U': {
        size_t count = e == 'u' ? 4 : 8;
        long code = UnicodeEscape(value, i + 1, count, end);
        if (code < 0) {
          out += e;
        } else {
          AppendUtf8(out, static_cast<unsigned long>(code));
          i += count;
        }
        break;
      }
      default: out += e;
    }
  }
  return out;
}

std::string ArgumentInQuotes(const std::string& value) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : value) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

std::string ParseExitReason(const std::string& logTail) {
  size_t at = logTail.rfind("Exit (");
  if (at == std::string::npos) return {};
  size_t colon = logTail.find("): ", at);
  size_t lineEnd = logTail.find_first_of("\r\n", at);
  if (colon == std::string::npos || (lineEnd != std::string::npos && lineEnd < colon)) return {};
  size_t start = colon + 3;
  size_t stop = lineEnd == std::string::npos ? logTail.size() : lineEnd;
  return TrimWhitespace(logTail.substr(start, stop - start));
}

bool PortExitCountsPlayTime(std::optional<uint32_t> code) {
  return code && !((*code >= 1 && *code <= 5) || *code == 0xC0000135u);
}

bool PortExitMeansNotStarted(std::optional<uint32_t> code) {
  return code && ((*code >= 1 && *code <= 5) || *code == 0xC0000135u);
}

bool PortExitShowsProblem(std::optional<uint32_t> code) { return !code || *code == 1 || *code == 6 || *code > 255; }

namespace {

// A port's reason for a failed start, as the end of the launcher's own sentence: without the
// port's "The game couldn't start" in front (the launcher says it already) and without a final
// full stop.
std::string StartFailureReason(const std::string& reason) {
  static const char kLead[] = "The game couldn't start";
  std::string rest = reason;
  if (StartsWithIgnoreAsciiCase(rest, kLead)) rest = rest.substr(sizeof(kLead) - 1);
  size_t start = rest.find_first_not_of(":. \t");
  rest = start == std::string::npos ? std::string() : rest.substr(start);
  while (!rest.empty() && (rest.back() == '.' || rest.back() == ' ')) rest.pop_back();
  return rest;
}

}  // namespace

std::string PortExitMessage(std::optional<uint32_t> exitCode, const std::string& reason, const std::string& title,
                            const std::string& logPath) {
  size_t slash = logPath.rfind('\\');
  std::string logFolder = slash == std::string::npos ? std::string() : logPath.substr(0, slash);
  std::string logName = slash == std::string::npos ? logPath : logPath.substr(slash + 1);
  if (!exitCode)
    return "The game ended, but its exit code couldn't be read. Details are in " + logName + " in " + logFolder + ".";
  const uint32_t code = *exitCode;
  switch (code) {
    case 0: return {};
    case 1: {
      std::string why = StartFailureReason(reason);
      return "The game couldn't start" + (why.empty() ? std::string(".") : ": " + why + ".") + " Details are in " +
             logName + " in " + logFolder + ".";
    }
    case 2:
      if (!reason.empty()) return reason.back() == '.' ? reason : reason + ".";
      return "The game files couldn't be found there, or they aren't " + title +
             ". Check the game's location in the About tab.";
    case 3:
      // The port refuses every release but the one it was made from, other US revisions too.
      return "This copy isn't the US release the port was made from. Only that version is supported for now.";
    case 4: return "Direct3D 12 couldn't start. Update your graphics driver; the port needs a DirectX 12 graphics card.";
    case 5:
      return "The settings file is damaged" + (reason.empty() ? std::string() : " (" + reason + ")") +
             ". Use \"Reset to defaults\" below, then Play again.";
    case 6:
      return "The graphics driver stopped responding during play" +
             (reason.empty() ? std::string() : " (" + reason + ")") +
             ". Try a lower Render resolution, Anti-aliasing off or a lower frame rate on the Display and Graphics "
             "tabs, or update your graphics driver.";
    case 0xC0000135u:
      return "The game couldn't start because a Windows component is missing. Installing the \"Microsoft Visual "
             "C++ Redistributable (x64)\" from Microsoft usually fixes this.";
    default:
      return "The game closed unexpectedly (" + HexCodeText(code) + "). Details are in " + logName + " in " +
             logFolder + ".";
  }
}

std::string PortReportTitle(const std::string& title, std::optional<uint32_t> code, const std::string& portVersion,
                            const std::string& machine) {
  std::string part = !code         ? "closed (exit code unknown)"
                     : *code == 1 ? "doesn't start"
                     : *code == 6 ? "graphics driver stopped"
                                  : "closed (" + HexCodeText(*code) + ")";
  std::string text = title + ": " + part + " - Lanthorn " + kLauncherVersion;
  if (!portVersion.empty()) text += ", " + portVersion;
  if (!machine.empty()) text += " " + machine;
  return text;
}

std::string CleanSessionTitle(const std::string& title) {
  std::string out = title;
  for (char& c : out) {
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': c = '-'; break;
      default: break;
    }
  }
  return out;
}

bool IsSessionFolderName(const std::string& name) {
  static const char kPattern[] = "NNNN-NN-NN NN-NN-NN ";
  const size_t n = sizeof(kPattern) - 1;
  if (name.size() <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    bool digit = name[i] >= '0' && name[i] <= '9';
    if (kPattern[i] == 'N' ? !digit : name[i] != kPattern[i]) return false;
  }
  return true;
}

std::string SessionText(const std::string& title, const std::string& startStamp, const std::string& endStamp,
                        uint64_t playedSeconds, std::optional<uint32_t> code, const std::string& outcome,
                        const std::string& program, const std::string& arguments) {
  std::string text = "Game: " + title + "\r\n";
  text += "Started: " + startStamp + "\r\n";
  text += "Ended: " + endStamp + "\r\n";
  text += "Played: " + std::to_string(playedSeconds / 60) + " min " + std::to_string(playedSeconds % 60) + " s\r\n";
  text += "Exit code: " + (code ? std::to_string(*code) + " (" + HexCodeText(*code) + ")" : std::string("unknown"));
  if (!outcome.empty()) text += " - " + outcome;
  text += "\r\n";
  text += "Program: " + program + "\r\n";
  text += "Arguments: " + arguments + "\r\n";
  return text;
}

bool IsSafeRelativePath(const std::string& path) {
  if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t end = path.find_first_of("\\/", start);
    if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string PortGameArguments(const PortGameOptions& o) {
  std::string text = "--game " + ArgumentInQuotes(o.game) + " --config " + ArgumentInQuotes(o.config) +
                     " --textures " + ArgumentInQuotes(o.textures) + " --log " + ArgumentInQuotes(o.log) +
                     " --saves " + ArgumentInQuotes(o.saves) + " --shader-cache " + ArgumentInQuotes(o.shaderCache) +
                     " --screenshots " + ArgumentInQuotes(o.screenshots) + " --no-dialogs";
  if (!o.fixIni.empty()) text += " --ini " + ArgumentInQuotes(o.fixIni);
  if (o.anyRelease) text += " --any-release";
  return text;
}
