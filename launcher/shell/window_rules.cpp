#include "shell/window_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/text_util.h"

StartWindowSize ComputeStartWindowSize(float contentScale, int desktopWidth, int desktopHeight) {
  StartWindowSize r;
  float s = contentScale;
  if (!(s > 0.0f)) {
    r.width = 880;
    r.height = 640;
    s = 1.0f;
  } else {
    r.width = static_cast<int>(880.0f * s);
    r.height = static_cast<int>(640.0f * s);
  }
  bool known = desktopWidth > 0 && desktopHeight > 0;
  if (known && (r.width > 0.95f * desktopWidth || r.height > 0.9f * desktopHeight)) {
    float f = std::min(0.95f * desktopWidth / r.width, 0.9f * desktopHeight / r.height);
    s *= f;
    r.width = static_cast<int>(r.width * f);
    r.height = static_cast<int>(r.height * f);
  }
  r.smallScreen = known && desktopWidth <= 1280 && desktopHeight <= 800;
  r.scale = s;
  return r;
}

bool UseSavedWindowSize(int savedWidth, int savedHeight, int desktopWidth, int desktopHeight, int* width,
                        int* height) {
  if (savedWidth <= 399 || savedHeight <= 299) return false;
  bool known = desktopWidth > 0 && desktopHeight > 0;
  if (known && (desktopWidth < savedWidth || desktopHeight < savedHeight)) return false;
  *width = savedWidth;
  *height = savedHeight;
  return true;
}

HitArea WindowHitArea(bool borderless, bool fullscreen, bool maximized, int w, int h, int x, int y, float s) {
  if (!borderless || fullscreen) return HitArea::kNormal;
  if (!maximized) {
    if (x <= 5 && y < 6) return HitArea::kResizeTopLeft;
    if (x >= w - 6 && y < 6) return HitArea::kResizeTopRight;
    if (x <= 5 && y >= h - 6) return HitArea::kResizeBottomLeft;
    if (x >= w - 6 && y >= h - 6) return HitArea::kResizeBottomRight;
    if (y < 6) return HitArea::kResizeTop;
    if (y >= h - 6) return HitArea::kResizeBottom;
    if (x < 6) return HitArea::kResizeLeft;
    if (x >= w - 6) return HitArea::kResizeRight;
  }
  if (y < 30.0f * s && x < w - 132.0f * s) return x > 0.35f * w ? HitArea::kDraggable : HitArea::kNormal;
  return HitArea::kNormal;
}

float WindowZoomFor(int width, int height, int baseWidth, int baseHeight) {
  if (width <= 0 || height <= 0 || baseWidth <= 0 || baseHeight <= 0) return 0.0f;
  float z = std::min(static_cast<float>(height) / baseHeight, static_cast<float>(width) / baseWidth);
  return std::clamp(z, 0.6f, 4.0f);
}

bool ZoomChanged(float newZoom, float currentZoom) {
  return newZoom > 0.0f && std::fabs(newZoom - currentZoom) >= 0.01f;
}

void QueueTestPadEvent(std::deque<TestPadEvent>& queue, const TestPadEvent& event) {
  auto at = std::upper_bound(queue.begin(), queue.end(), event,
                             [](const TestPadEvent& a, const TestPadEvent& b) { return a.time < b.time; });
  queue.insert(at, event);
}

int TestPadButtonForToken(std::string_view token) {
  struct Name { const char* name; int button; };
  static const Name kNames[] = {{"A", 0},   {"B", 1},     {"X", 2},      {"Y", 3},   {"LB", 9},
                                {"RB", 10}, {"START", 6}, {"BACK", 4},   {"UP", 11}, {"DOWN", 12},
                                {"LEFT", 13}, {"RIGHT", 14}, {"LS", 7}, {"RS", 8}, {"TRIGGERS", kTestPadTriggers}};
  for (const Name& n : kNames) {
    if (EqualsIgnoreAsciiCase(token, n.name)) return n.button;
  }
  return -2;
}

namespace {

// A whole decimal or hexadecimal number of the token; false for anything else or out of range.
bool ParseTestPadNumber(std::string_view text, int base, long maximum, long& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
    if (digit < 0) return false;
    value = value * base + digit;
  }
  return value <= maximum;
}

// "@0.25": seconds with an optional fraction, at most 60.
bool ParseTestPadDelay(std::string_view text, double& seconds) {
  size_t dot = text.find('.');
  long whole = 0, fraction = 0;
  std::string_view head = text.substr(0, dot), tail = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (head.empty() && tail.empty()) return false;
  if (!head.empty() && !ParseTestPadNumber(head, 10, 60, whole)) return false;
  if (!tail.empty() && (tail.size() > 6 || !ParseTestPadNumber(tail, 10, 999999, fraction))) return false;
  if (dot != std::string_view::npos && tail.empty()) return false;
  double scale = 1.0;
  for (size_t i = 0; i < tail.size(); ++i) scale *= 10.0;
  seconds = whole + fraction / scale;
  return seconds <= 60.0;
}

}  // namespace

