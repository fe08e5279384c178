// Versus cheers and music as commands to the game's audio function: the [PvP] Cheer_<level> and
// Music_<level> values, read once a run, split into alternatives (";", at most 16) chosen by the
// tick count and into commands ("+"), each "command emitter n a b c". What reads the file, calls
// the game and writes the log goes through `VersusAudioIo`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct AudioCommand {
  int32_t command, emitter, n;
  float a, b, c;
};

// The built-in cheer of the last gate's level: command 1 on the emitters 0 to 7, 12 and 13.
extern const char kVersusBuiltInCheer[];
constexpr int kAudioAlternativesMax = 16;

// The value (1023 characters at most) split at ";"; a ";" with nothing after it ends the list.
std::vector<std::string> AudioAlternatives(const std::string& value);
// One command: at least the three integers; missing trailing numbers are 0.
bool AudioParseCommand(const std::string& text, AudioCommand* out);

struct VersusAudioIo {
  virtual ~VersusAudioIo() = default;
  // [PvP] key of QuennetPlus.ini, empty when missing.
  virtual std::string ReadValue(const std::string& key) = 0;
  virtual uint32_t Now() = 0;
  // The game's audio function; false when it faulted.
  virtual bool Call(const AudioCommand& command) = 0;
  virtual void Log(const char* line) = 0;
};

class VersusAudio {
 public:
  explicit VersusAudio(VersusAudioIo& io) : io_(io) {}
  // Runs the key's commands; true when at least one came back from the game.
  bool Commands(const std::string& key);

 private:
  VersusAudioIo& io_;
  std::map<std::string, std::string> cache_;
  int malformedLogs_ = 0, summaryLogs_ = 0;
};

// The level code as the game keys it: the scene code in lower case, empty from level index 18.
std::string VersusLevelCodeOf(uint32_t levelIndex, const char* sceneCode);
