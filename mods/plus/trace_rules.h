// The level's detail traces: one budget of lines a level, what level-script commands, animation
// tags and effects ran with their per-key limits and the level's summary, and the enemy types
// met. Plain C++; the game side reads the game's memory and hands the facts in. Game thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

constexpr uint32_t kTraceLinesPerLevel = 40000;
constexpr size_t kEnemyTypesNamed = 64;
// Distinct script commands and tags a level keeps: calls of a new one beyond are neither counted
// nor written, so that a level of ever new addresses cannot grow the tables without end.
constexpr size_t kTraceKeysPerLevel = 4096;

// A printable name: 4 to 40 bytes of 32..126 followed by a zero byte, within `available` bytes.
bool TracePrintableName(const char* bytes, size_t available, std::string* out);

class TraceRecords {
 public:
  using LogFn = std::function<void(const std::string&)>;
  explicit TraceRecords(LogFn log) : log_(std::move(log)) {}

  // One detail line more: true while [Log] Detail is on and fewer than 40,000 were asked for in
  // this level (the count goes on past the limit).
  bool Budget(bool detail);
  // A level start; a retry keeps the count and the tables.
  void LevelStart(bool retry);
  uint32_t Count() const { return count_; }

  // A level-script command the game ran, with the three floats of its position when readable.
  void Script(bool detail, uint32_t command, uint32_t address, const float* position);
  void Tag(bool detail, const std::string& tag, int32_t type, uint32_t owner);
  void Effect(bool detail, const std::string& name, int32_t type, uint32_t target);
  // True the first time `type` is met while the game runs, while at most 64 types are known.
  bool EnemyTypeFirst(int32_t type);
  // The level's script calls and tags, 12 and 10 entries a line.
  void Summary(bool detail);
  size_t EnemyTypesKnown() const { return types_.size(); }
  size_t ScriptKeys() const { return scripts_.size(); }
  size_t TagKeys() const { return tags_.size(); }

 private:
  LogFn log_;
  uint32_t count_ = 0;
  std::map<std::pair<uint32_t, uint32_t>, int32_t> scripts_;
  std::map<std::string, int32_t> tags_;
  std::map<int32_t, bool> types_;
};
