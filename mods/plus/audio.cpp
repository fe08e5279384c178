#include "audio.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio_rules.h"
#include "mod_guard.h"
#include "mod_log.h"
#include "mod_patch.h"

extern "C" {
uint32_t audio_command_trampoline = 0;
uint32_t audio_target_462170 = 0x462170, audio_target_462490 = 0x462490, audio_target_462590 = 0x462590;
void audio_command_stub();
void audio_group_fade_stub();
void audio_defeat_start_stub();
void audio_defeat_end_stub();
}

// Each stub keeps the registers and flags and hands the entry a pointer to its return address
// and the arguments after it, then goes on into the game's routine with the stack untouched.
asm(R"(
  .text
  .globl _audio_command_stub
_audio_command_stub:
    pushal
    pushfl
    leal 36(%esp), %eax
    pushl %eax
    call _AudioCommandEntry
    addl $4, %esp
    popfl
    popal
    jmp *_audio_command_trampoline

  .globl _audio_group_fade_stub
_audio_group_fade_stub:
    pushal
    pushfl
    leal 36(%esp), %eax
    pushl %eax
    call _AudioGroupFadeEntry
    addl $4, %esp
    popfl
    popal
    jmp *_audio_target_462170

  .globl _audio_defeat_start_stub
_audio_defeat_start_stub:
    pushal
    pushfl
    call _AudioDefeatStartEntry
    popfl
    popal
    jmp *_audio_target_462490

  .globl _audio_defeat_end_stub
_audio_defeat_end_stub:
    pushal
    pushfl
    call _AudioDefeatEndEntry
    popfl
    popal
    jmp *_audio_target_462590
)");

