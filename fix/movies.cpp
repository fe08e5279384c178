/*
 * Patches the running game so that movies can be skipped, replaced, fitted to the screen and held
 * back for late sound. MoviesInstall edits the game's movie table and diverts its movie start and
 * movie clock into small assembled stubs. The stubs call back into MoviesOnOpen and MoviesClock.
 * MoviesOnOpen fills the shared g_movies for the new movie, which the clock step and the logo
 * skipper's polls then work from. A place whose bytes don't match is logged and left alone while
 * the rest goes on.
 */
#include "movies.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "fix.h"
#include "graphics.h"
#include "log.h"
#include "movies_logic.h"
#include "patch.h"
#include "text.h"
#include "x86_code.h"

namespace {

constexpr uintptr_t kMovieTable = 0x572E00;
constexpr int kMovieTableEntries = 32;
constexpr uintptr_t kMovieStart = 0x50ABD0;
// A call followed by test al,al. The call's displacement 0xFFFFF66B is -0x995, so its target is
// 0x50ABD5 - 0x995 = 0x50A240, which is kMovieOpen.
constexpr uint8_t kMovieStartBytes[7] = {0xE8, 0x6B, 0xF6, 0xFF, 0xFF, 0x84, 0xC0};
constexpr uintptr_t kMovieOpen = 0x50A240;
constexpr uintptr_t kMovieClock = 0x50C488;
// fld [esp+0x18]; xor edi,edi; fadd [esi+0x11A4]; fstp [esi+0x11A4]. All 18 bytes are replaced, so
// the stub has to redo the xor as well as the addition.
constexpr uint8_t kMovieClockBytes[18] = {0xD9, 0x44, 0x24, 0x18, 0x33, 0xFF, 0xD8, 0x86, 0xA4,
                                          0x11, 0x00, 0x00, 0xD9, 0x9E, 0xA4, 0x11, 0x00, 0x00};
constexpr uintptr_t kLogoLimit = 0x50C775;
// cmp eax,0x1D and the opcode of a short jle; the byte at offset 2 is the limit that
// MoviesSetLogoLimit rewrites.
constexpr uint8_t kLogoLimitBytes[4] = {0x83, 0xF8, 0x1D, 0x7E};

struct Movies {
  char name[64] = "";
  int fit = kMovieFourByThree;
  float holdBack = 0;
  // MoviesOnOpen returns a pointer to this buffer, so it has to outlive the call; the next
  // replacement overwrites it.
  char replacement[MAX_PATH] = "";
  LogoSkipper skipper{true, 0};
  int logoLimit = -1;  // -1 not checked yet, 0 not recognised, 1 usable
  volatile LONG started = 0;
};
Movies g_movies;

const char* FitModeName() {
  switch (g_settings.movieDisplay) {
    case MovieDisplay::Stretch: return "stretch";
    case MovieDisplay::FourByThree: return "4:3";
    default: return "auto";
  }
}

MovieFitMode FitMode() {
  switch (g_settings.movieDisplay) {
    case MovieDisplay::Stretch: return kFitStretch;
    case MovieDisplay::FourByThree: return kFitFourByThree;
    default: return kFitAuto;
  }
}

void MakeAllSkippable() {
  if (!g_settings.allowSkippingAllVideos && !g_settings.skipOpeningLogos) {
    LogPrint("video: AllowSkippingAllVideos=0, keeping the game's rules");
    return;
  }
  if (!PatchIsReadable(kMovieTable, 0x100)) {
    LogPrint("video: movie table not readable");
    return;
  }
  auto* table = reinterpret_cast<const uint32_t*>(kMovieTable);
  const char* first = reinterpret_cast<const char*>(static_cast<uintptr_t>(table[0]));
  // Six bytes take in the terminating zero, so only the exact name LOGOS passes.
  if (!PatchIsReadable(first, 6) || std::memcmp(first, "LOGOS", 6) != 0) {
    LogPrint("video: movie table not recognised, not patching");
    return;
  }
  const uint32_t skippable = 1;
  if (!g_settings.allowSkippingAllVideos) {
    if (table[1] == 0 || table[1] == 2) PatchWrite(kMovieTable + 4, &skippable, 4);
    LogPrint("video: AllowSkippingAllVideos=0, keeping the game's rules (the opening logos made skippable for "
             "SkipOpeningLogos)");
    return;
  }
  int changed = 0, examined = 0;
  for (int i = 0; i < kMovieTableEntries; ++i) {
    uint32_t type = table[i * 2 + 1];
    ++examined;
    if (type > 2) {
      LogPrint("video: unexpected movie type %lu at entry %d, stopping", static_cast<unsigned long>(type), i);
      break;
    }
    if (type != 1 && PatchWrite(kMovieTable + i * 8 + 4, &skippable, 4)) ++changed;
    // A null name ends the table, but only after that entry's own type has been set.
    if (table[i * 2] == 0) break;
  }
  LogPrint("video: all videos skippable (%d table entries changed, %d entries)", changed, examined);
}

// A stub assembled in the code page; false when the page is full.
uint8_t* Stub(size_t size) { return static_cast<uint8_t*>(PatchAllocCode(size)); }

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Advances *at past the bytes, so it ends as the stub's length. The total has to fit the 64 bytes
// asked of Stub: the movie-start stub takes 30, the clock stub 35.
void Put(uint8_t* stub, size_t* at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) stub[(*at)++] = b;
}

