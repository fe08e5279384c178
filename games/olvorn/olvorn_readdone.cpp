// Olvorn's file-read completions: the last read callback each guest thread started, named in the
// crash report of a crash on that thread, and streamed sound blocks that arrive after their
// stream was stopped, dropped.
#include <atomic>

#include "app/app.h"
#include "bindings/data.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "olvorn/olvorn.h"

namespace {

using logx::Level;

constexpr uint32_t kCallback = 0x1C, kRequestWord = 0x0C;
constexpr int kDropMessages = 3;

// The last callback started: thread, request, callback, EAX, EDX, the request's word at 0x0C.
struct Note {
  std::atomic<uint32_t> thread{0}, request{0}, callback{0}, eax{0}, edx{0}, word{0};
};
Note g_note;
std::atomic<int> g_drops{0};

uint32_t Word(uint32_t address) {
  uint32_t v = 0;
  guest::Read32(address, v);
  return v;
}

void CrashNote(uint32_t thread) {
  const uint32_t callback = g_note.callback.load();
  if (!callback || g_note.thread.load() != thread) return;
  logx::Write(Level::Error,
              "olvorn: the last file-read callback started on this thread: request %08X, callback %08X, values %08X "
              "%08X, [request+0C] %08X (GitHub #40)",
              g_note.request.load(), callback, g_note.eax.load(), g_note.edx.load(), g_note.word.load());
}

const bool g_installed = [] {
  app::g_crash_note = &CrashNote;
  return true;
}();

}  // namespace

bool OLVORN_ReadDone(X86Context& ctx, uint8_t*) {
  const kernel::Thread* thread = kernel::Current();
  const uint32_t request = ctx.esi;
  g_note.thread.exchange(thread ? kernel::ThreadId(thread) : 0);
  g_note.request.exchange(request);
  g_note.callback.exchange(request ? Word(request + kCallback) : 0);
  g_note.word.exchange(request ? Word(request + kRequestWord) : 0);
  g_note.eax.exchange(ctx.eax);
  g_note.edx.exchange(ctx.edx);
  return false;
}

bool OLVORN_StreamReadDone(X86Context&, uint8_t*) {
  if (Word(games::data::kStreamHandle) != 0) return false;
  if (g_drops.fetch_add(1) < kDropMessages)
    logx::Write(Level::Info, "olvorn: a streamed sound block arrived after its stream was stopped: dropped (GitHub #40)");
  return true;
}
