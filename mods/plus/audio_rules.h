// The audio diagnostics' rules: one budget of 3000 lines a level shared by every audio line, the
// repeat rule of the game's audio commands, the state of a stream voice and the volume groups'
// line. Plain C++; the game side reads the game's sound data. Game thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr int kAudioLines = 3000;

class AudioBudget {
 public:
  // True when one more line may be written (and counts it); `limitLine` is set when this line is
  // the 3000th, after which "audio: log limit reached" follows once.
  bool Take(bool* limitLine);
  bool Spent() const { return lines_ >= kAudioLines; }
  // A level's packages were listed: true when the budget had been spent.
  bool NewLevel();
  int Lines() const { return lines_; }

 private:
  int lines_ = 0;
};

struct AudioCommand {
  int32_t command = -1;
  uint8_t emitter = 0;
  int32_t n = 0;
  float a = 0, b = 0, c = 0;
};

// Whether an audio command is logged: commands 1 and 9 only from the level script, a repeat
// (same command, emitter, n and first two floats) only when the third float changed. `last` is
// the call before, updated.
bool AudioCommandLogged(AudioCommand* last, const AudioCommand& now, bool fromLevelScript);
// The return address of a call from the level script.
inline bool AudioFromLevelScript(uint32_t returnAddress) {
  return returnAddress >= 0x45DB30 && returnAddress <= 0x45DFFF;
}

// "no buffer", "stopped", "PLAYING BUT STILL" (playing, the cursor where it was) or "playing".
const char* AudioVoiceState(bool buffer, long status, long cursor, long lastCursor, bool seenBefore);

// " %d:%.2f%s" per group, "->" while the value is not yet its target.
std::string AudioGroupsText(const float values[16], const float targets[16]);

// 32-bit FNV-1a over whole words.
uint32_t AudioStreamsHash(const uint32_t* streams, int count);
