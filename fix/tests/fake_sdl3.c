/* A stand-in SDL3.dll for the bad-input tests, with SDL3's names and calling convention. Built
   twice: "wild" has every function the fix binds and one controller that reports what no pad
   can (a nameless pad of an unknown type, listed twice, its triggers below zero, every button
   and every D-pad direction at once); "old" (FAKE_SDL_OLD) lacks SDL_RumbleGamepad, as a
   library older than the fix expects. */
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>

#define EXPORT __declspec(dllexport)

static int g_pad;

EXPORT bool SDL_SetHint(const char* name, const char* value) { (void)name, (void)value; return true; }
EXPORT bool SDL_Init(uint32_t flags) { (void)flags; return true; }
EXPORT const char* SDL_GetError(void) { return "fake"; }
EXPORT uint32_t* SDL_GetGamepads(int* count) {
  uint32_t* ids = malloc(3 * sizeof *ids);
  ids[0] = ids[1] = 7;
  ids[2] = 0;
  if (count) *count = 2;
  return ids;
}
EXPORT void SDL_free(void* p) { free(p); }
EXPORT void* SDL_OpenGamepad(uint32_t id) { return id == 7 ? &g_pad : NULL; }
EXPORT void SDL_CloseGamepad(void* pad) { (void)pad; }
EXPORT bool SDL_GamepadConnected(void* pad) { return pad == &g_pad; }
EXPORT void SDL_UpdateGamepads(void) {}
EXPORT int16_t SDL_GetGamepadAxis(void* pad, int axis) { (void)pad, (void)axis; return -32768; }
EXPORT bool SDL_GetGamepadButton(void* pad, int button) { (void)pad, (void)button; return true; }
EXPORT const char* SDL_GetGamepadName(void* pad) { (void)pad; return NULL; }
EXPORT int SDL_GetGamepadType(void* pad) { (void)pad; return 999; }
EXPORT uint32_t SDL_GetGamepadID(void* pad) { return pad == &g_pad ? 7 : 0; }
#ifndef FAKE_SDL_OLD
EXPORT bool SDL_RumbleGamepad(void* pad, uint16_t low, uint16_t high, uint32_t ms) {
  (void)pad, (void)low, (void)high, (void)ms;
  return false;
}
#endif
EXPORT void* SDL_GetGamepadFromID(uint32_t id) { (void)id; return NULL; }
