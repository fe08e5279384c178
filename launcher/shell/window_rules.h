// The rules of the launcher's window and command line that need no system: the size at start,
// the borderless hit test, the zoom that follows the window size, the test pad's script and the
// command-line arguments (portable, tested natively).
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

// --- Window size at start ---------------------------------------------------------------------

struct StartWindowSize {
  int width = 880;
  int height = 640;
  float scale = 1.0f;       // the start scale (content scale, reduced when the window must shrink)
  bool smallScreen = false; // the desktop is at most 1280 by 800
};

// contentScale of the primary display; desktopWidth/Height 0 when the desktop mode is unknown.
StartWindowSize ComputeStartWindowSize(float contentScale, int desktopWidth, int desktopHeight);

// The saved [Launcher] Width and Height replace the computed size when they are above 399 by 299
// and fit the desktop (when its mode is known). Returns whether they were used.
bool UseSavedWindowSize(int savedWidth, int savedHeight, int desktopWidth, int desktopHeight, int* width,
                        int* height);

// --- Borderless hit test ----------------------------------------------------------------------

enum class HitArea {
  kNormal, kDraggable, kResizeTopLeft, kResizeTop, kResizeTopRight, kResizeRight,
  kResizeBottomRight, kResizeBottom, kResizeBottomLeft, kResizeLeft
};

HitArea WindowHitArea(bool borderless, bool fullscreen, bool maximized, int width, int height, int x, int y,
                      float interfaceScale);

// --- Zoom -------------------------------------------------------------------------------------

// The zoom of a window of this size against the default size, clamped to 0.6 ... 4; 0 when either
// size is not positive (no change).
float WindowZoomFor(int width, int height, int baseWidth, int baseHeight);
// Whether a new zoom differs enough from the current one to rebuild the style.
bool ZoomChanged(float newZoom, float currentZoom);

// --- Test pad ---------------------------------------------------------------------------------

// One scheduled change of the test pad: an SDL gamepad button number, -1 for both triggers pulled
// fully, -3 / -4 for the left / right trigger held at `value` (0 ... 32767) until it changes, or
// -5 for a pad of another type: `value` holds its USB vendor id above its product id.
struct TestPadEvent {
  double time = 0;  // seconds on the SDL tick clock
  int button = 0;
  bool pressed = false;
  int value = 0;
};
constexpr int kTestPadTriggers = -1;
constexpr int kTestPadLeftTrigger = -3;
constexpr int kTestPadRightTrigger = -4;
constexpr int kTestPadType = -5;

// Inserts the event keeping the queue in time order (after events of the same time).
void QueueTestPadEvent(std::deque<TestPadEvent>& queue, const TestPadEvent& event);
// Schedules a script's tokens starting at now, or 0.12 s after the last queued event when that is
// later. A button is pressed for 0.06 s and the next token comes 0.18 s after it; "LT=<value>" and
// "RT=<value>" hold one trigger at a value (0 ... 32767) and take 0.1 s; "PAD=<vendor>:<product>"
// (hexadecimal USB ids) plugs in a pad of that type in place of the test pad and takes 1 s;
// "@<seconds>" puts the next token that long after the start of the one before. Unknown tokens are
// ignored.
void ScheduleTestPadScript(std::deque<TestPadEvent>& queue, std::string_view script, double now);
// The SDL gamepad button number of a script token (case-insensitive), or -2 when it names none;
// "TRIGGERS" gives kTestPadTriggers.
int TestPadButtonForToken(std::string_view token);
// The virtual joystick axis value that SDL reports as the trigger value (0 ... 32767) of a gamepad
// whose trigger axes span the whole joystick range.
int TestPadTriggerAxis(int triggerValue);
// The script file a test pad reads must have this extension: the launcher deletes the script after
// reading it and so never deletes a file of another kind.
constexpr const char* kTestPadScriptExtension = ".testpad";
bool IsTestPadScriptName(std::string_view path);

// --- Command line -----------------------------------------------------------------------------

// Splits the text after the program name into arguments by the Windows rules (blanks separate,
// double quotes group, backslashes escape a quote only when they precede one).
std::vector<std::wstring> SplitCommandLine(std::wstring_view text);
// Whether one whole argument equals the option.
bool HasArgument(const std::vector<std::wstring>& args, std::wstring_view option);
// The argument after the whole argument equal to the option (its trailing blank, if given, is
// ignored), or an empty text.
std::wstring ArgValue(const std::vector<std::wstring>& args, std::wstring_view option);
// One argument quoted for SplitCommandLine (and the system's CommandLineToArgvW): in double
// quotes when it holds a blank or a quote or is empty, with backslashes before a quote and at the
// end doubled so that they stay backslashes.
template <typename Char>
std::basic_string<Char> QuoteArgument(std::basic_string_view<Char> arg) {
  const Char quote = static_cast<Char>('"'), backslash = static_cast<Char>('\\');
  bool plain = !arg.empty();
  for (Char c : arg) plain = plain && c != quote && c != static_cast<Char>(' ') && c != static_cast<Char>('\t');
  if (plain) return std::basic_string<Char>(arg);
  std::basic_string<Char> out(1, quote);
  size_t slashes = 0;
  for (Char c : arg) {
    if (c == backslash) {
      ++slashes;
      continue;
    }
    out.append(c == quote ? slashes * 2 + 1 : slashes, backslash);
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, backslash);
  out += quote;
  return out;
}
inline std::string QuoteArgument(const std::string& arg) { return QuoteArgument(std::string_view(arg)); }
inline std::wstring QuoteArgument(const std::wstring& arg) { return QuoteArgument(std::wstring_view(arg)); }
