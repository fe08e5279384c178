// The LZ stream of packed chunks. Each token starts with two bytes c, n; L = (c >> 4) & 7:
//   (c & 0x88) == 0x88, L == 0   literals: ((c & 7) << 8) | n bytes follow (0..2047)
//   (c & 0x88) == 0x88, L != 0   run: the byte (c & 7) * 8 + L back (1..63) appended n + 3 times
//   bit 7 clear                  forward copy of L + 3 bytes (L == 7: a third byte x, x + 10)
//                                from distance ((c & 15) << 8) | n, byte by byte, so it may
//                                overlap what it writes
//   bit 7 set (bit 3 clear)      backward copy, length as above: the k-th byte written is the one
//                                at size - distance + 2 - k, size being the output before it
// The encoder is greedy with one step of lazy matching, over hash chains of three bytes read
// forwards and backwards.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "quennet/scx.h"

namespace quennet::scx {

namespace {

constexpr size_t kMaxForward = 4095, kMaxBackward = 2047, kMaxCopy = 265, kMaxRun = 258, kMaxLiterals = 2047;

// Decodes `expected` bytes and appends them to `out`; on failure `out` is left as it was.
bool Decode(const uint8_t* d, size_t length, uint64_t expected, Bytes& out) {
  if (expected > kMaxUnpacked) return false;
  const size_t want = size_t(expected);
  // The last token may run up to 2,047 bytes past the expected size before the output is cut.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[want + kMaxLiterals]);
  uint8_t* o = buffer.get();
  size_t made = 0, i = 0;
  while (made < want) {
    if (length - i < 2) return false;
    const unsigned c = d[i], n = d[i + 1];
    i += 2;
    const unsigned l = (c >> 4) & 7;
    if ((c & 0x88) == 0x88) {
      if (l == 0) {
        const size_t count = size_t(c & 7) << 8 | n;
        if (count > length - i) return false;
        std::memcpy(o + made, d + i, count);
        made += count, i += count;
      } else {
        const size_t back = (c & 7) * 8 + l;
        if (back > made) return false;
        std::memset(o + made, o[made - back], n + 3);
        made += n + 3;
      }
      continue;
    }
    size_t len = l + 3;
    if (l == 7) {
      if (i >= length) return false;
      len = size_t(d[i++]) + 10;
    }
    const size_t distance = size_t(c & 0x0F) << 8 | n;
    if (distance == 0 || distance > made) return false;
    if (c & 0x80) {
      // The source runs backwards from two bytes nearer the end than a forward copy's.
      if (distance <= 2 || len - 1 > made - distance + 2) return false;
      const size_t from = made - distance + 2;
      for (size_t k = 0; k < len; ++k) o[made + k] = o[from - k];
    } else {
      const size_t from = made - distance;
      if (distance >= len)
        std::memcpy(o + made, o + from, len);
      else
        for (size_t k = 0; k < len; ++k) o[made + k] = o[from + k];
    }
    made += len;
  }
  out.insert(out.end(), o, o + want);
  return true;
}

constexpr int kHashes = 1 << 15;
constexpr int kForwardCandidates = 512, kBackwardCandidates = 256, kRunSteps = 63;

constexpr unsigned Hash(unsigned a, unsigned b, unsigned c) {
  return (((a & 0x1F) << 10 | c) ^ (a >> 3 | b << 5)) & 0x7FFF;
}

// The length of the common prefix of a and b, at most `limit` bytes, 8 bytes at a time.
size_t Common(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + size_t(std::countr_zero(x ^ y)) / 8;  // the first differing byte (x86 order)
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The bytes from..to of d as literal pieces.
void AppendLiterals(Bytes& out, const uint8_t* d, size_t from, size_t to) {
  while (from < to) {
    size_t k = std::min(to - from, kMaxLiterals);
    out.push_back(uint8_t(0x88 | k >> 8));
    out.push_back(uint8_t(k));
    out.insert(out.end(), d + from, d + from + k);
    from += k;
  }
}

enum class Kind { kForward, kBackward, kRun };
struct Match {
  size_t length = 0;
  size_t distance = 0;  // the distance code, or a run's back-step
  Kind kind = Kind::kForward;
};

class Encoder {
 public:
  // The heads are all -1 between encoders: each one puts back only the heads it set, so a short
  // stream costs its own length, not a sweep of both tables.
  Encoder(const uint8_t* d, size_t n) : d_(d), n_(n), forward_links_(n, -1), backward_links_(n, -1) {
    if (!heads_ready_) {
      forward_heads_.fill(-1);
      backward_heads_.fill(-1);
      heads_ready_ = true;
    }
  }
  ~Encoder() {
    for (size_t i = 0; i < inserted_; ++i) {
      if (i + 3 <= n_) forward_heads_[Hash(d_[i], d_[i + 1], d_[i + 2])] = -1;
      if (i >= 2) backward_heads_[Hash(d_[i], d_[i - 1], d_[i - 2])] = -1;
    }
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  Bytes Run() {
    out_.reserve(n_ + n_ / 64 + 16);
    size_t p = 0, literals = 0;
    Match carried;
    bool have_carried = false;
    while (p < n_) {
      Match m = have_carried ? carried : Search(p);
      have_carried = false;
      if (m.length < 3) {
        ++p;
        continue;
      }
      if (p + 1 < n_) {
        Match next = Search(p + 1);
        if (next.length > m.length + 1) {
          ++p;
          carried = next, have_carried = true;
          continue;
        }
      }
      Literals(literals, p);
      Emit(m);
      p += m.length;
      literals = p;
    }
    Literals(literals, n_);
    return std::move(out_);
  }

 private:
  void InsertBefore(size_t p) {
    for (; inserted_ < p; ++inserted_) {
      size_t i = inserted_;
      if (i + 3 <= n_) {
        unsigned h = Hash(d_[i], d_[i + 1], d_[i + 2]);
        forward_links_[i] = forward_heads_[h];
        forward_heads_[h] = int32_t(i);
      }
      if (i >= 2) {
        unsigned h = Hash(d_[i], d_[i - 1], d_[i - 2]);
        backward_links_[i] = backward_heads_[h];
        backward_heads_[h] = int32_t(i);
      }
    }
  }

  Match Search(size_t p) {
    Match best;
    if (p + 3 > n_) return best;
    InsertBefore(p);
    const unsigned h = Hash(d_[p], d_[p + 1], d_[p + 2]);
    const size_t rest = n_ - p;

    int steps = 0;
    for (int32_t q = forward_heads_[h]; q >= 0 && steps < kForwardCandidates; q = forward_links_[q], ++steps) {
      size_t distance = p - size_t(q);
      if (distance > kMaxForward) break;
      size_t limit = std::min(std::min(rest, kMaxCopy), distance);
      if (limit < 3 || limit <= best.length) continue;
      // Only a candidate that also matches the byte after the best length can be longer.
      if (d_[size_t(q) + best.length] != d_[p + best.length]) continue;
      size_t len = Common(d_ + q, d_ + p, limit);
      if (len >= 3 && len > best.length) best = {len, distance, Kind::kForward};
      if (best.length == kMaxCopy) break;
    }

    steps = 0;
    for (int32_t q = backward_heads_[h]; q >= 0 && steps < kBackwardCandidates; q = backward_links_[q], ++steps) {
      size_t distance = p - size_t(q) + 2;
      if (distance > kMaxBackward) break;
      size_t limit = std::min(std::min(rest, kMaxCopy), size_t(q) + 1);
      if (limit <= best.length || d_[size_t(q) - best.length] != d_[p + best.length]) continue;
      size_t len = 0;
      while (len < limit && d_[size_t(q) - len] == d_[p + len]) ++len;
      if (len >= 3 && len > best.length) best = {len, distance, Kind::kBackward};
    }

    if (p > 0) {
      // A back-step's count is the run of d[p] from p when the byte there equals d[p], else 0.
      const size_t threshold = best.length >= 3 ? best.length : 2, limit = std::min(rest, kMaxRun);
      size_t same = 1;
      while (same < limit && d_[p + same] == d_[p]) ++same;
      if (same > threshold) {
        const size_t last = std::min<size_t>(p, kRunSteps);
        for (size_t s = 1; s <= last; ++s)
          if (s % 8 != 0 && d_[p - s] == d_[p]) return {same, s, Kind::kRun};
      }
    }
    return best;
  }

  void Literals(size_t from, size_t to) { AppendLiterals(out_, d_, from, to); }

  void Emit(const Match& m) {
    if (m.kind == Kind::kRun) {
      out_.push_back(uint8_t(0x88 | (m.distance & 7) << 4 | m.distance >> 3));
      out_.push_back(uint8_t(m.length - 3));
      return;
    }
    size_t e = m.length - 3;
    out_.push_back(uint8_t(std::min<size_t>(e, 7) << 4 | m.distance >> 8 | (m.kind == Kind::kBackward ? 0x80 : 0)));
    out_.push_back(uint8_t(m.distance));
    if (e >= 7) out_.push_back(uint8_t(e - 7));
  }

  const uint8_t* d_;
  size_t n_;
  size_t inserted_ = 0;
  // The heads of both directions, 256 KiB kept per thread: the writers pack many times in a row,
  // and a fresh block of that size is a fresh mapping each time.
  using Heads = std::array<int32_t, kHashes>;
  static thread_local Heads forward_heads_, backward_heads_;
  static thread_local bool heads_ready_;
  std::vector<int32_t> forward_links_, backward_links_;
  Bytes out_;
};

thread_local Encoder::Heads Encoder::forward_heads_, Encoder::backward_heads_;
thread_local bool Encoder::heads_ready_ = false;

}  // namespace

bool Unpack(const uint8_t* data, size_t length, uint64_t expected, Bytes& out) {
  out.clear();
  return Decode(data, length, expected, out);
}

bool UnpackAppend(const uint8_t* data, size_t length, uint64_t expected, Bytes& out) {
  return Decode(data, length, expected, out);
}

Bytes Pack(const uint8_t* data, size_t length) {
  if (length == 0) return {};
  Bytes packed = Encoder(data, length).Run();
  // Three-byte matches between literals can cost more than they save: such data is stored as it
  // is, so a packed stream is never longer than its bytes in literal pieces.
  const size_t stored = length + 2 * ((length + kMaxLiterals - 1) / kMaxLiterals);
  if (packed.size() <= stored) return packed;
  packed.clear();
  AppendLiterals(packed, data, 0, length);
  return packed;
}

}  // namespace quennet::scx
