// The render-thread wrapper against a recording renderer: a scripted call sequence through the
// wrapper and straight into the renderer must give the same calls with the same state, headers
// and arrays; then fences, waits, header copies, read-backs, the same-state flag, the prep thread,
// shut-down, and a long random run (also built under ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include "gpu/recording_backend.h"
#include "gpu/tests/guest_fixture.h"
#include "gpu/threaded/threaded.h"
#include "kernel/memory.h"

namespace diag {
bool Perf() { return std::getenv("XBE_PERF") != nullptr; }
}  // namespace diag

// An ending the program would make: the tests see it as an exception.
namespace app {
struct Ended {
  int code;
};
void Fail(int code, const std::wstring&) { throw Ended{code}; }
}  // namespace app

// The header area's memory, page aligned, from the tests' guest memory.
namespace mem {
uint32_t AllocSystem(uint32_t size, uint32_t) { return gputest::Alloc(size); }
}  // namespace mem

namespace {

using namespace gpu;
using Clock = std::chrono::steady_clock;

// The bytes of a guest header as a renderer would read them now (empty: not in memory).
std::vector<u8> HeaderBytes(u32 address) {
  if (!address || !mem::IsCommitted(address)) return {};
  u32 common;
  std::memcpy(&common, gputest::Ptr(address), 4);
  const u8* p = gputest::Ptr(address);
  return {p, p + HeaderLength(common)};
}

// A gate a renderer call can be held at.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  int inside = 0;
  void Close() {
    std::lock_guard<std::mutex> l(m);
    open = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> l(m);
      open = true;
    }
    cv.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> l(m);
    ++inside;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
    --inside;
  }
  void AwaitInside() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return inside > 0; });
  }
};

// The recording renderer, with what the draws saw besides their arguments: the headers and arrays
// their addresses named at the time, the same-state flag and whether the prep thread assembled.
class Probe : public RecordingBackend {
 public:
  struct Seen {
    std::vector<std::vector<u8>> headers;  // textures, palettes, streams, colour, depth; or surfaces
    std::vector<u8> rects, points;         // Copy's arrays
    bool same = false, preassembled = false;
  };
  Gate draw_gate, present_gate;
  bool deliver = false;
  bool* destroyed = nullptr;
  int draw_sleep_us = 0;
  std::mt19937* jitter = nullptr;

  size_t* destroyed_draws = nullptr;  // set to the number of draws replayed at destruction
  ~Probe() override {
    if (destroyed) *destroyed = true;
    if (destroyed_draws) *destroyed_draws = Count("Draw");
  }
  std::vector<Seen> Seens() {
    std::lock_guard<std::mutex> l(m_);
    return seen_;
  }
  void Draw(const State& s, unsigned primitive, unsigned start, unsigned count, const unsigned char* data) override {
    draw_gate.Pass();
    if (draw_sleep_us) std::this_thread::sleep_for(std::chrono::microseconds(draw_sleep_us));
    if (jitter && (*jitter)() % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds((*jitter)() % 200));
    Seen v = Resources(s);
    v.same = g_draw_same_state;
    v.preassembled = t_preassembled != nullptr;
    Add(std::move(v));
    RecordingBackend::Draw(s, primitive, start, count, data);
  }
  void Clear(const State& s, unsigned count, const unsigned char* rects, unsigned flags, unsigned colour, float z,
             unsigned stencil) override {
    Add(Resources(s));
    RecordingBackend::Clear(s, count, rects, flags, colour, z, stencil);
  }
  void Copy(const Surface& a, const Surface& b, unsigned count, unsigned rects, unsigned points) override {
    Seen v;
    v.headers = {HeaderBytes(a.header), HeaderBytes(b.header)};
    if (rects) v.rects.assign(gputest::Ptr(rects), gputest::Ptr(rects) + count * 16);
    if (points) v.points.assign(gputest::Ptr(points), gputest::Ptr(points) + count * 8);
    Add(std::move(v));
    RecordingBackend::Copy(a, b, count, rects, points);
  }
  void Present(const Surface& surface) override {
    present_gate.Pass();
    Seen v;
    v.headers = {HeaderBytes(surface.header)};
    Add(std::move(v));
    RecordingBackend::Present(surface);
  }
  bool DeliverLate(unsigned address) override {
    RecordingBackend::DeliverLate(address);
    return deliver;
  }

 private:
  static Seen Resources(const State& s) {
    Seen v;
    for (u32 h : s.textures) v.headers.push_back(HeaderBytes(h));
    for (u32 h : s.palettes) v.headers.push_back(HeaderBytes(h));
    for (const Stream& st : s.streams) v.headers.push_back(HeaderBytes(st.header));
    v.headers.push_back(HeaderBytes(s.colour_surface.header));
    v.headers.push_back(HeaderBytes(s.depth_surface.header));
    return v;
  }
  void Add(Seen v) {
    std::lock_guard<std::mutex> l(m_);
    seen_.push_back(std::move(v));
  }
  std::mutex m_;
  std::vector<Seen> seen_;
};

struct Wrapped {
  Probe* probe;
  std::unique_ptr<Backend> backend;
};
Wrapped Make() {
  auto p = std::make_unique<Probe>();
  Probe* raw = p.get();
  return {raw, CreateThreadedBackend(std::move(p))};
}

// Guest memory for the tests' resources: headers of each kind and their arrays.
struct Guest {
  u32 page;
  explicit Guest(u32 size = 0x10000) : page(gputest::Alloc(size)) {}
  u32 Header(u32 slot, u32 type, u32 data) {
    const u32 at = page + slot * 32;
    const u32 words[5] = {type | 1, data, 0, 0x00010600 + slot, 0x0EF27F + slot};
    std::memcpy(gputest::Ptr(at), words, sizeof words);
    return at;
  }
  void Poke(u32 address, u32 value) { std::memcpy(gputest::Ptr(address), &value, 4); }
};

