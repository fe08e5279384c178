// The translations' tables and look-ups, without the system or the GUI library (portable, tested
// natively): the entries of a lang file, the check of their printf conversions, the whole, trimmed
// and phrase look-ups with their caches, and the two hooks' bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A lang file is read up to the piece that passes this many bytes; the rest is ignored.
constexpr size_t kTranslationFileMaxBytes = 16777215;
// The lookup cache and the composed-text store are emptied after a frame once either holds more.
constexpr size_t kTranslationCacheLimit = 20000;

// Whether a translation keeps the printf conversions of its source text: both texts' conversions,
// each the whole run from '%' through its conversion letter by the full printf grammar (flags with
// blank and apostrophe, width, precision, positions, every length and conversion letter), must be
// equal in number and byte for byte. A translation holding "%n" or a positional argument ("%1$s") is
// never compatible; an incomplete or unknown run only when its source has the same.
bool FormatsCompatible(std::string_view source, std::string_view translation);

// Hash of texts that also finds a key by a string_view, without making a string of it.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The translations of one language, their phrase index, and the look-up caches.
class TranslationTable {
 public:
  // Empties everything (the table, the index, the caches, the store and the handed-out set).
  void Clear();
  // Reads a lang file's text into the table and builds the phrase index; returns the number of
  // entries kept. Each entry whose conversions don't match is reported in `dropped` as
  // "<line number>: <source text>".
  size_t Load(std::string_view text, std::vector<std::string>* dropped);
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // The result of a text (whole, trimmed of blanks, or phrase by phrase), or null; cached.
  const std::string* Lookup(std::string_view text);
  // A message that names files or folders: each part between its paths (runs of non-blank bytes
  // holding '\\' or ":/", without the punctuation that follows them) looked up as a text of its
  // own, the paths kept as they are.
  std::string TranslateAroundPaths(std::string_view text);
  // The text's translation, or the pointer itself; records the result as handed out.
  const char* Translate(const char* text);
  // The format's translation when the table holds the format whole and it contains '%'.
  const char* TranslateFormat(const char* format) const;
  // The text hook: replaces [*begin, *end) (end null: up to the terminating zero) by its
  // translation when the text is 2 to 4,000 bytes long and no translation itself.
  void TranslateRange(const char** begin, const char** end);
  // Empties the caches, the store and the handed-out set once they pass kTranslationCacheLimit.
  void Trim();

  size_t cachedCount() const { return cache_.size(); }
  size_t composedCount() const { return composed_.size(); }

 private:
  using Entry = std::pair<const std::string, std::string>;
  const std::string* PhraseReplace(std::string_view text);

  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> entries_;
  // Source texts longer than 3 bytes without '%', under their first 3 bytes, longest first.
  std::unordered_map<uint32_t, std::vector<const Entry*>> phrases_;
  std::unordered_map<std::string, const std::string*, TextHash, std::equal_to<>> cache_;
  std::deque<std::string> composed_;  // its elements never move while it grows
  std::unordered_set<const char*> handedOut_;
};
