// The on-screen notice's timing and size, apart from GDI and Direct3D.
#pragma once

#include <cstdint>

struct NoticeTiming {
  uint32_t total;       // ms shown
  uint32_t fadeStart;   // ms from which it fades out
  uint32_t fadeLength;  // ms
};

// 0: 6000 ms with the fade from 5400; up to 600 ms: the fade over the last tenth; longer: the
// fade over the last 600 ms.
inline NoticeTiming NoticeTimes(uint32_t milliseconds) {
  if (milliseconds == 0) return {6000, 5400, 600};
  if (milliseconds <= 600) {
    uint32_t start = milliseconds * 9 / 10, rest = milliseconds - start;
    return {milliseconds, start, rest ? rest : 600};
  }
  return {milliseconds, milliseconds - 600, 600};
}

// The panel's opacity (0..255) after `elapsed` ms: faded in over the first 300 ms, out from the
// fade's start.
inline int NoticeAlpha(uint32_t elapsed, const NoticeTiming& t) {
  if (elapsed < 300) return static_cast<int>(elapsed * 255 / 300);
  if (elapsed >= t.fadeStart) {
    uint32_t left = elapsed < t.total ? t.total - elapsed : 0;
    return static_cast<int>(uint64_t(left) * 255 / t.fadeLength);
  }
  return 255;
}

struct NoticePanel {
  int width, height, margin;
};

// By the screen's height: 288 x 72 below 648 lines, 880 x 220 from 1989, in between H / 9 high and
// four times as wide; the margin to the bottom-right corner is H / 40.
inline NoticePanel NoticePanelFor(int screenHeight) {
  int h = screenHeight < 648 ? 72 : screenHeight < 1989 ? screenHeight / 9 : 220;
  return {screenHeight < 648 ? 288 : screenHeight < 1989 ? 4 * h : 880, h, screenHeight / 40};
}
