// The synthetic title's sound, written by hand in the form the recompiler generates: it makes
// its sounds the way a game does, through the console's DirectSound library (bound by the port),
// with its sample data in contiguous memory it allocates.
//
// The scene, each part apart from the next by at least half a second of silence:
//   1. calls a game gets wrong (samples in no memory, absurd sizes, 16-channel ADPCM, an effects
//      image asking for more than the DSP has), all silent;
//   2. a 440 Hz PCM tone, looping, for 10 s, then stopped;
//   3. a 660 Hz IMA ADPCM tone of 1 s that ends by itself;
//   4. the 440 Hz tone on a 3D voice, 0.5 s to the listener's right, then 0.5 s to its left as
//      it turns around;
//   5. a stream of eight 100 ms packets of a 550 Hz tone with a completion callback: the title
//      pumps DirectSoundDoWork until four have come, then stops pumping;
//   6. a 100 ms burst of the 440 Hz tone with the I3DL2 reverb on, then its tail.
// It writes what it saw as "title: ..." lines. In the stream mode it plays part 5 alone; in the
// benchmark mode it has the port time the mixer over 64 voices.
#include "title_audio.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "audio/ima.h"

using namespace title;
using namespace title::audio;

// --- The library functions (bound by the port) ---------------------------------------------------

