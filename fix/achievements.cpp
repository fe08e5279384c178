#include "achievements.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data_paths.h"
#include "discord.h"
#include "fix.h"
#include "log.h"
#include "patch.h"

namespace {

struct Level {
  int bit;
  const char* scene;
  const char* title;
  const char* id;
};
constexpr Level kLevels[13] = {
    {0, "had01", "Hadric's Hold", "level_hadrics_hold"},   {6, "cor01", "Road to Corvath", "level_road_to_corvath"},
    {9, "vel01", "Escape from Vellan", "level_vellan"},    {1, "hol01", "Hollow Roads", "level_hollow_roads"},
    {2, "hol03", "Hollow King", "level_hollow_king"},      {3, "cit02", "The Ashen Gate", "level_ashen_gate"},
    {7, "cit00", "Top of the Wall", "level_top_of_the_wall"}, {8, "cit04", "The Barbican", "level_barbican"},
    {4, "amb02", "Amberfield", "level_amberfield"},        {10, "vre01", "Vrenna's Lair", "level_vrennas_lair"},
    {11, "crn00", "Carnstair", "level_carnstair"},         {5, "irn01", "The Iron Gate", "level_iron_gate"},
    {12, "emb01", "The Ember Rift", "level_ember_rift"}};

constexpr const char* kHeroNames[kGameHeroes] = {"Vaskel", "Thessar", "Korrin", "Orrick", "Pellam",
                                                 "Caspel", "Mabry",   "Hollis", "Dathen"};
constexpr int kUnlockedHeroes = 6;  // the last three are unlocked in play

struct Deed {
  const char* id;
  const char* name;
  const char* description;
};
constexpr Deed kDeeds[11] = {
    {"coop", "Side by Side", "Complete a level in co-op."},
    {"hero_level_10", "Seasoned Hero", "Raise a hero to level 10."},
    {"every_level", "Quennet", "Complete every level."},
    {"every_level_every_hero", "Every Path Walked", "Complete every level with every hero."},
    {"kills_100", "A Hundred Foes", "Defeat 100 enemies."},
    {"kills_250", "Foe-hewer", "Defeat 250 enemies."},
    {"kills_500", "Blade of the Vale", "Defeat 500 enemies."},
    {"kills_1000", "A Thousand Foes", "Defeat 1,000 enemies."},
    {"kills_5000", "Bane of the Enemy", "Defeat 5,000 enemies."},
    {"fate_one", "Fated", "Complete a level on Fate."},
    {"fate_all", "Ruda-dired", "Complete every level on Fate."}};

constexpr uint64_t kKillThresholds[5] = {100, 250, 500, 1000, 5000};
constexpr const char* kKillIds[5] = {"kills_100", "kills_250", "kills_500", "kills_1000", "kills_5000"};
constexpr DWORD kKillWriteMs = 10000;
constexpr DWORD kNoticeMs = 6000;
constexpr size_t kLineMax = 255;

struct Achievement {
  char id[40];
  char name[48];
  char description[96];
  char date[24];
};

struct Counter {
  char name[48];
  uint64_t value;
};

struct State {
  CRITICAL_SECTION lock;
  bool ready = false;
  bool fate = false;
  Achievement table[kAchievementCount];
  uint64_t enemies = 0;
  Counter counters[kCountersMax];
  int counterCount = 0;
  wchar_t path[MAX_PATH] = L"";
  wchar_t records[MAX_PATH] = L"";
  // The tracker.
  char level[40] = "";
  DWORD levelStart = 0;
  uint64_t levelEnemies = 0;
  char title[48] = "";
  char hero[16] = "";
  DWORD lastKillWrite = 0;
  bool writeFailedTold = false;
  // The file is there but could not be read whole: it is left as it is for the whole session.
  bool unreadable = false;
  // The notice ring.
  Notification ring[kNoticeRing];
  int head = 0, count = 0;
  DWORD headShown = 0;
  uint32_t headSerial = 0;  // counts the notices gone from the head
};
State g;
INIT_ONCE g_lockOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK InitLock(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&g.lock);
  return TRUE;
}

