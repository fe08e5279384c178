// The journey on the launcher's side: its files, ini values, clock and the environment it sets on
// the launcher's own process, which a game started afterwards inherits.
#include "front/journey.h"

#include <windows.h>

#include "front/front.h"
#include "imgui.h"
#include "ports/launcher_values.h"
#include "ports/ports.h"
#include "shell/console_out.h"
#include "shell/state.h"
#include "ui/effects.h"

namespace {

// Binds the journey's rules to this process: it supplies them with a file reader, ini callbacks
// and a clock. Most functions here build a JourneyFiles from the state and pass it to the overload
// of the same name that takes one. File reads go through one shared cache timed by InterfaceClock,
// which stays at 0 until ImGui has a context. TickJourney is the frame's entry: it runs the quest
// periods first, then refreshes the environment, so the values for the next game follow that
// frame's quest results.
double InterfaceClock() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

// Opened so that a game may replace the file while it is read (its writers move a new file over
// the old one).
FileReadResult ReadSharedFile(const std::string& path, std::string& bytes, std::string& why) {
  bytes.clear();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A missing file is told apart from a failed read and gives no reason text, as a game that was
    // never played simply has none.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return FileReadResult::kMissing;
    why = "Windows error " + std::to_string(e);
    return FileReadResult::kFailed;
  }
  FileReadResult result = FileReadResult::kRead;
  LARGE_INTEGER size = {};
  // An oversized file is turned away before reading. The loop checks the limit again, since the
  // size query can fail and the file can grow meanwhile.
  if (GetFileSizeEx(file, &size) && size.QuadPart > static_cast<LONGLONG>(kMaxAchievementsBytes)) {
    result = FileReadResult::kTooLarge;
  } else {
    char buffer[16384];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) {
        why = "Windows error " + std::to_string(GetLastError());
        result = FileReadResult::kFailed;
        break;
      }
      if (got == 0) break;
      if (bytes.size() + got > kMaxAchievementsBytes) {
        result = FileReadResult::kTooLarge;
        break;
      }
      bytes.append(buffer, got);
    }
  }
  CloseHandle(file);
  // Whatever was read before a failure is dropped, so a caller never gets the first half of a
  // record.
  if (result != FileReadResult::kRead) bytes.clear();
  return result;
}

AchievementsCache& Cache() {
  // Built on first use and kept for the life of the process, so all callers share the same cached
  // records.
  static AchievementsCache cache(ReadSharedFile,
                                 [](const std::string& line) { WriteStandardError("Lanthorn: " + line + "\n"); });
  return cache;
}

JourneyIni LauncherIni() {
  return {[](const char* section, const char* key, const char* value) {
            return ReadLauncherValue(section, key, value);
          },
          [](const char* section, const char* key, const std::string& value) {
            WriteLauncherValue(section, key, value);
          }};
}

std::string FolderOfPort(GameKind kind) {
  const PortInfo& port = kPorts[PortIndexForKind(kind)];
  return PortFolderPath(port.portFolder, port.legacyFolder);
}

// Far enough back that the first tick runs even with the clock at 0: 0 - (-10) is 10, above the
// one-second step.
double g_lastTick = -10;
std::string g_lastVirtues = "-";  // no value the journey gives

}  // namespace

std::vector<AchievementsSource> ListAchievementsFiles(const LauncherState& state) {
  // The folders carry no kind of their own, so their positions in this array matter; keep the
  // order when editing.
  const std::string folders[4] = {FolderOfPort(kKindBelmarkXbox), FolderOfPort(kKindSaldrisXbox),
                                  FolderOfPort(kKindQuennetXbox), FolderOfPort(kKindOlvornXbox)};
  return AchievementsSourcesFor(folders, state.games, state.pcFolder);
}

const AchievementsFile& ReadAchievementsFile(const std::string& path) { return Cache().Read(path, InterfaceClock()); }