#define TITLE_AUDIO_DEFAULT(name, address, words) \
  X86_FUNCTION(address) { x86_trap(ctx, base, "the DirectSound library function " #name " is not bound"); }
TITLE_AUDIO_LIBRARY(TITLE_AUDIO_DEFAULT)
#undef TITLE_AUDIO_DEFAULT

namespace {

constexpr uint32_t kReturn = 0x00028FF0;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kLoop = 1, kFromStart = 2;  // Play flags

uint32_t Push(X86Context& ctx, uint8_t* base, uint32_t target, std::initializer_list<uint32_t> args) {
  for (auto it = args.end(); it != args.begin();) x86_push(ctx, base, *--it);
  x86_push(ctx, base, kReturn);
  x86_indirect_call(ctx, base, target);
  return ctx.eax;
}
uint32_t Call(X86Context& ctx, uint8_t* base, Lib f, std::initializer_list<uint32_t> args) {
  return Push(ctx, base, Fn(f), args);
}
// A stream method through the object's virtual table, as `call [vtable + 4 slot]` compiles.
uint32_t Method(X86Context& ctx, uint8_t* base, uint32_t object, uint32_t slot, std::initializer_list<uint32_t> more) {
  uint32_t target = x86_load32(base, x86_load32(base, object) + 4 * slot);
  for (auto it = more.end(); it != more.begin();) x86_push(ctx, base, *--it);
  return Push(ctx, base, target, {object});
}
uint32_t Kernel(X86Context& ctx, uint8_t* base, ImportId which, std::initializer_list<uint32_t> args) {
  return Push(ctx, base, x86_load32(base, Thunk(which)), args);
}

uint32_t Word(uint8_t* base, uint32_t at) { return x86_load32(base, at); }
void Put(uint8_t* base, uint32_t at, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) x86_store32(base, at, w), at += 4;
}
uint32_t F(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

void Sleep(X86Context& ctx, uint8_t* base, int64_t ms) {
  uint64_t v = static_cast<uint64_t>(-ms * 10000);
  std::memcpy(base + kTimeout, &v, 8);
  Kernel(ctx, base, i_KeDelayExecutionThread, {0, 0, kTimeout});
}
// Guest milliseconds (the counter runs at 733,333,333 Hz).
uint32_t Ms(X86Context& ctx, uint8_t* base) {
  Kernel(ctx, base, i_KeQueryPerformanceCounter, {});
  return static_cast<uint32_t>((uint64_t{ctx.edx} << 32 | ctx.eax) * 3 / 2200000);
}

// DbgPrint("title: <label> <value>\n"), the format kept in the title's label area.
void Say(X86Context& ctx, uint8_t* base, const char* label, uint32_t value) {
  static uint32_t next = kLabels;
  const std::string format = std::string("title: ") + label + " %u\n";
  if (next + format.size() + 1 > kAreaEnd) next = kLabels;
  std::memcpy(base + next, format.c_str(), format.size() + 1);
  x86_push(ctx, base, value);
  Push(ctx, base, x86_load32(base, Thunk(i_DbgPrint)), {next});
  ctx.esp += 8;
  next += (static_cast<uint32_t>(format.size()) + 4) & ~3u;
}

uint32_t Contiguous(X86Context& ctx, uint8_t* base, uint32_t bytes) {
  uint32_t at = Kernel(ctx, base, i_MmAllocateContiguousMemory, {bytes});
  if (at) std::memset(base + at, 0, bytes);
  return at;
}

// A wave format in kFormat: tag, channels, rate, block align, bits.
uint32_t Format(uint8_t* base, uint32_t tag, uint32_t channels, uint32_t rate, uint32_t align, uint32_t bits) {
  Put(base, kFormat, {tag | channels << 16, rate, rate * align, align | bits << 16, 0});
  return kFormat;
}
constexpr uint32_t kPcm = 1, kAdpcm = 0x69;

// A buffer from a description: flags, bytes, format, mix bins.
uint32_t Buffer(X86Context& ctx, uint8_t* base, uint32_t flags, uint32_t bytes, uint32_t format, uint32_t bins = 0) {
  Put(base, kDesc, {20, flags, bytes, format, bins});
  x86_store32(base, kOut, 0);
  Call(ctx, base, kDirectSoundCreateBuffer, {kDesc, kOut});
  return Word(base, kOut);
}
uint32_t Status(X86Context& ctx, uint8_t* base, uint32_t buffer) {
  Call(ctx, base, kIDirectSoundBuffer_GetStatus, {buffer, kOut});
  return Word(base, kOut);
}

// `frames` frames of a sine at `hz` and half of full scale, 16-bit, `channels` the same.
uint32_t Tone(X86Context& ctx, uint8_t* base, double hz, uint32_t frames, uint32_t channels) {
  uint32_t data = Contiguous(ctx, base, 2 * channels * frames);
  for (uint32_t i = 0; i < frames; ++i) {
    int16_t s = static_cast<int16_t>(std::lround(16384 * std::sin(2 * kPi * hz * i / 48000)));
    for (uint32_t c = 0; c < channels; ++c) std::memcpy(base + data + 2 * (channels * i + c), &s, 2);
  }
  return data;
}

// The same sine encoded as the console's IMA ADPCM at `data`, mono: 64 frames per 36-byte block.
uint32_t AdpcmTone(uint8_t* base, double hz, uint32_t blocks, uint32_t data) {
  auto sample = [&](uint32_t i) { return static_cast<int>(std::lround(16384 * std::sin(2 * kPi * hz * i / 48000))); };
  int index = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    uint8_t* block = base + data + 36 * b;
    int predictor = sample(64 * b);
    int16_t first = static_cast<int16_t>(predictor);
    std::memcpy(block, &first, 2);
    block[2] = static_cast<uint8_t>(index);
    for (uint32_t k = 0; k < 64; ++k) {
      int delta = sample(64 * b + 1 + k) - predictor, nibble = 0, step = ::audio::ima::kStep[index];
      if (delta < 0) nibble = 8, delta = -delta;
      for (int bit = 4; bit; bit >>= 1, step >>= 1)
        if (delta >= step) nibble |= bit, delta -= step;
      ::audio::ima::Next(predictor, index, nibble);
      block[4 + k / 2] |= static_cast<uint8_t>(nibble << (k % 2 ? 4 : 0));
    }
  }
  return data;
}

// Calls a game gets wrong. Each is refused or played as silence, with a line in the log.
void BadInput(X86Context& ctx, uint8_t* base) {
  const uint32_t pcm = Format(base, kPcm, 1, 48000, 2, 16);
  uint32_t nowhere = Buffer(ctx, base, 0, 0, pcm);  // samples where the game has no memory
  Call(ctx, base, kIDirectSoundBuffer_SetBufferData, {nowhere, 0x70000000, 4096});
  uint32_t huge = Buffer(ctx, base, 0, 0xFFFFFFF0, pcm);  // more than the console has
  uint32_t longer = Buffer(ctx, base, 0, 0, pcm);         // a size running far past its data
  Call(ctx, base, kIDirectSoundBuffer_SetBufferData, {longer, Contiguous(ctx, base, 4096), 0x7FFFFFF0});
  // 16 channels of ADPCM, more than the decoder's cache holds: its first two play (silence).
  uint32_t wide = Buffer(ctx, base, 0, 0, Format(base, kAdpcm, 16, 48000, 576, 4));
  Call(ctx, base, kIDirectSoundBuffer_SetBufferData, {wide, Contiguous(ctx, base, 576 * 8), 576 * 8});
  const uint32_t all[4] = {nowhere, huge, longer, wide};
  for (uint32_t b : all) Call(ctx, base, kIDirectSoundBuffer_Play, {b, 0, 0, kLoop});
  // An effects image whose first effect asks for nearly 4 GiB of DSP memory.
  uint32_t image = Contiguous(ctx, base, 4096);
  Put(base, image + 2072, {1, 0, 0, 0xFFFFFFF0});
  Call(ctx, base, kIDirectSound_DownloadEffectsImage, {Word(base, kDirectSound), image, 4096, 0, kOut});
  Say(ctx, base, "effects descriptor count", Word(base, Word(base, kOut)));
  Sleep(ctx, base, 300);
  for (uint32_t b : all) {
    Call(ctx, base, kIDirectSoundBuffer_Stop, {b});
    Call(ctx, base, kIDirectSoundBuffer_Release, {b});
  }
  Say(ctx, base, "bad input survived", 1);
}

// 5. The stream. Completions reach the title in DirectSoundDoWork while it pumps, from the
// service thread once it stops.
void Stream(X86Context& ctx, uint8_t* base) {
  constexpr uint32_t kCount = 8, kFrames = 4800, kBytes = 4 * kFrames;
  const uint32_t data = Tone(ctx, base, 550, kCount * kFrames, 2);
  Put(base, kDesc, {0, 4, Format(base, kPcm, 2, 48000, 4, 16), kStreamDone, 0x5747, 0});
  // A port that cannot make streams says so, as a game's library would: the title goes on.
  const uint32_t made = Call(ctx, base, kDirectSoundCreateStream, {kDesc, kOut});
  const uint32_t stream = Word(base, kOut);
  if (made != 0 || !stream) {
    Say(ctx, base, "stream refused", made);
    Say(ctx, base, "stream object", stream);
    return;
  }
  for (uint32_t k = 0; k < kCount; ++k) {
    uint32_t record = kPackets + 32 * k;
    Put(base, record, {data + k * kBytes, kBytes, record + 20, record + 24, k + 1, 0xFFFFFFFF, 0xFFFFFFFF});
  }
  Put(base, kCallbacks, {0, 0, 0});
  const uint32_t start = Ms(ctx, base);
  uint32_t sent = 0;
  while (Word(base, kCallbacks) < kCount && Ms(ctx, base) - start < 5000) {
    while (sent < kCount && (Method(ctx, base, stream, kSlotGetStatus, {kOut}), Word(base, kOut) == 1))
      Method(ctx, base, stream, kSlotProcess, {kPackets + 32 * sent++, 0});
    if (Word(base, kCallbacks) < kCount / 2) Call(ctx, base, kDirectSoundDoWork, {});
    Sleep(ctx, base, 10);
  }
  uint32_t completed = 0, statuses = 0;
  for (uint32_t k = 0; k < kCount; ++k) {
    completed += Word(base, kPackets + 32 * k + 20);
    statuses |= Word(base, kPackets + 32 * k + 24);
  }
  Say(ctx, base, "stream ms", Ms(ctx, base) - start);
  Say(ctx, base, "stream callbacks", Word(base, kCallbacks));
  Say(ctx, base, "stream callbacks on the title's thread", Word(base, kOnMain));
  Say(ctx, base, "stream callback statuses", Word(base, kStatuses));
  Say(ctx, base, "stream packet statuses", statuses);
  Say(ctx, base, "stream completed bytes", completed);
  Say(ctx, base, "stream released", Method(ctx, base, stream, kSlotRelease, {}));
}

void Scene(X86Context& ctx, uint8_t* base) {
  BadInput(ctx, base);
  Sleep(ctx, base, 500);

  // 2. A second of a 440 Hz tone holds 440 whole periods: it loops without a seam.
  const uint32_t tone = Tone(ctx, base, 440, 48000, 1);
  uint32_t pcm = Buffer(ctx, base, 0, 0, Format(base, kPcm, 1, 48000, 2, 16));
  Call(ctx, base, kIDirectSoundBuffer_SetBufferData, {pcm, tone, 96000});
  Call(ctx, base, kIDirectSoundBuffer_SetHeadroom, {pcm, 0});
  Call(ctx, base, kIDirectSoundBuffer_SetVolume, {pcm, static_cast<uint32_t>(-600)});
  Call(ctx, base, kIDirectSoundBuffer_Play, {pcm, 0, 0, kLoop | kFromStart});
  Say(ctx, base, "pcm status playing", Status(ctx, base, pcm));
  Sleep(ctx, base, 10000);
  Call(ctx, base, kIDirectSoundBuffer_Stop, {pcm});
  Say(ctx, base, "pcm status stopped", Status(ctx, base, pcm));
  Sleep(ctx, base, 700);

  // 3. ADPCM, 750 blocks: one second that ends by itself, written into the buffer's own memory
  // through Lock.
  uint32_t adpcm = Buffer(ctx, base, 0, 36 * 750, Format(base, kAdpcm, 1, 48000, 36, 4));
  Call(ctx, base, kIDirectSoundBuffer_Lock, {adpcm, 0, 36 * 750, kOut, kOut + 4, kOut + 8, kOut + 12, 0});
  Say(ctx, base, "adpcm locked bytes", Word(base, kOut + 4) + Word(base, kOut + 12));
  AdpcmTone(base, 660, Word(base, kOut + 4) / 36, Word(base, kOut));
  Call(ctx, base, kIDirectSoundBuffer_SetHeadroom, {adpcm, 0});
  Call(ctx, base, kIDirectSoundBuffer_SetVolume, {adpcm, static_cast<uint32_t>(-600)});
  Call(ctx, base, kIDirectSoundBuffer_Play, {adpcm, 0, 0, 0});
  const uint32_t started = Ms(ctx, base);
  while (Status(ctx, base, adpcm) != 0 && Ms(ctx, base) - started < 3000) Sleep(ctx, base, 20);
  Say(ctx, base, "adpcm played ms", Ms(ctx, base) - started);
  Sleep(ctx, base, 700);

  // 4. A 3D voice 2 m away on the x axis (minimum distance 1: half the level): to the right of
  // the listener, then to the left once the listener turns around.
  uint32_t voice = Buffer(ctx, base, 0x10, 0, Format(base, kPcm, 1, 48000, 2, 16));
  Call(ctx, base, kIDirectSoundBuffer_SetBufferData, {voice, tone, 96000});
  Call(ctx, base, kIDirectSoundBuffer_SetVolume, {voice, static_cast<uint32_t>(-600)});
  Call(ctx, base, kIDirectSoundBuffer_SetMinDistance, {voice, F(1), 0});
  Call(ctx, base, kIDirectSoundBuffer_SetMaxDistance, {voice, F(100), 0});
  Call(ctx, base, kIDirectSoundBuffer_SetPosition, {voice, F(2), F(0), F(0), 0});
  Call(ctx, base, kIDirectSoundBuffer_Play, {voice, 0, 0, kLoop});
  Sleep(ctx, base, 500);
  Call(ctx, base, kIDirectSound_SetOrientation, {Word(base, kDirectSound), F(0), F(0), F(-1), F(0), F(1), F(0), 0});
  Sleep(ctx, base, 500);
  Call(ctx, base, kIDirectSoundBuffer_Stop, {voice});
  Sleep(ctx, base, 700);

  // 5. The stream.
  Stream(ctx, base);
  Sleep(ctx, base, 700);

  // 6. A concert hall, and a 100 ms burst that also feeds mix bin 10.
  Put(base, kListener,
      {static_cast<uint32_t>(-1000), static_cast<uint32_t>(-100), F(0), F(1.49f), F(0.83f),
       static_cast<uint32_t>(-2602), F(0.007f), 200, F(0.011f), F(100), F(100), F(5000)});
  Call(ctx, base, kIDirectSound_SetI3DL2Listener, {Word(base, kDirectSound), kListener, 0});
  Put(base, kBins, {3, kBins + 8, 0, 0, 1, 0, 10, 0});
  uint32_t burst = Buffer(ctx, base, 0, 0, Format(base, kPcm, 1, 48000, 2, 16), kBins);
  Call(ctx, base, kIDirectSoundBuffer_SetBufferData, {burst, tone, 9600});
  Call(ctx, base, kIDirectSoundBuffer_SetHeadroom, {burst, 0});
  Call(ctx, base, kIDirectSoundBuffer_SetVolume, {burst, static_cast<uint32_t>(-600)});
  Call(ctx, base, kIDirectSoundBuffer_Play, {burst, 0, 0, 0});
  Sleep(ctx, base, 1500);
}

// The mixer's cost per 10 ms block: nothing playing (the block's fixed work), then 64 voices of
// 16-bit PCM at three rates, 64 of ADPCM, and 32 of each with the reverb, half of them 3D.
void Bench(X86Context& ctx, uint8_t* base) {
  constexpr uint32_t kVoices = 64, kBlocks = 3000;
  const uint32_t tone = Tone(ctx, base, 440, 48000, 1),
                 adpcm = AdpcmTone(base, 660, 750, Contiguous(ctx, base, 36 * 750));
  Put(base, kBins, {3, kBins + 8, 0, 0, 1, static_cast<uint32_t>(-300), 10, static_cast<uint32_t>(-600)});
  uint32_t pcm[kVoices], ima[kVoices];
  const uint32_t rates[3] = {22050, 44100, 48000};
  for (uint32_t i = 0; i < kVoices; ++i) {
    pcm[i] = Buffer(ctx, base, i % 2 ? 0x10 : 0, 0, Format(base, kPcm, 1, rates[i % 3], 2, 16), kBins);
    Call(ctx, base, kIDirectSoundBuffer_SetBufferData, {pcm[i], tone, 96000});
    ima[i] = Buffer(ctx, base, i % 2 ? 0x10 : 0, 0, Format(base, kAdpcm, 1, rates[i % 3], 36, 4), kBins);
    Call(ctx, base, kIDirectSoundBuffer_SetBufferData, {ima[i], adpcm, 36 * 750});
    for (uint32_t b : {pcm[i], ima[i]}) {
      Call(ctx, base, kIDirectSoundBuffer_SetVolume, {b, static_cast<uint32_t>(-1800)});
      Call(ctx, base, kIDirectSoundBuffer_SetPosition, {b, F(float(i % 7) - 3), F(0), F(float(i % 5) + 1), 0});
    }
  }
  auto play = [&](const uint32_t* set, uint32_t from, uint32_t to, bool on) {
    for (uint32_t i = from; i < to; ++i) {
      if (on)
        Call(ctx, base, kIDirectSoundBuffer_Play, {set[i], 0, 0, kLoop});
      else
        Call(ctx, base, kIDirectSoundBuffer_Stop, {set[i]});
    }
  };
  auto mix = [&](const char* label) { Say(ctx, base, label, Push(ctx, base, kBenchMix, {kBlocks})); };
  mix("bench mix ns, nothing playing");
  play(pcm, 0, kVoices, true);
  mix("bench mix ns, 64 PCM voices");
  play(pcm, 0, kVoices, false);
  play(ima, 0, kVoices, true);
  mix("bench mix ns, 64 ADPCM voices");
  play(ima, kVoices / 2, kVoices, false);
  play(pcm, 0, kVoices / 2, true);
  Put(base, kListener,
      {static_cast<uint32_t>(-1000), static_cast<uint32_t>(-100), F(0), F(1.49f), F(0.83f),
       static_cast<uint32_t>(-2602), F(0.007f), 200, F(0.011f), F(100), F(100), F(5000)});
  Call(ctx, base, kIDirectSound_SetI3DL2Listener, {Word(base, kDirectSound), kListener, 0});
  mix("bench mix ns, 32 PCM and 32 ADPCM voices with the reverb");
  play(pcm, 0, kVoices, false);
  play(ima, 0, kVoices, false);
  mix("bench mix ns, nothing playing, the reverb on");
}

}  // namespace

void sub_00028000(X86Context& ctx, uint8_t* base) {  // void __stdcall Sound(uint32 mode)
  const uint32_t mode = x86_load32(base, ctx.esp + 4);
  x86_store32(base, kMainThread, x86_load32(base, ctx.fs_base + 0x28));
  // The stream object's two virtual tables (a game's are in its read-only data).
  Put(base, kVtable,
      {Fn(kCDirectSoundStream_Process), Fn(kCDirectSoundStream_GetStatus), Fn(kCDirectSoundStream_Release)});
  Put(base, kVtable2,
      {Fn(kCDirectSoundStream_Process), Fn(kCDirectSoundStream_GetStatus), Fn(kCDirectSoundStream_Release)});
  Call(ctx, base, kDirectSoundCreate, {0, kDirectSound, 0});
  Call(ctx, base, kDirectSoundCreate, {0, kOut, 0});
  Say(ctx, base, "one sound object", Word(base, kOut) == Word(base, kDirectSound));
  if (mode == kModeStream)
    Stream(ctx, base);
  else if (mode == kModeBench)
    Bench(ctx, base);
  else
    Scene(ctx, base);
  Say(ctx, base, "sound done", mode);
  Kernel(ctx, base, i_HalReturnToFirmware, {0});
  ctx.eax = 0;
  ctx.esp += 8;
}

void sub_00028100(X86Context& ctx,
                  uint8_t* base) {  // void __stdcall StreamDone(stream context, packet context, status)
  const uint32_t context = x86_load32(base, ctx.esp + 4), status = x86_load32(base, ctx.esp + 12);
  x86_store32(base, kCallbacks, Word(base, kCallbacks) + 1);
  if (x86_load32(base, ctx.fs_base + 0x28) == Word(base, kMainThread))
    x86_store32(base, kOnMain, Word(base, kOnMain) + 1);
  x86_store32(base, kStatuses, Word(base, kStatuses) | status | (context == 0x5747 ? 0 : 0x40000000));
  ctx.eax = 0;
  ctx.esp += 16;
}

X86_FUNCTION(00028200) {  // uint32 __stdcall BenchMix(blocks): the port times the mixer
  x86_trap(ctx, base, "the mixer benchmark is the port's");
}
