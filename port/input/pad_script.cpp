/*
 * Parses a text of timed presses into a list and plays that list onto a pad. Parse checks each
 * line in turn and either appends one entry or records a problem with the line number. Apply then
 * walks the whole list on each call, comparing the entries with the time since its own first call,
 * so entries need no order. Parse should come before the first Apply that is meant to start the
 * clock, because an empty list leaves the clock unset.
 */
#include "input/pad_script.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace input {
namespace {

// One row sets a single effect: a pressure byte through index (-1 for none), a buttons bit, a left
// stick direction, or kind 1 for a screenshot. Names match exactly, capitals included.
struct Name {
  const char* name;
  int index;
  uint16_t buttons;
  int lx, ly;
  uint8_t kind;
};
constexpr Name kNames[] = {
    {"A", kA, 0, 0, 0, 0},          {"B", kB, 0, 0, 0, 0},
    {"X", kX, 0, 0, 0, 0},          {"Y", kY, 0, 0, 0, 0},
    {"BLACK", kBlack, 0, 0, 0, 0},  {"WHITE", kWhite, 0, 0, 0, 0},
    {"LT", kLeftTrigger, 0, 0, 0, 0}, {"RT", kRightTrigger, 0, 0, 0, 0},
    {"UP", -1, kUp, 0, 0, 0},       {"DOWN", -1, kDown, 0, 0, 0},
    {"LEFT", -1, kLeft, 0, 0, 0},   {"RIGHT", -1, kRight, 0, 0, 0},
    {"START", -1, kStart, 0, 0, 0}, {"BACK", -1, kBack, 0, 0, 0},
    {"LX+", -1, 0, 1, 0, 0},        {"LX-", -1, 0, -1, 0, 0},
    {"LY+", -1, 0, 0, 1, 0},        {"LY-", -1, 0, 0, -1, 0},
    {"SHOT", -1, 0, 0, 0, 1},
};

// A script covers at most this many seconds: longer times are typing errors.
constexpr double kLongest = 1e6;

// The next word of a line (separated by spaces, tabs or a carriage return).
std::string_view Word(std::string_view& line) {
  // Cuts the word off the front of line, so repeated calls walk along it; an empty result means
  // nothing is left.
  size_t b = line.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) {
    line = {};
    return {};
  }
  size_t e = line.find_first_of(" \t\r", b);
  std::string_view w = line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
  line = e == std::string_view::npos ? std::string_view{} : line.substr(e);
  return w;
}

bool Number(std::string_view w, double& v) {
  if (w.empty()) return false;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  // The whole word must be used up, so "1x" fails, and the finite test rejects "inf" and "nan",
  // which from_chars accepts.
  return ec == std::errc() && end == w.data() + w.size() && std::isfinite(v);
}

}  // namespace

void PadScript::Parse(std::string_view text) {
  size_t number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Blank and comment lines are counted too, so the numbers match the lines of the text.
    ++number;
    auto problem = [&](const std::string& what) {
      problems_.push_back("line " + std::to_string(number) + ": " + what);
    };
    std::string_view rest = line;
    std::string_view first = Word(rest);
    if (first.empty() || first[0] == '#') continue;
    double start = 0;
    if (!Number(first, start) || start < 0 || start > kLongest) {
      problem("\"" + std::string(first) + "\" is not a start time in seconds");
      continue;
    }
    std::string_view name = Word(rest);
    const Name* found = nullptr;
    for (const Name& n : kNames)
      if (name == n.name) found = &n;
    if (!found) {
      problem(name.empty() ? std::string("no name after the start time")
                           : "\"" + std::string(name) + "\" is not a button, stick or SHOT");
      continue;
    }
    // "1.5 A" therefore gives a press from 1.5 to 1.65 seconds.
    double duration = 0.15;
    std::string_view d = Word(rest);
    if (!d.empty() && (!Number(d, duration) || duration < 0 || duration > kLongest)) {
      problem("\"" + std::string(d) + "\" is not a duration in seconds");
      continue;
    }
    // A '#' after an entry is no comment: it counts as a fourth word and the line is left out.
    if (!Word(rest).empty()) {
      problem("more than a start time, a name and a duration");
      continue;
    }
    if (entries_.size() == kMaxEntries) {
      problem("more than " + std::to_string(kMaxEntries) + " entries; the rest are left out");
      // Stops reading altogether, so the limit is reported once and later lines are not checked.
      break;
    }
    ScriptPress p;
    p.start = start;
    p.end = start + duration;
    p.index = found->index;
    p.buttons = found->buttons;
    p.lx = found->lx;
    p.ly = found->ly;
    p.kind = found->kind;
    entries_.push_back(p);
  }
}

int PadScript::Apply(Pad& pad, double now) {
  if (entries_.empty()) return 0;
  if (!started_) {
    started_ = true;
    origin_ = now;
  }
  double t = now - origin_;
  pad.connected = true;
  int shots = 0;
  for (ScriptPress& p : entries_) {
    if (p.kind == 1) {
      // A screenshot has no end time: if calls come late it still falls due on the next one, and
      // fired keeps it from counting twice.
      if (p.start <= t && !p.fired) {
        p.fired = 1;
        ++shots;
      }
      continue;
    }
    // The end is exclusive, so a press of duration 0 never shows, nor does one that begins and
    // ends between two calls.
    if (!(p.start <= t && t < p.end)) continue;
    if (p.index >= 0) pad.analog[p.index] = 255;
    // Presses are added to what the pad already holds. For the stick below, the later entry in the
    // list wins when two overlap on one axis.
    pad.buttons = static_cast<uint16_t>(pad.buttons | p.buttons);
    if (p.lx) pad.lx = static_cast<int16_t>(p.lx * 32767);
    if (p.ly) pad.ly = static_cast<int16_t>(p.ly * 32767);
  }
  return shots;
}

}  // namespace input