u32 Word(const u8* state, size_t offset) {
  u32 w;
  std::memcpy(&w, state + offset, 4);
  return w;
}

// ---- Equivalence ------------------------------------------------------------------------------

// A script of renderer calls that a seed fixes: random state changes (each followed by the
// generation step the front end makes, apart from the index words, which it sets without one),
// header and shader changes, rewritten headers, and the calls of one frame.
struct Script {
  Guest guest{0x20000};
  std::vector<u32> textures, buffers, surfaces;
  std::vector<std::shared_ptr<VertexShader>> vs;
  std::vector<std::shared_ptr<PixelShader>> ps;
  u32 arrays = 0;

  Script() {
    for (u32 i = 0; i < 3; ++i) vs.push_back(std::make_shared<VertexShader>());
    for (u32 i = 0; i < 3; ++i) ps.push_back(std::make_shared<PixelShader>());
    arrays = guest.page + 0x1000;
  }
  // The headers and arrays as they were before a run.
  void Reset() {
    textures.clear(), buffers.clear(), surfaces.clear();
    for (u32 i = 0; i < 8; ++i) textures.push_back(guest.Header(i, kTypeTexture, 0x100000 * (i + 1)));
    for (u32 i = 0; i < 8; ++i) buffers.push_back(guest.Header(8 + i, kTypeVertexBuffer, 0x10000 * (i + 1)));
    for (u32 i = 0; i < 4; ++i) surfaces.push_back(guest.Header(16 + i, kTypeSurface, 0x2000000 + 0x100000 * i));
    for (u32 i = 0; i < 0x400; ++i) guest.Poke(arrays + 4 * i, i * 2654435761u);
  }
  Surface SurfaceOf(u32 h) { return h ? Surface{h, Word(gputest::Ptr(h), 4), 0x2206, 0x1DF27F} : Surface{}; }

  // `pattern` picks which calls the frames make (see the table in the test).
  void Play(Backend& b, uint32_t seed, const std::vector<int>& pattern, int frames) {
    Reset();
    std::mt19937 r(seed);
    State s;
    const auto ranges = threaded::StateRanges();
    u8* bytes = reinterpret_cast<u8*>(&s);
    std::vector<u16> indices(300);
    std::vector<u8> rects(16 * 8);
    unsigned char ramp[768];
    u32 query = 0;
    for (int f = 0; f < frames; ++f) {
      for (int op : pattern) {
        switch (op == -1 ? int(r() % 9) : op) {
          case 0: {  // state words changed
            for (int n = 1 + r() % 6; n--;) {
              const auto& g = ranges[r() % ranges.size()];
              const size_t at = g.offset + (r() % (g.length / 4)) * 4;
              const u32 v = r();
              std::memcpy(bytes + at, &v, 4);
            }
            ++core::g_state_gen;
            break;
          }
          case 1:  // resources bound
            s.textures[r() % 4] = r() % 3 ? textures[r() % textures.size()] : 0;
            s.palettes[r() % 4] = r() % 4 ? 0 : textures[r() % textures.size()];
            s.streams[r() % 16] = {r() % 3 ? buffers[r() % buffers.size()] : 0u, u32(r() % 64)};
            s.colour_surface = SurfaceOf(r() % 5 ? surfaces[r() % 2] : 0);
            s.depth_surface = SurfaceOf(r() % 2 ? surfaces[2 + r() % 2] : 0);
            s.vertex_shader = r() % 2 ? vs[r() % vs.size()] : nullptr;
            s.pixel_shader = r() % 2 ? ps[r() % ps.size()] : nullptr;
            ++core::g_state_gen;
            break;
          case 2:  // the index buffer alone, without a generation step
            s.index_header = buffers[r() % buffers.size()];
            s.index_data = r() % 0x100000;
            if (r() % 2) s.base_vertex = r() % 100;
            break;
          case 3:  // a header rewritten by the game
            guest.Poke(textures[r() % textures.size()] + 4 * (r() % 5), r());
            break;
          case 4: {  // draws
            for (int n = 1 + r() % 40; n--;) {
              const bool indexed = r() % 2;
              const unsigned count = 3 + r() % 200;
              for (unsigned i = 0; i < count; ++i) indices[i] = r();
              b.Draw(s, 1 + r() % 10, indexed ? 0 : r() % 1000, count,
                     indexed ? reinterpret_cast<const u8*>(indices.data()) : nullptr);
              if (r() % 8 == 0) ++core::g_state_gen;
            }
            break;
          }
          case 5: {  // clears
            const unsigned count = r() % 4;
            for (auto& c : rects) c = r();
            b.Clear(s, count, count && r() % 2 ? rects.data() : nullptr, r() & 0xF3, r(), (r() % 1000) / 999.0f,
                    r() % 256);
            break;
          }
          case 6: {  // a copy
            const unsigned count = r() % 5;
            b.Copy(SurfaceOf(surfaces[r() % 4]), SurfaceOf(surfaces[r() % 4]), count,
                   count && r() % 2 ? arrays + 16 * (r() % 32) : 0, count && r() % 2 ? arrays + 0x800 + 8 * (r() % 32) : 0);
            break;
          }
          case 7:  // gamma, queries, flush
            for (auto& c : ramp) c = r();
            b.SetGamma(ramp);
            b.BeginQuery();
            b.EndQuery(++query);
            if (r() % 4 == 0) b.Flush();
            break;
          case 8:
            b.Present(SurfaceOf(surfaces[r() % 2]));
            break;
        }
      }
    }
  }
};

