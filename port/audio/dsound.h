#pragma once
// The console's DirectSound library, emulated: a software mixer over a table of voices (one per
// guest buffer and stream) played through XAudio2, with IMA ADPCM, mix bins, a simple 3D model,
// the I3DL2 reverb and packet streams with their completions.
//
// The games reach it through their bindings: one host function per guest address of the game's
// own copy of a library function, which runs the routine below with the argument view
// (kernel::Args: argument i is the u32 at ESP + 4 + 4 i, argument 0 the object for methods),
// puts the result in EAX and pops the return address and the arguments (ESP += 4 + 4 words).
// Routines return the console's HRESULT-style codes: 0 success, E_FAIL (0x80004005) for an
// unknown object, DSERR_INVALIDCALL (0x88780032) for a region outside the buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/kernel.h"

namespace audio {

using u32 = uint32_t;

// The routines, each with its number of argument words (a 64-bit time stamp counts two).
#define DSOUND_ROUTINES(X)                          \
  X(hle_DirectSoundCreate, 3)                       \
  X(hle_DirectSoundCreateBuffer, 2)                 \
  X(hle_DirectSoundCreateStream, 2)                 \
  X(hle_DirectSoundDoWork, 0)                       \
  X(hle_IDirectSound_CreateSoundBuffer, 4)          \
  X(hle_IDirectSound_CreateSoundStream, 4)          \
  X(hle_IDirectSound_SetPosition, 5)                \
  X(hle_IDirectSound_SetOrientation, 8)             \
  X(hle_IDirectSound_SetAllParameters, 3)           \
  X(hle_IDirectSound_SynchPlayback, 1)              \
  X(hle_IDirectSound_SetI3DL2Listener, 3)           \
  X(hle_IDirectSound_DownloadEffectsImage, 5)       \
  X(hle_XAudioDownloadEffectsImage, 4)              \
  X(hle_IDirectSoundBuffer_AddRef, 1)               \
  X(hle_IDirectSoundBuffer_Release, 1)              \
  X(hle_IDirectSoundBuffer_SetBufferData, 3)        \
  X(hle_IDirectSoundBuffer_Play, 4)                 \
  X(hle_IDirectSoundBuffer_PlayEx, 4)               \
  X(hle_IDirectSoundBuffer_Stop, 1)                 \
  X(hle_IDirectSoundBuffer_StopEx, 4)               \
  X(hle_IDirectSoundBuffer_PauseEx, 4)              \
  X(hle_IDirectSoundBuffer_GetStatus, 2)            \
  X(hle_IDirectSoundBuffer_SetPlayRegion, 3)        \
  X(hle_IDirectSoundBuffer_SetLoopRegion, 3)        \
  X(hle_IDirectSoundBuffer_GetCurrentPosition, 3)   \
  X(hle_IDirectSoundBuffer_SetCurrentPosition, 2)   \
  X(hle_IDirectSoundBuffer_Lock, 8)                 \
  X(hle_IDirectSoundBuffer_Unlock, 5)               \
  X(hle_IDirectSoundBuffer_SetVolume, 2)            \
  X(hle_IDirectSoundBuffer_SetHeadroom, 2)          \
  X(hle_IDirectSoundBuffer_SetFrequency, 2)         \
  X(hle_IDirectSoundBuffer_SetPitch, 2)             \
  X(hle_IDirectSoundBuffer_SetFormat, 2)            \
  X(hle_IDirectSoundBuffer_SetMixBins, 2)           \
  X(hle_IDirectSoundBuffer_SetMixBinVolumes, 2)     \
  X(hle_IDirectSoundBuffer_SetFilter, 2)            \
  X(hle_IDirectSoundBuffer_SetOutputBuffer, 2)      \
  X(hle_IDirectSoundBuffer_SetLFO, 2)               \
  X(hle_IDirectSoundBuffer_SetEG, 2)                \
  X(hle_IDirectSoundBuffer_SetPosition, 5)          \
  X(hle_IDirectSoundBuffer_SetMinDistance, 3)       \
  X(hle_IDirectSoundBuffer_SetMaxDistance, 3)       \
  X(hle_IDirectSoundBuffer_SetMode, 3)              \
  X(hle_IDirectSoundBuffer_SetAllParameters, 3)     \
  X(hle_IDirectSoundBuffer_SetRolloffCurve, 4)      \
  X(hle_IDirectSoundBuffer_SetVelocity, 5)          \
  X(hle_IDirectSoundBuffer_SetConeAngles, 4)        \
  X(hle_IDirectSoundBuffer_SetConeOrientation, 5)   \
  X(hle_IDirectSoundBuffer_SetConeOutsideVolume, 3) \
  X(hle_IDirectSoundBuffer_SetDistanceFactor, 3)    \
  X(hle_IDirectSoundBuffer_SetDopplerFactor, 3)     \
  X(hle_IDirectSoundBuffer_SetRolloffFactor, 3)     \
  X(hle_IDirectSoundBuffer_SetI3DL2Source, 3)       \
  X(hle_CDirectSoundStream_AddRef, 1)               \
  X(hle_CDirectSoundStream_Release, 1)              \
  X(hle_CDirectSoundStream_GetInfo, 2)              \
  X(hle_CDirectSoundStream_GetStatus, 2)            \
  X(hle_CDirectSoundStream_Process, 3)              \
  X(hle_CDirectSoundStream_Discontinuity, 1)        \
  X(hle_CDirectSoundStream_Flush, 1)                \
  X(hle_CDirectSoundStream_FlushEx, 4)              \
  X(hle_CDirectSoundStream_Pause, 2)                \
  X(hle_CDirectSoundStream_SetFormat, 2)            \
  X(hle_CDirectSoundStream_SetVolume, 2)            \
  X(hle_CDirectSoundStream_SetHeadroom, 2)          \
  X(hle_CDirectSoundStream_SetFrequency, 2)         \
  X(hle_CDirectSoundStream_SetPitch, 2)             \
  X(hle_CDirectSoundStream_SetMixBins, 2)           \
  X(hle_CDirectSoundStream_SetMixBinVolumes, 2)     \
  X(hle_CDirectSoundStream_SetPosition, 5)          \
  X(hle_CDirectSoundStream_SetMinDistance, 3)       \
  X(hle_CDirectSoundStream_SetMaxDistance, 3)       \
  X(hle_CDirectSoundStream_SetFilter, 2)            \
  X(hle_CDirectSoundStream_SetVelocity, 5)          \
  X(hle_CDirectSoundStream_SetI3DL2Source, 3)       \
  X(hle_CDirectSoundStream_SetLFO, 2)               \
  X(hle_CDirectSoundStream_SetEG, 2)                \
  X(hle_CDirectSoundStream_SetOutputBuffer, 2)

using kernel::Args;
#define DSOUND_DECLARE(name, words) u32 name(X86Context& ctx, const Args& a);
DSOUND_ROUTINES(DSOUND_DECLARE)
#undef DSOUND_DECLARE

// Library functions that need no engine state, answered in one of four shapes (the binding pops
// the arguments); each returns 0.
u32 AnswerNothing(X86Context& ctx, const Args& a);     // success, no effect (0 to 7 words)
u32 AnswerZeroWord(X86Context& ctx, const Args& a);    // u32 0 at argument 1 (2 words)
u32 AnswerZeroRecord(X86Context& ctx, const Args& a);  // 64 zero bytes at argument 1 unless 0 (3 words)
u32 AnswerZeroBytes(X86Context& ctx, const Args& a);   // argument 4 zero bytes at argument 3 unless 0 (5 words)

// Every guest address and pseudo id the port binds to a sound routine, its DirectSoundCreate
// binding first; the export audit leaves these out. Set by the port before the guest starts.
void SetHandled(std::vector<u32> addresses);

// The mixer: fills `frames` stereo frames (2 x frames floats, left and right interleaved) at
// 48000 Hz from every playing voice. The output calls it every 10 ms with 480 frames.
void Render(float* out, unsigned frames);

// Plays what `fill` makes (48000 Hz, two channels, float, 480 frames at a time) on the default
// audio device, from a thread of its own that runs for the rest of the process. While the game
// is held it plays silence without filling; while sound is muted it fills and plays silence.
// Without an audio device it still fills every 10 ms, so the game's sounds advance and its
// streams complete.
void StartOutput(std::function<void(float*, unsigned)> fill);

}  // namespace audio

#define DSOUND_USING(name, words) using audio::name;
DSOUND_ROUTINES(DSOUND_USING)
#undef DSOUND_USING

namespace xdk {

// A per-image layout key of the console's libraries: a name and a value, -1 when unknown for
// the image. The port gives its image's keys before the guest starts.
struct LayoutKey {
  const char* name;
  int32_t value;
};
void SetLayout(const std::vector<LayoutKey>& keys);
// The value the port gave, else the framework's own default (-1 when it has none).
int32_t Layout(const char* name);
// Logs each unknown key ("<file>: <key> is unknown for this image, add it to the config"); the
// caller refuses what needs them.
void LayoutMissing(const char* file, const LayoutKey* keys, size_t count);

}  // namespace xdk
