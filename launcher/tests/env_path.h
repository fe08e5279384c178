// The launcher's Windows tests: paths they are given in their environment.
#pragma once

#include <cstdlib>
#include <string>

// A Unix path from the environment as a Windows path on Wine's Z: drive.
inline std::string EnvPath(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return {};
  std::string p = v;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}
