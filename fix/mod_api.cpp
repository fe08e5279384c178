/*
 * Keeps the callbacks that code mods register and calls them when the fix's hooks ask for it.
 * Registration and running meet in the global hook lists, which ForEach walks for each kind.
 * QF_DealHit and the notice exports depend on two pointers set through the ModApiSet functions and
 * do nothing while these are null.
 */
#include "mod_api.h"

#include "keys.h"
#include "log.h"
#include "patch.h"

HookList g_hitFilters, g_frameHooks, g_renderHooks, g_resetHooks, g_sessionEndHooks;

namespace {

GameDamageRoutine volatile g_damageRoutine = nullptr;
NoticeQueue volatile g_noticeQueue = nullptr;

constexpr DWORD kNoticeMilliseconds = 4500;
constexpr uintptr_t kPlayerMarkerOffset = 0x7A;  // 16-bit, 99 on a player's character
constexpr uint16_t kPlayerMarker = 99;
constexpr size_t kHitFieldsLength = 0x93 - 0x7A + 1;  // marker .. health, as the damage routine reads them

// Position 0 is handed back to the mod without a log line, as nothing was registered.
int Register(HookList* list, void* callback, const char* what) {
  int position = static_cast<int>(HookListAdd(list, callback));
  if (position) LogPrint("gameplay: registered external %s #%d (%p)", what, position, callback);
  return position;
}

// Calls `each` with every slot in registration order (null for a slot still being filled) until
// it answers false. The count is read again after each call, so a callback registered by a
// callback runs in the same pass.
template <typename Fn, typename Each>
void ForEach(const HookList* list, Each each) {
  for (uint32_t i = 0; i < HookListCount(list) && i < kHookListSize; ++i) {
    void* slot = HookListAt(list, i);
    if (!each(slot ? reinterpret_cast<Fn>(slot) : nullptr)) return;
  }
}

}  // namespace

bool RunHitFilters(void* victim, int* damage, void* attacker) {
  bool goesOn = true;
  ForEach<HitFilter>(&g_hitFilters, [&](HitFilter filter) {
    // The filters share one damage value, so each sees what the earlier ones left there. An empty
    // slot leaves goesOn true.
    if (filter) goesOn = filter(victim, damage, attacker) != 0;
    return goesOn;
  });
  return goesOn;
}

void RunRenderHooks(void* device) {
  // The hooks' results are ignored; answering true keeps the pass going, so no hook can stop the
  // others through its result.
  ForEach<RenderHook>(&g_renderHooks, [&](RenderHook hook) {
    if (hook) hook(device);
    return true;
  });
}

void RunResetHooks(void* device) {
  ForEach<ResetHook>(&g_resetHooks, [&](ResetHook hook) {
    if (hook) hook(device);
    return true;
  });
}

void RunSessionEndHooks() {
  ForEach<SessionEndHook>(&g_sessionEndHooks, [&](SessionEndHook hook) {
    if (hook) hook();
    return true;
  });
}

void ModApiSetDamageRoutine(GameDamageRoutine routine) { g_damageRoutine = routine; }
void ModApiSetNoticeQueue(NoticeQueue queue) { g_noticeQueue = queue; }

extern "C" {

int QF_RegisterHitFilter(HitFilter filter) {
  return Register(&g_hitFilters, reinterpret_cast<void*>(filter), "hit filter");
}
int QF_RegisterFrameHook(FrameHook hook) { return Register(&g_frameHooks, reinterpret_cast<void*>(hook), "frame hook"); }
int QF_RegisterRenderHook(RenderHook hook) {
  return Register(&g_renderHooks, reinterpret_cast<void*>(hook), "render hook");
}
int QF_RegisterResetHook(ResetHook hook) { return Register(&g_resetHooks, reinterpret_cast<void*>(hook), "reset hook"); }

int QF_RegisterSessionEndHook(SessionEndHook hook) {
  return Register(&g_sessionEndHooks, reinterpret_cast<void*>(hook), "session-end hook");
}

int QF_RunFrameHooks() {
  int result = 0;
  ForEach<FrameHook>(&g_frameHooks, [&](FrameHook hook) {
    // The last slot decides the result: hooks that return 5 and then 0 give 0, and so does a last
    // slot still being filled.
    result = hook ? hook() : 0;
    return true;
  });
  return result;
}

int QF_IsPlayer(void* character) {
  if (!character) return 0;
  auto* marker = static_cast<const uint8_t*>(character) + kPlayerMarkerOffset;
  // The pointer comes from a mod, so both bytes of the marker are checked before they are read.
  if (!PatchIsReadable(marker, 2)) return 0;
  return *reinterpret_cast<const uint16_t*>(marker) == kPlayerMarker ? 1 : 0;
}

int QF_DealHit(void* victim, int damage, void* attacker) {
  // One read of the volatile pointer, so the null test and the call use the same value.
  GameDamageRoutine routine = g_damageRoutine;
  if (!routine || !victim) return 0;
  // The damage routine reads up to the health field, so the whole range of 26 bytes is checked,
  // not just the marker.
  if (!PatchIsReadable(static_cast<const uint8_t*>(victim) + kPlayerMarkerOffset, kHitFieldsLength)) return 0;
  return routine(victim, damage, attacker);
}

void QF_ShowNotification(const char* line1, const char* line2) { QF_ShowNotificationEx(nullptr, line1, line2); }

void QF_ShowNotificationEx(const char* title, const char* line1, const char* line2) {
  NoticeQueue queue = g_noticeQueue;
  if (!queue) return;
  // A null or empty title becomes the default one, which is how QF_ShowNotification gets it; null
  // lines become empty strings, so the queue gets no null text.
  queue(title && *title ? title : "Notification", line1 ? line1 : "", line2 ? line2 : "", kNoticeMilliseconds);
}

int QF_TakeKeyPress(unsigned int code) { return static_cast<int>(KeysTakePress(code)); }
void QF_SimulateKeyPress(unsigned int code) { KeysSimulatePress(code); }
int QF_IsKeyDown(unsigned int code) { return KeysIsDown(code) ? 1 : 0; }
void QF_RegisterHotkey(unsigned int code) { KeysRegisterHotkey(code); }

}  // extern "C"
