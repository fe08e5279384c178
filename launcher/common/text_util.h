// Small text comparisons shared by the launcher shell (portable).
#pragma once

#include <string>
#include <string_view>

// ASCII letters compared without regard to case; other bytes compared as they are.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix);

// Two paths in the ANSI code page name the same place as the file system compares names: without
// regard to case (on Windows through the system's ordinal comparison, so letters beyond ASCII
// compare as the file system does).
bool SamePathText(const std::string& a, const std::string& b);
