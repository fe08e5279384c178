// The packed stream: exact streams of the encoder, the decoder's cases and failures, the
// appending decoder, and round trips of many inputs through both the decoder and the tests'
// reference decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "quennet/scx.h"
#include "scx_writer.h"

namespace scx = quennet::scx;
using scxtest::Bytes;

namespace {

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(uint8_t(x));
  return b;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Pack's output is compared byte for byte, so a change in how it picks matches fails here even
// when the stream still decodes. 300 equal bytes trace as one literal, a run of 0xFF + 3 = 258,
// and a copy of 0x1F + 10 = 41 from 0x29 = 41 back.
TEST(ScxPack, ExactStreams) {
  struct Case {
    const char* what;
    Bytes input, stream;
  };
  // In the first text "abc" at byte 10 matches 3 bytes, but "bcdef" at byte 11 matches 5, so byte
  // 10 joins the literals. In the second the later match has 4 bytes, and the 3 are taken at once.
  const Bytes lazy = scxtest::Text("abc_bcdef_abcdef"), eager = scxtest::Text("abc_bcde_abcdezzzzzzzzzzzzzzzzzzzz");
  const Case cases[] = {
      {"two bytes", scxtest::Text("ab"), B({0x88, 0x02, 'a', 'b'})},
      {"300 equal bytes", Bytes(300, 'x'), B({0x88, 0x01, 'x', 0x98, 0xFF, 0x70, 0x29, 0x1F})},
      {"nothing", {}, {}},
      // At "abcdef" the match of 3 is passed over for the one of 5 a byte later.
      {"lazy step taken", lazy, Cat(Cat(B({0x88, 11}), Bytes(lazy.begin(), lazy.begin() + 11)), B({0x20, 0x07}))},
      // A match only one byte longer a byte later is not worth it (the run of z keeps the stream
      // shorter than its literal pieces, which Pack would store instead).
      {"lazy step not taken", eager,
       Cat(Cat(Cat(Cat(B({0x88, 9}), Bytes(eager.begin(), eager.begin() + 9)), B({0x00, 0x09, 0x88, 0x03})),
               scxtest::Text("dez")),
           B({0x98, 0x10}))},
      // "fedcba" is "abcdef" read backwards from two bytes nearer the end.
      {"mirrored", scxtest::Text("abcdeffedcba"), Cat(Cat(B({0x88, 6}), scxtest::Text("abcdef")), B({0xB0, 0x03}))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scx::Pack(c.input), c.stream) << c.what;
    Bytes out;
    ASSERT_TRUE(scx::Unpack(c.stream.data(), c.stream.size(), c.input.size(), out)) << c.what;
    EXPECT_EQ(out, c.input) << c.what;
  }
}

// Both decoders must accept and refuse the same streams. A backward copy starts at the output's
// size less the distance plus 2 and reads downwards: after "abc", distance 3 starts at byte 2 and
// gives "cba", distance 2 would start at byte 3, which isn't written yet, and length 4 from
// distance 3 would step below byte 0.
TEST(ScxPack, DecoderCases) {
  struct Case {
    const char* what;
    Bytes stream;
    uint64_t expected;
    bool ok;
    Bytes out;
  };
  const Case cases[] = {
      {"forward copy overlapping what it writes", B({0x88, 0x01, 'x', 0x70, 0x01, 0x00}), 11, true, Bytes(11, 'x')},
      {"an empty literal", B({0x88, 0x00, 0x88, 0x01, 'q'}), 1, true, scxtest::Text("q")},
      {"expected size 0", {}, 0, true, {}},
      {"a run of 258", B({0x88, 0x01, 'x', 0x98, 0xFF}), 259, true, Bytes(259, 'x')},
      {"a run 63 back", Cat(Cat(B({0x88, 63}), scxtest::Text("R")), Cat(Bytes(62, '.'), B({0xFF, 0x00}))), 66, true,
       Cat(Cat(scxtest::Text("R"), Bytes(62, '.')), scxtest::Text("RRR"))},
      {"a backward copy down to the first byte", B({0x88, 0x03, 'a', 'b', 'c', 0x80, 0x03}), 6, true,
       scxtest::Text("abccba")},
      {"the last token cut to the expected size", B({0x88, 0x03, 'a', 'b', 'c'}), 2, true, scxtest::Text("ab")},
      {"a forward copy beyond the output", B({0x88, 0x01, 'x', 0x00, 0x02}), 4, false, {}},
      {"a forward distance of 0", B({0x88, 0x01, 'x', 0x00, 0x00}), 4, false, {}},
      {"a backward source below 0", B({0x88, 0x03, 'a', 'b', 'c', 0x90, 0x03}), 7, false, {}},
      {"a backward source at the end", B({0x88, 0x03, 'a', 'b', 'c', 0x80, 0x02}), 6, false, {}},
      {"a backward distance beyond the output", B({0x88, 0x03, 'a', 'b', 'c', 0x80, 0x04}), 6, false, {}},
      {"a run back-step beyond the output", B({0x88, 0x01, 'x', 0xA8, 0x00}), 4, false, {}},
      {"a missing length byte", B({0x88, 0x01, 'x', 0x70, 0x01}), 20, false, {}},
      {"literals running past the input", B({0x88, 0x05, 'a', 'b'}), 5, false, {}},
      {"a stream shorter than its size", B({0x88, 0x01, 'x'}), 2, false, {}},
      {"a lone byte", B({0x88}), 1, false, {}},
  };
  for (const Case& c : cases) {
    // The old contents show that Unpack replaces them, and that a failure leaves the output empty
    // rather than half written.
    Bytes out = scxtest::Text("old");
    EXPECT_EQ(scx::Unpack(c.stream.data(), c.stream.size(), c.expected, out), c.ok) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
    EXPECT_EQ(scxtest::ReferenceDecode(c.stream, c.expected).has_value(), c.ok) << c.what;
  }
}

TEST(ScxPack, SizesOver64MiBAreRefusedBeforeAnything) {
  const Bytes stream = B({0x88, 0x01, 'x', 0x98, 0xFF});
  Bytes out;
  // 67108865 is one byte over 64 MiB. The capacity of 0 afterwards shows that the size is tested
  // before memory is set aside for it.
  EXPECT_FALSE(scx::Unpack(stream.data(), stream.size(), 67108865, out));
  EXPECT_EQ(out.capacity(), 0u);
  // Nothing is read: a stream that isn't there is never touched.
  EXPECT_FALSE(scx::Unpack(nullptr, 1u << 30, 67108865, out));

  Bytes kept = scxtest::Text("kept");
  // With no spare capacity, a reserve made before the size test would show up as a changed
  // capacity.
  kept.shrink_to_fit();
  const size_t capacity = kept.capacity();
  EXPECT_FALSE(scx::UnpackAppend(nullptr, 1u << 30, 67108865, kept));
  // 2^32 would become 0 if the size were cut to 32 bits, and the call would then succeed.
  EXPECT_FALSE(scx::UnpackAppend(stream.data(), stream.size(), uint64_t{1} << 32, kept));
  EXPECT_EQ(kept, scxtest::Text("kept"));
  EXPECT_EQ(kept.capacity(), capacity);

  // 64 MiB itself is decoded.
  Bytes big = Cat(B({0x88, 0x01, 0}), B({0x98, 0xFF}));
  // The first literal and run make 259 bytes and each further run 258, so the last one overshoots
  // and is cut at the limit.
  for (size_t made = 259; made < 67108864; made += 258) big.insert(big.end(), {0x98, 0xFF});
  ASSERT_TRUE(scx::Unpack(big.data(), big.size(), 67108864, out));
  EXPECT_EQ(out.size(), 67108864u);
}

// Distances may not reach the bytes already in the vector, and on failure the vector goes back to
// what it held, even when literals were decoded first. In the backward case "q" is written, then
// distance 3 reads byte 0 and the one before it, which belongs to "xyz".
TEST(ScxPack, AppendingDecoderCountsFromItsOwnStart) {
  struct Case {
    const char* what;
    Bytes stream;
    uint64_t expected;
    bool ok;
    std::string out;
  };
  const Case cases[] = {
      {"a literal and a copy", B({0x88, 0x01, 'q', 0x10, 0x01}), 5, true, "xyzqqqqq"},
      {"a copy reaching the bytes before the call", B({0x00, 0x01}), 3, false, "xyz"},
      {"a run reaching the bytes before the call", B({0x98, 0x00}), 3, false, "xyz"},
      {"a backward copy reaching the bytes before the call", B({0x88, 0x01, 'q', 0x80, 0x03}), 4, false, "xyz"},
      {"a stream ending early", B({0x88, 0x02, 'a', 'b'}), 3, false, "xyz"},
      {"nothing", {}, 0, true, "xyz"},
  };
  for (const Case& c : cases) {
    Bytes out = scxtest::Text("xyz");
    EXPECT_EQ(scx::UnpackAppend(c.stream.data(), c.stream.size(), c.expected, out), c.ok) << c.what;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.what;
  }
}

// Inputs of the kinds the game's files hold.
Bytes Input(const std::string& kind, size_t n, std::mt19937& rng) {
  // Each kind may overshoot n by part of a piece, and the resize at the end cuts it to exactly n
  // bytes. The same generator state gives the same input, so a failing kind and size can be run
  // again.
  Bytes b;
  b.reserve(n);
  if (kind == "random") {
    while (b.size() < n) b.push_back(uint8_t(rng()));
  } else if (kind == "zeros") {
    b.assign(n, 0);
  } else if (kind == "runs") {
    while (b.size() < n) b.insert(b.end(), 1 + rng() % 300, uint8_t(rng() % 4));
  } else if (kind == "text") {
    static const char* words[] = {"the ", "hero ", "gate ",  "of ",      "ash ",    "stone ", "and ",  "in ",
                                  "a ",   "dark ", "hall\n", "Selvane ", "Dathen ", "42 ",    "mesh_", "bone "};
    while (b.size() < n) {
      const char* w = words[rng() % 16];
      b.insert(b.end(), w, w + std::strlen(w));
    }
  } else if (kind == "mirrored") {  // pieces followed by their reversal, as in symmetric tables
    while (b.size() < n) {
      Bytes piece(3 + rng() % 40);
      for (uint8_t& v : piece) v = uint8_t(rng() % 8);
      b.insert(b.end(), piece.begin(), piece.end());
      b.insert(b.end(), piece.rbegin(), piece.rend());
    }
  } else {  // floats: vertex-like records
    while (b.size() < n) {
      // Multiples of 1/8 below 8 need few mantissa bits, so the two low bytes of each float are 0
      // and there are only 64 different records.
      float f = float(rng() % 64) * 0.125f;
      uint8_t raw[4];
      std::memcpy(raw, &f, 4);
      b.insert(b.end(), raw, raw + 4);
    }
  }
  b.resize(n);
  return b;
}

// The tokens of a stream, checked against what the encoder may write.
struct Tokens {
  size_t literal_tokens = 0, forward = 0, backward = 0, runs = 0;
  std::string fault;
};
// Reads tokens with no bounds tests, so it needs a complete stream; RoundTrips calls it after both
// decoders have accepted the stream. The first fault found ends the walk.
Tokens Inspect(const Bytes& s) {
  Tokens t;
  size_t made = 0;
  for (size_t i = 0; i < s.size() && t.fault.empty();) {
    unsigned c = s[i], n = s[i + 1];
    i += 2;
    // Bits 4 to 6 select the length of a copy, or the low part of a run's back-step; 0 beside both
    // 0x88 bits marks a literal.
    unsigned L = (c >> 4) & 7;
    if ((c & 0x88) == 0x88 && L == 0) {
      // Eleven bits of count, so one literal piece holds at most 7 * 256 + 255 = 2047 bytes.
      size_t k = (c & 7) * 256 + n;
      if (k == 0) t.fault = "an empty literal piece";
      i += k, made += k, ++t.literal_tokens;
    } else if ((c & 0x88) == 0x88) {
      // L is 1 to 7 here, so 0x98 steps back 1 and 0xFF steps back 7 * 8 + 7 = 63, while multiples
      // of 8 have no token.
      unsigned step = (c & 7) * 8 + L;
      if (step % 8 == 0 || step > 63) t.fault = "a run back-step the encoder never writes";
      made += n + 3, ++t.runs;
    } else {
      // L of 7 takes a third byte, for lengths 10 to 265; smaller values give 3 to 9. A forward
      // distance has 12 bits, up to 4095, but in a backward copy bit 3 is clear, which leaves
      // 2047.
      size_t length = L == 7 ? s[i++] + 10 : L + 3, distance = (c & 15) * 256 + n;
      if (c & 0x80) {
        if (distance > 2047) t.fault = "a backward distance over 2047";
        ++t.backward;
      } else {
        // The decoder allows such overlaps, as DecoderCases shows, but the encoder is held to runs
        // for repeated bytes.
        if (distance < length) t.fault = "an overlapping forward copy";
        ++t.forward;
      }
      if (length > 265) t.fault = "a copy over 265 bytes";
      made += length;
    }
  }
  return t;
}

TEST(ScxPack, RoundTrips) {
  std::mt19937 rng(7);
  std::vector<size_t> sizes;
  for (size_t n = 1; n <= 40; ++n) sizes.push_back(n);
  // The sizes sit around the format's limits: 258 for a run, 2047 for a literal piece or a
  // backward distance, 4095 for a forward one.
  for (size_t n : {63,   64,   65,   255,  256,  257,  258,  259,  1000, 2046, 2047,
                   2048, 2049, 4094, 4095, 4096, 4097, 4100, 6000, 8191, 8192})
    sizes.push_back(n);
  // These draws come from the generator that also makes the inputs, so adding a size here changes
  // every input after it.
  for (int k = 0; k < 20; ++k) sizes.push_back(1 + rng() % 8192);
  Tokens seen;
  for (const char* kind : {"random", "zeros", "runs", "text", "mirrored", "floats"}) {
    for (size_t n : sizes) {
      const Bytes input = Input(kind, n, rng);
      const Bytes stream = scx::Pack(input);
      Bytes out;
      ASSERT_TRUE(scx::Unpack(stream.data(), stream.size(), n, out)) << kind << " " << n;
      ASSERT_EQ(out, input) << kind << " " << n;
      std::optional<Bytes> reference = scxtest::ReferenceDecode(stream, n);
      ASSERT_TRUE(reference.has_value()) << kind << " " << n;
      ASSERT_EQ(*reference, input) << kind << " " << n;
      Tokens t = Inspect(stream);
      ASSERT_EQ(t.fault, "") << kind << " " << n;
      seen.forward += t.forward, seen.backward += t.backward, seen.runs += t.runs;
      // No stream is longer than its bytes in literal pieces.
      const size_t literal = n + 2 * ((n + 2046) / 2047);
      // Each piece of up to 2047 bytes costs two more: 2047 bytes may take 2049, and 2048 bytes
      // may take 2052.
      EXPECT_LE(stream.size(), literal) << kind << n;
    }
  }
  // Without these counts the test would still pass if the encoder stopped using one of its token
  // kinds.
  EXPECT_GT(seen.forward, 0u);
  EXPECT_GT(seen.backward, 0u);
  EXPECT_GT(seen.runs, 0u);
}

// Streams of random tokens: the decoder and the reference decoder agree on every one.
TEST(ScxPack, DecoderAgreesWithTheReferenceOnRandomTokens) {
  std::mt19937 rng(11);
  int decoded = 0;
  for (int round = 0; round < 20000; ++round) {
    // Opens with 1 to 8 literal bytes, so the copies that follow have something to reach. Three
    // letters only, so a wrong source can still give the right byte, and many rounds are needed.
    Bytes s = {0x88, uint8_t(1 + rng() % 8)};
    for (size_t i = 0; i < s[1]; ++i) s.push_back(uint8_t('a' + rng() % 3));
    size_t tokens = rng() % 12;
    for (size_t t = 0; t < tokens; ++t) {
      switch (rng() % 4) {
        case 0: {
          size_t k = rng() % 6;
          s.push_back(0x88), s.push_back(uint8_t(k));
          for (size_t i = 0; i < k; ++i) s.push_back(uint8_t('a' + rng() % 3));
          break;
        }
        case 1:
          // When the middle bits come out 0 this is a literal of up to 7 * 256 + 7 bytes, which
          // swallows the tokens after it or runs past the input.
          s.push_back(uint8_t(0x88 | (rng() % 8) << 4 | rng() % 8)), s.push_back(uint8_t(rng() % 8));
          break;
        default: {
          uint8_t c = uint8_t(rng());
          // Clearing the top bit turns a literal or run into a forward copy. Bit 3 stays set, so
          // its distance is at least 2048 and lies beyond the short output.
          if ((c & 0x88) == 0x88) c &= 0x7F;
          s.push_back(c), s.push_back(uint8_t(rng() % 12));
          if (((c >> 4) & 7) == 7) s.push_back(uint8_t(rng() % 4));
        }
      }
    }
    // One stream in eight loses its last byte, which may cut a token in half.
    if (rng() % 8 == 0) s.pop_back();
    size_t expected = rng() % 32;
    Bytes out;
    bool ok = scx::Unpack(s.data(), s.size(), expected, out);
    std::optional<Bytes> reference = scxtest::ReferenceDecode(s, expected);
    ASSERT_EQ(ok, reference.has_value()) << round;
    if (!ok) continue;
    ASSERT_EQ(out, *reference) << round;
    ++decoded;
  }
  // Two decoders that refused everything would agree too, so enough rounds have to be decoded for
  // the comparison to count.
  EXPECT_GT(decoded, 3000);
}

}  // namespace