// The header addresses of a recorded state and of its surfaces set to 0 (their contents are
// compared through what the probe saw), each nonzero one marked 1.
State Unaddressed(const State& in) {
  State s = in;
  auto mark = [](u32& h) { h = h ? 1 : 0; };
  for (u32& h : s.textures) mark(h);
  for (u32& h : s.palettes) mark(h);
  for (Stream& st : s.streams) mark(st.header);
  mark(s.colour_surface.header);
  mark(s.depth_surface.header);
  return s;
}

void ExpectSameCalls(Probe& direct, Probe& wrapped, const char* what) {
  auto keep = [](const std::vector<RecordingBackend::Call>& all) {
    std::vector<RecordingBackend::Call> out;
    for (const auto& c : all)
      if (c.op != "Init") out.push_back(c);
    return out;
  };
  const auto a = keep(direct.Calls()), b = keep(wrapped.Calls());
  const auto sa = direct.Seens(), sb = wrapped.Seens();
  ASSERT_EQ(a.size(), b.size()) << what;
  ASSERT_EQ(sa.size(), sb.size()) << what;
  const auto ranges = threaded::StateRanges();
  size_t k = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto &x = a[i], &y = b[i];
    ASSERT_EQ(x.op, y.op) << what << ", call " << i;
    EXPECT_EQ(x.bytes, y.bytes) << what << ", call " << i << " " << x.op;
    const bool seen = x.op == "Draw" || x.op == "Clear" || x.op == "Copy" || x.op == "Present";
    if (x.op == "Copy") {
      EXPECT_EQ(x.args[0], y.args[0]) << what << ", call " << i;
      EXPECT_EQ(x.args[1] != 0, y.args[1] != 0) << what << ", call " << i;
      EXPECT_EQ(x.args[2] != 0, y.args[2] != 0) << what << ", call " << i;
      EXPECT_EQ(sa[k].rects, sb[k].rects) << what << ", call " << i;
      EXPECT_EQ(sa[k].points, sb[k].points) << what << ", call " << i;
    } else {
      EXPECT_EQ(x.args, y.args) << what << ", call " << i << " " << x.op;
    }
    if (x.op == "Copy" || x.op == "Present") {
      Surface p = x.surface, q = y.surface, p2 = x.surface2, q2 = y.surface2;
      p.header = q.header = p2.header = q2.header = 0;
      EXPECT_TRUE(p == q && p2 == q2) << what << ", call " << i;
    }
    if (seen) {
      EXPECT_EQ(sa[k].headers, sb[k].headers) << what << ", call " << i << " " << x.op;
      ++k;
    }
    if (!x.state) continue;
    const State p = Unaddressed(*x.state), q = Unaddressed(*y.state);
    const u8* pb = reinterpret_cast<const u8*>(&p);
    const u8* qb = reinterpret_cast<const u8*>(&q);
    for (const auto& r : ranges)
      for (size_t at = r.offset; at < r.offset + r.length; at += 4)
        ASSERT_EQ(Word(pb, at), Word(qb, at)) << what << ", call " << i << " " << x.op << ", state byte " << at;
    EXPECT_EQ(std::memcmp(p.textures, q.textures, sizeof p.textures), 0) << what << ", call " << i;
    EXPECT_EQ(std::memcmp(p.palettes, q.palettes, sizeof p.palettes), 0) << what << ", call " << i;
    EXPECT_EQ(std::memcmp(p.streams, q.streams, sizeof p.streams), 0) << what << ", call " << i;
    EXPECT_TRUE(p.colour_surface == q.colour_surface && p.depth_surface == q.depth_surface) << what << ", call " << i;
    EXPECT_EQ(p.vertex_shader, q.vertex_shader) << what << ", call " << i;
    EXPECT_EQ(p.pixel_shader, q.pixel_shader) << what << ", call " << i;
  }
}

TEST(RenderThread, SameCallsAndStateAsDrawingDirectly) {
  gputest::Init();
  // -1: a random call. The patterns: everything at random; state changes between draws; only
  // the index buffer between draws; headers rewritten between draws; frames of clears, copies
  // and presents.
  const struct {
    const char* name;
    std::vector<int> pattern;
    int frames;
  } cases[] = {
      {"random calls", {-1, -1, -1, -1, -1, -1, -1, -1}, 120},
      {"state between draws", {0, 4, 1, 4, 0, 0, 4, 8}, 40},
      {"index buffer between draws", {1, 4, 2, 4, 2, 2, 4, 8}, 40},
      {"headers rewritten", {1, 3, 4, 3, 3, 4, 6, 8}, 40},
      {"clears, copies, present", {5, 6, 7, 5, 4, 6, 8}, 40},
  };
  uint32_t seed = 7;
  for (const auto& c : cases) {
    for (const char* prep : {"0", "1"}) {
      ++seed;
      Script script;
      Probe direct;
      script.Play(direct, seed, c.pattern, c.frames);
      setenv("XBE_PREP_THREAD", prep, 1);
      Wrapped w = Make();
      unsetenv("XBE_PREP_THREAD");
      script.Play(*w.backend, seed, c.pattern, c.frames);
      w.backend->Flush();
      direct.Flush();
      ExpectSameCalls(direct, *w.probe, c.name);
    }
  }
}

// ---- Fences, frames, resources ---------------------------------------------------------------

