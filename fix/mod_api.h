// The QF_ interface that code mods call (all cdecl), and what the fix's own hooks run of it: the
// mods' hit filters (the hit hook), render and frame hooks (the Direct3D 9 Present), reset hooks
// (before the Direct3D 9 Reset, and once with no device when it is created) and session-end hooks
// (when the game ends, after the fix's last log line and outside the loader lock).
#pragma once

#include <windows.h>

#include "hook_list.h"

extern "C" {
typedef int(__cdecl* HitFilter)(void* victim, int* damage, void* attacker);
typedef int(__cdecl* FrameHook)();
typedef int(__cdecl* RenderHook)(void* device);
typedef int(__cdecl* ResetHook)(void* device);
typedef int(__cdecl* SessionEndHook)();
}

extern HookList g_hitFilters, g_frameHooks, g_renderHooks, g_resetHooks, g_sessionEndHooks;

// Every hit filter in registration order; a filter may change the damage, and one that returns
// 0 cancels the hit (the later ones don't run). False when the hit was cancelled.
bool RunHitFilters(void* victim, int* damage, void* attacker);
// Every render hook with the Direct3D 9 device; every reset hook with the device (or null).
void RunRenderHooks(void* device);
void RunResetHooks(void* device);
// Every session-end hook, in registration order.
void RunSessionEndHooks();

// The game's own damage routine as QF_DealHit calls it: set by the hit hook once it is
// installed; until then QF_DealHit deals nothing.
typedef int(__cdecl* GameDamageRoutine)(void* victim, int damage, void* attacker);
void ModApiSetDamageRoutine(GameDamageRoutine routine);

// The notice queue behind QF_ShowNotification(Ex): set when the achievements side starts; until
// then the notice exports do nothing.
typedef void (*NoticeQueue)(const char* title, const char* line1, const char* line2, DWORD milliseconds);
void ModApiSetNoticeQueue(NoticeQueue queue);

extern "C" {
int QF_RegisterHitFilter(HitFilter filter);
int QF_RegisterFrameHook(FrameHook hook);
int QF_RegisterRenderHook(RenderHook hook);
int QF_RegisterResetHook(ResetHook hook);
int QF_RegisterSessionEndHook(SessionEndHook hook);
int QF_RunFrameHooks();
int QF_IsPlayer(void* character);
int QF_DealHit(void* victim, int damage, void* attacker);
void QF_ShowNotification(const char* line1, const char* line2);
void QF_ShowNotificationEx(const char* title, const char* line1, const char* line2);
int QF_TakeKeyPress(unsigned int code);
void QF_SimulateKeyPress(unsigned int code);
int QF_IsKeyDown(unsigned int code);
void QF_RegisterHotkey(unsigned int code);
}