JourneyFiles JourneyFilesOf(const LauncherState& state) {
  // The return type is spelled out because a deduced one would return a copy, and the reference
  // handed on would then point at a temporary.
  return {ListAchievementsFiles(state), [](const std::string& path) -> const AchievementsFile& {
            return ReadAchievementsFile(path);
          }};
}

uint64_t DeedCounter(const LauncherState& state, const std::string& counterName) {
  // The first argument's type picks the overload from the journey rules, so this isn't a
  // recursion. The wrappers below work the same way.
  return DeedCounter(JourneyFilesOf(state), counterName);
}

bool IsLevelCompleted(const LauncherState& state, const std::string& gameTag, const std::string& levelId) {
  return IsLevelCompleted(JourneyFilesOf(state), gameTag, levelId);
}

int32_t CountEarnedDeeds(const LauncherState& state, const char* const* ids, size_t count) {
  return CountEarnedDeeds(JourneyFilesOf(state), ids, count);
}

std::vector<Quest> BuildQuests(const LauncherState& state, bool weekly) {
  return BuildQuests(JourneyFilesOf(state), LocalDayNumber(), weekly);
}

uint64_t QuestProgress(const LauncherState& state, const Quest& quest) {
  return QuestProgress(JourneyFilesOf(state), quest);
}

void TickJourney(LauncherState& state) {
  double now = InterfaceClock();
  if (now - g_lastTick >= 1) {
    // Set before the files are checked, so unsettled files are tried again a second later and not
    // on the next frame.
    g_lastTick = now;
    // While a game is writing a file (or a broken one is fresh), the quests wait for it rather
    // than start or finish from a part of it.
    JourneyFiles files = JourneyFilesOf(state);
    if (JourneyFilesSettled(files, now)) RunQuestPeriods(files, LauncherIni(), LocalDayNumber());
  }
  ApplyJourneyEnvironment(state);
}

void ApplyJourneyEnvironment(LauncherState& state) {
  // The files are looked at only for the virtues' bonuses.
  JourneyIni ini = LauncherIni();
  // With virtues off an empty JourneyFiles is passed, which spares the cache and the disk on each
  // frame.
  JourneyEnvironment e = JourneyEnvironmentFor(ReadVirtuesOn(ini) ? JourneyFilesOf(state) : JourneyFiles{}, ini);
  if (e.virtues != g_lastVirtues) {
    g_lastVirtues = e.virtues;
    // A null value removes the variable instead of leaving it empty. The starting "-" makes the
    // first call write or remove it whatever the launcher itself inherited.
    SetEnvironmentVariableA("LANTHORN_VIRTUES", e.virtues.empty() ? nullptr : e.virtues.c_str());
  }
  SetEnvironmentVariableA("LANTHORN_FATE", e.fate ? "1" : nullptr);
  SetEnvironmentVariableA("LANTHORN_COVENRY", e.covenry ? "1" : nullptr);
}

int32_t VirtueRank(const LauncherState& state, int virtue) {
  return VirtueRank(JourneyFilesOf(state), ReadQuestsDone(), virtue);
}

bool IsVirtueSlotted(int virtue) { return IsVirtueSlotted(ReadVirtueSlots(LauncherIni()), virtue); }
bool ReadVirtuesOn() { return ReadVirtuesOn(LauncherIni()); }
bool ReadFateOn() { return ReadFateOn(LauncherIni()); }
int32_t ReadQuestsDone() { return ReadQuestsDone(LauncherIni()); }

void VirtueBonuses(const LauncherState& state, int32_t& dealt, int32_t& taken) {
  // Slots and the count of finished quests are read from the ini on each call, so a change on the
  // page shows at once. Both outputs are overwritten.
  DamageBonuses b = VirtueBonuses(JourneyFilesOf(state), ReadVirtueSlots(LauncherIni()), ReadQuestsDone());
  dealt = b.dealt;
  taken = b.taken;
}
