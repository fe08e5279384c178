// A stand-in for the PC edition's quennet.exe (which is not available here), generated from what is
// known of release 1.0: image base, time stamp, image size, code range, import slots, the bytes at
// the sites the fix checks, and small working functions where a patch changes behaviour (the frame
// function with its built-in cap, the display-mode filter and label, the menu buttons, the input
// rebuild, the movie start, clock and skip limit, the cursor, the key-name function and the hint,
// special-ability and prompt texts around it, the pointer, the empty vibration functions, the font
// loader and release). It loads d3d8.dll and dinput8.dll from its folder through its imports, calls
// the game's functions, Direct3DCreate8, DirectInput8Create and its file imports, and records what
// it saw in a report block. A test that started it suspended and set `attached` then reads that
// block and sets `go`; otherwise it goes on by itself within a second. Then, when standin_play.dll
// lies beside it, it plays the scene that play.ini describes (see standin_play.cpp) and exits.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pe_image.h"

// Release 1.0 facts, as the game's addresses are given (at image base 0x400000).
constexpr uint32_t kReleaseBase = 0x400000;
constexpr uint32_t kReleaseTimeDateStamp = 0x3F807074;
constexpr uint32_t kReleaseSizeOfImage = 0x5C7000;
constexpr uint32_t kReleaseFileSize = 1703936;
constexpr uint32_t kReleaseCodeStart = 0x401000;
constexpr uint32_t kReleaseCodeEnd = 0x535000;
constexpr uint32_t kReleaseGetProcAddressSlot = 0x5351A4;
constexpr uint32_t kReleaseBuiltinCap = 30;  // the stand-in's built-in frame cap

struct StandInOptions {
  uint32_t imageBase = kReleaseBase;
  uint32_t timeDateStamp = kReleaseTimeDateStamp;
  bool importD3D8 = true;
  bool importDInput8 = true;
  // False: the code around the frame function is mapped without any access.
  bool gameMemory = true;
  // Acts as a code mod would: finds QF_IsLogEnabled and QF_Log in QuennetFix.dll and calls
  // QF_Log("%s", "stand-in: %d frames") with its frame count.
  bool modInterface = false;
  // The disc version's import slot at 0x5351A4: a kernel32 import that the system forwards to
  // another library, in place of GetProcAddress.
  bool discVersion = false;
  // Bytes that differ from release 1.0: {game address at base 0x400000, byte}.
  std::vector<std::pair<uint32_t, uint8_t>> changes;
};

// What the stand-in records, at kStandInReport (relative to its image base).
constexpr uint32_t kStandInReport = 0x5C0000;
constexpr uint32_t kStandInTable = 0x173000;    // StandInTable, for standin_play.dll (initialised data)
constexpr uint32_t kStandInRecords = 0x5C1000;  // three menu-button records of 0x80 bytes
struct StandInReport {
  uint32_t done;         // set when everything ran
  uint32_t go;           // set by the test: go on
  uint32_t attached;     // set by the test before the stand-in runs: wait for `go`
  uint32_t fixModule;    // GetModuleHandleA("QuennetFix.dll")
  uint32_t frames;       // runs of the frame function's body
  uint32_t lastArgument; // the frame function's argument as its body saw it
  uint32_t registerErrors;  // callee-saved registers changed across a frame call
  uint32_t stackErrors;     // stack pointer changed across a frame call
  uint32_t busyWaits;       // frames where the built-in cap was in force
  uint32_t modeListed;      // the mode filter's answer for 1920x1080
  uint32_t labelHeight;     // the resolution label's height for the first listed mode's width
  uint32_t buttons[3];      // the menu buttons' shown flags after the hiding function
  uint32_t direct3D;        // Direct3DCreate8(220)
  uint32_t modeCount;       // its GetAdapterModeCount(0)
  uint32_t mode[4];         // its EnumAdapterModes(0, 0): width, height, refresh, format
  uint32_t directInputResult;
  uint32_t directInput;
  uint32_t file;            // CreateFileA("data\probe.txt")
  uint32_t readOk;
  uint32_t bytesRead;
  uint32_t documentsResult; // SHGetSpecialFolderPathA(CSIDL_PERSONAL)
  uint32_t savedEsp;
  uint32_t logEnabled;      // QF_IsLogEnabled(), with modInterface
  uint32_t stallMs;         // set by the player: the next frame spins this long in game code
  uint32_t lastTick;        // the built-in cap's last frame (GetTickCount)
  uint32_t movieOpens;      // calls of the movie-open function
  uint32_t played;          // standin_play.dll ran
  char readData[16];
  char documents[264];
  char moviePath[64];       // the path the movie-open function was given last
  // Input: set by standin_play.dll, the font loader's and release's work (cdecl); counted by
  // the pointer-drawing function.
  uint32_t fontBuilder;     // void* (const void* description)
  uint32_t fontReleaser;    // void (void* font)
  uint32_t pointerDraws;
  int32_t pointerX, pointerY;
  // The damage routine: its calls and the damage it was last given.
  uint32_t damageCalls;
  int32_t lastDamage;
  // The brightness ramp builder's work, set by standin_play.dll (cdecl): void (void* ramp) with
  // the game's gamma, contrast and brightness floats; its calls.
  uint32_t rampBuilder;
  uint32_t rampBuilds;
};