void PutBranch(uint8_t* stub, size_t* at, uint8_t opcode, uint32_t target) {
  X86EncodeBranch(stub + *at, opcode, Address(stub + *at), target);
  *at += 5;
}

void HookMovieStart() {
  if (!PatchIsReadable(kMovieStart, sizeof kMovieStartBytes)) {
    LogPrint("video: movie start not readable; movie fitting off");
    return;
  }
  uint8_t* stub = std::memcmp(reinterpret_cast<const void*>(kMovieStart), kMovieStartBytes, 7) == 0 ? Stub(64) : nullptr;
  size_t at = 0;
  if (stub) {
    // pushad and pushfd take 0x24 bytes, so [esp+0x2C] is what was [esp+8] on arrival. Once the
    // pushed copy is dropped the same offset reaches that slot again. The answer goes there
    // because popad would overwrite eax.
    Put(stub, &at, {0x60, 0x9C, 0xFF, 0x74, 0x24, 0x2C});  // pushad; pushfd; push the path argument
    PutBranch(stub, &at, kX86Call, Address(reinterpret_cast<const void*>(&MoviesOnOpen)));
    Put(stub, &at, {0x83, 0xC4, 0x04, 0x89, 0x44, 0x24, 0x2C, 0x9D, 0x61});  // drop it; store the answer; popfd; popad
    // The displaced call is made here and control rejoins just after it, with al still holding the
    // result for the game's test al,al.
    PutBranch(stub, &at, kX86Call, kMovieOpen);
    PutBranch(stub, &at, kX86Jump, kMovieStart + 5);
    FlushInstructionCache(GetCurrentProcess(), stub, at);
  }
  if (!stub || !PatchJump(kMovieStart, kMovieStartBytes, 5, stub)) {
    LogPrint("video: movie start not recognised; movie fitting off");
    return;
  }
  LogPrint("video: movie fitting ready (MovieDisplay=%s)", FitModeName());
}

void HookMovieClock() {
  if (g_settings.cutsceneAudioDelay <= 0) return;
  uint8_t* stub = PatchMatches(kMovieClock, kMovieClockBytes, sizeof kMovieClockBytes) ? Stub(64) : nullptr;
  size_t at = 0;
  if (stub) {
    // pushad; pushfd; push the frame's elapsed time; push the movie's clock
    Put(stub, &at, {0x60, 0x9C, 0xFF, 0x74, 0x24, 0x3C, 0xFF, 0xB6, 0xA4, 0x11, 0x00, 0x00});
    // The first push reads what was [esp+0x18] on arrival (0x3C - 0x24). The clock is pushed last
    // and so is MoviesClock's first argument. The float result stays in st(0), which popad doesn't
    // touch; xor edi,edi has to follow popad or edi would be restored.
    PutBranch(stub, &at, kX86Call, Address(reinterpret_cast<const void*>(&MoviesClock)));
    // drop them; popfd; popad; xor edi,edi; fstp [esi+0x11A4]
    Put(stub, &at, {0x83, 0xC4, 0x08, 0x9D, 0x61, 0x33, 0xFF, 0xD9, 0x9E, 0xA4, 0x11, 0x00, 0x00});
    PutBranch(stub, &at, kX86Jump, kMovieClock + sizeof kMovieClockBytes);
    FlushInstructionCache(GetCurrentProcess(), stub, at);
  }
  if (!stub || !PatchJump(kMovieClock, kMovieClockBytes, sizeof kMovieClockBytes, stub)) {
    LogPrint("video: movie clock not recognised; CutsceneAudioDelay off");
    return;
  }
  LogPrint("video: movie pictures held back %d ms for late sound (CutsceneAudioDelay)", g_settings.cutsceneAudioDelay);
}