TEST(RenderThread, PresentRunsAtMostOneFrameAhead) {
  gputest::Init();
  Wrapped w = Make();
  w.probe->present_gate.Close();
  w.backend->Present({});  // the first never waits, though the renderer is held inside it
  w.probe->present_gate.AwaitInside();
  auto second = std::async(std::launch::async, [&] { w.backend->Present({}); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  w.probe->present_gate.Open();
  EXPECT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  w.backend->Flush();
  EXPECT_EQ(w.probe->Count("Present"), 2u);
}

TEST(RenderThread, FencesAndFlush) {
  gputest::Init();
  Wrapped w = Make();
  Backend& b = *w.backend;
  const uint64_t waits = g_perf_waits, wait_ns = g_perf_wait_ns;
  b.WaitFence(0);
  EXPECT_EQ(g_perf_waits, waits) << "WaitFence(0) counts nothing";
  EXPECT_EQ(g_perf_wait_ns, wait_ns);

  w.probe->draw_gate.Close();
  State s;
  b.Draw(s, 5, 0, 3, nullptr);
  const uint32_t f = b.Fence();
  EXPECT_EQ(b.Fence(), f) << "no batch handed over in between";
  EXPECT_TRUE(b.FencePending(f));
  auto waited = std::async(std::launch::async, [&] { b.WaitFence(f); });
  w.probe->draw_gate.AwaitInside();
  EXPECT_TRUE(b.FencePending(f));
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  w.probe->draw_gate.Open();
  waited.get();
  EXPECT_FALSE(b.FencePending(f));
  EXPECT_GT(b.Fence(), f);
  EXPECT_EQ(g_perf_waits, waits + 1);

  b.Flush();
  EXPECT_EQ(w.probe->Count("Flush"), 1u) << "Flush returns after the renderer's";
  b.WaitFence(f);  // finished already
}

TEST(RenderThread, BusyAndWaitResource) {
  gputest::Init();
  Guest g;
  const u32 tex = g.Header(0, kTypeTexture, 0x100000), other = g.Header(1, kTypeTexture, 0x200000);
  Wrapped w = Make();
  Backend& b = *w.backend;
  EXPECT_FALSE(b.Busy(tex)) << "never used";
  b.WaitResource(tex);  // returns at once
  w.probe->draw_gate.Close();
  State s;
  s.textures[0] = tex;
  b.Draw(s, 5, 0, 3, nullptr);
  EXPECT_TRUE(b.Busy(tex));
  EXPECT_FALSE(b.Busy(other));
  auto waited = std::async(std::launch::async, [&] { b.WaitResource(tex); });
  w.probe->draw_gate.AwaitInside();
  EXPECT_TRUE(b.Busy(tex));
  w.probe->draw_gate.Open();
  waited.get();
  EXPECT_FALSE(b.Busy(tex));
  EXPECT_EQ(w.probe->Count("Draw"), 1u);
}

TEST(RenderThread, BatchesAreCutAfterSixtyFourCommandsByDrawsOnly) {
  gputest::Init();
  Wrapped w = Make();
  Backend& b = *w.backend;
  State s;
  b.Draw(s, 5, 0, 3, nullptr);
  b.Flush();
  const uint32_t f = b.Fence();
  for (int i = 0; i < 100; ++i) b.Clear(s, 0, nullptr, 0xF0, 0, 1, 0);
  EXPECT_EQ(b.Fence(), f) << "a clear never hands the batch over";
  b.Flush();
  const uint32_t g = b.Fence();
  for (int i = 0; i < 63; ++i) b.Draw(s, 5, 0, 3, nullptr);
  EXPECT_EQ(b.Fence(), g);
  b.Draw(s, 5, 0, 3, nullptr);
  EXPECT_EQ(b.Fence(), g + 1);
}

// ---- Header copies ---------------------------------------------------------------------------

// The texture header address the renderer was given for each draw.
std::vector<u32> DrawnTextures(Backend& b, Probe& p) {
  b.Flush();
  std::vector<u32> out;
  for (const auto& c : p.Calls())
    if (c.op == "Draw") out.push_back(c.state->textures[0]);
  return out;
}

TEST(RenderThread, HeaderCopies) {
  gputest::Init();
  Guest g;
  const u32 tex = g.Header(0, kTypeTexture, 0x100000), vb = g.Header(1, kTypeVertexBuffer, 0x200000);
  Wrapped w = Make();
  Backend& b = *w.backend;
  State s;
  s.textures[0] = tex;
  b.Draw(s, 5, 0, 3, nullptr);
  b.Draw(s, 5, 0, 3, nullptr);
  g.Poke(tex + 16, 0x1234);
  b.Draw(s, 5, 0, 3, nullptr);
  auto t = DrawnTextures(b, *w.probe);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NE(t[0], tex);
  EXPECT_EQ(t[0], t[1]) << "an unchanged header keeps its copy";
  EXPECT_NE(t[2], t[1]) << "a changed header gets a new one";
  EXPECT_EQ(Word(gputest::Ptr(t[2]), 16), 0x1234u);
  EXPECT_EQ(Word(gputest::Ptr(t[0]), 16), 0x0EF27Fu) << "the old copy keeps what the header held";

  // The texture's copy was made when 64 bytes had been copied. Each churned draw below makes one
  // 32-byte copy of a changed vertex buffer header.
  const u32 area = t[0];  // the first copy went to the start of the area
  u32 made = 0;
  auto churn = [&](u32 copies) {
    s.streams[0].header = vb;
    for (u32 i = 0; i < copies; ++i) {
      g.Poke(vb + 8, ++made);
      b.Draw(s, 5, 0, 3, nullptr);
    }
    s.streams[0].header = 0;
  };
  w.probe->Reset();
  churn(0x3FFF);
  b.Draw(s, 5, 0, 3, nullptr);  // 0x7FFE0 bytes of copies since the texture's: reused
  churn(1);
  b.Draw(s, 5, 0, 3, nullptr);  // 0x80000 bytes: a new copy, though the header is unchanged
  t = DrawnTextures(b, *w.probe);
  ASSERT_EQ(t.size(), 0x4002u);
  EXPECT_EQ(t[0x3FFF], area + 32) << "within the reuse limit";
  EXPECT_EQ(t[0x4001], area + 64 + 0x80000) << "beyond it";

  // Up to the last slot of the area (0xFFFE0): that copy stays there, the next one goes to the
  // start.
  s.textures[0] = 0;
  churn((0xFFFE0 - (64 + 0x80000 + 32)) / 32);
  b.Flush();
  w.probe->Reset();
  churn(2);
  b.Flush();
  auto calls = w.probe->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].state->streams[0].header, area + 0xFFFE0);
  EXPECT_EQ(calls[1].state->streams[0].header, area);
}

