#pragma once
// The sound engine's own state, shared by its parts (the routines, the streams and the mixer):
// the voice of every guest buffer and stream, the completion queue, the listener and the reverb,
// all guarded by the one recursive lock. No guest code is called while the lock is held.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/dsound.h"
#include "audio/reverb.h"
#include "kernel/guest_view.h"

namespace audio {

// One attached stream packet.
struct Packet {
  u32 buffer = 0;          // guest address of the sample data
  u32 max_size = 0;        // bytes
  u32 completed_size = 0;  // guest address of the u32 the engine writes at completion (0: none)
  u32 status = 0;          // guest address of the u32 status (0: none)
  u32 packet_context = 0;  // the packet's context, or a completion event handle without a callback
  u32 done_bytes = 0;      // bytes played when flushed (0: nothing counts as completed)
};

// One finished packet waiting to be reported: callback(stream_context, packet_context, status).
struct Done {
  u32 stream = 0, callback = 0, stream_context = 0, packet_context = 0, status = 0;
};

// The host record of one guest sound buffer or stream.
struct Voice {
  u32 object = 0;
  bool stream = false;
  int32_t refs = 1;
  uint16_t tag = 1;  // 1 PCM, 0x69 the console's IMA ADPCM; others play as PCM
  uint16_t channels = 1;
  uint16_t bits = 16;
  uint16_t block_align = 2;
  u32 rate = 48000;
  u32 data = 0, bytes = 0;              // the buffer's samples (0: none)
  u32 loop_start = 0, loop_length = 0;  // bytes, from the play region's start
  u32 play_start = 0, play_length = 0;  // bytes, from data
  u32 owned = 0;                        // contiguous memory the voice frees (0: the game's)
  bool refused = false;                 // the game's data is not all in guest memory: silence
  bool playing = false, looping = false, paused = false, held = false;
  bool fed = false;     // a stream got a packet since its data last ran out
  bool ending = false;  // a stream got a discontinuity while packets were queued
  double cursor = 0;    // frames: from the play region's start, or into a stream's front packet
  u32 frequency = 0;    // Hz; 0: the format's rate
  u32 max_packets = 1;
  u32 callback = 0, context = 0;
  std::deque<Packet> packets;
  float volume = 1.0f, headroom = 1.0f;
  uint8_t bin_count = 0;
  uint8_t bins[8] = {};
  int32_t bin_volumes[32] = {};
  std::vector<float> curve;  // 3D rolloff, at most 64 points
  bool is3d = false;
  u32 mode = 0;  // 0 normal, 1 head-relative, 2 disabled
  float position[3] = {0, 0, 0};
  float min_distance = 1.0f, max_distance = 1000000000.0f;
  int64_t decoded_block = -1;  // guest address of the ADPCM block in `decoded` (-1: none)
  int16_t decoded[520] = {};   // 65 frames by up to 8 channels, frame-major
};

constexpr uint16_t kPcm = 1, kAdpcm = 0x69;
// Channels an ADPCM block holds in the decode cache; a block with more plays its first ones.
constexpr unsigned kCacheChannels = 8;

constexpr u32 kOk = 0, kFail = 0x80004005, kInvalidCall = 0x88780032, kOutOfMemory = 0x8007000E;
constexpr u32 kPending = 0x8000000A, kFlushed = 0x80004004;

// --- Engine state ---------------------------------------------------------------------------
// All but the atomics are guarded by g_lock. The objects behind the references are never
// destroyed: the output and service threads use them until the process ends.

extern std::recursive_mutex& g_lock;
extern std::map<u32, Voice>& g_voices;  // by guest object; the mixing and reporting order
extern Reverb& g_reverb;
extern std::vector<float>& g_send;  // the reverb send of the block being mixed
extern std::deque<Done>& g_done;    // oldest first
// Notified when a Done is queued; its own mutex is taken only after g_lock.
extern std::condition_variable_any& g_done_cv;
// Calls of each buffer method on known and on unknown objects, for the statistics report.
extern std::map<std::string, std::pair<int32_t, int32_t>>& g_calls;
extern u32 g_ds;           // the one DirectSound object (0 until the first DirectSoundCreate)
extern bool g_started;     // the output and the service thread run
extern bool g_reverb_set;  // the game set listener reverb parameters at least once
extern float g_listener[3], g_front[3], g_top[3];
extern std::atomic<int32_t> g_starts;  // Play and PlayEx calls since the last report
extern std::atomic<int64_t> g_pumped;  // steady-clock ms of the last DirectSoundDoWork (0 at start)

// Completions a flush on this thread made; the stream method that flushed delivers them.
extern thread_local std::vector<Done> t_flushed;

// --- The engine's helpers (callers hold the lock) ---------------------------------------------

// Starts the host output (with Render) and the "dsound" service thread, once.
void Start();
// The voice of a guest object, or null.
Voice* Find(u32 object);
void ReadFormat(Voice& v, u32 format);
void SetBins(Voice& v, u32 list);
void SetBinVolumes(Voice& v, u32 list);
// Counts one call of a buffer method for the statistics report (only with DSOUND_STATS).
void CountCall(const char* name, bool known);
// Logs the sound library's functions that still run the game's own code.
void AuditExports();
// DSOUND_STATS is set (read once).
bool StatsOn();
// The reverb runs: DSOUND_REVERB is unset or does not start with '0' (read once).
bool ReverbOn();

// Reports a finished packet: its words, then the callback's queue or its event (streams.cpp).
void Complete(Voice& v, Packet& p, u32 status);
// Completes every queued packet as flushed and takes the stream's pending completions into
// t_flushed, so the flushing call delivers them before it returns.
void FlushStream(Voice& v);
// The "dsound" service thread's body.
void ServiceThread(X86Context& ctx);

// The mixer's parts: one ADPCM block of 36 bytes per channel decoded into 65 frames of its first
// (up to 8) channels, frame-major; and a voice's gains g[source channel][output] for a block.
void DecodeAdpcm(const uint8_t* block, unsigned channels, int16_t* out);
void Levels(const Voice& v, float g[2][2]);

// Frames of a byte count in the voice's format.
u32 Frames(const Voice& v, u32 bytes);
// Millibels as a gain: 10^(mB / 2000), 0 at -10000 and below.
float MillibelGain(int32_t millibels);
// Headroom in millibels as a gain: 10^(-mB / 2000), 0 above 9999.
float HeadroomGain(int32_t millibels);
// The playback rate of a pitch in 1/4096 octave from 48000 Hz.
u32 PitchFrequency(int32_t pitch);

// What the buffer and stream methods set alike, from their argument 1 (and 2, 3).
namespace set {
u32 Volume(Voice& v, const Args& a);
u32 Headroom(Voice& v, const Args& a);
u32 Frequency(Voice& v, const Args& a);
u32 Pitch(Voice& v, const Args& a);
u32 Format(Voice& v, const Args& a);  // also forgets the frequency and the decoded block
u32 MixBins(Voice& v, const Args& a);
u32 MixBinVolumes(Voice& v, const Args& a);
u32 Position(Voice& v, const Args& a);
u32 MinDistance(Voice& v, const Args& a);
u32 MaxDistance(Voice& v, const Args& a);
}  // namespace set

// A buffer or stream voice from a guest description; its object's address goes to `out`.
u32 NewBuffer(u32 desc, u32 out);
u32 NewStream(u32 desc, u32 out);

// A guest word write that skips address 0. (Guest ranges are checked with guest::Committed,
// capped log lines written with LOG_LIMITED.)
void Put32(u32 address, u32 value);

// --- What the engine asks of the shell and the platform ---------------------------------------
namespace shell {
bool Held();   // the application holds the game: play silence, run nothing
bool Muted();  // sound must be silent: run the mixer, play silence
}  // namespace shell

}  // namespace audio