namespace {

constexpr uintptr_t kStreams = 0x5A1650, kPlacesFree = 0x5A1668, kMask = 0x99D69C, kFlagsA = 0x5A15FB,
                    kFlagsB = 0x5A12DA, kBanks = 0x5A15F9, kVoices = 0x5A0950, kVoicesAlt = 0x5A08C0,
                    kGroupValues = 0x561C04, kGroupTargets = 0x561C44, kGroupFlags = 0x561BF0,
                    kDefeatCharacter = 0x579B1C, kGroupVolumes = 0x99D6A0;

bool g_on = false, g_firstVoices = true, g_firstGroups = true;
AudioBudget g_budget;
AudioCommand g_lastCommand;
uint32_t g_voiceTick = 0, g_groupTick = 0, g_summaryTick = 0, g_streamsHash = 0;
bool g_streamsSeen = false;
struct Voice {
  bool seen = false;
  uint32_t buffer = 0;
  long status = 0, cursor = 0, volume = 0;
  const char* state = "";
  int32_t engineVolume = 0;
  float distance = 0;
} g_voices[10];
float g_groupValues[16], g_groupTargets[16];
uint32_t g_groupFlags = 0;

void Line(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void Line(const char* format, ...) {
  bool limit = false;
  if (!g_budget.Take(&limit)) return;
  va_list args;
  va_start(args, format);
  ModLogV(format, args);
  va_end(args);
  if (limit) ModLog("audio: log limit reached (%d lines)", kAudioLines);
}

int Streams(uint32_t* out, int max) {
  uint32_t s = 0;
  int kept = 0;
  if (!ModRead(kStreams, &s)) return 0;
  for (int read = 0; read < 16 && s; ++read) {
    if (kept < max) out[kept++] = s;
    if (!ModRead(s + 4, &s)) break;
  }
  return kept;
}

int Byte(uintptr_t a) {
  uint8_t b = 0;
  return ModRead(a, &b) ? b : -1;
}
float Float(uintptr_t a) {
  float f = 0;
  return ModRead(a, &f) ? f : 0.0f;
}
uint32_t Word(uintptr_t a) {
  uint32_t w = 0;
  return ModRead(a, &w) ? w : 0;
}

std::string StreamsText(int* count) {
  uint32_t streams[8];
  int n = Streams(streams, 8);
  if (count) *count = n;
  std::string text;
  for (int i = 0; i < n; ++i) {
    uint32_t s = streams[i], definition = Word(s + 8), record = Word(s + 0x30);
    int group = record ? Byte(record + 3) : -1;
    float volume = group >= 0 && group < 32 ? Float(kGroupVolumes + 4 * group) : -1.0f;
    int sub = Byte(s + 0x7F);
    int lv[2] = {-1, -1};
    for (int k = 0; k < 2 && k < sub; ++k) {
      uint32_t p = Word(s + 0x0C + 4 * k);
      if (p) lv[k] = Byte(p + 0x14);
    }
    char part[200];
    std::snprintf(part, sizeof part, "%s[%04X k%d p%d/%d st%d id%d/%d v%.2f a%.2f b%.2f g%d:%.2f f%X lv%d/%d]",
                  i ? " " : "", s, definition ? Byte(definition + 1) : -1, definition ? Byte(definition + 9) : -1,
                  Byte(s + 0xD2), static_cast<int>(Word(s + 0x78)), Byte(s + 0x74), Byte(s + 0x75),
                  static_cast<double>(Float(s + 0x64)), static_cast<double>(Float(s + 0x60)),
                  static_cast<double>(Float(s + 0x68)), group, static_cast<double>(volume), Word(s + 0x34), lv[0], lv[1]);
    if (text.size() + std::strlen(part) > 1024 - 100) break;
    text += part;
  }
  return text;
}

// The voice's record, or the one its first word selects.
uint32_t VoiceRecord(int v) {
  uint32_t record = kVoices + 48 * v, first = Word(record);
  uint32_t other = (first >> 18) & 3;
  return other ? kVoicesAlt + 48 * other : record;
}

struct BufferCall {
  IDirectSoundBuffer* buffer;
  DWORD status, play, write;
  LONG volume;
  bool statusOk, positionOk, volumeOk;
};

void AskBuffer(void* data) {
  auto* c = static_cast<BufferCall*>(data);
  c->statusOk = SUCCEEDED(c->buffer->GetStatus(&c->status));
  c->positionOk = SUCCEEDED(c->buffer->GetCurrentPosition(&c->play, &c->write));
  c->volumeOk = SUCCEEDED(c->buffer->GetVolume(&c->volume));
}

void Voices() {
  for (int v = 0; v < 10; ++v) {
    uint32_t record = VoiceRecord(v);
    uint32_t flags = Word(record), buffer = Word(record + 0x24);
    uint16_t engine = 0;
    ModRead(record + 0x10, &engine);
    float distance = Float(record + 0x18);
    BufferCall c = {reinterpret_cast<IDirectSoundBuffer*>(static_cast<uintptr_t>(buffer)), 0, 0, 0, 0, false, false, false};
    if (buffer && !CallGuarded(&AskBuffer, &c)) c.statusOk = c.positionOk = c.volumeOk = false;
    long status = buffer && c.statusOk ? static_cast<long>(c.status) : -1;
    long cursor = buffer && c.positionOk ? static_cast<long>(c.play) : -1;
    long volume = buffer && c.volumeOk ? c.volume : 1;
    Voice& old = g_voices[v];
    const char* state = AudioVoiceState(buffer != 0, status, cursor, old.cursor, old.seen && old.buffer == buffer);
    bool log = g_firstVoices ? buffer != 0
                             : buffer != old.buffer || (status & 7) != (old.status & 7) || std::strcmp(state, old.state) ||
                                   std::labs(volume - old.volume) > 300 || std::fabs(distance - old.distance) > 0.1f;
    if (log)
      Line("audio: stream voice %d: buffer %08X status %lX (%s) cursor %lu volume %.1f dB; engine: flags %X%s volume %d "
           "distance factor %.2f",
           v, buffer, static_cast<unsigned long>(status), state, static_cast<unsigned long>(cursor), volume / 100.0,
           flags, flags & 0x10000 ? " (3D)" : "", static_cast<int>(engine), static_cast<double>(distance));
    old = {true, buffer, status, cursor, volume, state, engine, distance};
  }
  g_firstVoices = false;
}

void Groups() {
  float values[16] = {}, targets[16] = {};
  for (int g = 0; g < 16; ++g) {
    values[g] = Float(kGroupValues + 4 * g);
    targets[g] = Float(kGroupTargets + 4 * g);
  }
  uint32_t flags = Word(kGroupFlags);
  bool log = g_firstGroups || flags != g_groupFlags;
  for (int g = 0; g < 16; ++g)
    log |= std::fabs(values[g] - g_groupValues[g]) > 0.05f || targets[g] != g_groupTargets[g];
  if (log) Line("audio: groups (flags %X):%s", flags, AudioGroupsText(values, targets).c_str());
  std::memcpy(g_groupValues, values, sizeof values);
  std::memcpy(g_groupTargets, targets, sizeof targets);
  g_groupFlags = flags;
  g_firstGroups = false;
}

void EffectVoices() {
  int playing = 0, silent = 0, low = 0, high = 0;
  for (int v = 10; v < 50; ++v) {
    uint32_t record = VoiceRecord(v), buffer = Word(record + 0x24);
    if (!buffer) continue;
    BufferCall c = {reinterpret_cast<IDirectSoundBuffer*>(static_cast<uintptr_t>(buffer)), 0, 0, 0, 0, false, false, false};
    if (!CallGuarded(&AskBuffer, &c) || !c.statusOk || !(c.status & 1)) continue;
    uint16_t engine = 0;
    ModRead(record + 0x10, &engine);
    if (!playing || engine < low) low = engine;
    if (!playing || engine > high) high = engine;
    ++playing;
    silent += engine < 1;
  }
  if (playing)
    Line("audio: effect voices: %d playing, %d of them at engine volume 0 (volumes %d..%d)", playing, silent, low, high);
  else
    Line("audio: effect voices: none playing");
}

using Fn1 = uint32_t(__cdecl*)(uint32_t);
using Fn2 = uint32_t(__cdecl*)(uint32_t, uint32_t);

const char* CheckResult(uint32_t r, const char* none) {
  return r == 2 ? "STOPPED one" : r == 1 ? "all higher, not stopped" : none;
}

}  // namespace

void AudioStreamsLine(const char* label) {
  int count = 0;
  std::string text = StreamsText(&count);
  Line("audio: %s: %d streams, %d places free (mask %X, flags %d %d, banks %d) %s", label, count,
       static_cast<int>(Word(kPlacesFree)), Word(kMask), Byte(kFlagsA), Byte(kFlagsB), Byte(kBanks), text.c_str());
}

extern "C" {

__attribute__((force_align_arg_pointer)) uint32_t __cdecl AudioSameKindCheck(uint32_t priority, uint32_t kind) {
  std::string before = StreamsText(nullptr);
  uint32_t r = reinterpret_cast<Fn2>(0x469750)(priority, kind);
  if (r != 0) {
    Line("audio: new stream of kind %d priority %d: same-kind check -> %s (before: %s)", static_cast<int>(kind & 0xFF),
         static_cast<int>(priority & 0xFF), CheckResult(r, "none of that kind"), before.c_str());
    if (r == 2) AudioStreamsLine("after the stop");
  }
  return r;
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl AudioAnyKindCheck(uint32_t priority) {
  std::string before = StreamsText(nullptr);
  uint32_t r = reinterpret_cast<Fn1>(0x469800)(priority);
  Line("audio: new stream priority %d, places almost over: any-kind check -> %s (before: %s)",
       static_cast<int>(priority & 0xFF), CheckResult(r, "no stream"), before.c_str());
  if (r == 2) AudioStreamsLine("after the stop");
  return r;
}

__attribute__((force_align_arg_pointer)) void __cdecl AudioGroupFadeEntry(const uint32_t* frame) {
  float volume, seconds;
  std::memcpy(&volume, &frame[2], 4);
  std::memcpy(&seconds, &frame[3], 4);
  Line("audio: level script sets group %u to %.2f in %.1f s%s", frame[1], static_cast<double>(volume),
       static_cast<double>(seconds), frame[4] ? " (saved)" : "");
}

__attribute__((force_align_arg_pointer)) void __cdecl AudioDefeatStartEntry() {
  Line("audio: defeat sequence started by character %08X: groups 0, 1, 13, 14, 15 fade to 0", Word(kDefeatCharacter));
}

__attribute__((force_align_arg_pointer)) void __cdecl AudioDefeatEndEntry() {
  Line("audio: the player of the defeat sequence got up: groups restored");
}

// frame: the return address, then emitter, command, n and three floats.
__attribute__((force_align_arg_pointer)) void __cdecl AudioCommandEntry(const uint32_t* frame) {
  AudioCommand now;
  now.emitter = static_cast<uint8_t>(frame[1]);
  now.command = static_cast<int32_t>(frame[2]);
  now.n = static_cast<int32_t>(frame[3]);
  std::memcpy(&now.a, &frame[4], 4);
  std::memcpy(&now.b, &frame[5], 4);
  std::memcpy(&now.c, &frame[6], 4);
  bool script = AudioFromLevelScript(frame[0]);
  if (!AudioCommandLogged(&g_lastCommand, now, script)) return;
  Line("audio: command %d emitter %d n %d (%.2f %.2f %.2f) from %08X%s", now.command, now.emitter, now.n,
       static_cast<double>(now.a), static_cast<double>(now.b), static_cast<double>(now.c), frame[0],
       script ? " (level script)" : "");
}

}  // extern "C"

bool AudioLogInstall(bool on) {
  g_on = on;
  if (!on) {
    ModLog("audio diagnostics: off ([Diag] AudioLog=0)");
    return false;
  }
  bool ok = PatchCall(0x46942A, 0x469750, reinterpret_cast<const void*>(&AudioSameKindCheck));
  ok &= PatchCall(0x46944A, 0x469800, reinterpret_cast<const void*>(&AudioAnyKindCheck));
  ok &= PatchCall(0x461C43, 0x462170, reinterpret_cast<const void*>(&audio_group_fade_stub));
  ok &= PatchCall(0x43FEDA, 0x462490, reinterpret_cast<const void*>(&audio_defeat_start_stub));
  ok &= PatchCall(0x434FF6, 0x462590, reinterpret_cast<const void*>(&audio_defeat_end_stub));
  const uint8_t start[] = {0x83, 0xEC, 0x08, 0x53, 0x8B, 0x5C, 0x24, 0x10};
  audio_command_trampoline = ModTrampoline(start, sizeof start, 0x461938);
  ok &= audio_command_trampoline &&
        PatchJump(0x461930, start, sizeof start, reinterpret_cast<const void*>(&audio_command_stub));
  ModLog("audio diagnostics: %s (streams and their stops in the log, at most %d lines)", ok ? "active" : "NOT installed",
         kAudioLines);
  return ok;
}

void AudioLogNewLevel() {
  if (!g_on) return;
  if (g_budget.NewLevel()) ModLog("audio: the log starts again for the new level");
  g_firstVoices = g_firstGroups = true;
}

void AudioFrame() {
  if (!g_on || g_budget.Spent()) return;
  uint32_t now = GetTickCount();
  if (!g_voiceTick || now - g_voiceTick >= 500) {
    g_voiceTick = now | 1;
    Voices();
  }
  if (!g_groupTick || now - g_groupTick >= 500) {
    g_groupTick = now | 1;
    Groups();
  }
  uint32_t streams[8];
  int n = Streams(streams, 8);
  uint32_t hash = AudioStreamsHash(streams, n);
  if (!g_streamsSeen || hash != g_streamsHash) {
    g_streamsSeen = true;
    g_streamsHash = hash;
    AudioStreamsLine("streams now");
  }
  if (!g_summaryTick || now - g_summaryTick >= 3000) {
    g_summaryTick = now | 1;
    AudioStreamsLine("streams (every 3 s)");
    EffectVoices();
  }
}