TEST(RenderThread, FreedHeadersDrawFromTheirLastCopy) {
  gputest::Init();
  gputest::ClearLog();
  Guest g, h;
  const u32 tex = g.Header(0, kTypeTexture, 0x100000), never = h.Header(0, kTypeTexture, 0x100000);
  Wrapped w = Make();
  Backend& b = *w.backend;
  State s;
  s.textures[0] = tex;
  b.Draw(s, 5, 0, 3, nullptr);
  b.Flush();
  gputest::Decommit(g.page, 0x10000);
  gputest::Decommit(h.page, 0x10000);
  s.textures[1] = never;
  b.Draw(s, 5, 0, 3, nullptr);
  b.Flush();
  auto calls = w.probe->Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].state->textures[0], calls[0].state->textures[0]) << "a recent copy";
  EXPECT_EQ(calls[2].state->textures[1], 0u) << "no copy: no texture";
  bool logged = false;
  for (const auto& l : gputest::Log()) logged |= l.find("is set but no longer in memory (freed)") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(RenderThread, CopiesCarryTheirArraysInTheArea) {
  gputest::Init();
  Guest g;
  const u32 src = g.Header(0, kTypeSurface, 0x2000000), dst = g.Header(1, kTypeSurface, 0x2100000);
  const u32 rects = g.page + 0x1000, points = g.page + 0x2000;
  for (u32 i = 0; i < 64; ++i) g.Poke(rects + 4 * i, i), g.Poke(points + 4 * i, 100 + i);
  Wrapped w = Make();
  Backend& b = *w.backend;
  b.Copy({src, 0x2000000}, {dst, 0x2100000}, 0, rects, points);
  b.Copy({src, 0x2000000}, {dst, 0x2100000}, 3, rects, points);
  g.Poke(rects, 77);  // after the call: the copy keeps what was there
  b.Copy({src, 0x2000000}, {dst, 0x2100000}, 3, g.page + 0x10000 - 8, 0);  // runs out of memory: left out
  b.Flush();
  auto calls = w.probe->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{0, 0, 0})) << "count 0 copies no arrays";
  const u32 r = calls[1].args[1], p = calls[1].args[2];
  EXPECT_NE(r, rects);
  EXPECT_EQ(Word(gputest::Ptr(r), 0), 0u);
  EXPECT_EQ(Word(gputest::Ptr(r), 44), 11u);
  EXPECT_EQ(Word(gputest::Ptr(p), 20), 105u);
  EXPECT_EQ(calls[2].op, "Flush");
  EXPECT_TRUE(b.Busy(src) == false && b.Busy(dst) == false);
}

// A renderer that checks, for every replayed draw and copy, that the texture header and the
// rectangles it is given hold what the title thread set for that call: draw k's header carries
// k in its third word, copy k's rectangles carry k in every word.
class HeaderCheck : public Backend {
 public:
  Gate gate;
  std::atomic<u32> draws{0}, copies{0}, wrong_headers{0}, wrong_rects{0};
  bool Init(unsigned, unsigned) override { return true; }
  void Clear(const State&, unsigned, const unsigned char*, unsigned, unsigned, float, unsigned) override {}
  void Draw(const State& s, unsigned, unsigned, unsigned, const unsigned char*) override {
    gate.Pass();
    const std::vector<u8> h = HeaderBytes(s.textures[0]);
    if (h.size() < 12 || Word(h.data(), 8) != draws) ++wrong_headers;
    ++draws;
  }
  void Copy(const Surface&, const Surface&, unsigned count, unsigned rects, unsigned) override {
    for (unsigned i = 0; i < count * 4; ++i)
      if (Word(gputest::Ptr(rects), 4 * i) != copies) {
        ++wrong_rects;
        break;
      }
    ++copies;
  }
  void Present(const Surface&) override {}
  void Sync(unsigned, unsigned) override {}
  void SyncLate(unsigned) override {}
  void Flush() override {}
  void SetGamma(const unsigned char*) override {}
};

