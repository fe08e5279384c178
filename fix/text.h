// Conversions between the fix's own paths (UTF-16, so any folder name works), the game's texts
// (the ANSI code page) and the log (UTF-8).
#pragma once

#include <string>

std::string Utf8(const wchar_t* text);
inline std::string Utf8(const std::wstring& text) { return Utf8(text.c_str()); }
std::wstring WideFromAnsi(const char* text);
std::wstring WideFromUtf8(const char* text);
// A text of the game (ANSI) as it goes into the log.
inline std::string Utf8FromAnsi(const char* text) { return Utf8(WideFromAnsi(text)); }
