/* What the tests' stand-ins for the vendor upscaler libraries share: each call is written as one
 * line to the file named by UPSCALE_RECORD, and a call answers with the result that UPSCALE_FAIL
 * gives it ("name=result" from the first call on, "name@n=result" from the n-th, separated by
 * commas), else success. */
#pragma once
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Record(const char* format, ...) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("UPSCALE_RECORD", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

/* The result UPSCALE_FAIL asks for on this call of `name` (0: success). */
static int Fail(const char* name) {
  static struct {
    char name[48];
    int calls;
  } counts[64];
  int i = 0;
  for (; i < 64 && counts[i].name[0]; ++i)
    if (strcmp(counts[i].name, name) == 0) break;
  if (i == 64) return 0;
  if (!counts[i].name[0]) strncpy(counts[i].name, name, sizeof counts[i].name - 1);
  const int call = ++counts[i].calls;
  char asked[1024];
  DWORD n = GetEnvironmentVariableA("UPSCALE_FAIL", asked, sizeof asked);
  if (n == 0 || n >= sizeof asked) return 0;
  size_t len = strlen(name);
  for (char* item = strtok(asked, ","); item; item = strtok(NULL, ",")) {
    if (strncmp(item, name, len) != 0) continue;
    int from = 1;
    const char* rest = item + len;
    if (*rest == '@') from = (int)strtol(rest + 1, (char**)&rest, 10);
    if (*rest != '=') continue;
    if (call >= from) return (int)strtol(rest + 1, NULL, 10);
  }
  return 0;
}

/* The stand-in's own file, recorded when it is loaded. */
static void RecordLoad(HINSTANCE self, const char* what) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(self, path, MAX_PATH);
  Record("%s loaded from %ls", what, path);
}