// The title thread runs far ahead of a held render thread within one frame: 40,000 draws, each
// with a rewritten texture header, and copies with 2,000 rectangles (1.9 MiB of copies in all).
// It waits for the slots the render thread has not replayed instead of writing over them, and
// every call is replayed with what it was given.
TEST(RenderThread, HeaderCopiesNeverOvertakeTheRenderThread) {
  gputest::Init();
  gputest::ClearLog();
  Guest g(0x40000);
  const u32 tex = g.Header(0, kTypeTexture, 0x100000);
  const u32 src = g.Header(1, kTypeSurface, 0x2000000), dst = g.Header(2, kTypeSurface, 0x2100000);
  const u32 rects = g.page + 0x1000;
  constexpr unsigned kDraws = 40000, kRects = 2000;
  for (const char* prep : {"0", "1"}) {
    setenv("XBE_PREP_THREAD", prep, 1);
    auto owned = std::make_unique<HeaderCheck>();
    HeaderCheck& check = *owned;
    auto backend = CreateThreadedBackend(std::move(owned));
    unsetenv("XBE_PREP_THREAD");
    check.gate.Close();
    auto title = std::async(std::launch::async, [&] {
      State s;
      s.textures[0] = tex;
      u32 copy = 0;
      for (u32 k = 0; k < kDraws; ++k) {
        g.Poke(tex + 8, k);
        backend->Draw(s, 5, 0, 3, nullptr);
        if (k % 1000 == 999) {
          for (u32 i = 0; i < kRects * 4; ++i) g.Poke(rects + 4 * i, copy);
          backend->Copy({src, 0x2000000}, {dst, 0x2100000}, kRects, rects, 0);
          ++copy;
        }
      }
    });
    check.gate.AwaitInside();
    EXPECT_EQ(title.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the title thread ran through without waiting for a slot (prep " << prep << ")";
    check.gate.Open();
    title.get();
    backend->Flush();
    EXPECT_EQ(check.draws, kDraws);
    EXPECT_EQ(check.copies, kDraws / 1000);
    EXPECT_EQ(check.wrong_headers, 0u) << "draws replayed with another draw's header (prep " << prep << ")";
    EXPECT_EQ(check.wrong_rects, 0u) << "copies replayed with another copy's rectangles (prep " << prep << ")";
  }
  bool logged = false;
  for (const auto& l : gputest::Log()) logged |= l.find("render thread: the header copies came round") == 0;
  EXPECT_TRUE(logged);
}

// A Copy whose arrays take more than half the area passes the game's own: placed in the area,
// its points would land on its own rectangles.
TEST(RenderThread, ACopyWithHugeArraysKeepsThemWhole) {
  gputest::Init();
  Guest g(0x200000);
  const u32 src = g.Header(0, kTypeSurface, 0x2000000), dst = g.Header(1, kTypeSurface, 0x2100000), vb = g.Header(2, kTypeVertexBuffer, 0);
  constexpr unsigned kCount = 37500;  // 600,000 bytes of rectangles, 300,000 of points
  const u32 rects = g.page + 0x1000, points = rects + kCount * 16;
  for (u32 i = 0; i < kCount * 4; ++i) g.Poke(rects + 4 * i, i);
  for (u32 i = 0; i < kCount * 2; ++i) g.Poke(points + 4 * i, ~i);
  Wrapped w = Make();
  Backend& b = *w.backend;
  State s;
  s.streams[0].header = vb;
  for (u32 i = 0; i < 200000 / 32; ++i) {  // the area's traffic brought to 200,000 bytes
    g.Poke(vb + 8, i);
    b.Draw(s, 5, 0, 3, nullptr);
  }
  b.Flush();
  w.probe->Reset();
  b.Copy({src, 0x2000000}, {dst, 0x2100000}, kCount, rects, points);
  b.Flush();
  const auto seen = w.probe->Seens();
  ASSERT_FALSE(seen.empty());
  const auto& copy = seen.back();
  ASSERT_EQ(copy.rects.size(), kCount * 16u);
  ASSERT_EQ(copy.points.size(), kCount * 8u);
  EXPECT_EQ(std::memcmp(copy.rects.data(), gputest::Ptr(rects), kCount * 16), 0) << "the rectangles were written over";
  EXPECT_EQ(std::memcmp(copy.points.data(), gputest::Ptr(points), kCount * 8), 0);
}

// ---- Read-backs ------------------------------------------------------------------------------

TEST(RenderThread, ReadBacksOnlyOfWrittenMemory) {
  gputest::Init();
  Guest g;
  const u32 rt = g.Header(0, kTypeSurface, 0x02000000);
  const u32 memory = mem::VirtualFromPhysical(0x02000000);
  Wrapped w = Make();
  Backend& b = *w.backend;
  const uint64_t blocks = g_perf_sync_block, lates = g_perf_sync_late;
  b.Sync(memory, 4096);
  EXPECT_EQ(w.probe->Count("Sync"), 0u) << "never written: no command, no wait";
  State s;
  s.colour_surface = {rt, 0x02000000, 0, 0};
  b.Draw(s, 5, 0, 3, nullptr);
  b.Sync(memory, 4096);
  auto calls = w.probe->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().op, "Sync") << "the read-back waited for the renderer";
  EXPECT_EQ(calls.back().args, (std::vector<uint64_t>{memory, 0}));
  b.Sync(memory, 4096);
  EXPECT_EQ(w.probe->Count("Sync"), 1u) << "nothing drawn since";
  EXPECT_EQ(g_perf_sync_block, blocks + 1);

  // A NOOVERWRITE lock without a finished late copy reads back first, written or not.
  b.SyncLate(0x80400000);
  b.Flush();
  calls = w.probe->Calls();
  std::vector<std::string> ops;
  for (size_t i = calls.size() - 4; i < calls.size(); ++i) ops.push_back(calls[i].op);
  EXPECT_EQ(ops, (std::vector<std::string>{"DeliverLate", "Sync", "RecordLate", "Flush"}));
  EXPECT_EQ(g_perf_sync_late, lates + 1);
  // With one: only the late copy recorded.
  w.probe->deliver = true;
  w.probe->Reset();
  b.SyncLate(0x80400000);
  b.Flush();
  calls = w.probe->Calls();
  ops.clear();
  for (const auto& c : calls) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"DeliverLate", "RecordLate", "Flush"}));
}

// ---- The same-state flag ---------------------------------------------------------------------

