#include "app/ach/ach.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include "app/files.h"
#include "app/log.h"

namespace ach {
namespace {

using logx::Level;

constexpr size_t kMaxCounters = 4096;
constexpr size_t kMaxName = 63;
constexpr double kKillSaveSeconds = 10;

struct Tracker {
  std::mutex lock;
  bool started = false;
  bool can_write = false;
  std::filesystem::path file, records;
  std::string title;
  std::vector<Def> defs;
  State state;
  std::function<void(const Def&)> notify;
  std::function<double()> clock;
  bool fate = false;
  std::string level;  // current level id, empty for none
  double level_start = 0;
  uint64_t level_enemies = 0;
  bool dirty = false;
  double last_save = -1e9;
};

Tracker& T() {
  static Tracker* t = new Tracker;  // never destroyed: the process ends without destructors
  return *t;
}

double Now(Tracker& t) {
  if (t.clock) return t.clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string LocalStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

const Def* FindDef(Tracker& t, const char* id) {
  if (!id) return nullptr;
  for (const Def& d : t.defs)
    if (d.id && strcmp(d.id, id) == 0) return &d;
  return nullptr;
}

bool Earned(Tracker& t, const std::string& id) {
  for (auto& [k, v] : t.state.unlocked)
    if (k == id && !v.empty()) return true;
  return false;
}

uint64_t* CounterSlot(Tracker& t, const std::string& name, bool create) {
  for (auto& [k, v] : t.state.counters)
    if (k == name) return &v;
  if (!create || t.state.counters.size() >= kMaxCounters || name.size() > kMaxName) return nullptr;
  t.state.counters.emplace_back(name, 0);
  return &t.state.counters.back().second;
}

void Add(Tracker& t, const std::string& name, uint64_t n) {
  if (uint64_t* v = CounterSlot(t, name, true)) *v += n;
  t.dirty = true;
}

void Save(Tracker& t) {
  if (!t.started) return;
  t.last_save = Now(t);
  t.dirty = false;
  if (!t.can_write) return;
  std::string why;
  if (!app::WriteFileAtomic(t.file, FormatFile(t.title, t.defs, t.state), &why))
    logx::Write(Level::Error, "achievements: %s", why.c_str());
}

// Earns with the lock held; the deed to announce comes back.
std::optional<Def> EarnLocked(Tracker& t, const char* id) {
  const Def* d = FindDef(t, id);
  if (!d || Earned(t, id)) return std::nullopt;
  std::string stamp = LocalStamp();
  bool replaced = false;
  for (auto& [k, v] : t.state.unlocked)
    if (k == id) v = stamp, replaced = true;
  if (!replaced) t.state.unlocked.emplace_back(id, stamp);
  Save(t);
  logx::Write(Level::Info, "achievements: earned \"%s\" (%s)", d->title ? d->title : id, id);
  return *d;
}

void Announce(Tracker& t, const std::optional<Def>& d) {
  if (d && t.notify) t.notify(*d);
}

uint32_t Percent(const char* text, bool& ok) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  ok = end != text;
  if (v < 25) v = 25;
  if (v > 300) v = 300;
  return static_cast<uint32_t>(v);
}

struct Virtues {
  uint32_t dealt = 100, taken = 100;
};

const Virtues& ReadVirtues() {
  static const Virtues v = [] {
    Virtues r;
    const char* env = std::getenv("LANTHORN_VIRTUES");
    if (!env || !*env) return r;
    if (!ParseVirtues(env, r.dealt, r.taken)) {
      logx::Write(Level::Info, "achievements: LANTHORN_VIRTUES \"%.40s\" is not \"dealt,taken\"; using 100,100", env);
      return r;
    }
    logx::Write(Level::Info, "achievements: virtues give %u%% damage dealt, %u%% taken", r.dealt, r.taken);
    return r;
  }();
  return v;
}

bool FateInEnvironment() {
  const char* v = std::getenv("LANTHORN_FATE");
  return v && v[0] == '1';
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

}  // namespace

bool ParseVirtues(const char* text, uint32_t& dealt, uint32_t& taken) {
  dealt = taken = 100;
  if (!text) return false;
  const char* comma = strchr(text, ',');
  bool ok1 = false, ok2 = false;
  uint32_t d = Percent(text, ok1);
  uint32_t t = comma ? Percent(comma + 1, ok2) : 100;
  if (!ok1 || !comma || !ok2) return false;
  dealt = d;
  taken = t;
  return true;
}

std::string FormatFile(const std::string& game_title, const std::vector<Def>& defs, const State& state) {
  std::string out = "; Achievements earned in " + (game_title.empty() ? std::string("this game") : game_title) +
                    " (kept by the port; Lanthorn shows them).\r\n[unlocked]\r\n";
  for (auto& [id, when] : state.unlocked)
    if (!when.empty()) out += id + " = " + when + "\r\n";
  out += "\r\n[counters]\r\n";
  uint64_t enemies = 0;
  for (auto& [k, v] : state.counters)
    if (k == "enemies_defeated") enemies = v;
  out += "enemies_defeated = " + std::to_string(enemies) + "\r\n";
  for (auto& [k, v] : state.counters)
    if (k != "enemies_defeated") out += k + " = " + std::to_string(v) + "\r\n";
  out += "\r\n[list]\r\n";
  for (const Def& d : defs) {
    if (!d.id) continue;
    out += std::string(d.id) + " = " + (d.title ? d.title : d.id) + " | " + (d.description ? d.description : "") +
           "\r\n";
  }
  return out;
}

State ParseFile(const std::string& text) {
  State s;
  std::string section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = TrimRight(text.substr(pos, nl - pos));
    pos = nl + 1;
    size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos || line[a] == ';') continue;
    line = line.substr(a);
    if (line[0] == '[') {
      section = line.substr(0, 31);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = TrimRight(line.substr(0, eq));
    std::string value = line.substr(eq + 1);
    size_t v = value.find_first_not_of(' ');
    value = v == std::string::npos ? std::string() : value.substr(v);
    if (key.empty() || key.size() > kMaxName) continue;
    if (section == "[unlocked]") {
      if (value.empty()) continue;
      value = TrimRight(value.substr(0, 63));
      if (value.empty()) continue;
      bool replaced = false;
      for (auto& [k, w] : s.unlocked)
        if (k == key) w = value, replaced = true;
      if (!replaced && s.unlocked.size() < kMaxCounters) s.unlocked.emplace_back(key, value);
    } else if (section == "[counters]") {
      uint64_t n = std::strtoull(value.c_str(), nullptr, 10);
      if (!value.empty() && value[0] == '-') n = 0;
      bool replaced = false;
      for (auto& [k, w] : s.counters)
        if (k == key) w = n, replaced = true;
      if (!replaced && s.counters.size() < kMaxCounters) s.counters.emplace_back(key, n);
    }
  }
  return s;
}

void Start(const Setup& setup) {
  Tracker& t = T();
  std::lock_guard lock(t.lock);
  t.file = setup.folder / "achievements.txt";
  t.records = setup.folder / "records.txt";
  t.title = setup.game_title;
  t.defs = setup.defs;
  t.notify = setup.notify;
  t.clock = setup.clock;
  t.state = State{};
  t.level.clear();
  t.dirty = false;
  t.fate = FateInEnvironment();
  std::string text;
  switch (app::ReadWholeFile(t.file, text, 4u << 20)) {
    case app::ReadResult::Ok:
      t.state = ParseFile(text);
      t.can_write = true;
      break;
    case app::ReadResult::Missing:
      t.can_write = true;
      break;
    case app::ReadResult::TooLarge:
    case app::ReadResult::Failed:
      logx::Write(Level::Error, "achievements: %s could not be read; deeds of this run are not saved",
                  app::PathText(t.file).c_str());
      t.can_write = false;
      break;
  }
  t.started = true;
  int earned = 0;
  for (const Def& d : t.defs)
    if (d.id && Earned(t, d.id)) ++earned;
  Save(t);
  if (FateOn()) logx::Write(Level::Info, "fate: on (enemies count twice towards the kill deeds)");
  logx::Write(Level::Info, "achievements: %d of %d earned", earned, static_cast<int>(t.defs.size()));
}

void Flush() {
  Tracker& t = T();
  std::lock_guard lock(t.lock);
  if (t.dirty) Save(t);
}

void Unlock(const char* id) {
  Tracker& t = T();
  std::optional<Def> d;
  {
    std::lock_guard lock(t.lock);
    d = EarnLocked(t, id);
  }
  Announce(t, d);
}

bool Has(const char* id) {
  Tracker& t = T();
  std::lock_guard lock(t.lock);
  return id && Earned(t, id);
}

void LevelStarted(const char* id) {
  if (!id || !*id) return;
  Tracker& t = T();
  std::lock_guard lock(t.lock);
  if (t.level == id) return;
  t.level = std::string(id).substr(0, kMaxName);
  t.level_start = Now(t);
  t.level_enemies = 0;
  logx::Write(Level::Detail, "achievements: level %s started", t.level.c_str());
}

void LevelDone(const char* id) {
  Tracker& t = T();
  std::optional<Def> fate_deed;
  {
    std::lock_guard lock(t.lock);
    if (!id || t.level.empty() || t.level != id) return;
    std::string level = t.level;
    t.level.clear();
    long seconds = static_cast<long>(Now(t) - t.level_start);
    if (seconds < 0) seconds = 0;
    bool fate = FateOn();
    Add(t, "completed@" + level, 1);
    Add(t, "levels_completed", 1);
    if (fate) Add(t, "fate@" + level, 1);
    Save(t);
    if (fate) fate_deed = EarnLocked(t, "fate_one");
    std::string line;
    char buf[160];
    snprintf(buf, sizeof buf, " | %s | %ld | %llu | %d\r\n", level.c_str(), seconds,
             static_cast<unsigned long long>(t.level_enemies), fate ? 1 : 0);
    line = LocalStamp() + buf;
    if (t.can_write) {
      std::error_code ec;
      bool fresh = !std::filesystem::exists(t.records, ec);
      if (fresh) line = "; Each level completed: when | level | seconds (-1: not timed) | enemies defeated | fate\r\n" + line;
      if (!app::AppendToFile(t.records, line))
        logx::Write(Level::Error, "achievements: could not add to %s", app::PathText(t.records).c_str());
    }
    logx::Write(Level::Info, "record: %s in %lds, %llu enemies%s", level.c_str(), seconds,
                static_cast<unsigned long long>(t.level_enemies), fate ? " (Fate)" : "");
  }
  Announce(t, fate_deed);
}

bool FateDone(const char* id) {
  if (!id) return false;
  Tracker& t = T();
  std::lock_guard lock(t.lock);
  uint64_t* v = CounterSlot(t, std::string("fate@") + id, false);
  return v && *v != 0;
}

void Defeated() {
  Tracker& t = T();
  std::vector<std::optional<Def>> earned;
  {
    std::lock_guard lock(t.lock);
    Add(t, "enemies_defeated", FateOn() ? 2 : 1);
    ++t.level_enemies;
    if (!t.level.empty()) Add(t, "kills@" + t.level, 1);
    uint64_t total = *CounterSlot(t, "enemies_defeated", true);
    static const struct {
      uint64_t at;
      const char* id;
    } kSteps[] = {{100, "kills_100"}, {250, "kills_250"}, {500, "kills_500"}, {1000, "kills_1000"}, {5000, "kills_5000"}};
    for (auto& s : kSteps)
      if (total >= s.at) earned.push_back(EarnLocked(t, s.id));
    if (t.dirty && Now(t) - t.last_save >= kKillSaveSeconds) Save(t);
  }
  for (auto& d : earned) Announce(t, d);
}

uint64_t Counter(const std::string& name) {
  Tracker& t = T();
  std::lock_guard lock(t.lock);
  uint64_t* v = CounterSlot(t, name, false);
  return v ? *v : 0;
}

void SharedDeeds(std::vector<Def>& list) {
  list.push_back({"kills_100", "A Hundred Fallen", "Defeat 100 enemies."});
  list.push_back({"kills_250", "Two Hundred and Fifty", "Defeat 250 enemies."});
  list.push_back({"kills_500", "Five Hundred Fallen", "Defeat 500 enemies."});
  list.push_back({"kills_1000", "A Thousand Fallen", "Defeat 1,000 enemies."});
  list.push_back({"kills_5000", "Five Thousand Fallen", "Defeat 5,000 enemies."});
  list.push_back({"fate_one", "Tempting Fate", "Complete a level with Fate on."});
  list.push_back({"fate_all", "Master of Fate", "Complete every level with Fate on."});
}

uint32_t VirtueTaken() { return ReadVirtues().taken; }
uint32_t VirtueDealt() { return ReadVirtues().dealt; }

bool CovenryOn() {
  static const bool on = [] {
    const char* v = std::getenv("LANTHORN_COVENRY");
    return v && strcmp(v, "1") == 0;
  }();
  return on;
}

bool FateOn() {
  Tracker& t = T();
  return t.started ? t.fate : FateInEnvironment();
}

}  // namespace ach