int TestPadTriggerAxis(int triggerValue) {
  // SDL maps the axis range -32768 ... 32767 linearly onto 0 ... 32767, rounding down.
  int v = std::clamp(triggerValue, 0, 32767);
  return v == 0 ? -32768 : std::min(2 * v - 32767, 32767);
}

void ScheduleTestPadScript(std::deque<TestPadEvent>& queue, std::string_view script, double now) {
  double t = now;
  if (!queue.empty() && queue.back().time + 0.12 > t) t = queue.back().time + 0.12;
  double start = t;  // of the token before, for "@"
  size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
  while (i < script.size()) {
    while (i < script.size() && separator(script[i])) ++i;
    size_t begin = i;
    while (i < script.size() && !separator(script[i])) ++i;
    if (i == begin) break;
    std::string_view token = script.substr(begin, i - begin);
    double delay = 0;
    long value = 0, product = 0;
    if (token[0] == '@') {
      if (ParseTestPadDelay(token.substr(1), delay)) t = start + delay;
      continue;
    }
    start = t;
    if (token.size() > 3 && token[2] == '=' && (EqualsIgnoreAsciiCase(token.substr(0, 2), "LT") ||
                                                EqualsIgnoreAsciiCase(token.substr(0, 2), "RT"))) {
      if (!ParseTestPadNumber(token.substr(3), 10, 32767, value)) continue;
      const int which = token[0] == 'L' || token[0] == 'l' ? kTestPadLeftTrigger : kTestPadRightTrigger;
      QueueTestPadEvent(queue, {t, which, value > 0, static_cast<int>(value)});
      t += 0.1;
      continue;
    }
    if (token.size() > 4 && EqualsIgnoreAsciiCase(token.substr(0, 4), "PAD=")) {
      std::string_view ids = token.substr(4);
      size_t colon = ids.find(':');
      if (colon == std::string_view::npos || !ParseTestPadNumber(ids.substr(0, colon), 16, 0xFFFF, value) ||
          !ParseTestPadNumber(ids.substr(colon + 1), 16, 0xFFFF, product))
        continue;
      QueueTestPadEvent(queue, {t, kTestPadType, true, static_cast<int>((static_cast<uint32_t>(value) << 16) | static_cast<uint32_t>(product))});
      t += 1.0;
      continue;
    }
    int button = TestPadButtonForToken(token);
    if (button == kTestPadTriggers) {
      QueueTestPadEvent(queue, {t, kTestPadTriggers, true});
      QueueTestPadEvent(queue, {t + 0.15, kTestPadTriggers, false});
      t += 0.3;
    } else if (button >= 0) {
      QueueTestPadEvent(queue, {t, button, true});
      QueueTestPadEvent(queue, {t + 0.06, button, false});
      t += 0.18;
    }
  }
}

bool IsTestPadScriptName(std::string_view path) {
  std::string_view ext(kTestPadScriptExtension);
  return path.size() > ext.size() && EqualsIgnoreAsciiCase(path.substr(path.size() - ext.size()), ext);
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view text) {
  std::vector<std::wstring> args;
  size_t i = 0, n = text.size();
  while (true) {
    while (i < n && (text[i] == L' ' || text[i] == L'\t')) ++i;
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    while (i < n) {
      wchar_t c = text[i];
      if (!quoted && (c == L' ' || c == L'\t')) break;
      if (c == L'\\') {
        size_t slashes = 0;
        while (i < n && text[i] == L'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && text[i] == L'"') {
          // A quoted folder typed as "D:\" ends with its backslash: no folder name holds a quote,
          // so an odd run before a quote that ends the argument keeps its backslashes and closes.
          if (quoted && slashes % 2 && (i + 1 == n || text[i + 1] == L' ' || text[i + 1] == L'\t')) {
            arg.append(slashes, L'\\');
            quoted = false;
            ++i;
            continue;
          }
          arg.append(slashes / 2, L'\\');
          if (slashes % 2) {
            arg += L'"';
            ++i;
          }
          // An even count leaves the quote to the code below.
        } else {
          arg.append(slashes, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        if (quoted && i + 1 < n && text[i + 1] == L'"') {
          arg += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

namespace {
std::wstring_view WithoutTrailingBlank(std::wstring_view option) {
  while (!option.empty() && option.back() == L' ') option.remove_suffix(1);
  return option;
}
}  // namespace

bool HasArgument(const std::vector<std::wstring>& args, std::wstring_view option) {
  option = WithoutTrailingBlank(option);
  for (const std::wstring& a : args) {
    if (a == option) return true;
  }
  return false;
}

std::wstring ArgValue(const std::vector<std::wstring>& args, std::wstring_view option) {
  option = WithoutTrailingBlank(option);
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) return args[i + 1];
  }
  return {};
}
