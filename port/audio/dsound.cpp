// The sound engine and the routines of the console's DirectSound device, listener and buffers:
// the voice table, the guest objects handed to the game, the engine's start, call counting, the
// export audit, the per-image layout keys, and the effects-image loaders (which only hand the
// game a well-formed descriptor: the console's DSP effects are not run).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "app/log.h"
#include "audio/engine.h"
#include "kernel/dispatch.h"

namespace audio {

namespace {

// Reads without a check for a zero address, unlike Put32(), which ignores one.
u32 Word(u32 address) { return x86_load32(kernel::g_base, address); }
// Copied byte by byte, since a guest address need not be aligned for a float.
float Float(u32 address) {
  float f;
  std::memcpy(&f, kernel::g_base + address, 4);
  return f;
}

// A local static is built at its first use, so SetHandled() works even when called before this
// file's own globals exist.
std::vector<u32>& Handled() {
  static std::vector<u32> handled;
  return handled;
}

}  // namespace

// Pitch counts 4096 steps to the octave around 48000 Hz: 0 gives 48000, 4096 gives 96000, -4096
// gives 24000. The result is capped because converting a double too large for 32 bits is
// undefined.
u32 PitchFrequency(int32_t pitch) {
  double hz = std::round(std::exp2(pitch / 4096.0) * 48000.0);
  return hz >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(hz);
}

// Headroom is an attenuation, so the sign is reversed against MillibelGain(): 600 gives about
// 0.501, 0 gives 1, and anything above 9999 is silence.
float HeadroomGain(int32_t millibels) {
  return millibels > 9999 ? 0.0f : static_cast<float>(std::pow(10.0, -millibels / 2000.0));
}

// These objects are allocated and not freed, so threads still running while the process exits do
// not find them destroyed. The lock is recursive because functions holding it call others that
// take it, as NewBuffer() does with Start().
std::recursive_mutex& g_lock = *new std::recursive_mutex;
// Keyed by the guest address of the object the game holds. Map nodes do not move, so a Voice
// pointer stays valid while others are added, until its own entry is erased.
std::map<u32, Voice>& g_voices = *new std::map<u32, Voice>;
Reverb& g_reverb = *new Reverb(48000);
std::vector<float>& g_send = *new std::vector<float>;
std::deque<Done>& g_done = *new std::deque<Done>;
std::condition_variable_any& g_done_cv = *new std::condition_variable_any;
// Calls by method name: first counts those whose object had a voice, second those whose object had
// none.
std::map<std::string, std::pair<int32_t, int32_t>>& g_calls = *new std::map<std::string, std::pair<int32_t, int32_t>>;
u32 g_ds = 0;
bool g_started = false, g_reverb_set = false;
// The listener starts at the origin, facing along +z with +y up.
float g_listener[3] = {0, 0, 0}, g_front[3] = {0, 0, 1}, g_top[3] = {0, 1, 0};
std::atomic<int32_t> g_starts{0};
std::atomic<int64_t> g_pumped{0};

thread_local std::vector<Done> t_flushed;

// The variable is looked up once. Its presence is enough, so even DSOUND_STATS=0 turns the
// counting on.
bool StatsOn() {
  static const bool on = std::getenv("DSOUND_STATS") != nullptr;
  return on;
}

// On unless DSOUND_REVERB begins with 0; like the statistics switch, it is read once.
bool ReverbOn() {
  static const bool on = [] {
    const char* v = std::getenv("DSOUND_REVERB");
    return !(v && v[0] == '0');
  }();
  return on;
}

// Hundredths of a decibel to a linear factor: 0 gives 1, -2000 gives 0.1, and anything below -9999
// is silence.
float MillibelGain(int32_t millibels) {
  return millibels < -9999 ? 0.0f : static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

// Converts bytes to sample frames. An ADPCM block has 36 bytes per channel and holds 64 frames, so
// 7200 bytes of stereo are 100 blocks, or 6400 frames; an incomplete block is dropped. The channel
// count must not be 0, which ReadFormat() ensures.
u32 Frames(const Voice& v, u32 bytes) {
  if (v.tag == kAdpcm) return bytes / (36u * v.channels) * 64u;
  return bytes / std::max<u32>(v.block_align, 1);
}

// Results the game did not ask for come with address 0 and are skipped, so callers can pass their
// out arguments on untested.
void Put32(u32 address, u32 value) {
  if (address) x86_store32(kernel::g_base, address, value);
}

// The first address matters: AuditExports() finds the sound library's section by it.
void SetHandled(std::vector<u32> addresses) { Handled() = std::move(addresses); }

// --- The engine ---------------------------------------------------------------------------------

void Start() {
  std::lock_guard lock(g_lock);
  if (g_started) return;
  g_started = true;
  StartOutput(Render);
  kernel::StartHostThread("dsound", ServiceThread);
}

// Call with g_lock held and keep holding it while using the pointer: a release on another thread
// would erase the voice.
Voice* Find(u32 object) {
  auto it = g_voices.find(object);
  return it == g_voices.end() ? nullptr : &it->second;
}

// Reads a wave format record: tag at 0, channels at 2, rate at 4, block size at 12, bits at 14.
// Address 0 leaves the voice's present format. Channels and block size are raised to at least 1
// because other code divides by them. A tag that is not supported is logged but still stored.
void ReadFormat(Voice& v, u32 format) {
  if (!format) return;
  v.tag = x86_load16(kernel::g_base, format);
  v.channels = std::max<uint16_t>(x86_load16(kernel::g_base, format + 2), 1);
  v.rate = Word(format + 4);
  v.block_align = std::max<uint16_t>(x86_load16(kernel::g_base, format + 12), 1);
  v.bits = x86_load16(kernel::g_base, format + 14);
  if (v.tag != kPcm && v.tag != kAdpcm)
    LOG_LIMITED(8, logx::Level::Detail, "dsound: format tag %X not supported", v.tag);
  if (v.tag == kAdpcm && v.channels > kCacheChannels)
    LOG_LIMITED(8, logx::Level::Warning, "dsound: voice %08X is ADPCM with %u channels; its first %u are played",
                v.object, v.channels, kCacheChannels);
}

// Replaces the voice's routing. The list is a count and the address of pairs of bin number and
// volume, 8 bytes each; at most 8 are taken. Numbers are cut to 5 bits, so 33 lands on bin 1 and
// stays inside the table. List address 0 leaves the voice without bins.
void SetBins(Voice& v, u32 list) {
  v.bin_count = 0;
  if (!list) return;
  u32 count = std::min<u32>(Word(list), 8), pairs = Word(list + 4);
  for (u32 i = 0; i < count; ++i) {
    u32 bin = Word(pairs + 8 * i) & 31;
    v.bins[i] = static_cast<uint8_t>(bin);
    v.bin_volumes[bin] = static_cast<int32_t>(Word(pairs + 8 * i + 4));
  }
  v.bin_count = static_cast<uint8_t>(count);
}

// Changes volumes and leaves the routing from SetBins() alone, so up to 32 pairs are accepted
// here, and a bin that is not in use can be given its volume too.
void SetBinVolumes(Voice& v, u32 list) {
  if (!list) return;
  u32 count = std::min<u32>(Word(list), 32), pairs = Word(list + 4);
  for (u32 i = 0; i < count; ++i)
    v.bin_volumes[Word(pairs + 8 * i) & 31] = static_cast<int32_t>(Word(pairs + 8 * i + 4));
}

void CountCall(const char* name, bool known) {
  if (!StatsOn()) return;
  auto& c = g_calls[name];
  (known ? c.first : c.second) += 1;
}

// Logs the sound library's exports that have code in the dispatcher but no replacement bound. It
// finds the section that holds the first bound address, then goes through the image's export
// tables and keeps the entries that point into that section.
void AuditExports() {
  const std::vector<u32>& handled = Handled();
  if (handled.empty()) return;
  const kernel::Image& image = kernel::g_image;
  const kernel::ImageSection* library = nullptr;
  for (const kernel::ImageSection& s : image.sections)
    if (handled[0] >= s.virtual_address && handled[0] - s.virtual_address < s.virtual_size) library = &s;
  if (!library) return;
  auto in_library = [&](u32 a) {
    return a >= library->virtual_address && a - library->virtual_address < library->virtual_size;
  };
  const std::set<u32> bound(handled.begin(), handled.end());
  std::string text;
  for (const kernel::ImageSection& s : image.sections) {
    if (s.name != ".XTLID") continue;
    // The table ends at the smallest of its two declared sizes and the bytes left in the image.
    // The inner minimum makes that rest 0, not a huge wrapped number, when the section's offset
    // lies past the end.
    uint64_t end = std::min<uint64_t>(
        {s.file_size, s.virtual_size, image.bytes.size() - std::min<uint64_t>(image.bytes.size(), s.file_offset)});
    // Each entry is 8 bytes, an id followed by an address; an incomplete one at the end is left
    // out.
    for (uint64_t at = 0; at + 8 <= end; at += 8) {
      u32 id, address;
      std::memcpy(&id, image.bytes.data() + s.file_offset + at, 4);
      std::memcpy(&address, image.bytes.data() + s.file_offset + at + 4, 4);
      if (id < 0x000B0000 || id > 0x000BFFFF || !in_library(address) || !dispatch::Find(address) ||
          bound.count(address))
        continue;
      // An export that is just a jump to a bound routine counts as bound. 0xE9 is followed by a
      // 32-bit distance from the next instruction: at 0x1000 with distance 0x20 the target is
      // 0x1025. Unsigned wrapping makes backward jumps work too.
      if (guest::Committed(address, 5) && kernel::g_base[address] == 0xE9 &&
          bound.count(address + 5 + Word(address + 1)))
        continue;
      char one[32];
      std::snprintf(one, sizeof one, " %05X at %08X", id, address);
      text += one;
    }
  }
  if (!text.empty()) logx::Write(logx::Level::Warning, "dsound: exports running their original code:%s", text.c_str());
}

namespace {

// A new voice for a buffer or stream object just allocated (zero-filled), or null when the
// guest's system memory is full.
Voice* NewVoice(u32 size, bool stream) {
  u32 object = mem::AllocSystem(size, 16);
  if (!object) {
    LOG_LIMITED(8, logx::Level::Error, "dsound: no guest memory for a new %s", stream ? "stream" : "buffer");
    return nullptr;
  }
  Voice& v = g_voices[object];
  // Clears whatever an earlier object at the same address may have left in the map, so each new
  // voice begins with the defaults.
  v = Voice{};
  v.object = object;
  v.stream = stream;
  return &v;
}

// Headroom of a new buffer or stream: full level with any of the flags 0x00382010 (3D among
// them), else 600 millibels below.
float Headroom(u32 flags) { return flags & 0x00382010 ? 1.0f : 0.5011872f; }

}  // namespace

// Makes a buffer object from the game's description: flags at 4, size at 8, format at 12, mix bins
// at 16. If there is no memory for the object, the game gets address 0 and an out-of-memory
// result.
u32 NewBuffer(u32 desc, u32 out) {
  std::lock_guard lock(g_lock);
  Start();
  Voice* v = NewVoice(64, false);
  if (!v) {
    Put32(out, 0);
    return kOutOfMemory;
  }
  u32 flags = Word(desc + 4), bytes = Word(desc + 8);
  ReadFormat(*v, Word(desc + 12));
  SetBins(*v, Word(desc + 16));
  v->is3d = flags & 0x10;
  v->headroom = Headroom(flags);
  if (bytes) {
    // A size in the description means the engine supplies the sound memory, and `owned` marks it
    // for freeing later. If that allocation fails the buffer is still returned, with a size of 0,
    // so Lock refuses it.
    u32 data = mem::AllocContiguous(bytes, 0, 0xFFFFFFFF, 4);
    if (data) {
      v->owned = v->data = data;
      v->bytes = v->loop_length = v->play_length = bytes;
    }
  }
  Put32(out, v->object);
  return kOk;
}

// Makes a stream object. Its first words must point at the game's own virtual tables, since the
// game calls through them, so the four layout values are checked before anything is allocated. The
// description differs from a buffer's: flags at 0, packet limit at 4, format at 8, callback at 12,
// context at 16, bins at 20.
u32 NewStream(u32 desc, u32 out) {
  std::lock_guard lock(g_lock);
  Start();
  xdk::LayoutKey keys[4] = {{"CDirectSoundStream_Vtable", xdk::Layout("CDirectSoundStream_Vtable")},
                            {"CDirectSoundStream_Vtable2", xdk::Layout("CDirectSoundStream_Vtable2")},
                            {"DSound_StreamVtable", xdk::Layout("DSound_StreamVtable")},
                            {"DSound_StreamVtable2", xdk::Layout("DSound_StreamVtable2")}};
  for (const xdk::LayoutKey& k : keys) {
    if (k.value != -1) continue;
    // Without the game's virtual tables the stream object would crash the game's own code: the
    // game is told the stream could not be made, as when memory runs out.
    static bool logged = false;
    if (!logged) {
      logged = true;
      xdk::LayoutMissing("dsound", keys, 4);
      logx::Write(logx::Level::Error, "dsound: this port cannot make the game's sound streams; each is refused");
    }
    Put32(out, 0);
    return kFail;
  }
  Voice* v = NewVoice(128, true);
  if (!v) {
    Put32(out, 0);
    return kOutOfMemory;
  }
  // The first two keys are offsets in the object, the last two the values stored there. The mask
  // keeps an offset a multiple of 4 and at most 124, so the word stays within the 128 bytes
  // allocated.
  Put32(v->object + (static_cast<u32>(keys[0].value) & 0x7C), static_cast<u32>(keys[2].value));
  Put32(v->object + (static_cast<u32>(keys[1].value) & 0x7C), static_cast<u32>(keys[3].value));
  u32 flags = Word(desc);
  v->max_packets = std::max<u32>(Word(desc + 4), 1);
  ReadFormat(*v, Word(desc + 8));
  v->callback = Word(desc + 12);
  v->context = Word(desc + 16);
  SetBins(*v, Word(desc + 20));
  v->is3d = flags & 0x10;
  v->headroom = Headroom(flags);
  Put32(out, v->object);
  return kOk;
}

// --- Device and listener ------------------------------------------------------------------------

u32 hle_DirectSoundCreate(X86Context&, const Args& a) {
  std::lock_guard lock(g_lock);
  Start();
  // There is a single device object: later calls get the same address. The audit runs here because
  // it needs the image and the bound addresses to be in place.
  if (!g_ds) {
    AuditExports();
    g_ds = mem::AllocSystem(64, 16);
    if (!g_ds) {
      logx::Write(logx::Level::Error, "dsound: no guest memory for the DirectSound object");
      Put32(a[1], 0);
      return kOutOfMemory;
    }
  }
  Put32(a[1], g_ds);
  return kOk;
}

u32 hle_DirectSoundCreateBuffer(X86Context&, const Args& a) { return NewBuffer(a[0], a[1]); }
// As a method this has the device in a[0], so its arguments sit one place later than those of the
// plain function above.
u32 hle_IDirectSound_CreateSoundBuffer(X86Context&, const Args& a) { return NewBuffer(a[1], a[2]); }

u32 hle_IDirectSound_SetPosition(X86Context&, const Args& a) {
  std::lock_guard lock(g_lock);
  for (int i = 0; i < 3; ++i) g_listener[i] = a.F32(1 + i);
  return kOk;
}

u32 hle_IDirectSound_SetOrientation(X86Context&, const Args& a) {
  std::lock_guard lock(g_lock);
  // Arguments 1 to 3 are the front vector, 4 to 6 the top one.
  for (int i = 0; i < 3; ++i) g_front[i] = a.F32(1 + i), g_top[i] = a.F32(4 + i);
  return kOk;
}

// Takes position, front and top from the game's record at offsets 4, 28 and 40; the 12 bytes at 16
// to 27 are not read. A record address of 0 changes nothing.
u32 hle_IDirectSound_SetAllParameters(X86Context&, const Args& a) {
  std::lock_guard lock(g_lock);
  if (u32 p = a[1]) {
    for (u32 i = 0; i < 3; ++i) {
      g_listener[i] = Float(p + 4 + 4 * i);
      g_front[i] = Float(p + 28 + 4 * i);
      g_top[i] = Float(p + 40 + 4 * i);
    }
  }
  return kOk;
}

u32 hle_IDirectSound_SynchPlayback(X86Context&, const Args&) {
  std::lock_guard lock(g_lock);
  // Lets go of every voice that PlayEx or PauseEx put on hold, all under one lock, so that voices
  // prepared separately are released together.
  for (auto& [object, v] : g_voices) v.held = false;
  return kOk;
}

// A null record is accepted without effect; one that is not in guest memory is refused before it
// is read. The settings are copied first, so the log and the reverb see the same values.
u32 hle_IDirectSound_SetI3DL2Listener(X86Context&, const Args& a) {
  u32 params = a[1];
  if (!params) return kOk;
  if (!guest::Committed(params, sizeof(I3dl2))) {
    LOG_LIMITED(8, logx::Level::Error, "dsound: the game's reverb settings at %08X are not in guest memory", params);
    return kInvalidCall;
  }
  I3dl2 p;
  std::memcpy(&p, kernel::g_base + params, sizeof p);
  std::lock_guard lock(g_lock);
  // The record as the game gave it: the reverb keeps its own clamped copy.
  static I3dl2 last;
  // A game may set the same room again and again, so a line is written for the first record and
  // then for each that differs from the one before.
  if (!g_reverb_set || std::memcmp(&p, &last, sizeof p) != 0)
    logx::Write(logx::Level::Info,
                "dsound: room %d hf %d, decay %.2f s hf %.2f, reflections %d at %.3f s, reverb %d at %.3f s, "
                "diffusion %.0f density %.0f, %.0f Hz%s",
                p.room, p.room_hf, p.decay_time, p.decay_hf_ratio, p.reflections, p.reflections_delay, p.reverb,
                p.reverb_delay, p.diffusion, p.density, p.hf_reference,
                ReverbOn() ? "" : " (reverb off: DSOUND_REVERB=0)");
  last = p;
  g_reverb.Set(p);
  g_reverb_set = true;
  return kOk;
}

// --- Effects images -------------------------------------------------------------------------------

namespace {

// The largest DSP memory segment an effect may ask for; the console's DSP memories hold a few
// hundred kilobytes.
constexpr u32 kMaxSegment = 4u << 20;

// A descriptor of the effects in an image: `field(offset)` reads the image's u32 at an offset,
// 0 when the image is too short to hold it. Returns its guest address (0 when out of memory).
u32 EffectsDesc(const std::function<u32(uint64_t)>& field, const std::string& label) {
  const uint64_t a = uint64_t(field(2052)) + field(2060);
  u32 count = std::min<u32>(field(2072 + 4 * a), 64), scratch = field(2076 + 4 * a);
  logx::Write(logx::Level::Detail, "dsound: effects image %s, %u effects", label.c_str(), count);
  // Two header words, then eight per effect: address and size for each of four segments. Room for
  // one effect is kept even when there are none, so the smallest descriptor is 40 bytes.
  std::vector<u32> words(2 + 8 * std::max<u32>(count, 1), 0);
  std::vector<u32> segments;
  bool refused = false;
  for (u32 i = 0; i < count && !refused; ++i) {
    uint64_t record = 2080 + 4 * a + 32 * uint64_t(i);
    for (u32 s = 0; s < 4; ++s) {
      u32 size = field(record + 4 + 8 * s);
      // A size over the limit is treated like a failed allocation. A small or zero size still gets
      // 64 bytes, so each address in the table is a real one, while the size recorded is the one
      // asked for.
      u32 at = size <= kMaxSegment ? mem::AllocSystem(std::max<u32>(size, 64), 16) : 0;
      if (!at) {
        LOG_LIMITED(8, logx::Level::Error,
                    "dsound: effects image %s: effect %u asks for %u bytes; no effects loaded", label.c_str(), i,
                    size);
        refused = true;
        break;
      }
      segments.push_back(at);
      words[2 + 8 * i + 2 * s] = at;
      words[3 + 8 * i + 2 * s] = size;
    }
  }
  // All or nothing: after one refusal the segments already made are freed and the words cleared,
  // so the game gets a descriptor with no effects and no address of freed memory.
  if (refused) {
    for (u32 s : segments) mem::FreeSystem(s);
    std::fill(words.begin(), words.end(), 0);
    count = scratch = 0;
  } else {
    words[0] = count;
    words[1] = scratch;
  }
  u32 desc = mem::AllocSystem(static_cast<u32>(4 * words.size()), 16);
  if (desc) std::memcpy(kernel::g_base + desc, words.data(), 4 * words.size());
  return desc;
}

// An empty descriptor still counts as success; the call fails just when there was no memory for
// the descriptor itself.
u32 DownloadEffects(u32 out, u32 desc) {
  Put32(out, desc);
  return desc ? kOk : kOutOfMemory;
}

}  // namespace

// Bit 0 of a[2] chooses the source: set, a[0] names a section of the game image; clear, a game
// file. If neither yields data, `bytes` stays empty, every field reads as 0 and the result is a
// descriptor with no effects.
u32 hle_XAudioDownloadEffectsImage(X86Context&, const Args& a) {
  const std::string name = kernel::ReadCString(a[0], 4096);
  std::vector<uint8_t> bytes;
  if (a[2] & 1) {
    // A section of the game image, read from guest memory.
    const kernel::ImageSection* found = nullptr;
    for (const kernel::ImageSection& s : kernel::g_image.sections)
      if (s.name == name) found = &s;
    if (found && guest::Committed(found->virtual_address, found->virtual_size))
      bytes.assign(kernel::g_base + found->virtual_address,
                   kernel::g_base + found->virtual_address + found->virtual_size);
  } else if (!kernel::ReadGameFile(name, bytes)) {
    bytes.clear();
  }
  auto field = [&](uint64_t at) -> u32 {
    if (at + 4 > bytes.size()) return 0;
    u32 v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  return DownloadEffects(a[3], EffectsDesc(field, name));
}

u32 hle_IDirectSound_DownloadEffectsImage(X86Context&, const Args& a) {
  const u32 image = a[1], size = a[2];
  auto field = [&](uint64_t at) -> u32 {
    // Three limits: the size the game gave, the end of the 32-bit address space, and memory that
    // is really committed. The sum is 64-bit, so the second test sees an overflow that a 32-bit
    // sum would hide.
    if (at + 4 > size || image + at + 4 > (1ull << 32) || !guest::Committed(static_cast<u32>(image + at), 4))
      return 0;
    return Word(static_cast<u32>(image + at));
  };
  return DownloadEffects(a[4], EffectsDesc(field, "from memory"));
}

// --- Buffers ------------------------------------------------------------------------------------

// What buffers and streams set alike.
namespace set {
// In these setters a[0] is the object, already resolved to the voice by Method(), so the values
// begin at a[1].
u32 Volume(Voice& v, const Args& a) {
  v.volume = MillibelGain(a.I32(1));
  return kOk;
}
u32 Headroom(Voice& v, const Args& a) {
  v.headroom = HeadroomGain(a.I32(1));
  return kOk;
}
u32 Frequency(Voice& v, const Args& a) {
  v.frequency = a[1];
  return kOk;
}
u32 Pitch(Voice& v, const Args& a) {
  v.frequency = PitchFrequency(a.I32(1));
  return kOk;
}
// The frequency set for the old format and the mark of the last decoded block are reset, as
// neither fits the new sample layout.
u32 Format(Voice& v, const Args& a) {
  ReadFormat(v, a[1]);
  v.frequency = 0;
  v.decoded_block = -1;
  return kOk;
}
u32 MixBins(Voice& v, const Args& a) {
  SetBins(v, a[1]);
  return kOk;
}
u32 MixBinVolumes(Voice& v, const Args& a) {
  SetBinVolumes(v, a[1]);
  return kOk;
}
u32 Position(Voice& v, const Args& a) {
  for (int i = 0; i < 3; ++i) v.position[i] = a.F32(1 + i);
  return kOk;
}
u32 MinDistance(Voice& v, const Args& a) {
  v.min_distance = a.F32(1);
  return kOk;
}
u32 MaxDistance(Voice& v, const Args& a) {
  v.max_distance = a.F32(1);
  return kOk;
}
}  // namespace set

namespace {

// The frame of every buffer method: the engine lock, the voice, the call counted; E_FAIL for an
// object without a voice.
template <typename F>
u32 Method(const char* name, const Args& a, F&& work) {
  std::lock_guard lock(g_lock);
  Voice* v = Find(a[0]);
  CountCall(name, v != nullptr);
  if (!v) return kFail;
  return work(*v);
}

// Lets the set:: and buf_ functions be passed by name; the lambda ties in the arguments, and the
// call goes on to the template above for the lock and the lookup.
u32 Method(const char* name, const Args& a, u32 (*setter)(Voice&, const Args&)) {
  return Method(name, a, [&](Voice& v) { return setter(v, a); });
}

// For methods whose effect is not produced: the call is counted and the game is told it worked. An
// unknown object still fails.
u32 Accepted(const char* name, const Args& a) {
  return Method(name, a, [](Voice&) { return kOk; });
}

}  // namespace

// The buffer methods with more to do than one field.
namespace {

// Returns the references left: with 2 held it answers 1 and keeps the voice, with 1 it tears
// everything down. Sound memory is freed just when the engine allocated it; data the game supplied
// remains the game's.
u32 buf_Release(Voice& v, const Args&) {
  if (v.refs-- > 1) return static_cast<u32>(v.refs);
  // Copied first, because erasing the entry destroys v and its fields while the guest object still
  // has to be freed.
  const u32 object = v.object;
  if (v.owned) mem::FreeContiguous(v.owned);
  g_voices.erase(object);
  mem::FreeSystem(object);
  return 0;
}

// Play and PlayEx: flags bit 0 loops, bit 1 plays from the start, bit 2 waits for SynchPlayback.
u32 buf_PlayEx(Voice& v, const Args& a) {
  const u32 flags = a[3];
  g_starts.fetch_add(1);
  v.playing = true;
  v.paused = false;
  v.looping = flags & 1;
  // Without bit 1 the cursor stays where it was, so a stopped buffer goes on from that place.
  if (flags & 2) v.cursor = 0;
  v.held = flags & 4;
  return kOk;
}

u32 buf_SetPlayRegion(Voice& v, const Args& a) {
  const u32 start = a[1], length = a[2];
  // Written as a subtraction so that a huge start plus length cannot wrap past the check. With
  // 1000 bytes, start 200 and length 900 is refused, while length 0 means the remaining 800.
  if (start > v.bytes || v.bytes - start < length) return kInvalidCall;
  v.play_start = start;
  // A new play region makes the whole region the loop, so SetLoopRegion has to come after
  // SetPlayRegion.
  v.play_length = v.loop_length = length ? length : v.bytes - start;
  v.loop_start = 0;
  v.cursor = 0;
  v.decoded_block = -1;
  return kOk;
}

// The loop is measured from the start of the play region, not of the buffer, and is checked
// against that region's length; a length of 0 runs to its end.
u32 buf_SetLoopRegion(Voice& v, const Args& a) {
  const u32 start = a[1], length = a[2];
  if (start > v.play_length || v.play_length - start < length) return kInvalidCall;
  v.loop_start = start;
  v.loop_length = length ? length : v.play_length - start;
  return kOk;
}

// The play position in bytes from the play region's start (whole blocks for ADPCM), and the
// write position 256 frames ahead.
u32 buf_GetCurrentPosition(Voice& v, const Args& a) {
  // The cursor counts frames. Mono ADPCM at frame 200 is in its fourth block, so 3 * 36 = 108
  // bytes are reported; 16-bit stereo PCM at frame 100 gives 400.
  const uint64_t frames = static_cast<uint64_t>(v.cursor);
  const bool adpcm = v.tag == kAdpcm;
  const u32 play = static_cast<u32>(adpcm ? frames / 64 * 36 * v.channels : frames * v.block_align);
  Put32(a[1], play);
  if (a[2]) {
    // 256 frames are four ADPCM blocks, which makes 144 bytes per channel. The sum wraps at the
    // region's end, and an empty region gives 0 to avoid dividing by zero.
    const uint64_t ahead = adpcm ? 144ull * v.channels : 256ull * v.block_align;
    Put32(a[2], v.play_length ? static_cast<u32>((uint64_t(play) + ahead) % v.play_length) : 0);
  }
  return kOk;
}

// The buffer's own bytes from an offset (wrapping at its end): the first part, and the part from
// its start when the range wraps. Never more than the buffer: the game writes what it is handed.
u32 buf_Lock(Voice& v, const Args& a) {
  // An empty buffer is refused here, before its size is used as a divisor.
  if (v.bytes == 0) return kFail;
  // Bit 0 of a[7] asks for the whole buffer. For 10000 bytes, offset 9000 and length 3000 give a
  // first part of 1000 bytes at 9000 and a second of 2000 at the buffer's start.
  const u32 length = std::min(a[7] & 1 ? v.bytes : a[2], v.bytes);
  const u32 start = a[1] % v.bytes;
  const u32 first = std::min(v.bytes - start, length);
  Put32(a[3], v.data + start);
  Put32(a[4], first);
  Put32(a[5], v.bytes - start < length ? v.data : 0);
  Put32(a[6], length - first);
  return kOk;
}

}  // namespace

u32 hle_IDirectSoundBuffer_AddRef(X86Context&, const Args& a) {
  return Method("AddRef", a, [](Voice& v) { return static_cast<u32>(++v.refs); });
}

u32 hle_IDirectSoundBuffer_Release(X86Context&, const Args& a) { return Method("Release", a, buf_Release); }

// Attaches sound data. With an address the voice plays the game's own memory; with a size but no
// address the engine allocates it. Either way the regions and the cursor start over.
u32 hle_IDirectSoundBuffer_SetBufferData(X86Context&, const Args& a) {
  const u32 data = a[1], bytes = a[2];
  return Method("SetBufferData", a, [&](Voice& v) {
    // The same data set again must not restart a buffer that is playing, so the cursor and the
    // regions are left as they are.
    if (data == v.data && bytes == v.bytes) return kOk;
    // The engine's earlier allocation is freed when other data replaces it, but kept when the game
    // passes that same address back with a new size.
    if (v.owned && data != v.owned) {
      mem::FreeContiguous(v.owned);
      v.owned = 0;
    }
    v.data = data;
    v.refused = false;
    if (!data && bytes) {
      v.data = v.owned = mem::AllocContiguous(bytes, 0, 0xFFFFFFFF, 4);
      if (!v.data)
        LOG_LIMITED(8, logx::Level::Error, "dsound: buffer %08X: no memory for %u bytes of sound; it plays silence",
                    v.object, bytes);
    } else if (data && !guest::Committed(data, bytes)) {
      // The call still succeeds and the size is stored; the flag marks data that must not be read.
      v.refused = true;
      LOG_LIMITED(8, logx::Level::Error,
                  "dsound: buffer %08X: its data %08X (%u bytes) is not in guest memory; it plays silence",
                  v.object, data, bytes);
    }
    v.bytes = v.loop_length = v.play_length = bytes;
    v.loop_start = v.play_start = 0;
    v.cursor = 0;
    v.decoded_block = -1;
    return kOk;
  });
}

namespace {
u32 Stop(const char* name, const Args& a) {
  return Method(name, a, [](Voice& v) {
    // The cursor is not touched, so a later Play without bit 1 resumes at this point.
    v.playing = v.paused = false;
    return kOk;
  });
}
}  // namespace

u32 hle_IDirectSoundBuffer_Play(X86Context&, const Args& a) { return Method("Play", a, buf_PlayEx); }
u32 hle_IDirectSoundBuffer_PlayEx(X86Context&, const Args& a) { return Method("PlayEx", a, buf_PlayEx); }
u32 hle_IDirectSoundBuffer_Stop(X86Context&, const Args& a) { return Stop("Stop", a); }
u32 hle_IDirectSoundBuffer_StopEx(X86Context&, const Args& a) { return Stop("StopEx", a); }

// Flag 1 pauses. Flag 2 puts a playing voice on hold until SynchPlayback. Any other value ends
// both states, which is how a voice is resumed.
u32 hle_IDirectSoundBuffer_PauseEx(X86Context&, const Args& a) {
  const u32 flags = a[3];
  return Method("PauseEx", a, [&](Voice& v) {
    v.paused = flags == 1;
    v.held = flags == 2 && v.playing;
    return kOk;
  });
}

u32 hle_IDirectSoundBuffer_GetStatus(X86Context&, const Args& a) {
  return Method("GetStatus", a, [&](Voice& v) {
    // Bit 0 is playing and bit 2 looping, so a looping voice reports 5. Neither a pause nor a hold
    // shows here: such a voice still counts as playing.
    Put32(a[1], !v.playing ? 0u : v.looping ? 5u : 1u);
    return kOk;
  });
}

u32 hle_IDirectSoundBuffer_SetPlayRegion(X86Context&, const Args& a) {
  return Method("SetPlayRegion", a, buf_SetPlayRegion);
}

u32 hle_IDirectSoundBuffer_SetLoopRegion(X86Context&, const Args& a) {
  return Method("SetLoopRegion", a, buf_SetLoopRegion);
}

u32 hle_IDirectSoundBuffer_GetCurrentPosition(X86Context&, const Args& a) {
  return Method("GetCurrentPosition", a, buf_GetCurrentPosition);
}

u32 hle_IDirectSoundBuffer_SetCurrentPosition(X86Context&, const Args& a) {
  const u32 offset = a[1];
  return Method("SetCurrentPosition", a, [&](Voice& v) {
    // The reverse of GetCurrentPosition, rounded down to a whole block or frame: byte 100 of mono
    // ADPCM is in the third block, so the cursor goes to frame 128.
    v.cursor =
        v.tag == kAdpcm ? double(offset / (v.channels * 36u) * 64u) : double(offset / std::max<u32>(v.block_align, 1));
    return kOk;
  });
}

u32 hle_IDirectSoundBuffer_Lock(X86Context&, const Args& a) { return Method("Lock", a, buf_Lock); }

// Lock hands out the buffer's own memory, so there is nothing to copy back.
u32 hle_IDirectSoundBuffer_Unlock(X86Context&, const Args& a) { return Accepted("Unlock", a); }

u32 hle_IDirectSoundBuffer_SetVolume(X86Context&, const Args& a) { return Method("SetVolume", a, set::Volume); }

u32 hle_IDirectSoundBuffer_SetHeadroom(X86Context&, const Args& a) { return Method("SetHeadroom", a, set::Headroom); }

u32 hle_IDirectSoundBuffer_SetFrequency(X86Context&, const Args& a) {
  return Method("SetFrequency", a, set::Frequency);
}

u32 hle_IDirectSoundBuffer_SetPitch(X86Context&, const Args& a) { return Method("SetPitch", a, set::Pitch); }

u32 hle_IDirectSoundBuffer_SetFormat(X86Context&, const Args& a) { return Method("SetFormat", a, set::Format); }

u32 hle_IDirectSoundBuffer_SetMixBins(X86Context&, const Args& a) { return Method("SetMixBins", a, set::MixBins); }

u32 hle_IDirectSoundBuffer_SetMixBinVolumes(X86Context&, const Args& a) {
  return Method("SetMixBinVolumes", a, set::MixBinVolumes);
}

u32 hle_IDirectSoundBuffer_SetFilter(X86Context&, const Args& a) { return Accepted("SetFilter", a); }
u32 hle_IDirectSoundBuffer_SetOutputBuffer(X86Context&, const Args& a) { return Accepted("SetOutputBuffer", a); }
u32 hle_IDirectSoundBuffer_SetLFO(X86Context&, const Args& a) { return Accepted("SetLFO", a); }
u32 hle_IDirectSoundBuffer_SetEG(X86Context&, const Args& a) { return Accepted("SetEG", a); }

u32 hle_IDirectSoundBuffer_SetPosition(X86Context&, const Args& a) { return Method("SetPosition", a, set::Position); }

u32 hle_IDirectSoundBuffer_SetMinDistance(X86Context&, const Args& a) {
  return Method("SetMinDistance", a, set::MinDistance);
}

u32 hle_IDirectSoundBuffer_SetMaxDistance(X86Context&, const Args& a) {
  return Method("SetMaxDistance", a, set::MaxDistance);
}

u32 hle_IDirectSoundBuffer_SetMode(X86Context&, const Args& a) {
  return Method("SetMode", a, [&](Voice& v) {
    v.mode = a[1];
    return kOk;
  });
}

// Takes the position from offset 4, the distances from 52 and 56 and the mode from 60. The bytes
// from 16 to 51 are passed over, in keeping with the velocity and cone setters below, which are
// accepted without effect.
u32 hle_IDirectSoundBuffer_SetAllParameters(X86Context&, const Args& a) {
  return Method("SetAllParameters", a, [&](Voice& v) {
    if (u32 p = a[1]) {
      for (u32 i = 0; i < 3; ++i) v.position[i] = Float(p + 4 + 4 * i);
      v.min_distance = Float(p + 52);
      v.max_distance = Float(p + 56);
      v.mode = Word(p + 60);
    }
    return kOk;
  });
}

// Copies the points, at most 64, so the game may reuse its array afterwards. A null address or a
// count of 0 leaves the curve empty.
u32 hle_IDirectSoundBuffer_SetRolloffCurve(X86Context&, const Args& a) {
  return Method("SetRolloffCurve", a, [&](Voice& v) {
    v.curve.clear();
    if (u32 points = a[1])
      for (u32 i = 0; i < std::min<u32>(a[2], 64); ++i) v.curve.push_back(Float(points + 4 * i));
    return kOk;
  });
}

u32 hle_IDirectSoundBuffer_SetVelocity(X86Context&, const Args& a) { return Accepted("SetVelocity", a); }
u32 hle_IDirectSoundBuffer_SetConeAngles(X86Context&, const Args& a) { return Accepted("SetConeAngles", a); }
u32 hle_IDirectSoundBuffer_SetConeOrientation(X86Context&, const Args& a) { return Accepted("SetConeOrientation", a); }
u32 hle_IDirectSoundBuffer_SetConeOutsideVolume(X86Context&, const Args& a) {
  return Accepted("SetConeOutsideVolume", a);
}
u32 hle_IDirectSoundBuffer_SetDistanceFactor(X86Context&, const Args& a) { return Accepted("SetDistanceFactor", a); }
u32 hle_IDirectSoundBuffer_SetDopplerFactor(X86Context&, const Args& a) { return Accepted("SetDopplerFactor", a); }
u32 hle_IDirectSoundBuffer_SetRolloffFactor(X86Context&, const Args& a) { return Accepted("SetRolloffFactor", a); }
u32 hle_IDirectSoundBuffer_SetI3DL2Source(X86Context&, const Args& a) { return Accepted("SetI3DL2Source", a); }

// --- Answers without engine state -----------------------------------------------------------------

u32 AnswerNothing(X86Context&, const Args&) { return kOk; }
// The game names where and how much to clear; a range it does not own is left alone, with a line.
static void ZeroGuest(u32 address, u32 bytes) {
  if (!address || !bytes) return;
  if (!guest::Committed(address, bytes)) {
    LOG_LIMITED(8, logx::Level::Warning, "dsound: %u bytes at %08X are not the game's memory; left as they are",
                bytes, address);
    return;
  }
  std::memset(kernel::g_base + address, 0, bytes);
}
u32 AnswerZeroWord(X86Context&, const Args& a) {
  Put32(a[1], 0);
  return kOk;
}
// Clears a 64-byte record; ZeroGuest() checks the range first, so a bad address is logged and not
// written.
u32 AnswerZeroRecord(X86Context&, const Args& a) {
  ZeroGuest(a[1], 64);
  return kOk;
}
// Here the game gives both the address and the length, in a[3] and a[4]; an empty range is
// accepted without effect.
u32 AnswerZeroBytes(X86Context&, const Args& a) {
  ZeroGuest(a[3], a[4]);
  return kOk;
}

}  // namespace audio

// --- Layout keys ----------------------------------------------------------------------------------

namespace xdk {

namespace {
std::map<std::string, int32_t>& Keys() {
  // The stream object's two virtual-table words lie at the same offsets in every image.
  static std::map<std::string, int32_t> keys = {{"CDirectSoundStream_Vtable", 0}, {"CDirectSoundStream_Vtable2", 4}};
  return keys;
}
}  // namespace

// Adds to the known keys or replaces them, the two built-in offsets included. It has to run before
// the game's first stream, because NewStream() looks the values up.
void SetLayout(const std::vector<LayoutKey>& keys) {
  for (const LayoutKey& k : keys) Keys()[k.name] = k.value;
}

// -1 stands for "unknown", so a key stored with that value is treated as if it had not been set.
int32_t Layout(const char* name) {
  auto it = Keys().find(name);
  return it == Keys().end() ? -1 : it->second;
}

// Names each missing key on a line of its own, so one run shows all that the configuration still
// needs.
void LayoutMissing(const char* file, const LayoutKey* keys, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (keys[i].value == -1)
      logx::Write(logx::Level::Error, "%s: %s is unknown for this image, add it to the config", file, keys[i].name);
}

}  // namespace xdk
