// The frame statistics' rules with a clock of the test's own, and the shader seed format.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/d3d12/perf.h"
#include "gpu/d3d12/shader_seed.h"

namespace {

// Stands in for the clock, the counters and the log that the statistics use. The callbacks from
// Io() hold this object's address, so it must outlive the statistics and not be moved; the tests
// declare it first for that reason.
struct Harness {
  double now = 0;
  std::vector<std::string> lines;
  gpu::FrameReads reads;
  gpu::StatsIo Io() {
    gpu::StatsIo io;
    io.now_ms = [this] { return now; };
    // Hands out a copy and clears nothing, so reads set once by a test are reported at each call.
    io.take_reads = [this] { return reads; };
    io.take_title = [] { return gpu::TitleTotals{}; };
    io.write = [this](const std::string& l) { lines.push_back(l); };
    return io;
  }
  // Counts lines that start with the prefix: rfind from position 0 can match nowhere else. The
  // spaces matter, as "hitch: frame" and "hitch:   game thread" are the two lines of one hitch.
  size_t Count(const char* prefix) const {
    size_t n = 0;
    for (auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

// Steps `frames` frames of `ms` each.
void Frames(Harness& h, gpu::FrameStats& s, int frames, double ms, gpu::PerfTotals& p) {
  for (int i = 0; i < frames; ++i) {
    // The clock moves before the step, so the step sees a frame that took ms.
    h.now += ms;
    s.Step(p);
  }
}

// The opening Step at time 0 starts the clock. 300 frames of 16.67 ms then reach 5000 ms, and 5000
// / 301 is the 16.61 in the line.
TEST(FrameStats, FpsEveryFiveSeconds) {
  Harness h;
  gpu::FrameStats s(h.Io());
  gpu::PerfTotals p;
  s.Step(p);
  Frames(h, s, 300, 1000.0 / 60, p);
  ASSERT_EQ(h.Count("fps: "), 1u);
  // 301 frames (the first call counts) in 5 s.
  EXPECT_EQ(h.lines[0].substr(0, 16), "fps: 60.2 (16.61") << h.lines[0];
}

// The opening Step and the warm-up come before the slow frame: after 30 frames even 200 ms is let
// pass, after 70 the limit applies, and it includes 50.0 itself.
TEST(FrameStats, HitchRules) {
  struct Case {
    const char* name;
    int warm_up;
    double slow_ms;
    size_t hitches;
  } cases[] = {{"loading frames never hitch", 30, 200, 0},
               {"50.0 ms is a hitch", 70, 50.0, 1},
               {"49.9 ms is not", 70, 49.9, 0}};
  for (auto& c : cases) {
    Harness h;
    gpu::FrameStats s(h.Io());
    gpu::PerfTotals p;
    s.Step(p);
    Frames(h, s, c.warm_up, 16, p);
    Frames(h, s, 1, c.slow_ms, p);
    EXPECT_EQ(h.Count("hitch: frame"), c.hitches) << c.name;
    EXPECT_EQ(h.Count("hitch:   game thread"), c.hitches) << c.name;
  }
}

// The slow frames end at 1180, 1640 and 2660 ms. The second falls 460 ms after a listed one and is
// left out; the third is 1020 ms after the second and is listed with a note about it.
TEST(FrameStats, HitchesCloseTogetherAreNotListed) {
  Harness h;
  gpu::FrameStats s(h.Io());
  gpu::PerfTotals p;
  s.Step(p);
  Frames(h, s, 70, 16, p);
  p.shaders = 3;
  p.compile_ms = 40;
  Frames(h, s, 1, 60, p);  // listed
  EXPECT_NE(h.lines.back().find(""), std::string::npos);
  ASSERT_EQ(h.Count("hitch: frame"), 1u);
  // A hitch writes its frame line and then its game thread line, so the frame line is the last but
  // one.
  EXPECT_NE(h.lines[h.lines.size() - 2].find("shaders 3 (40 ms)"), std::string::npos) << h.lines[h.lines.size() - 2];
  Frames(h, s, 25, 16, p);
  Frames(h, s, 1, 60, p);  // 500 ms later: not listed
  EXPECT_EQ(h.Count("hitch: frame"), 1u);
  Frames(h, s, 60, 16, p);
  Frames(h, s, 1, 60, p);  // more than a second later
  ASSERT_EQ(h.Count("hitch: frame"), 2u);
  std::string last = h.lines[h.lines.size() - 2];
  EXPECT_NE(last.find(" (and earlier ones not listed)"), std::string::npos) << last;
}

// The slowest read is named at 5 ms and left out at 4 ms.
TEST(FrameStats, SlowestReadEnding) {
  for (double ms : {4.0, 5.0}) {
    Harness h;
    h.reads.slowest_name = "bigfile.bin";
    h.reads.slowest_ms = ms;
    gpu::FrameStats s(h.Io());
    gpu::PerfTotals p;
    s.Step(p);
    Frames(h, s, 70, 16, p);
    Frames(h, s, 1, 80, p);
    ASSERT_EQ(h.Count("hitch:   game thread"), 1u);
    bool ending = h.lines.back().find(", slowest bigfile.bin 5 ms") != std::string::npos;
    EXPECT_EQ(ending, ms >= 5.0) << h.lines.back();
  }
}

// Frames of 1100 ms keep the hitches over a second apart, so spacing hides none of the 320. After
// 300 comes one closing line, and the last 20 are silent.
TEST(FrameStats, AtMost300HitchLines) {
  Harness h;
  gpu::FrameStats s(h.Io());
  gpu::PerfTotals p;
  s.Step(p);
  Frames(h, s, 70, 16, p);
  for (int i = 0; i < 320; ++i) Frames(h, s, 1, 1100, p);
  EXPECT_EQ(h.Count("hitch: frame"), 300u);
  EXPECT_EQ(h.Count("hitch: 300 listed, no more this run"), 1u);
}

// 59 frames of 16 ms make 944, the slow one 984, and the last 1000, which closes the second. Step
// also clears the caller's totals then, so the 590 draws are gone.
TEST(PerfLog, SlowFramesAndTheSecondsLines) {
  Harness h;
  gpu::PerfLog log(h.Io());
  gpu::PerfTotals p;
  log.Step(p);
  for (int i = 0; i < 59; ++i) {
    h.now += 16;
    p.draws += 10;
    log.Step(p);
  }
  h.now += 40;  // slow
  log.Step(p);
  EXPECT_EQ(h.Count("perf: slow frame 40.0 ms"), 1u);
  h.now += 16;  // the second is over
  log.Step(p);
  EXPECT_EQ(h.Count("perf: "), 9u);  // the slow line and eight for the second
  EXPECT_EQ(h.Count("fps: "), 0u);
  EXPECT_EQ(p.draws, 0u) << "the totals start again each second";
}

// Work done before the first frame (start-up, shaders, the first present) belongs to no second:
// the first second's host time is its frames' own, and its "other" time is not negative.
TEST(PerfLog, TimeBeforeTheFirstFrameIsNotCounted) {
  // 100 frames of 10 ms with 2 ms of present each leave 8 ms as other. Had the 360 ms from before
  // the first Step counted, present would read (360 + 200) / 100 = 5.60.
  Harness h;
  gpu::PerfLog log(h.Io());
  gpu::PerfTotals p;
  p.present_ms = 360;  // start-up and the first frame
  p.compile_ms = 200;
  log.Step(p);
  for (int i = 0; i < 100; ++i) {
    h.now += 10;
    p.present_ms += 2;
    log.Step(p);
  }
  std::string line;
  for (auto& l : h.lines)
    if (l.rfind("perf: ", 0) == 0 && l.find(" fps ") != std::string::npos) line = l;
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.find("present 2.00"), std::string::npos) << line;
  EXPECT_NE(line.find("compile 0.00"), std::string::npos) << line;
  // Skips the 6 characters of "other "; stod stops at the first character that is not part of the
  // number.
  double other = std::stod(line.substr(line.rfind("other ") + 6));
  EXPECT_NEAR(other, 8.0, 0.01) << line;
}

std::filesystem::path Temp(const char* name) { return std::filesystem::temp_directory_path() / name; }

void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Lowest byte first, whatever the machine: 0x1000001 becomes 01 00 00 01.
std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// A string as the seed file holds it, its length and then its bytes with no terminator: "main"
// takes 4 + 4 = 8 bytes.
std::string Str(const std::string& s) { return U32(static_cast<uint32_t>(s.size())) + s; }

// A record is three strings: entry, profile and source. The second is 6 + 10 + 4 = 20 bytes, its
// empty source being a bare length, so cutting 3 bytes breaks that length and drops the whole
// record while the first stays.
TEST(ShaderSeed, RecordsAndDamage) {
  std::string one = Str("main") + Str("ps_5_0") + Str("float4 main() : SV_Target { return 1; }");
  std::string two = Str("vs") + Str("vs_5_0") + Str("");
  struct Case {
    const char* name;
    std::string bytes;
    size_t records;
  } cases[] = {
      {"two records", "ASS1" + one + two, 2},
      {"a cut-short last record", "ASS1" + one + two.substr(0, two.size() - 3), 1},
      {"no magic", "ASS2" + one, 0},
      {"empty", "", 0},
      {"a length over 16 MiB ends reading", "ASS1" + one + U32(0x1000001) + "x", 1},
      {"16 MiB exactly is taken", "ASS1" + one + U32(0x1000000), 1},  // (its bytes are missing)
  };
  auto path = Temp("lanthorn_seed_test.seed");
  for (auto& c : cases) {
    WriteBytes(path, c.bytes);
    auto r = gpu::ReadShaderSeed(path);
    EXPECT_EQ(r.size(), c.records) << c.name;
    if (!r.empty()) {
      EXPECT_EQ(r[0].entry, "main");
      EXPECT_EQ(r[0].profile, "ps_5_0");
    }
  }
  EXPECT_TRUE(gpu::ReadShaderSeed(Temp("lanthorn_no_such_file.seed")).empty());

  // A string of exactly 16 MiB reads; one byte more does not.
  for (uint32_t n : {0x1000000u, 0x1000001u}) {
    // No magic here, since ReadSeedString reads one string from where the file stands.
    WriteBytes(path, U32(n) + std::string(n, 'a'));
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string out;
    EXPECT_EQ(gpu::ReadSeedString(f, out), n == 0x1000000u) << n;
    std::fclose(f);
  }
  std::filesystem::remove(path);
}

TEST(ShaderSeed, WrittenRecordsReadBack) {
  auto path = Temp("lanthorn_seed_write.seed");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite("ASS1", 1, 4, f);
  // The length 3 is given because a string made from the literal alone would end at the zero byte.
  // Sources must survive with such bytes inside.
  ASSERT_TRUE(gpu::WriteSeedRecord(f, "psmain", "ps_5_0", std::string("a\0b", 3)));
  ASSERT_TRUE(gpu::WriteSeedRecord(f, "vs", "vs_5_0", "text"));
  // Closing flushes the buffered records, so it has to come before the file is read by its path.
  std::fclose(f);
  EXPECT_TRUE(gpu::IsSeedFile(path));
  auto r = gpu::ReadShaderSeed(path);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].source, std::string("a\0b", 3));
  EXPECT_EQ(r[1].entry, "vs");
  std::filesystem::remove(path);
}

}  // namespace
