/*
 * Turns the text of records files into lists and display values, keeping no state. AppendRecords
 * adds to the list it is given, so several files can be gathered before sorting. BestRecordRows
 * keeps first-seen order, so sorting beforehand puts the level of the newest record on top.
 */
#include "front/journey_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "front/journey_tables.h"

void AppendRecords(const std::string& text, RecordLineScanner scan, std::vector<LevelRecord>& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, std::min(end - pos, kRecordLineBytes));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    // The scanner is not told these sizes, so it must itself stop at 23 and 63 characters plus the
    // closing zero.
    char when[24] = {}, level[64] = {};
    long seconds = -1;
    unsigned long long enemies = 0;
    int fate = 0;
    // The fate field may be missing; it then stays 0.
    if (scan(line.c_str(), when, level, &seconds, &enemies, &fate) < 4) continue;
    LevelRecord r;
    r.when = when;
    while (!r.when.empty() && (r.when.back() == ' ' || r.when.back() == '\t')) r.when.pop_back();
    r.level = level;
    r.seconds = seconds;
    r.enemies = enemies;
    r.fate = fate != 0;
    out.push_back(std::move(r));
  }
}

void SortRecordsNewestFirst(std::vector<LevelRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const LevelRecord& a, const LevelRecord& b) { return a.when.compare(b.when) > 0; });
}

std::vector<BestRecordRow> BestRecordRows(const std::vector<LevelRecord>& records) {
  std::vector<BestRecordRow> rows;
  // Holds positions, not pointers, because rows may move as it grows.
  std::unordered_map<std::string, size_t> index;
  for (const LevelRecord& r : records) {
    auto found = index.find(r.level);
    if (found == index.end()) {
      found = index.emplace(r.level, rows.size()).first;
      rows.push_back(BestRecordRow{r.level});
    }
    BestRecordRow& row = rows[found->second];
    // An untimed run (-1) must not count as the fastest.
    if (r.seconds >= 0 && (row.fastest < 0 || r.seconds < row.fastest)) row.fastest = r.seconds;
    row.mostEnemies = std::max<uint64_t>(row.mostEnemies, r.enemies);
    ++row.times;
  }
  return rows;
}

std::string RecordTimeText(long seconds) {
  if (seconds < 0) return "-";
  char text[48];
  // 125 gives "2:05"; there are no hours, so 3600 gives "60:00".
  std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

std::string MinstrelDisplayName(const std::string& entryName) {
  std::string name = entryName;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  if (name.size() > 4 && lower(name[0]) == 'm' && lower(name[1]) == 's' && lower(name[2]) == 'x' && name[3] == '_') {
    name.erase(0, 4);
  }
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

MapPlacement PlaceJourneyMap(float width, float height, float u) {
  MapPlacement p{width, 0.515f * width, 0};
  // For 1000 x 400 at u = 1, 515 exceeds 394, so the map becomes 394 high, about 765 wide and
  // shifted about 117.5.
  if (p.height > height - 6 * u && height > 200 * u) {
    p.height = height - 6 * u;
    p.width = p.height / 0.515f;
    p.shift = (width - p.width) / 2;
  }
  return p;
}
