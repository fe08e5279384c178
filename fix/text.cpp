/*
 * Both directions ask Windows for the length first, then convert into a string of exactly that
 * size; null, empty or failed input gives an empty string.
 */
#include "text.h"

#include <windows.h>

namespace {

std::wstring ToWide(UINT codePage, const char* text) {
  if (!text || !*text) return {};
  int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (n <= 1) return {};
  // With -1 as length, n includes the terminating null, which the string leaves out.
  std::wstring out(n - 1, L'\0');
  MultiByteToWideChar(codePage, 0, text, -1, out.data(), n);
  return out;
}

}  // namespace

std::string Utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(n - 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WideFromAnsi(const char* text) { return ToWide(CP_ACP, text); }
std::wstring WideFromUtf8(const char* text) { return ToWide(CP_UTF8, text); }
