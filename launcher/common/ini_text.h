// Ini-text helpers that the shell, the fix manager and the ports manager share (portable).
#pragma once

#include <string>
#include <utility>
#include <vector>

// The text without blanks, tabs, carriage returns and line feeds at either end.
std::string TrimWhitespace(const std::string& text);
// ASCII letters in lower case; other bytes as they are.
std::string ToLowerString(const std::string& text);
// Appends each pending (key, value) row as "key", blanks up to the longest key + 1, "= ", the
// value and CR LF, then empties the list.
void AppendAlignedIniRows(std::vector<std::pair<std::string, std::string>>& rows, std::string& out);
// Splits text into lines; each line keeps its line end.
std::vector<std::string> SplitLinesKeepingEnds(const std::string& text);
