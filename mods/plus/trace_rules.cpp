#include "trace_rules.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kScriptLines = 100, kTagLines = 100, kEffectLines = 3;
constexpr const char* kQuietTags[] = {"audio:",           "play SFX",     "stop SFX",      "Enable SFX", "footsteps",
                                      "weapon collision", "collision on", "collision off", "hold last",  "controller buttons"};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

}  // namespace

bool TracePrintableName(const char* bytes, size_t available, std::string* out) {
  if (!bytes) return false;
  size_t n = 0;
  while (n < available && n <= 40 && bytes[n] >= 32 && bytes[n] <= 126) ++n;
  if (n < 4 || n > 40 || n >= available || bytes[n] != 0) return false;
  if (out) out->assign(bytes, n);
  return true;
}

bool TraceRecords::Budget(bool detail) {
  if (!detail) return false;
  return count_++ < kTraceLinesPerLevel;
}

void TraceRecords::LevelStart(bool retry) {
  if (retry) return;
  count_ = 0;
  scripts_.clear();
  tags_.clear();
}

void TraceRecords::Script(bool detail, uint32_t command, uint32_t address, const float* position) {
  if (!detail) return;
  std::pair<uint32_t, uint32_t> key = {command, address};
  if (scripts_.size() >= kTraceKeysPerLevel && !scripts_.count(key)) return;
  int32_t n = ++scripts_[key];
  if (n > kScriptLines || !Budget(detail)) return;
  if (position)
    log_(Format("trace: script %X/%08X (%g %g %g)", static_cast<unsigned>(command), static_cast<unsigned>(address),
                static_cast<double>(position[0]), static_cast<double>(position[1]), static_cast<double>(position[2])));
  else
    log_(Format("trace: script %X/%08X", static_cast<unsigned>(command), static_cast<unsigned>(address)));
}

void TraceRecords::Tag(bool detail, const std::string& tag, int32_t type, uint32_t owner) {
  if (!detail) return;
  std::string key = Format("%s/%X", tag.c_str(), static_cast<unsigned>(type));
  if (tags_.size() >= kTraceKeysPerLevel && !tags_.count(key)) return;
  int32_t n = ++tags_[key];
  for (const char* quiet : kQuietTags)
    if (tag.compare(0, std::strlen(quiet), quiet) == 0) return;
  if (n <= kTagLines && Budget(detail))
    log_(Format("trace: tag \"%s\" on %08X (type %X)", tag.c_str(), static_cast<unsigned>(owner),
                static_cast<unsigned>(type)));
}

void TraceRecords::Effect(bool detail, const std::string& name, int32_t type, uint32_t target) {
  if (!detail) return;
  std::string key = Format("fx %s/%X", name.c_str(), static_cast<unsigned>(type));
  if (tags_.size() >= kTraceKeysPerLevel && !tags_.count(key)) return;
  int32_t n = ++tags_[key];
  if (n <= kEffectLines && Budget(detail))
    log_(Format("trace: effect \"%s\" on %08X (type %X)", name.c_str(), static_cast<unsigned>(target),
                static_cast<unsigned>(type)));
}

bool TraceRecords::EnemyTypeFirst(int32_t type) {
  if (type < 0) return false;
  auto it = types_.find(type);
  if (it == types_.end()) it = types_.emplace(type, false).first;
  if (it->second || types_.size() > kEnemyTypesNamed) return false;
  it->second = true;
  return true;
}

void TraceRecords::Summary(bool detail) {
  if (!detail) return;
  std::string line;
  int entries = 0;
  for (const auto& [key, count] : scripts_) {
    line += Format(" %X/%08X x%d", static_cast<unsigned>(key.first), static_cast<unsigned>(key.second), count);
    if (++entries % 12 == 0) log_("trace: script calls of the level:" + line), line.clear();
  }
  if (!line.empty()) log_("trace: script calls of the level:" + line);
  line.clear();
  entries = 0;
  for (const auto& [key, count] : tags_) {
    line += " " + key + " x" + std::to_string(count);
    if (++entries % 10 == 0) log_("trace: tags of the level:" + line), line.clear();
  }
  if (!line.empty()) log_("trace: tags of the level:" + line);
}