struct Locked {
  Locked() { EnterCriticalSection(AchievementsLock()); }
  ~Locked() { LeaveCriticalSection(AchievementsLock()); }
};

void Copy(char* out, size_t size, const char* text) { lstrcpynA(out, text ? text : "", static_cast<int>(size)); }

void BuildTable() {
  int n = 0;
  for (const Level& level : kLevels) {
    Achievement& a = g.table[n++];
    Copy(a.id, sizeof a.id, level.id);
    Copy(a.name, sizeof a.name, level.title);
    if (std::strncmp(level.title, "The ", 4) == 0)
      std::snprintf(a.description, sizeof a.description, "Complete the %s.", level.title + 4);
    else
      std::snprintf(a.description, sizeof a.description, "Complete %s.", level.title);
  }
  for (int h = 0; h < kGameHeroes; ++h) {
    Achievement& a = g.table[n++];
    std::snprintf(a.id, sizeof a.id, "hero_%s", kHeroNames[h]);
    for (char* c = a.id; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    Copy(a.name, sizeof a.name, kHeroNames[h]);
    std::snprintf(a.description, sizeof a.description, "Complete a level as %s%s", kHeroNames[h],
                  h < kUnlockedHeroes ? "." : " (a hero you unlock).");
  }
  for (const Deed& deed : kDeeds) {
    Achievement& a = g.table[n++];
    Copy(a.id, sizeof a.id, deed.id);
    Copy(a.name, sizeof a.name, deed.name);
    Copy(a.description, sizeof a.description, deed.description);
  }
  for (Achievement& a : g.table) a.date[0] = 0;
}

Achievement* Find(const char* id) {
  for (Achievement& a : g.table)
    if (std::strcmp(a.id, id) == 0) return &a;
  return nullptr;
}

Counter* FindCounter(const char* name) {
  for (int i = 0; i < g.counterCount; ++i)
    if (std::strcmp(g.counters[i].name, name) == 0) return &g.counters[i];
  return nullptr;
}

// Adds to a named counter, creating it while there is room.
void CounterAdd(const char* name, uint64_t amount) {
  if (Counter* c = FindCounter(name)) {
    c->value += amount;
    return;
  }
  if (g.counterCount >= kCountersMax || std::strlen(name) >= sizeof g.counters[0].name) return;
  Counter& c = g.counters[g.counterCount++];
  Copy(c.name, sizeof c.name, name);
  c.value = amount;
}

uint64_t CounterValue(const char* name) {
  Counter* c = FindCounter(name);
  return c ? c->value : 0;
}

void AppendLine(std::string* out, const char* format, ...) __attribute__((format(ms_printf, 2, 3)));
void AppendLine(std::string* out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  out->append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  out->append("\r\n");
}

std::string FileText() {
  std::string text;
  AppendLine(&text, "; Achievements earned in this game (kept by Quennet Fix; Lanthorn shows them).");
  AppendLine(&text, "[unlocked]");
  for (const Achievement& a : g.table)
    if (a.date[0]) AppendLine(&text, "%s = %s", a.id, a.date);
  AppendLine(&text, "%s", "");
  AppendLine(&text, "[counters]");
  AppendLine(&text, "enemies_defeated = %llu", static_cast<unsigned long long>(g.enemies));
  for (int i = 0; i < g.counterCount; ++i)
    AppendLine(&text, "%s = %llu", g.counters[i].name, static_cast<unsigned long long>(g.counters[i].value));
  AppendLine(&text, "%s", "");
  AppendLine(&text, "[list]");
  for (const Achievement& a : g.table) AppendLine(&text, "%s = %s | %s", a.id, a.name, a.description);
  return text;
}

// Under the lock. The old file stays whole until the new one is complete.
void WriteFile() {
  if (!g.path[0] || g.unreadable) return;
  wchar_t fresh[MAX_PATH + 8];
  _snwprintf(fresh, MAX_PATH + 8, L"%ls.new", g.path);
  fresh[MAX_PATH + 7] = 0;
  std::string text = FileText();
  HANDLE file = CreateFileW(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE;
  DWORD error = ok ? 0 : GetLastError();
  if (ok) {
    DWORD written = 0;
    ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size() &&
         FlushFileBuffers(file);
    if (!ok) error = GetLastError();
    CloseHandle(file);
    if (ok && !MoveFileExW(fresh, g.path, MOVEFILE_REPLACE_EXISTING)) {
      ok = false;
      error = GetLastError();
    }
    if (!ok) DeleteFileW(fresh);
  }
  if (!ok && !g.writeFailedTold) {
    g.writeFailedTold = true;
    LogPrint("achievements: could not write QuennetFix\\achievements.txt (error %lu); the old file is kept", error);
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One line of the file (already without its line break, at most kLineMax characters).
void ReadLine(char* line, char* section) {
  char* s = line;
  while (IsBlank(*s)) ++s;
  size_t n = std::strlen(s);
  while (n && (s[n - 1] == '\r' || s[n - 1] == '\n' || s[n - 1] == ' ')) s[--n] = 0;
  if (!n || *s == ';') return;
  if (*s == '[') {
    Copy(section, 32, s);
    return;
  }
  char* equals = std::strchr(s, '=');
  if (!equals) return;
  *equals = 0;
  char* key = s;
  size_t k = std::strlen(key);
  while (k && IsBlank(key[k - 1])) key[--k] = 0;
  char* value = equals + 1;
  while (IsBlank(*value)) ++value;
  for (const char* c = value; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20) return;  // not text this file holds
  if (std::strcmp(section, "[unlocked]") == 0) {
    if (Achievement* a = Find(key)) Copy(a->date, sizeof a->date, value);
  } else if (std::strcmp(section, "[counters]") == 0) {
    if (!*value) return;
    for (const char* c = value; *c; ++c)
      if (*c < '0' || *c > '9') return;
    uint64_t number = std::strtoull(value, nullptr, 10);
    if (std::strcmp(key, "enemies_defeated") == 0) {
      g.enemies = number;
      return;
    }
    for (const char* c = key; *c; ++c)
      if (static_cast<unsigned char>(*c) < 0x21) return;
    if (Counter* c = FindCounter(key)) {
      c->value = number;
    } else if (g.counterCount < kCountersMax && k > 0 && k < sizeof g.counters[0].name) {
      Counter& fresh = g.counters[g.counterCount++];
      Copy(fresh.name, sizeof fresh.name, key);
      fresh.value = number;
    }
  }
}

// Lines of up to 255 characters; the rest of a longer line is passed over. 0 when the file was read
// whole or is not there; else the error that kept it from being read.
DWORD ReadFile() {
  HANDLE file = CreateFileW(g.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
  }
  char section[32] = "";
  char line[kLineMax + 1];
  size_t length = 0;
  bool overlong = false;
  char buffer[4096];
  DWORD got = 0;
  BOOL read = FALSE;
  while ((read = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) {
    for (DWORD i = 0; i < got; ++i) {
      char c = buffer[i];
      if (c == '\n') {
        line[length] = 0;
        if (!overlong) ReadLine(line, section);
        length = 0;
        overlong = false;
      } else if (c == 0) {
        overlong = true;  // binary, not a line of this file
      } else if (length < kLineMax) {
        line[length++] = c;
      } else {
        overlong = true;
      }
    }
  }
  if (length && !overlong) {
    line[length] = 0;
    ReadLine(line, section);
  }
  const DWORD error = read ? 0 : GetLastError();
  CloseHandle(file);
  return read ? 0 : (error ? error : ERROR_READ_FAULT);
}

void LocalDate(char* out, size_t size) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  std::snprintf(out, size, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}

// Under the lock.
void QueueNotice(const char* title, const char* line1, const char* line2, DWORD milliseconds) {
  if (g.count >= kNoticeRing) return;
  Notification& n = g.ring[(g.head + g.count) % kNoticeRing];
  Copy(n.title, sizeof n.title, title);
  Copy(n.line1, sizeof n.line1, line1);
  Copy(n.line2, sizeof n.line2, line2);
  n.milliseconds = milliseconds;
  if (g.count == 0) g.headShown = 0;
  ++g.count;
}

void AppendRecord(const char* id, long seconds, uint64_t enemies, bool fate) {
  if (!g.records[0]) return;
  HANDLE file = CreateFileW(g.records, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LogPrint("record: could not open QuennetFix\\records.txt (error %lu)", GetLastError());
    return;
  }
  std::string text;
  if (GetLastError() != ERROR_ALREADY_EXISTS)
    AppendLine(&text, "; Each level completed: when | level | seconds (-1: not timed) | enemies defeated | fate");
  char date[24];
  LocalDate(date, sizeof date);
  AppendLine(&text, "%s | %s | %ld | %llu | %d", date, id, seconds, static_cast<unsigned long long>(enemies),
             fate ? 1 : 0);
  DWORD written = 0;
  if (!::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size())
    LogPrint("record: could not write QuennetFix\\records.txt (error %lu)", GetLastError());
  CloseHandle(file);
}

const Level* LevelOfBit(int bit) {
  for (const Level& level : kLevels)
    if (level.bit == bit) return &level;
  return nullptr;
}

// A level newly completed according to the game's progress.
void Completed(const Level& level) {
  long seconds = -1;
  uint64_t enemies = 0;
  bool fate = false;
  {
    Locked lock;
    if (!g.level[0] || std::strcmp(g.level, level.id) != 0) return;
    g.level[0] = 0;
    if (g.levelStart) seconds = static_cast<long>((GetTickCount() - g.levelStart) / 1000);
    enemies = g.levelEnemies;
    fate = g.fate;
    char name[48];
    std::snprintf(name, sizeof name, "completed@%s", level.id);
    CounterAdd(name, 1);
    CounterAdd("levels_completed", 1);
    if (fate) {
      std::snprintf(name, sizeof name, "fate@%s", level.id);
      CounterAdd(name, 1);
    }
    WriteFile();
  }
  if (fate) AchievementsEarn("fate_one");
  {
    Locked lock;
    AppendRecord(level.id, seconds, enemies, fate);
  }
  LogPrint("record: %s in %lds, %llu enemies%s", level.id, seconds, static_cast<unsigned long long>(enemies),
           fate ? " (Fate)" : "");
}

struct Hero {
  uint32_t solo, coop;
  float level;
};

Hero ReadHero(int h) {
  const uint8_t* entry = reinterpret_cast<const uint8_t*>(kGameHeroEntries + h * kGameHeroEntrySize);
  Hero hero;
  std::memcpy(&hero.solo, entry, 4);
  std::memcpy(&hero.coop, entry + kHeroCoopMask, 4);
  std::memcpy(&hero.level, entry + kHeroLevel, 4);
  return hero;
}

DWORD WINAPI PollThread(void*) {
  uint32_t previous[kGameHeroes][2] = {};
  bool firstDone = false;
  for (;;) {
    Sleep(1000);
    if (!PatchIsReadable(kGameProgressStart, kGameProgressEnd - kGameProgressStart)) continue;
    uint32_t everyHero = kAllLevels, anyHero = 0;
    bool coop = false;
    Hero heroes[kGameHeroes];
    for (int h = 0; h < kGameHeroes; ++h) {
      heroes[h] = ReadHero(h);
      uint32_t done = (heroes[h].solo | heroes[h].coop) & kAllLevels;
      if (done) {
        char id[24];
        std::snprintf(id, sizeof id, "hero_%s", kHeroNames[h]);
        for (char* c = id; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        AchievementsEarn(id);
      }
      everyHero &= done;
      anyHero |= done;
      if (heroes[h].coop & kAllLevels) coop = true;
      if (heroes[h].level >= 10.0f && heroes[h].level < 100.0f) AchievementsEarn("hero_level_10");
    }
    for (const Level& level : kLevels)
      if (anyHero & (1u << level.bit)) AchievementsEarn(level.id);
    for (int h = 0; h < kGameHeroes; ++h) {
      uint32_t now[2] = {heroes[h].solo, heroes[h].coop};
      for (int m = 0; m < 2; ++m) {
        uint32_t fresh = firstDone ? now[m] & ~previous[h][m] & kAllLevels : 0;
        previous[h][m] = now[m];
        for (int bit = 0; bit < 13; ++bit)
          if (fresh & (1u << bit))
            if (const Level* level = LevelOfBit(bit)) Completed(*level);
      }
    }
    firstDone = true;
    bool fateAll = true;
    {
      Locked lock;
      for (const Level& level : kLevels) {
        char name[48];
        std::snprintf(name, sizeof name, "fate@%s", level.id);
        if (!CounterValue(name)) fateAll = false;
      }
    }
    if (fateAll) AchievementsEarn("fate_all");
    if (coop) AchievementsEarn("coop");
    if (anyHero == kAllLevels) AchievementsEarn("every_level");
    if (everyHero == kAllLevels) AchievementsEarn("every_level_every_hero");
  }
}

bool EndsWith(const char* text, size_t n, const char* end) {
  size_t e = std::strlen(end);
  return n >= e && std::strcmp(text + n - e, end) == 0;
}

}  // namespace

CRITICAL_SECTION* AchievementsLock() {
  InitOnceExecuteOnce(&g_lockOnce, &InitLock, nullptr, nullptr);
  return &g.lock;
}

void AchievementsStart() {
  AchievementsLock();
  BuildTable();
  const char* fate = std::getenv("LANTHORN_FATE");
  if (fate && fate[0] == '1') {
    g.fate = true;
    LogPrint("fate: on (enemies count twice towards the kill deeds)");
  }
  FixPath(g.path, MAX_PATH, L"QuennetFix\\achievements.txt");
  FixPath(g.records, MAX_PATH, L"QuennetFix\\records.txt");
  wchar_t folder[MAX_PATH];
  if (FixPath(folder, MAX_PATH, L"QuennetFix")) CreateDirectoryW(folder, nullptr);
  int earned = 0;
  {
    Locked lock;
    if (const DWORD error = ReadFile()) {
      g.unreadable = true;
      LogPrint("achievements: could not read QuennetFix\\achievements.txt (error %lu); it is left as it is, and this "
               "session's deeds are not saved",
               error);
    }
    g.ready = true;
    WriteFile();
    for (const Achievement& a : g.table)
      if (a.date[0]) ++earned;
  }
  const uint8_t push[5] = {0x68, 0x08, 0xCB, 0x5B, 0x00};
  HANDLE thread = nullptr;
  if (PatchMatches(kGameProgressPush, push, sizeof push))
    thread = CreateThread(nullptr, 0, &PollThread, nullptr, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
    LogPrint("achievements: %d of %d earned", earned, kAchievementCount);
  } else {
    LogPrint("achievements: the game's progress wasn't recognised; only enemies defeated count");
  }
  DiscordStart();
}

void AchievementsEarn(const char* id) {
  if (!id) return;
  Locked lock;
  if (!g.ready) return;
  Achievement* a = Find(id);
  if (!a || a->date[0]) return;
  LocalDate(a->date, sizeof a->date);
  WriteFile();
  LogPrint("achievements: earned \"%s\" (%s)", a->name, a->id);
  if (g_settings.notify) QueueNotice("", a->name, a->description, kNoticeMs);
}

void AchievementsOnKill() {
  uint64_t total;
  {
    Locked lock;
    if (!g.ready) return;
    g.enemies += g.fate ? 2 : 1;
    ++g.levelEnemies;
    if (g.level[0]) {
      char name[48];
      std::snprintf(name, sizeof name, "kills@%s", g.level);
      CounterAdd(name, 1);
    }
    DWORD now = GetTickCount();
    if (now - g.lastKillWrite > kKillWriteMs) {
      g.lastKillWrite = now;
      WriteFile();
    }
    total = g.enemies;
  }
  for (int i = 0; i < 5; ++i)
    if (total >= kKillThresholds[i] || total > 0xFFFFFFFFull) AchievementsEarn(kKillIds[i]);
}

void AchievementsNoteFile(const char* path) {
  if (!g.ready || !path) return;
  const char* base = PathBaseName(path);
  size_t n = std::strlen(base);
  if (n < 9 || n > 20) return;
  char name[21];
  for (size_t i = 0; i <= n; ++i) name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(base[i])));
  if (std::strncmp(name, "char_", 5) == 0) {
    for (const char* hero : kHeroNames) {
      char code[4] = {static_cast<char>(std::tolower(static_cast<unsigned char>(hero[0]))), hero[1], hero[2], 0};
      if (std::strncmp(name + 5, code, 3) == 0) {
        Locked lock;
        Copy(g.hero, sizeof g.hero, hero);
        return;
      }
    }
    return;
  }
  if (!EndsWith(name, n, ".scw") && !EndsWith(name, n, ".scx")) return;
  if (std::strncmp(name, "globscen", 8) == 0 || std::strncmp(name, "loadonce", 8) == 0) return;
  Locked lock;
  if (std::strncmp(name, "cas03", 5) == 0) {
    g.title[0] = 0;
    g.hero[0] = 0;
  } else if (std::strncmp(name, "hol02", 5) == 0) {
    Copy(g.title, sizeof g.title, "Hollow Roads");
  } else if (std::strncmp(name, "crn01", 5) == 0) {
    Copy(g.title, sizeof g.title, "Carnstair");
  } else if (std::strncmp(name, "fgl", 3) == 0) {
    Copy(g.title, sizeof g.title, "A secret level");
  } else {
    for (const Level& level : kLevels) {
      if (std::strncmp(name, level.scene, 5) != 0) continue;
      if (std::strcmp(g.level, level.id) != 0) {
        Copy(g.level, sizeof g.level, level.id);
        g.levelEnemies = 0;
        g.levelStart = GetTickCount();
        if (!g.levelStart) g.levelStart = 1;
      }
      Copy(g.title, sizeof g.title, level.title);
      return;
    }
  }
}

void AchievementsPresence(char title[48], char hero[16]) {
  Locked lock;
  Copy(title, 48, g.title);
  Copy(hero, 16, g.hero);
}

void NotifyQueue(const char* title, const char* line1, const char* line2, DWORD milliseconds) {
  if (!title || !*title) title = "Notification";
  if (!line1) line1 = "";
  if (!line2) line2 = "";
  LogPrint("notify: [%s] \"%s\" - \"%s\"", title, line1, line2);
  if (!g_settings.notify) return;
  Locked lock;
  if (g.count && g.headShown && GetTickCount() - g.headShown > 599 && g.ring[g.head].title[0]) {
    g.head = (g.head + 1) % kNoticeRing;
    --g.count;
    g.headShown = 0;
    ++g.headSerial;
  }
  QueueNotice(title, line1, line2, milliseconds ? milliseconds : 4500);
}

int NotifyWaiting() {
  Locked lock;
  return g.count;
}

bool NotifyHead(Notification* out, uint32_t* serial, DWORD* shownAt) {
  Locked lock;
  if (!g.count) return false;
  if (!g.headShown) g.headShown = GetTickCount() | 1;  // never 0
  *out = g.ring[g.head];
  *serial = g.headSerial;
  *shownAt = g.headShown;
  return true;
}

void NotifyDropHead(uint32_t serial) {
  Locked lock;
  if (!g.count || serial != g.headSerial) return;
  g.head = (g.head + 1) % kNoticeRing;
  --g.count;
  g.headShown = 0;
  ++g.headSerial;
}
