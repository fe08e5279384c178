// The console's DirectSound streams: the packets a game attaches, their completion (status and
// completed-size words, then a callback or an event), and where completions reach the game: in
// DirectSoundDoWork on the game's thread, on the "dsound" service thread when the game stops
// pumping, or in the stream method that flushed them.
//
// Completions are made under the engine lock (by the mixer on the output thread, or by a flush
// on a guest thread) but never called there: they wait in the engine's queue, or in the flushing
// thread's list, and run once the lock is released.
#include <chrono>

#include "app/log.h"
#include "audio/engine.h"

namespace audio {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A packet's completed-size or status word: not at address 0, nor where the game has no memory
// (the mixer writes these on the output thread).
void PutCompletion(u32 address, u32 value) {
  if (!address) return;
  if (!guest::Committed(address, 4)) {
    LOG_LIMITED(8, logx::Level::Error, "dsound: a packet's completion word %08X is not in guest memory", address);
    return;
  }
  x86_store32(kernel::g_base, address, value);
}

void Run(X86Context& ctx, const std::vector<Done>& list) {
  for (const Done& d : list) {
    const u32 args[3] = {d.stream_context, d.packet_context, d.status};
    kernel::CallGuest(ctx, d.callback, args, 3);
  }
}

std::vector<Done> TakeDone() {
  std::vector<Done> list(g_done.begin(), g_done.end());
  g_done.clear();
  return list;
}

// The frame of every stream method: the work under the engine lock (E_FAIL for an unknown
// object), then the completions this thread's flushes made, delivered after the lock is released.
template <typename F>
u32 Method(X86Context& ctx, const Args& a, F&& work) {
  u32 result;
  std::vector<Done> flushed;
  {
    std::lock_guard lock(g_lock);
    Voice* v = Find(a[0]);
    result = v ? work(*v) : kFail;
    flushed.swap(t_flushed);
  }
  Run(ctx, flushed);
  return result;
}

u32 Method(X86Context& ctx, const Args& a, u32 (*setter)(Voice&, const Args&)) {
  return Method(ctx, a, [&](Voice& v) { return setter(v, a); });
}

u32 Nothing(X86Context& ctx, const Args& a) {
  return Method(ctx, a, [](Voice&) { return kOk; });
}

}  // namespace

void Complete(Voice& v, Packet& p, u32 status) {
  PutCompletion(p.completed_size, status == 0 ? p.max_size : p.done_bytes);
  PutCompletion(p.status, status);
  if (v.callback) {
    g_done.push_back(Done{v.object, v.callback, v.context, p.packet_context, status});
    g_done_cv.notify_all();
  } else if (p.packet_context) {
    if (auto event = kernel::FromHandle(p.packet_context)) kernel::SetEvent(*event);
  }
}

void FlushStream(Voice& v) {
  for (Packet& p : v.packets) Complete(v, p, kFlushed);
  v.packets.clear();
  v.cursor = 0;
  std::deque<Done>& done = g_done;
  for (auto it = done.begin(); it != done.end();) {
    if (it->stream == v.object) {
      t_flushed.push_back(*it);
      it = done.erase(it);
    } else {
      ++it;
    }
  }
  v.held = false;
  if (v.fed) v.paused = v.fed = v.ending = false;
}

void ServiceThread(X86Context& ctx) {
  for (;;) {
    std::vector<Done> list;
    {
      std::unique_lock lock(g_lock);
      g_done_cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
      if (NowMs() - g_pumped.load() > 249) list = TakeDone();
    }
    Run(ctx, list);
  }
}

u32 hle_DirectSoundDoWork(X86Context& ctx, const Args&) {
  g_pumped.store(NowMs());
  std::vector<Done> list;
  {
    std::lock_guard lock(g_lock);
    list = TakeDone();
  }
  Run(ctx, list);
  return kOk;
}

u32 hle_DirectSoundCreateStream(X86Context&, const Args& a) { return NewStream(a[0], a[1]); }
u32 hle_IDirectSound_CreateSoundStream(X86Context&, const Args& a) { return NewStream(a[1], a[2]); }

// The stream methods with more to do than one field.
namespace {

u32 str_Release(Voice& v, const Args&) {
  if (v.refs-- > 1) return static_cast<u32>(v.refs);
  FlushStream(v);
  const u32 object = v.object;
  g_voices.erase(object);
  mem::FreeSystem(object);
  return 0;
}

// The media info record: flags, input size (a frame, or an ADPCM block), output size, lookahead.
u32 str_GetInfo(Voice& v, const Args& a) {
  if (u32 info = a[1]) {
    Put32(info, 3);
    Put32(info + 4, v.tag == kAdpcm ? 36u * v.channels : v.block_align);
    Put32(info + 8, 0);
    Put32(info + 12, 0);
  }
  return kOk;
}

// Attaches the input packet (the output packet is not used); its words say pending until it
// completes.
u32 str_Process(Voice& v, const Args& a) {
  const u32 in = a[1];
  if (!in) return kOk;
  Packet p;
  p.buffer = x86_load32(kernel::g_base, in);
  p.max_size = x86_load32(kernel::g_base, in + 4);
  p.completed_size = x86_load32(kernel::g_base, in + 8);
  p.status = x86_load32(kernel::g_base, in + 12);
  p.packet_context = x86_load32(kernel::g_base, in + 16);
  if (p.buffer && !guest::Committed(p.buffer, p.max_size))
    LOG_LIMITED(8, logx::Level::Error,
                "dsound: stream %08X: packet data %08X (%u bytes) is not in guest memory; it plays silence",
                v.object, p.buffer, p.max_size);
  PutCompletion(p.completed_size, 0);
  PutCompletion(p.status, kPending);
  v.packets.push_back(p);
  v.fed = true;
  return kOk;
}

u32 str_SetFormat(Voice& v, const Args& a) {
  FlushStream(v);
  return set::Format(v, a);
}

}  // namespace

