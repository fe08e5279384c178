// Texts of the ports manager that need no system: how a child process ended in words, numbers and
// quoted strings as settings.toml holds them, the port's command-line values, the reason of a
// port's last "Exit (" line, the messages and report titles of a port's exit and the record of a
// run's session folder (portable, tested natively).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How a child process ended.
enum class ProcessState : int32_t { kEnded = 0, kNotStarted = 1, kTimedOut = 2 };

struct ProcessResult {
  ProcessState state = ProcessState::kNotStarted;
  uint32_t exitCode = 0;  // when state is kEnded; 0 otherwise

  bool Succeeded() const { return state == ProcessState::kEnded && exitCode == 0; }
};

// "0x" and eight upper-case hexadecimal digits.
std::string HexCodeText(uint32_t code);
// "timed out: no answer in time", "it couldn't be started", "exit 5", or "exit 0xC0000005: it
// crashed (access violation)" (the meaning only for the known Windows status codes).
std::string ExitCodeText(const ProcessResult& result);

// A whole number that fits 64 bits in decimal, anything else as "%g" would write it; never
// depends on the C locale.
std::string NumberText(double value);
// A TOML basic string: in double quotes, with backslash escapes for the quote, the backslash and
// every control character, so that any text reads back unchanged.
std::string QuoteTomlString(const std::string& text);
// The inside of a double- or single-quoted value text (escapes of a double-quoted one decoded);
// any other text unchanged.
std::string UnquoteTomlValue(const std::string& value);

// A command-line value in double quotes as CommandLineToArgvW reads it back: backslashes before
// a quote or at the end are doubled, a quote is escaped.
std::string ArgumentInQuotes(const std::string& value);

// The reason on the last "Exit (<code>): <reason>" line of a log's tail, trimmed; empty without
// such a line.
std::string ParseExitReason(const std::string& logTail);

// The message shown after a port ended with `code` (empty for 0), from the reason of its log's
// last "Exit (" line, the game's title and the log's path. No code: the end's code couldn't be
// read, which is apart from every real code (a game's exit(-1) is 0xFFFFFFFF); such an end is an
// unexpected one, offered as a problem and not counted as play time.
std::string PortExitMessage(std::optional<uint32_t> code, const std::string& reason, const std::string& title,
                            const std::string& logPath);
// Whether the end counts as play time, and whether it is offered as a problem to report.
bool PortExitCountsPlayTime(std::optional<uint32_t> code);
bool PortExitShowsProblem(std::optional<uint32_t> code);
// Whether the code means the game never started (it was refused, or failed before it ran).
bool PortExitMeansNotStarted(std::optional<uint32_t> code);
// The title of the problem report of that end: "<title>: <what> - Lanthorn <launcher version>"
// then ", <port version>" and " <machine>" when known.
std::string PortReportTitle(const std::string& title, std::optional<uint32_t> code, const std::string& portVersion,
                            const std::string& machine);

// The title with \ / : * ? " < > | made hyphens, for a folder name.
std::string CleanSessionTitle(const std::string& title);
// Whether a folder name is a session folder's: a time stamp "NNNN-NN-NN NN-NN-NN", a blank and
// more; only such folders are counted and removed when old sessions are dropped.
bool IsSessionFolderName(const std::string& name);
// The text of a session's "session.txt" (CR LF lines); "Exit code: unknown" without a code.
std::string SessionText(const std::string& title, const std::string& startStamp, const std::string& endStamp,
                        uint64_t playedSeconds, std::optional<uint32_t> code, const std::string& outcome,
                        const std::string& program, const std::string& arguments);

// A zip entry's path stays inside the folder it is unpacked into: not empty, no leading separator,
// no colon, no ".." component.
bool IsSafeRelativePath(const std::string& path);

// The paths of a game run of a port, and its argument text: each option with its value in
// quotes, then --no-dialogs, then --ini and --any-release when they apply.
struct PortGameOptions {
  std::string game, config, textures, log, saves, shaderCache, screenshots;
  std::string fixIni;  // empty: no --ini
  bool anyRelease = false;
};
std::string PortGameArguments(const PortGameOptions& options);
