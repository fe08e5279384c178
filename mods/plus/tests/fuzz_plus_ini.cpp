// Fuzz target: QuennetPlus.ini and QuennetPlus.lang.ini as a user may write them, and what the code
// mod makes of their values. The input is the text of both files, read here as the system's
// profile functions give values (a section by name in any letter case, the first key of a name,
// the value trimmed and cut to the mod's buffer): the language the mod takes from [General], the
// co-op texts, then each text of that language with its placeholders filled. Each filled text must
// equal an independent left-to-right filling, so a name put in is never read for placeholders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lang_table.h"

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of [section] key in an ini text, cut to size - 1 bytes; the default when none.
std::string Profile(std::string_view text, std::string_view section, std::string_view key, std::string_view fallback,
                    size_t size) {
  bool in = false;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = Trim(text.substr(0, lf));
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!line.empty() && line[0] == '[' && line.find(']') != std::string_view::npos) {
      in = Lower(line.substr(1, line.find(']') - 1)) == Lower(section);
      continue;
    }
    size_t eq = line.find('=');
    if (in && eq != std::string_view::npos && Lower(Trim(line.substr(0, eq))) == Lower(key))
      return std::string(Trim(line.substr(eq + 1)).substr(0, size - 1));
  }
  return std::string(fallback.substr(0, size - 1));
}

// The placeholders filled from left to right, written apart from the mod's own code.
std::string Fill(std::string_view t, int n, std::string_view hero, std::string_view label) {
  std::string out;
  while (!t.empty()) {
    if (t.substr(0, 7) == "{label}") {
      out += label;
      t.remove_prefix(7);
    } else if (t.substr(0, 3) == "{n}") {
      out += std::to_string(n);
      t.remove_prefix(3);
    } else if (t.substr(0, 6) == "{hero}") {
      out += hero;
      t.remove_prefix(6);
    } else {
      out += t[0];
      t.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  if (all.find('\0') != std::string_view::npos) return 0;  // text files, as the profile functions read them
  size_t split = all.find("\n---\n");
  std::string_view ini = all.substr(0, split);
  std::string_view lang = split == std::string_view::npos ? std::string_view() : all.substr(split + 5);

  // [General] Language, lower-cased; empty or "auto" recognises the game's own text.
  std::string code = Lower(Profile(ini, "General", "Language", "auto", 32));
  std::string gameText = Profile(ini, "Test", "GameText", "Giocatore 1", 96);
  if (code.empty() || code == "auto") code = LangRecognise(gameText.c_str());
  std::string hero = Profile(ini, "Coop", "Hero", Profile(ini, "Coop3", "Hero", "auto", 64), 64);
  std::string label = Profile(ini, "Coop", "PadName", Profile(ini, "Coop3", "PadName", "", 64), 64);
  int n = static_cast<int>(size % 9) - 1;

  for (int k = 0; k < kTextKeys; ++k) {
    const TextKey key = static_cast<TextKey>(k);
    const char* name = LangKeyName(key);
    if (!name) std::abort();
    std::string override = Profile(lang, code, name, "", 160);
    const char* text = override.empty() ? LangBuiltInText(code.c_str(), key) : override.c_str();
    if (!text) std::abort();
    if (LangFill(text, n, hero.c_str(), label.c_str()) != Fill(text, n, hero, label)) std::abort();
  }
  std::string player;
  for (int p = 1; p <= 4; ++p) {
    bool made = LangPlayerFromGameText(gameText.c_str(), p, &player);
    if (made != (gameText.find('1') != std::string::npos)) std::abort();
    if (made && (player.size() != gameText.size() || player[gameText.rfind('1')] != '0' + p)) std::abort();
  }
  return 0;
}