bool ReplacementExists(const char* name) {
  wchar_t path[MAX_PATH];
  if (!FixPath(path, MAX_PATH, (L"QuennetFix\\movies\\" + WideFromAnsi(name)).c_str())) return false;
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void MoviesInstall() {
  g_movies.skipper = LogoSkipper(g_settings.graphics.enabled, g_settings.cutsceneAudioDelay);
  MakeAllSkippable();
  HookMovieStart();
  HookMovieClock();
}

// Runs on the game's own stack, so the entry realigns it; noexcept keeps exceptions from unwinding
// into the stub.
extern "C" __attribute__((force_align_arg_pointer)) const char* MoviesOnOpen(const char* path) noexcept {
  Movies& m = g_movies;
  InterlockedIncrement(&m.started);
  bool readable = PatchIsReadableText(path, MAX_PATH);
  if (readable)
    MovieName(path, m.name);
  else
    m.name[0] = 0;
  m.fit = MovieFitFor(m.name, FitMode());
  LogPrint("video: playing %s -> %s", m.name[0] ? Utf8FromAnsi(m.name).c_str() : "(unknown)", kMovieFitNames[m.fit]);
  // A fresh budget for each movie, in seconds: 150 ms gives 0.15, which MoviesClock then spends.
  m.holdBack = g_settings.cutsceneAudioDelay / 1000.0f;

  if (g_settings.skipOpeningLogos) {
    if (MovieIsLogos(m.name)) {
      m.skipper.Start(GetTickCount());
      MoviesSetLogoLimit(true);
      LogPrint("video: skipping the opening logos (SkipOpeningLogos=1)");
    } else {
      m.skipper.Stop();
      MoviesSetLogoLimit(false);
    }
  }

  if (g_settings.replacementMovies && MovieReplacementAllowed(m.name) && ReplacementExists(m.name)) {
    std::snprintf(m.replacement, sizeof m.replacement, "QuennetFix/movies/%s", m.name);
    LogPrint("video: playing the replacement %s", Utf8FromAnsi(m.replacement).c_str());
    return m.replacement;
  }
  return path;
}

extern "C" __attribute__((force_align_arg_pointer)) float MoviesClock(float clock, float elapsed) noexcept {
  return MovieClockStep(clock, elapsed, &g_movies.holdBack);
}

int MoviesFitMode() { return g_movies.fit; }

void MoviesSetLogoLimit(bool skipNow) {
  Movies& m = g_movies;
  // The bytes are compared once only: after 0x80 has been written they would no longer match the
  // pattern.
  if (m.logoLimit < 0) {
    m.logoLimit = PatchMatches(kLogoLimit, kLogoLimitBytes, sizeof kLogoLimitBytes) ? 1 : 0;
    if (!m.logoLimit) LogPrint("video: logo skip limit not recognised; left as it is");
  }
  if (!m.logoLimit) return;
  const uint8_t limit = skipNow ? 0x80 : 0x1D;  // -128: a skip is accepted at once; else after 29
  if (*reinterpret_cast<const uint8_t*>(kLogoLimit + 2) != limit) PatchWrite(kLogoLimit + 2, &limit, 1);
}

// Calls Step directly, past Poll's press and release bookkeeping, though both share one skipper.
int MoviesLogoSkipStep() { return g_movies.skipper.Step(GetTickCount(), GraphicsMoviePlaying() != 0); }

int KeysLogoSkipperPoll() { return g_movies.skipper.Poll(GetTickCount(), GraphicsMoviePlaying() != 0); }

bool MoviesLogoSkipperArmed() { return g_movies.skipper.armed(); }

int MoviesLogoSkipKey() { return LogoSkipper::kKey; }

LONG MoviesStarted() { return g_movies.started; }
