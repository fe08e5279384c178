#pragma once
// The translation subtitles' rules, apart from the game and the screen: the translation file's
// texts, the texts the game looks up gathered over a quarter second and shown together, and the
// spoken lines shown in place of the game's own subtitle. Times are steady-clock milliseconds
// given by the caller; what is shown goes to the caller's function.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quennet::lang {

// A translation's text as it is shown: "|" and "\n" (already a line feed) give line breaks, the
// section sign becomes the trademark sign, the pound and yen signs are dropped, a run of two or
// more "+" is dropped while a single one stays, and trailing spaces are cut.
std::string Clean(const std::string& text);
// Whether a looked-up text key (lower case) is one the subtitles gather: not empty, not starting
// with "@" or "help", and neither of the two trigger names.
bool Gathered(const std::string& key);
// How long a spoken line shows: 2 s and 0.055 s a character (UTF-8 characters), at most 8 s.
double SpokenSeconds(const std::string& text);
// The key of a spoken line: the level code, a colon and the id as 0x and eight hex digits.
std::string SpokenKey(const std::string& level, uint32_t id);

class Subtitles {
 public:
  using Show = void (*)(const std::string& text, double seconds);
  static constexpr int64_t kWindowMs = 250;
  static constexpr size_t kWindowKeys = 8;
  static constexpr double kTextSeconds = 1.0;

  explicit Subtitles(Show show);
  // The entries of a translation file's text in place of the ones held (keys in lower case,
  // texts cleaned, an entry with an empty text dropped, a later key replacing an earlier one).
  // Returns the number of entries held.
  size_t Read(const std::string& file_text);
  void Clear();
  bool Empty() const { return lines_.empty(); }
  // A gathered text key looked up: a window older than a quarter second is shown and a new one
  // starts with this key; else the key joins the window unless it is there or the window is full.
  void Looked(const std::string& key, int64_t now_ms);
  // A spoken line: when it has a translation that is shown for its time, the texts of the
  // windows wait until it is over, and true is returned.
  bool Spoken(const std::string& key, int64_t now_ms);

 private:
  void Flush(int64_t now_ms);

  Show show_;
  std::unordered_map<std::string, std::string> lines_;
  std::vector<std::string> window_;
  int64_t window_start_ = 0;
  int64_t spoken_until_ = 0;
};

}  // namespace quennet::lang