// Game addresses (at base 0x400000) that standin_play.dll calls or writes.
constexpr uint32_t kStandInFrameFunction = 0x4828E0;  // cdecl (argument)
constexpr uint32_t kStandInPlayMovie = 0x50ABC0;      // cdecl (path): through the movie start
constexpr uint32_t kStandInMovieTick = 0x50C47F;      // cdecl (movie object, elapsed seconds as float)
constexpr uint32_t kStandInMovieClock = 0x11A4;       // the clock's offset in the movie object
constexpr uint32_t kStandInSkipAccepted = 0x50C770;   // cdecl (progress) -> 1 when a skip is accepted
constexpr uint32_t kStandInModeLabel = 0x50900C;      // edi width -> eax label height
constexpr uint32_t kStandInCursorShown = 0x5C2372;    // byte
constexpr uint32_t kStandInCursor = 0x5C2374;         // HCURSOR
constexpr uint32_t kStandInDevice = 0x5C2364;         // the game's IDirect3DDevice8
constexpr uint32_t kStandInRampBuilder = 0x4A5010;    // cdecl (ramp of 3 x 256 words)
constexpr uint32_t kStandInBrightness = 0x569C2C;     // gamma, contrast, brightness floats
constexpr uint32_t kStandInMovieTable = 0x572E00;
// The game's input texts and their callers (see input_sites.cpp).
constexpr uint32_t kStandInKeyName = 0x4FD7C0;      // cdecl (code) -> text
constexpr uint32_t kStandInHelpHint = 0x4FF890;     // cdecl () -> text
constexpr uint32_t kStandInHintA = 0x4FF970;        // cdecl (code) -> text, through 0x4FF974
constexpr uint32_t kStandInHintB = 0x4FF9A6;        // cdecl (code) -> text, through 0x4FF9AA
constexpr uint32_t kStandInSpecial = 0x4FF710;      // cdecl (k): into the text buffer of k
constexpr uint32_t kStandInSpecialBoth = 0x4FFB30;  // cdecl (buffer)
constexpr uint32_t kStandInSpecialPair = 0x5063B0;  // cdecl (unused, buffer)
constexpr uint32_t kStandInBindingText = 0x4A80C0;  // cl flag, eax binding record -> text
constexpr uint32_t kStandInPrompt = 0x4A96D0;       // cdecl (a, player, action, c, flags) -> text
constexpr uint32_t kStandInPointer = 0x501850;      // cdecl (x, y)
constexpr uint32_t kStandInVibration = 0x4A9340;    // five functions, 16 bytes apart
constexpr uint32_t kStandInFontLoad = 0x49BC80;     // cdecl (description) -> font
constexpr uint32_t kStandInFontRelease = 0x49BD20;  // cdecl (font)
// Hits, heroes and progress (the layout the fix reads).
constexpr uint32_t kStandInDamage = 0x40CF80;       // cdecl (victim, damage, attacker) -> health left
constexpr uint32_t kStandInHeroSelect = 0x482530;   // cdecl (hero, level, flag) -> 2 when offered
constexpr uint32_t kStandInUnlockSwitch = 0x4F6F60; // al: everything unlocked
constexpr uint32_t kStandInUnlocked = 0x8E5780;     // byte
constexpr uint32_t kStandInHeroRuleAnswer = 0x8E5784;  // what the character-select rule answers
constexpr uint32_t kStandInProgress = 0x5BDE18;     // to 0x5BE79F
constexpr uint32_t kStandInHeroes = 0x5BE05C;       // nine entries of 60 bytes: solo mask, co-op mask, level at +0x18
constexpr uint32_t kCharacterMarker = 0x7A, kCharacterHealth = 0x90, kPlayerMarker = 99;
constexpr uint32_t kStandInSpecialBuffers[2] = {0x8E38A8, 0x8E3858};
constexpr uint32_t kStandInBindings = 0x8E7EF8, kStandInBindingCount = 0x8E85F8, kStandInBindingsStride = 49712;

// What the stand-in hands to standin_play.dll: addresses in this image.
struct StandInTable {
  uint32_t base;
  uint32_t report;
  uint32_t direct3DCreate8;  // import slots (0 when not imported)
  uint32_t createFile, readFile, closeHandle;
  uint32_t directInput8Create;  // import slot (0 when not imported)
};

struct StandIn {
  uint32_t base;
  uint32_t textStart, textEnd;  // the code section, in this image
  std::vector<uint8_t> file;
  std::vector<uint8_t> image;   // as mapped, headers included
  // Import slots by name (in this image).
  uint32_t slotCreateFile, slotReadFile, slotSpecialFolder, slotGetProcAddress, slotSleep;
  // A game address (at base 0x400000) in this image.
  uint32_t At(uint32_t gameAddress) const { return base + (gameAddress - kReleaseBase); }
};

StandIn BuildStandIn(const StandInOptions& options);
