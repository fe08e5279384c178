// The frame limiter: paces the game's frames to the target rate with a waitable timer and a
// final spin, measures every frame, writes statistics and slow-frame lines into the log and, in
// the detailed mode, samples where the game's frame thread is stuck.
#pragma once

#include <windows.h>

// Eight counters per frame, taken and cleared by the limiter each frame.
struct FrameCounters {
  volatile LONG filesOpened;
  volatile LONG kilobytesRead;
  volatile LONG draws;
  volatile LONG draws3D;
  volatile LONG newTextures;
  volatile LONG newVertexBuffers;
  volatile LONG kilobytes2D;
  volatile LONG readMicroseconds;
};
extern FrameCounters g_frameCounters;
// The base name of the last file the game opened, for the slow-frame lines.
extern char g_lastFileName[96];

extern LONGLONG g_qpcFrequency;

// Counter frequency, frame period and the waitable timer; logs the "timer:" line.
void LimiterSetUpTimer(int targetFps);

// Called by the game's frame-function detour with all registers saved.
extern "C" void LimiterOnFrame();
// Called by the Present hook before the real Present: paces presents that come without the
// frame function (the game's front-end screens).
void LimiterPresentFallback();
// The counter values before and after the real Present of this frame.
void LimiterNotePresent(LONGLONG start, LONGLONG end);
// With V-Sync on: a display slower than the target rate lowers it. Returns the new rate, or 0
// when nothing changed.
unsigned LimiterCapToRefresh(unsigned refreshHz);
// The statistics lines of the interval up to `now`.
void LimiterReportStats(LONGLONG now);
// The thread id of the game's frame function (0 until it first ran).
DWORD LimiterFrameThread();

// Starts the stall sampler (detailed log only); false when the thread could not be made.
bool StallSamplerStart();
