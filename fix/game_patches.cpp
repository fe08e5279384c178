// The check of the game's executable and the patches the DLL entry point makes itself. Each
// site is compared byte for byte first; one that differs leaves only its own feature off.
#include <windows.h>

#include <cstring>

#include "fix.h"
#include "game.h"
#include "gameplay.h"
#include "graphics.h"
#include "hints.h"
#include "icons.h"
#include "limiter.h"
#include "log.h"
#include "movies.h"
#include "patch.h"
#include "sound.h"

namespace {

bool PatchCheckGame() {
  HMODULE game = GetModuleHandleA(nullptr);
  if (reinterpret_cast<uintptr_t>(game) != kGameImageBase) {
    LogPrint("not patching: unexpected image base %p", static_cast<void*>(game));
    return false;
  }
  if (!PatchIsReadable(kGameFrameFunction, 6) || !PatchIsReadable(kGameFrameCapCompare, 6) ||
      !PatchIsReadable(kGameFrameCap, 4)) {
    LogPrint("not patching: expected game memory not present");
    return false;
  }
  if (std::memcmp(reinterpret_cast<const void*>(kGameFrameFunction), kGameFramePrologue, 6) != 0 ||
      std::memcmp(reinterpret_cast<const void*>(kGameFrameCapCompare), kGameFrameCapCompareBytes, 6) != 0) {
    LogPrint("not patching: unsupported quennet.exe version (signature mismatch)");
    return false;
  }
  LogPrint("quennet.exe recognised; built-in frame cap = %d", *reinterpret_cast<const int*>(kGameFrameCap));
  return true;
}

bool PatchFrameFunction() {
  switch (PatchDetour(kGameFrameFunction, kGameFramePrologue, 6, &LimiterOnFrame)) {
    case DetourResult::Written:
      return true;
    case DetourResult::NoMemory:
      LogPrint("not patching: no memory for code");
      return false;
    default:
      LogPrint("not patching: hook write failed");
      return false;
  }
}

// Only once the frame function leads to the limiter, which paces every frame from then on.
void LimiterDisableBuiltinCap() {
  int cap = *reinterpret_cast<const int*>(kGameFrameCap);
  if (!g_settings.limiter) {
    LogPrint("Limiter=0: keeping the game's own limiter (%d fps), measuring only", cap);
    return;
  }
  const int zero = 0;
  if (PatchWrite(kGameFrameCap, &zero, 4))
    LogPrint("built-in busy-wait limiter disabled; Quennet Fix limiter at %d fps", g_settings.targetFps);
  else
    LogPrint("warning: could not disable built-in cap");
}

void GraphicsPatchModeList() {
  const uint8_t nops[2] = {0x90, 0x90};
  if (!PatchChecked(kGameModeFilter, kGameModeFilterBytes, sizeof kGameModeFilterBytes,
                    kGameModeFilterJump - kGameModeFilter, nops, 2)) {
    LogPrint("graphics: 4:3-only mode filter not found, not patching");
    return;  // the label goes with the filter
  }
  LogPrint("graphics: removed the game's 4:3-only display mode filter");

  // mov edx, [render height]
  uint8_t load[6] = {0x8B, 0x15};
  DWORD* height = GraphicsRenderHeightAddress();
  std::memcpy(load + 2, &height, 4);
  if (PatchChecked(kGameModeLabel, kGameModeLabelBytes, sizeof kGameModeLabelBytes, 0, load, sizeof load))
    LogPrint("graphics: resolution list shows the real height");
  else
    LogPrint("graphics: resolution label code not found, not patching");
}

// All three stores or none: a half-patched menu would show some buttons and not others.
void ExtrasShowDeveloperButtons() {
  for (uintptr_t site : kGameDeveloperButtons) {
    if (!PatchMatches(site, kGameDeveloperButtonStore, sizeof kGameDeveloperButtonStore)) {
      LogPrint("extras: developer buttons code not recognised");
      return;
    }
  }
  const uint8_t nop4[4] = {0x0F, 0x1F, 0x40, 0x00};
  PatchPiece pieces[3];
  for (int i = 0; i < 3; ++i) pieces[i] = {kGameDeveloperButtons[i], nop4, sizeof nop4};
  if (PatchWriteAll(pieces, 3))
    LogPrint("extras: developer buttons shown (Debug Game, Win Game, Restart Game) - testing");
  else
    LogPrint("extras: developer buttons could not be written; the menu is left as it was");
}

void InputRemoveRebuildPause() {
  const uint8_t zero = 0;
  if (PatchChecked(kGameInputPause, kGameInputPauseBytes, sizeof kGameInputPauseBytes,
                   kGameInputPauseValue - kGameInputPause, &zero, 1))
    LogPrint("input: removed the 50 ms pause on screen changes");
  else
    LogPrint("input: rebuild pause not recognised; left as is");
}

}  // namespace

void PatchGameAtStartup() {
  if (!PatchCheckGame()) return;
  if (!PatchFrameFunction()) return;
  LimiterDisableBuiltinCap();
  MoviesInstall();
  if (g_settings.graphics.enabled) GraphicsPatchModeList();
  // Controller hints and button names, button pictures in fonts, the pointer and vibration.
  if (g_settings.gamepadEnabled) HintsInstall();
  IconsInstall();
  if (g_settings.gamepadEnabled) HintsInstallPointerAndVibration();
  SoundSetUp();
  if (g_settings.developerButtons) ExtrasShowDeveloperButtons();
  InputRemoveRebuildPause();
  GameplayInstall();
  g_gamePatched = true;
}
