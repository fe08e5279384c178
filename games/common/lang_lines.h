#pragma once
// The translation files of the games: UTF-8 text, one "key<TAB>value" entry a line. Each game
// keeps its own rules for which keys it knows and how it stores the values.
#include <functional>
#include <string>
#include <vector>

namespace games::lang {

// Calls `entry` for each entry of a translation file's text, in order. A carriage return at the
// end of a line and a UTF-8 byte-order mark at its start are dropped, and a line that is then
// empty is skipped; a line starting with '#' is
// a comment; the key is the text before the first tab (a line without a tab, or starting with
// one, is skipped); in the value a backslash followed by 'n' becomes a line feed.
void ReadLines(const std::string& text, const std::function<void(const std::string& key, std::string value)>& entry);

// The texts of one batch of subtitles as one line, in order, each text once: a text equal to one
// already taken is left out, and the others are parted by two spaces, a middle dot and two
// spaces. Empty texts are left out; no texts give an empty line.
std::string JoinBatch(const std::vector<std::string>& texts);

}  // namespace games::lang