TEST(RenderThread, SameStateFlag) {
  gputest::Init();
  Guest g;
  const u32 ib = g.Header(0, kTypeIndexBuffer, 0x300000);
  Wrapped w = Make();
  Backend& b = *w.backend;
  State s;
  ++core::g_state_gen;
  b.Draw(s, 5, 0, 3, nullptr);   // first: changed
  b.Draw(s, 5, 0, 3, nullptr);   // nothing between: same
  s.index_header = ib;
  s.base_vertex = 4;
  b.Draw(s, 5, 0, 3, nullptr);   // only the index words: same
  b.Clear(s, 0, nullptr, 0, 0, 1, 0);
  b.Draw(s, 5, 0, 3, nullptr);   // after a clear: changed
  s.vertex_handle = 0x102;       // without a generation step: not seen yet
  b.Draw(s, 5, 0, 3, nullptr);
  ++core::g_state_gen;
  b.Draw(s, 5, 0, 3, nullptr);   // the handle travels with the index words and counts
  s.fog_enable = 1;              // without a generation step: seen at the next clear
  b.Draw(s, 5, 0, 3, nullptr);
  b.Clear(s, 0, nullptr, 0, 0, 1, 0);
  b.Flush();
  const auto seen = w.probe->Seens();
  const auto calls = w.probe->Calls();
  std::vector<bool> same;
  std::vector<u32> handle, fog;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op != "Draw") continue;
    same.push_back(seen[i].same);
    handle.push_back(calls[i].state->vertex_handle);
    fog.push_back(calls[i].state->fog_enable);
  }
  EXPECT_EQ(same, (std::vector<bool>{false, true, true, false, true, false, true}));
  EXPECT_EQ(handle, (std::vector<u32>{0, 0, 0, 0, 0, 0x102, 0x102}));
  EXPECT_EQ(fog, (std::vector<u32>{0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(calls[calls.size() - 2].state->fog_enable, 1u);
  EXPECT_EQ(calls[1].state->index_header, 0u);
  EXPECT_EQ(calls[2].state->index_header, ib) << "the index buffer header is passed as it is";
  EXPECT_EQ(calls[2].state->base_vertex, 4u);
}

TEST(RenderThread, FullStateComparesEveryDraw) {
  gputest::Init();
  setenv("XBE_FULL_STATE", "", 1);
  Wrapped w = Make();
  unsetenv("XBE_FULL_STATE");
  State s;
  ++core::g_state_gen;
  w.backend->Draw(s, 5, 0, 3, nullptr);
  s.fog_enable = 1;
  w.backend->Draw(s, 5, 0, 3, nullptr);
  w.backend->Flush();
  EXPECT_EQ(w.probe->Calls()[1].state->fog_enable, 1u);
}

// ---- Threads ---------------------------------------------------------------------------------

TEST(RenderThread, PrepThreadAssemblesAhead) {
  gputest::Init();
  for (const char* prep : std::vector<const char*>{"1", "0", nullptr}) {
    gputest::ClearLog();
    if (prep)
      setenv("XBE_PREP_THREAD", prep, 1);
    else
      unsetenv("XBE_PREP_THREAD");
    Wrapped w = Make();
    unsetenv("XBE_PREP_THREAD");
    State s;
    for (int i = 0; i < 70; ++i) w.backend->Draw(s, 5, 0, 3, nullptr);
    w.backend->Flush();
    const bool on = prep && prep[0] == '1';
    for (const auto& v : w.probe->Seens()) ASSERT_EQ(v.preassembled, on) << (prep ? prep : "unset");
    const auto log = gputest::Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], on ? "render thread: with a prep thread (vertices assembled on a third core)"
                         : "render thread: on its own");
  }
}

TEST(RenderThread, QueuedBatchesAreReplayedAtDestruction) {
  gputest::Init();
  for (const char* prep : {"0", "1"}) {
    setenv("XBE_PREP_THREAD", prep, 1);
    Wrapped w = Make();
    unsetenv("XBE_PREP_THREAD");
    bool destroyed = false;
    w.probe->destroyed = &destroyed;
    w.probe->draw_sleep_us = 1000;
    State s;
    for (int i = 0; i < 100; ++i) w.backend->Draw(s, 5, 0, 3, nullptr);  // a batch and a half, ~0.1 s
    w.backend->Draw(s, 5, 0, 3, nullptr);                               // dropped: never handed over
    const auto t0 = Clock::now();
    Probe* probe = w.probe;
    size_t drawn = 0;
    probe->destroyed_draws = &drawn;
    w.backend.reset();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(drawn, 64u) << "every draw handed over, with prep " << prep;
  }
}

Probe* g_slow_prep = nullptr;  // left to its render thread: reachable for the leak checker

// A prep thread that needs longer than its limit at destruction still hands over every batch,
// and the render thread, left the renderer, replays them all.
TEST(RenderThread, APrepThreadLateAtDestructionLosesNoBatch) {
  gputest::Init();
  // Draws whose assembly walks 32,768 pages of vertex data each, as many as keep the prep thread
  // busy for more than its limit.
  constexpr u32 kVertices = 8u << 20;
  const u32 vertices = gputest::Alloc(kVertices * 16);
  Guest g;
  const u32 vb = g.Header(0, kTypeVertexBuffer | kCommonVirtualData, vertices);
  setenv("XBE_PREP_THREAD", "1", 1);
  Wrapped w = Make();
  unsetenv("XBE_PREP_THREAD");
  g_slow_prep = w.probe;
  State s;
  s.vertex_handle = 0x004;  // positions already on the screen, 16 bytes a vertex
  s.streams[0] = {vb, 16};
  ++core::g_state_gen;
  size_t draws = 0;
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::milliseconds(800)) {
    for (int i = 0; i < 50; ++i, ++draws) w.backend->Draw(s, 5, 0, kVertices - kVertices % 3, nullptr);
    w.backend->Flush();
  }
  const auto one_run = Clock::now() - t0;
  w.probe->Reset();
  for (size_t i = 0; i < draws; ++i) w.backend->Draw(s, 5, 0, kVertices - kVertices % 3, nullptr);
  w.backend->Present({});  // hands the last batch over without waiting
  bool destroyed = false;
  size_t drawn = 0;
  w.probe->destroyed = &destroyed;
  w.probe->destroyed_draws = &drawn;
  w.backend.reset();
  // Destroyed only when the render thread ended in time: then with every draw.
  ASSERT_TRUE(!destroyed || drawn >= draws) << drawn << " of " << draws << " draws replayed";
  if (destroyed) return;
  for (auto until = Clock::now() + 30 * one_run; w.probe->Count("Draw") < draws && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(w.probe->Count("Draw"), draws);
  w.probe->destroyed = nullptr;
  w.probe->destroyed_draws = nullptr;
}