u32 hle_CDirectSoundStream_AddRef(X86Context& ctx, const Args& a) {
  return Method(ctx, a, [](Voice& v) { return static_cast<u32>(++v.refs); });
}

u32 hle_CDirectSoundStream_Release(X86Context& ctx, const Args& a) { return Method(ctx, a, str_Release); }

u32 hle_CDirectSoundStream_GetInfo(X86Context& ctx, const Args& a) { return Method(ctx, a, str_GetInfo); }

u32 hle_CDirectSoundStream_GetStatus(X86Context& ctx, const Args& a) {
  return Method(ctx, a, [&](Voice& v) {
    Put32(a[1], v.packets.size() < v.max_packets ? 1u : 0u);
    return kOk;
  });
}

u32 hle_CDirectSoundStream_Process(X86Context& ctx, const Args& a) { return Method(ctx, a, str_Process); }

u32 hle_CDirectSoundStream_Discontinuity(X86Context& ctx, const Args& a) {
  return Method(ctx, a, [](Voice& v) {
    if (!v.packets.empty())
      v.ending = true;
    else if (v.fed)
      FlushStream(v);
    return kOk;
  });
}

u32 hle_CDirectSoundStream_Flush(X86Context& ctx, const Args& a) {
  return Method(ctx, a, [](Voice& v) {
    FlushStream(v);
    return kOk;
  });
}

u32 hle_CDirectSoundStream_FlushEx(X86Context& ctx, const Args& a) {
  return Method(ctx, a, [&](Voice& v) {
    if (a[3] == 0 || v.fed) FlushStream(v);
    return kOk;
  });
}

u32 hle_CDirectSoundStream_Pause(X86Context& ctx, const Args& a) {
  return Method(ctx, a, [&](Voice& v) {
    v.paused = a[1] == 1;
    v.held = a[1] == 2;
    return kOk;
  });
}

u32 hle_CDirectSoundStream_SetFormat(X86Context& ctx, const Args& a) { return Method(ctx, a, str_SetFormat); }

u32 hle_CDirectSoundStream_SetVolume(X86Context& ctx, const Args& a) { return Method(ctx, a, set::Volume); }

u32 hle_CDirectSoundStream_SetHeadroom(X86Context& ctx, const Args& a) { return Method(ctx, a, set::Headroom); }

u32 hle_CDirectSoundStream_SetFrequency(X86Context& ctx, const Args& a) { return Method(ctx, a, set::Frequency); }

u32 hle_CDirectSoundStream_SetPitch(X86Context& ctx, const Args& a) { return Method(ctx, a, set::Pitch); }

u32 hle_CDirectSoundStream_SetMixBins(X86Context& ctx, const Args& a) { return Method(ctx, a, set::MixBins); }

u32 hle_CDirectSoundStream_SetMixBinVolumes(X86Context& ctx, const Args& a) {
  return Method(ctx, a, set::MixBinVolumes);
}

u32 hle_CDirectSoundStream_SetPosition(X86Context& ctx, const Args& a) { return Method(ctx, a, set::Position); }

u32 hle_CDirectSoundStream_SetMinDistance(X86Context& ctx, const Args& a) { return Method(ctx, a, set::MinDistance); }

u32 hle_CDirectSoundStream_SetMaxDistance(X86Context& ctx, const Args& a) { return Method(ctx, a, set::MaxDistance); }

u32 hle_CDirectSoundStream_SetFilter(X86Context& ctx, const Args& a) { return Nothing(ctx, a); }
u32 hle_CDirectSoundStream_SetVelocity(X86Context& ctx, const Args& a) { return Nothing(ctx, a); }
u32 hle_CDirectSoundStream_SetI3DL2Source(X86Context& ctx, const Args& a) { return Nothing(ctx, a); }
u32 hle_CDirectSoundStream_SetLFO(X86Context& ctx, const Args& a) { return Nothing(ctx, a); }
u32 hle_CDirectSoundStream_SetEG(X86Context& ctx, const Args& a) { return Nothing(ctx, a); }
u32 hle_CDirectSoundStream_SetOutputBuffer(X86Context& ctx, const Args& a) { return Nothing(ctx, a); }

}  // namespace audio
