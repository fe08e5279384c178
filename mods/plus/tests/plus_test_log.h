// The code mod's log as the Windows tests read it: opened once per test program in a fresh
// folder, each test reading the lines written since its own marker line.
#pragma once

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include "mod_log.h"
#include "plus.h"
#include "test_files.h"

// Lines of a file whose lines end in LF (the last one without it is kept too).
inline std::vector<std::string> LfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The messages of a code mod log, each line's "[hh:mm:ss.mmm] " checked and removed.
inline std::vector<std::string> PlusLogMessages(const std::string& path) {
  static const std::regex prefix(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] )");
  std::vector<std::string> out;
  for (const std::string& line : LfLines(ReadText(path))) {
    std::smatch m;
    out.push_back(std::regex_search(line, m, prefix) ? line.substr(m.length()) : "<no prefix> " + line);
  }
  return out;
}

struct TestLog {
  std::string folder;
  std::string session, main;
};

inline const TestLog& OpenTestLog() {
  static TestLog log = [] {
    TestLog l;
    l.folder = FreshFolder("plus_log");
    l.session = l.folder + "\\QuennetPlus_session.log";
    l.main = l.folder + "\\QuennetPlus.log";
    ModAttach(GetModuleHandleA(nullptr));
    ModLogOpenSession(l.session.c_str());
    ModLogOpenMain(l.main.c_str());
    return l;
  }();
  return log;
}

// Writes a marker line; LogSince(marker) then gives the messages after it.
inline std::string LogMark(const char* name) {
  OpenTestLog();
  std::string marker = std::string("---- ") + name;
  ModLog("%s", marker.c_str());
  return marker;
}

inline std::vector<std::string> LogSince(const std::string& marker) {
  std::vector<std::string> all = PlusLogMessages(OpenTestLog().main), out;
  bool on = false;
  for (const std::string& line : all) {
    if (on) out.push_back(line);
    if (line == marker) on = true;
  }
  return out;
}
