// Streams: packets played to their end and completed in order, flushes that report before they
// return, discontinuities, the packet limit, references, completion events, delivery by the
// "dsound" thread when the game stops pumping, and images that lack the stream layout.
#include <chrono>
#include <thread>

#include "audio/tests/engine_fixture.h"

using namespace audiotest;

namespace {

constexpr u32 kCallback = 0x00012340, kPending = 0x8000000A, kFlushed = 0x80004004;

class Streams : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    xdk::SetLayout({{"DSound_StreamVtable", 0x00185160}, {"DSound_StreamVtable2", 0x00185154}});
    Call(hle_DirectSoundDoWork, {});  // the game pumps: nothing reaches the service thread
  }
  // A stream of mono 16-bit PCM at 48000 Hz with a callback (or none) and a packet limit.
  u32 Stream(u32 callback = kCallback, u32 max_packets = 4) {
    u32 desc = Alloc(24), out = Alloc(4);
    Put(desc, {0, max_packets, Format(1, 1, 48000, 2, 16), callback, 0xC0C0, 0});
    EXPECT_EQ(Call(hle_DirectSoundCreateStream, {desc, out}), 0u);
    return Get(out);
  }
  // A packet of `frames` frames; its completed-size and status words follow its media record.
  struct Sent {
    u32 record, data, completed, status;
  };
  Sent Packet(u32 stream, u32 frames, u32 context) {
    Sent s{Alloc(32), Samples(frames, [](u32) { return 3000; }), 0, 0};
    s.completed = s.record + 20;
    s.status = s.record + 24;
    Put(s.record, {s.data, 2 * frames, s.completed, s.status, context});
    EXPECT_EQ(Call(hle_CDirectSoundStream_Process, {stream, s.record, 0}), 0u);
    return s;
  }
  static std::vector<u32> Statuses(const std::vector<GuestCall>& calls) {
    std::vector<u32> s;
    for (const GuestCall& c : calls) s.push_back(c.args.at(2));
    return s;
  }
};

}  // namespace

TEST_F(Streams, TheObjectCarriesTheGamesVirtualTables) {
  u32 stream = Stream();
  EXPECT_EQ(Get(stream), 0x00185160u);
  EXPECT_EQ(Get(stream + 4), 0x00185154u);
  u32 info = Alloc(16);
  Call(hle_CDirectSoundStream_GetInfo, {stream, info});
  EXPECT_EQ(Get(info), 3u);
  EXPECT_EQ(Get(info + 4), 2u);
}

TEST_F(Streams, PacketsPlayToTheirEndAndCompleteInOrder) {
  u32 stream = Stream();
  Sent a = Packet(stream, 300, 0xA), b = Packet(stream, 300, 0xB);
  EXPECT_EQ(Get(a.status), kPending);
  EXPECT_EQ(Get(a.completed), 0u);
  std::vector<float> out = Mix(480);
  EXPECT_GT(out[2 * 479], 0.0f);  // the second packet plays on without a gap
  EXPECT_EQ(Get(a.status), 0u);
  EXPECT_EQ(Get(a.completed), 600u);
  EXPECT_EQ(Get(b.status), kPending);
  EXPECT_TRUE(Calls().empty()) << "callbacks wait for DirectSoundDoWork";
  Mix(480);
  EXPECT_EQ(Get(b.status), 0u);
  EXPECT_EQ(Get(b.completed), 600u);
  Call(hle_DirectSoundDoWork, {});
  std::vector<GuestCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].address, kCallback);
  EXPECT_EQ(calls[0].args, (std::vector<u32>{0xC0C0, 0xA, 0}));
  EXPECT_EQ(calls[1].args, (std::vector<u32>{0xC0C0, 0xB, 0}));
}

TEST_F(Streams, FlushReportsEveryPacketBeforeItReturns) {
  u32 stream = Stream();
  Sent p[3] = {Packet(stream, 960, 1), Packet(stream, 960, 2), Packet(stream, 960, 3)};
  Mix(480);  // the first half played
  EXPECT_EQ(Call(hle_CDirectSoundStream_Flush, {stream}), 0u);
  EXPECT_EQ(Statuses(Calls()), (std::vector<u32>{kFlushed, kFlushed, kFlushed}));
  for (const Sent& s : p) {
    EXPECT_EQ(Get(s.status), kFlushed);
    EXPECT_EQ(Get(s.completed), 0u);  // nothing counts as completed, even half played
  }
  ClearCalls();
  Call(hle_DirectSoundDoWork, {});
  EXPECT_TRUE(Calls().empty()) << "nothing is reported twice";
  EXPECT_FALSE(V(stream).fed);
}

TEST_F(Streams, FlushDeliversTheStreamsEarlierCompletionsFirst) {
  u32 stream = Stream(), other = Stream();
  Packet(stream, 100, 1);
  Packet(other, 100, 9);
  Packet(stream, 960, 2);
  Mix(480);  // packet 1 and the other stream's complete; packet 2 is half played
  Call(hle_CDirectSoundStream_FlushEx, {stream, 0, 0, 0});
  std::vector<GuestCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<u32>{0xC0C0, 1, 0}));
  EXPECT_EQ(calls[1].args, (std::vector<u32>{0xC0C0, 2, kFlushed}));
  ClearCalls();
  Call(hle_DirectSoundDoWork, {});
  ASSERT_EQ(Calls().size(), 1u);  // the other stream's stays for the pump
  EXPECT_EQ(Calls()[0].args[1], 9u);
}