Probe* g_abandoned = nullptr;  // reachable, so the leak checker leaves it alone

TEST(RenderThread, ARenderThreadThatDoesNotEndIsLeftTheRenderer) {
  gputest::Init();
  gputest::ClearLog();
  Wrapped w = Make();
  bool destroyed = false;
  w.probe->destroyed = &destroyed;
  g_abandoned = w.probe;
  w.probe->draw_gate.Close();
  State s;
  w.backend->Draw(s, 5, 0, 3, nullptr);
  w.backend->Fence();
  w.backend->WaitFence(0);
  w.backend->Present({});
  w.probe->draw_gate.AwaitInside();
  const auto t0 = Clock::now();
  w.backend.reset();
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(490));
  EXPECT_LT(took, std::chrono::milliseconds(800));
  EXPECT_FALSE(destroyed);
  bool logged = false;
  for (const auto& l : gputest::Log()) logged |= l.find("render thread: did not end within 500 ms") == 0;
  EXPECT_TRUE(logged);
  w.probe->destroyed = nullptr;
  w.probe->draw_gate.Open();  // the thread finishes the frame on what it was left
}

TEST(RenderThread, WaitLinesAreCapped) {
  gputest::Init();
  setenv("XBE_PERF", "1", 1);
  Wrapped w = Make();
  w.probe->draw_sleep_us = 500;  // so that every flush waits
  State s;
  for (int i = 0; i < 40; ++i) {
    w.backend->Draw(s, 5, 0, 3, nullptr);
    w.backend->Flush();
  }
  unsetenv("XBE_PERF");
  int lines = 0;
  for (const auto& l : gputest::WholeLog()) lines += l.find("render thread: the title waited ") == 0;
  EXPECT_EQ(lines, 32);
}

Probe* g_stuck = nullptr;  // left to its render thread: reachable for the leak checker

// A render thread that stops: the title's wait writes a line after the first limit, and ends the
// program as with a lost device after the second.
TEST(RenderThread, WaitsAreBounded) {
  gputest::Init();
  gputest::ClearLog();
  const threaded::WaitLimits normal = threaded::g_wait_limits;
  threaded::g_wait_limits = {100, 400};
  Wrapped w = Make();
  g_stuck = w.probe;
  w.probe->draw_gate.Close();
  State s;
  w.backend->Draw(s, 5, 0, 3, nullptr);
  const auto t0 = Clock::now();
  int code = 0;
  try {
    w.backend->Flush();
  } catch (const app::Ended& e) {
    code = e.code;
  }
  const auto took = Clock::now() - t0;
  threaded::g_wait_limits = normal;
  EXPECT_EQ(code, 6) << "the wait ended the program";
  EXPECT_GE(took, std::chrono::milliseconds(390));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  const auto log = gputest::Log();
  auto has = [&](const std::string& text) {
    for (const auto& l : log)
      if (l.find(text) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("render thread: the title has waited 0.1 s for a flush (batch 1; the last one drawn is 0); still "
                  "waiting"));
  EXPECT_TRUE(has("error: render thread: the renderer has not drawn batch 1 in 0.4 s (the title waited for a flush)"));
  w.backend.reset();  // left to the thread, which is still held
  w.probe->draw_gate.Open();
}

// 10,000 frames of random calls and waits against a renderer that sometimes sleeps: every draw
// arrives, once, in order, and nothing hangs.
TEST(RenderThread, StressTenThousandFrames) {
  gputest::Init();
  Guest g;
  const u32 rt = g.Header(0, kTypeSurface, 0x02000000), tex = g.Header(1, kTypeTexture, 0x100000);
  for (const char* prep : {"0", "1"}) {
    setenv("XBE_PREP_THREAD", prep, 1);
    Wrapped w = Make();
    unsetenv("XBE_PREP_THREAD");
    std::mt19937 jitter(5), r(11);
    w.probe->jitter = &jitter;
    Backend& b = *w.backend;
    State s;
    s.colour_surface = {rt, 0x02000000, 0, 0};
    unsigned sent = 0;
    for (int f = 0; f < 10000; ++f) {
      for (int n = r() % 12; n--;) {
        s.textures[0] = r() % 2 ? tex : 0;
        if (r() % 3 == 0) ++core::g_state_gen;
        b.Draw(s, 5, sent++, 3, nullptr);
      }
      switch (r() % 8) {
        case 0: b.Sync(mem::VirtualFromPhysical(0x02000000), 0); break;
        case 1: b.WaitFence(b.Fence()); break;
        case 2: b.WaitResource(tex); break;
        case 3: (void)b.Busy(tex); (void)b.FencePending(b.Fence() - 1); break;
        case 4: b.Flush(); break;
        default: break;
      }
      b.Present({rt, 0x02000000, 0, 0});
    }
    b.Flush();
    unsigned next = 0;
    bool ordered = true;
    for (const auto& c : w.probe->Calls())
      if (c.op == "Draw") ordered &= c.args[1] == next++;
    EXPECT_TRUE(ordered);
    EXPECT_EQ(next, sent);
    EXPECT_EQ(w.probe->Count("Present"), 10000u);
  }
}

}  // namespace
