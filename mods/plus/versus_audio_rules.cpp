#include "versus_audio_rules.h"

#include <cstdio>

const char kVersusBuiltInCheer[] =
    "1 0 2 5 255 0+1 1 2 5 255 0+1 2 2 5 255 0+1 3 2 5 255 0+1 4 2 5 255 0+1 5 2 5 255 0+1 6 2 5 255 0+1 7 2 5 255 "
    "0+1 12 2 5 255 0+1 13 2 5 255 0";

namespace {

bool SameKey(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

std::vector<std::string> AudioAlternatives(const std::string& value) {
  std::string text = value.substr(0, 1023);
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size() && static_cast<int>(out.size()) < kAudioAlternativesMax) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool AudioParseCommand(const std::string& text, AudioCommand* out) {
  AudioCommand c = {0, 0, 0, 0.0f, 0.0f, 0.0f};
  int fields = std::sscanf(text.c_str(), "%d %d %d %f %f %f", &c.command, &c.emitter, &c.n, &c.a, &c.b, &c.c);
  if (fields < 3) return false;
  *out = c;
  return true;
}

bool VersusAudio::Commands(const std::string& key) {
  auto found = cache_.find(key);
  if (found == cache_.end()) {
    std::string value = io_.ReadValue(key);
    if (value.empty() && SameKey(key, "Cheer_irn01")) value = kVersusBuiltInCheer;
    found = cache_.emplace(key, value).first;
  }
  const std::string& value = found->second;
  if (value.empty()) return false;
  std::vector<std::string> alternatives = AudioAlternatives(value);
  if (alternatives.empty()) return false;
  const std::string& chosen = alternatives[io_.Now() % alternatives.size()];
  int counted = 0;
  bool back = false;
  size_t start = 0;
  while (start <= chosen.size()) {
    size_t end = chosen.find('+', start);
    std::string text = chosen.substr(start, end == std::string::npos ? std::string::npos : end - start);
    AudioCommand command;
    if (!AudioParseCommand(text, &command)) {
      if (malformedLogs_ < 5) {
        ++malformedLogs_;
        char line[1200];
        std::snprintf(line, sizeof line, "pvp: [PvP] %s: \"%s\" is not \"command emitter n a b c\"", key.c_str(),
                      text.c_str());
        io_.Log(line);
      }
    } else {
      ++counted;
      back |= io_.Call(command);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (counted > 0 && summaryLogs_ < 30) {
    ++summaryLogs_;
    char line[400];
    std::snprintf(line, sizeof line, "pvp: %s: %d audio command(s)%s", key.c_str(), counted, back ? "" : " FAILED");
    io_.Log(line);
  }
  return back;
}

std::string VersusLevelCodeOf(uint32_t levelIndex, const char* sceneCode) {
  std::string code;
  if (levelIndex >= 18 || !sceneCode) return code;
  for (const char* c = sceneCode; *c; ++c) code += (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c + 32) : *c;
  return code;
}