TEST_F(Streams, ADiscontinuityPlaysTheQueueOutThenIdles) {
  u32 stream = Stream();
  Sent s = Packet(stream, 200, 1);
  Call(hle_CDirectSoundStream_Discontinuity, {stream});
  EXPECT_TRUE(V(stream).ending);
  Mix(480);
  EXPECT_EQ(Get(s.status), 0u);  // played to the end, not flushed
  EXPECT_FALSE(V(stream).fed);
  EXPECT_FALSE(V(stream).ending);
  ClearCalls();
  Call(hle_CDirectSoundStream_Discontinuity, {stream});  // idle: nothing to do
  EXPECT_TRUE(Calls().empty());
  // Without a discontinuity a stream that runs dry keeps waiting for more, still fed.
  Packet(stream, 100, 2);
  Mix(480);
  EXPECT_TRUE(V(stream).fed);
}

TEST_F(Streams, StatusCountsAgainstThePacketLimit) {
  u32 stream = Stream(kCallback, 4), status = Alloc(4);
  for (int n = 0; n < 5; ++n) {
    Call(hle_CDirectSoundStream_GetStatus, {stream, status});
    EXPECT_EQ(Get(status), n < 4 ? 1u : 0u) << n << " attached";
    Packet(stream, 100, u32(n));
  }
  EXPECT_EQ(V(stream).packets.size(), 5u);  // beyond the limit is still accepted
}

TEST_F(Streams, ReleaseFlushesOnlyAtTheLastReference) {
  u32 stream = Stream();
  Packet(stream, 2000, 1);
  EXPECT_EQ(Call(hle_CDirectSoundStream_AddRef, {stream}), 2u);
  EXPECT_EQ(Call(hle_CDirectSoundStream_Release, {stream}), 1u);
  Mix(480);
  EXPECT_EQ(V(stream).packets.size(), 1u);  // still playing
  EXPECT_EQ(Call(hle_CDirectSoundStream_Release, {stream}), 0u);
  EXPECT_EQ(Statuses(Calls()), (std::vector<u32>{kFlushed}));
  EXPECT_EQ(audio::Find(stream), nullptr);
  EXPECT_EQ(Call(hle_CDirectSoundStream_Flush, {stream}), 0x80004005u);
}

TEST_F(Streams, PausedAndHeldStreamsKeepTheirQueue) {
  u32 stream = Stream();
  Sent s = Packet(stream, 100, 1);
  Call(hle_CDirectSoundStream_Pause, {stream, 1});
  for (float x : Mix(480)) ASSERT_EQ(x, 0.0f);
  Call(hle_CDirectSoundStream_Pause, {stream, 2});
  Mix(480);
  EXPECT_EQ(Get(s.status), kPending);
  Call(hle_CDirectSoundStream_Pause, {stream, 0});
  Mix(480);
  EXPECT_EQ(Get(s.status), 0u);
}

TEST_F(Streams, WithoutACallbackPacketsSignalTheirEvents) {
  u32 stream = Stream(0);
  Packet(stream, 100, 0x1234);
  Packet(stream, 100, 0xDEAD);  // names no object: ignored
  Packet(stream, 100, 0);
  Mix(480);
  EXPECT_EQ(Signalled(), (std::vector<u32>{0x1234}));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Streams, CompletionWordsOutsideGuestMemoryAreSkipped) {
  u32 stream = Stream();
  u32 record = Alloc(32), data = Alloc(200);
  Put(record, {data, 200, 0x70000000, 0x70000004, 5});
  Call(hle_CDirectSoundStream_Process, {stream, record, 0});
  Mix(480);  // the mixer must not write there (it runs on the output thread)
  Call(hle_DirectSoundDoWork, {});
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_TRUE(Logged("completion word 70000000 is not in guest memory"));
}

TEST_F(Streams, TheServiceThreadDeliversWhenTheGameStopsPumping) {
  // The last pump is older than 250 ms: completions come from the "dsound" thread, on its own
  // context, within about 50 ms.
  std::function<void(X86Context&)> body;
  for (const Started& t : Threads())
    if (t.name == "dsound") body = t.body;
  ASSERT_TRUE(body);
  std::thread([body] {
    X86Context ctx;
    body(ctx);
  }).detach();
  u32 stream = Stream();
  Packet(stream, 100, 7);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Mix(480);
  auto t0 = std::chrono::steady_clock::now();
  while (Calls().empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].args[1], 7u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

TEST_F(Streams, AnImageWithoutTheStreamLayoutIsRefusedItsStreams) {
  // The game is told the stream could not be made (E_FAIL, no object) and plays on; the log
  // names the missing keys once, however often the game asks.
  xdk::SetLayout({{"DSound_StreamVtable", -1}, {"DSound_StreamVtable2", -1}});
  u32 desc = Alloc(24), out = Alloc(4), ds = Alloc(4);
  Put(out, {0xDDDDDDDD});
  EXPECT_EQ(Call(hle_DirectSoundCreateStream, {desc, out}), 0x80004005u);
  EXPECT_EQ(Get(out), 0u);
  Put(out, {0xDDDDDDDD});
  EXPECT_EQ(Call(hle_IDirectSound_CreateSoundStream, {ds, desc, out, 0}), 0x80004005u);
  EXPECT_EQ(Get(out), 0u);
  EXPECT_EQ(Count("error: dsound: DSound_StreamVtable is unknown for this image, add it to the config"), 1);
  EXPECT_EQ(Count("error: dsound: DSound_StreamVtable2 is unknown for this image, add it to the config"), 1);
  EXPECT_EQ(Count("error: dsound: this port cannot make the game's sound streams; each is refused"), 1);
  EXPECT_TRUE(audio::g_voices.empty());
}
