#pragma once
// The synthetic title's sound: where its calls of the console's DirectSound library and its
// sound data lie in guest memory. Shared by the title's guest functions (title_audio.cpp), the
// test port's bindings (title_audio_port.cpp) and the tests.
//
// The library functions are guest functions of the image at the addresses of the list below
// (the port binds each to the framework's routine); the stream methods are reached through the
// stream object's virtual table, as a game calls them.
#include <cstdint>

#include "kernel/recompiled.h"
#include "layout.h"

namespace title::audio {

// --- Guest functions ---------------------------------------------------------------------------
// void __stdcall Sound(uint32 mode): the sound part.
inline constexpr uint32_t kMain = 0x00028000;
// void __stdcall StreamDone(stream context, packet context, status): the stream's callback.
inline constexpr uint32_t kStreamDone = 0x00028100;
// uint32 __stdcall BenchMix(blocks): nanoseconds per mixed block (the port's host routine).
inline constexpr uint32_t kBenchMix = 0x00028200;

// Modes of kMain.
inline constexpr uint32_t kModeScene = 1;   // every sound of the scene, in turn (about 17 s)
inline constexpr uint32_t kModeStream = 2;  // the stream alone
inline constexpr uint32_t kModeBench = 3;   // the mixer's cost with 64 voices

// The library functions: name, guest address (0x40 apart from kLibBase, in this order), and
// argument words.
#define TITLE_AUDIO_LIBRARY(X)                      \
  X(DirectSoundCreate, 00029000, 3)                 \
  X(DirectSoundCreateBuffer, 00029040, 2)           \
  X(DirectSoundCreateStream, 00029080, 2)           \
  X(DirectSoundDoWork, 000290C0, 0)                 \
  X(IDirectSound_SetI3DL2Listener, 00029100, 3)     \
  X(IDirectSound_SetOrientation, 00029140, 8)       \
  X(IDirectSound_DownloadEffectsImage, 00029180, 5) \
  X(IDirectSoundBuffer_SetBufferData, 000291C0, 3)  \
  X(IDirectSoundBuffer_Play, 00029200, 4)           \
  X(IDirectSoundBuffer_Stop, 00029240, 1)           \
  X(IDirectSoundBuffer_GetStatus, 00029280, 2)      \
  X(IDirectSoundBuffer_SetHeadroom, 000292C0, 2)    \
  X(IDirectSoundBuffer_SetVolume, 00029300, 2)      \
  X(IDirectSoundBuffer_SetPosition, 00029340, 5)    \
  X(IDirectSoundBuffer_SetMinDistance, 00029380, 3) \
  X(IDirectSoundBuffer_SetMaxDistance, 000293C0, 3) \
  X(IDirectSoundBuffer_Lock, 00029400, 8)           \
  X(IDirectSoundBuffer_Release, 00029440, 1)        \
  X(CDirectSoundStream_Process, 00029480, 3)        \
  X(CDirectSoundStream_GetStatus, 000294C0, 2)      \
  X(CDirectSoundStream_Release, 00029500, 1)
inline constexpr uint32_t kLibBase = 0x00029000;
#define TITLE_AUDIO_ENUM(name, address, words) k##name,
enum Lib : uint32_t { TITLE_AUDIO_LIBRARY(TITLE_AUDIO_ENUM) kLibCount };
#undef TITLE_AUDIO_ENUM
inline constexpr uint32_t Fn(Lib f) { return kLibBase + 0x40 * f; }

// The stream methods in the title's CDirectSoundStream virtual table (4 bytes per slot).
inline constexpr uint32_t kSlotProcess = 0, kSlotGetStatus = 1, kSlotRelease = 2;

// --- The title's sound data (in .data; samples in contiguous memory it allocates) ---------------
inline constexpr uint32_t kArea = kData + 0xA000;
inline constexpr uint32_t kVtable = kArea;              // the stream object's first virtual table
inline constexpr uint32_t kVtable2 = kArea + 0x40;      // and its second
inline constexpr uint32_t kDirectSound = kArea + 0x80;  // out-words of the calls
inline constexpr uint32_t kOut = kArea + 0x90;
inline constexpr uint32_t kDesc = kArea + 0x100;      // a buffer or stream description
inline constexpr uint32_t kFormat = kArea + 0x140;    // a wave format
inline constexpr uint32_t kBins = kArea + 0x180;      // a mix-bin list and its pairs
inline constexpr uint32_t kListener = kArea + 0x200;  // an I3DL2 listener record (48 bytes)
inline constexpr uint32_t kPackets = kArea + 0x300;   // 16 media packets of 32 bytes
inline constexpr uint32_t kTimeout = kArea + 0x600;
inline constexpr uint32_t kCallbacks = kArea + 0x610;  // completions the callback saw
inline constexpr uint32_t kOnMain = kArea + 0x614;     // of them on the title's main thread
inline constexpr uint32_t kStatuses = kArea + 0x618;   // every status OR-ed together
inline constexpr uint32_t kMainThread = kArea + 0x61C;
inline constexpr uint32_t kLabels = kArea + 0x800;  // formats of the title's lines
inline constexpr uint32_t kAreaEnd = kArea + 0x1000;
static_assert(kAreaEnd <= kTlsIndex, "the sound data must fit in .data");

}  // namespace title::audio

// The title's sound functions and its library functions for X86FuncMappings (the title calls
// them all through the dispatch table, as calls through pointers and virtual tables compile).
#define TITLE_AUDIO_DECLARE(name, address, words) void sub_##address(X86Context& ctx, uint8_t* base);
TITLE_AUDIO_LIBRARY(TITLE_AUDIO_DECLARE)
#undef TITLE_AUDIO_DECLARE
#define TITLE_AUDIO_MAPPING(name, address, words) {title::audio::Fn(title::audio::k##name), sub_##address},
#define TITLE_AUDIO_MAPPINGS                                                      \
  {title::audio::kMain, sub_00028000}, {title::audio::kStreamDone, sub_00028100}, \
      {title::audio::kBenchMix, sub_00028200}, TITLE_AUDIO_LIBRARY(TITLE_AUDIO_MAPPING)
void sub_00028000(X86Context& ctx, uint8_t* base);
void sub_00028100(X86Context& ctx, uint8_t* base);
void sub_00028200(X86Context& ctx, uint8_t* base);
