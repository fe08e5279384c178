/*
 * Decides which audio lines are worth writing and how they read, from plain values alone; what is
 * remembered lives in the budget object and in the caller's `last`.
 */
#include "audio_rules.h"

#include <cstdio>

bool AudioBudget::Take(bool* limitLine) {
  if (limitLine) *limitLine = false;
  if (lines_ >= kAudioLines) return false;
  ++lines_;
  if (lines_ == kAudioLines && limitLine) *limitLine = true;
  return true;
}

bool AudioBudget::NewLevel() {
  bool spent = lines_ >= kAudioLines;
  lines_ = 0;
  return spent;
}

bool AudioCommandLogged(AudioCommand* last, const AudioCommand& now, bool fromLevelScript) {
  bool repeat = last->command == now.command && last->emitter == now.emitter && last->n == now.n &&
                last->a == now.a && last->b == now.b;
  bool thirdChanged = last->c != now.c;
  *last = now;
  // Clearing bit 3 turns 9 into 1 and leaves 1 as it is, so this one test catches exactly those
  // two commands.
  if ((now.command & ~8) == 1) return fromLevelScript && (!repeat || thirdChanged);
  return !repeat || thirdChanged;
}

const char* AudioVoiceState(bool buffer, long status, long cursor, long lastCursor, bool seenBefore) {
  if (!buffer) return "no buffer";
  // The sign is tested as well because -1, the caller's unknown status, has bit 0 set and would
  // otherwise count as playing.
  if (status < 0 || !(status & 1)) return "stopped";
  if (seenBefore && cursor == lastCursor) return "PLAYING BUT STILL";
  return "playing";
}

std::string AudioGroupsText(const float values[16], const float targets[16]) {
  std::string text;
  for (int g = 0; g < 16; ++g) {
    char part[32];
    std::snprintf(part, sizeof part, " %d:%.2f%s", g, static_cast<double>(values[g]),
                  values[g] != targets[g] ? "->" : "");
    text += part;
  }
  return text;
}

uint32_t AudioStreamsHash(const uint32_t* streams, int count) {
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < count; ++i) {
    h ^= streams[i];
    h *= 0x01000193u;
  }
  return h;
}
