// Companion play: in the two levels where Orrick and Brannoc fight beside the heroes, the player
// may play as one of them, chosen with SALDRIS_PLAY_AS_COMPANION or on the hero-select screen,
// where they sit between the first and the second hero. On that screen the first hero's figure
// is drawn wearing the companion's body, read from the first companion level's world archive;
// in the level the player's character wears the companion's own model, and every frame the
// hero's posed skeleton is mapped onto the companion's, which keeps its own bone lengths.
#include "saldris/saldris_orrick.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/log.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "saldris/saldris.h"

namespace saldris {

using orrick::Bone;
using orrick::kHeroBones;
using orrick::kMaxBones;
using orrick::Who;
using u32 = uint32_t;

namespace {

using logx::Level;

// --- Guest layout -----------------------------------------------------------------------------

constexpr u32 kCharacterType = 0x001741C0;
// The guest address range searched for characters; IsCharacter refuses pointers outside it.
constexpr u32 kCharactersFrom = 0x80010000, kCharactersTo = 0x84000000;
constexpr u32 kPlayer = 0x0043B15C;
constexpr u32 kWrapperType = 0x001709C4;
constexpr u32 kAnimTag = 0x7A696E61;  // "aniz"
constexpr u32 kPrepareModel = 0x00025740, kPrepareSkin = 0x000E2140, kAddLight = 0x0008E470;
constexpr u32 kClipThreshold = 0x0018AC58;
// A pose buffer is 64 leading bytes and then a 64-byte matrix per bone, the layout Retarget works
// on.
constexpr u32 kPoseBytes = 64 + 64 * kMaxBones;

// v starts at 0, so an address that can't be read gives 0 and chains of reads through null
// pointers end in 0.
u32 R32(u32 a) {
  u32 v = 0;
  guest::Read32(a, v);
  return v;
}
float RF(u32 a) {
  const u32 v = R32(a);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// Writes to memory that isn't committed are dropped without notice, so callers can't tell that a
// write was lost.
void W32(u32 a, u32 v) {
  if (guest::Committed(a, 4)) x86_store32(kernel::g_base, a, v);
}
void WF(u32 a, float f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  W32(a, v);
}
uint8_t R8(u32 a) { return guest::Committed(a, 1) ? kernel::g_base[a] : 0; }
void W8(u32 a, uint8_t v) {
  if (guest::Committed(a, 1)) kernel::g_base[a] = v;
}

bool IsCharacter(u32 a) {
  return a >= kCharactersFrom && a < kCharactersTo && (a & 3) == 0 && R32(a) == kCharacterType;
}
u32 BodyOf(u32 character) { return R32(character + 0x3D0); }
// The part lies inside the body, so the same word has two offsets in this code: body + 0x208 is
// part + 88, and body + 0x79C is part + 1516.
u32 PartOf(u32 body) { return body ? body + 0x1B0 : 0; }
// The word that holds a skeleton's (or a figure's) bone count.
u32 BoneWord(u32 skeleton) { return skeleton ? skeleton + 8 + R32(skeleton + 8) : 0; }
// Gives 0 for a null or unreadable skeleton, which the callers' count checks then refuse.
u32 BoneCount(u32 skeleton) { return skeleton && guest::Committed(skeleton + 8, 4) ? R32(BoneWord(skeleton)) : 0; }

// A character's name: through the pointer at +24, or stored there.
std::string NameOf(u32 character) {
  const u32 w = R32(character + 24);
  if (w >= 0x00010000 && w < 0x84000000) return kernel::ReadCString(w, 32);
  std::string s;
  for (u32 i = 0; i < 32; ++i) {
    if (!guest::Committed(character + 24 + i, 1)) break;
    const char c = static_cast<char>(kernel::g_base[character + 24 + i]);
    if (!c) break;
    s += c;
  }
  return s;
}

// Rest positions (and parents) of a skeleton with `count` bones; false when it can't be read.
bool ReadSkeleton(u32 skeleton, u32 count, std::vector<float>& rest, std::vector<int32_t>* parent) {
  if (!skeleton || count > kMaxBones) return false;
  // The offsets at x + 12 and x + 16 count from x, not from the start of the skeleton.
  const u32 x = skeleton + R32(skeleton + 8);
  const u32 bones = x + R32(x + 12), parents = x + R32(x + 16);
  // Both tables are checked whole here, since the loops below read guest memory directly.
  if (!guest::Committed(bones, 128ull * count) || (parent && !guest::Committed(parents, count))) return false;
  rest.assign(3 * count, 0.0f);
  // Bone records are 128 bytes with the position at 112, so bone 2's three floats start at bones +
  // 368.
  for (u32 i = 0; i < count; ++i) std::memcpy(&rest[3 * i], kernel::g_base + bones + 128 * i + 112, 12);
  if (parent) {
    parent->assign(count, -1);
    // Parents are stored one higher, with 0 for none: a stored 5 means bone 4, and a root becomes
    // -1.
    for (u32 i = 0; i < count; ++i) (*parent)[i] = static_cast<int32_t>(kernel::g_base[parents + i]) - 1;
  }
  return true;
}

// --- Worn records ---------------------------------------------------------------------------

struct Side {
  // Words of a part as they were before the swap, named by their offset in it; figure is the word
  // at part + 88, its skeleton and clip bank.
  u32 part = 0, figure = 0, w1516 = 0, w1524 = 0, w1504 = 0;
  u32 kept = 0;  // held pairs kept (at most 8)
  // Each pair is the held thing's word and a word whose low 16 bits are the bone it hangs on.
  u32 held[8][2] = {};
  u32 count = 0;  // the full held count
};
// One hero and companion pairing. Both sides hold the words from before the swap, so they serve to
// undo it and to recognise it; the rest positions and parents feed Retarget. A who of -1 means
// nothing is worn.
struct Worn {
  int who = -1;
  Side hero, his;
  std::vector<float> rest_h, rest_c;
  std::vector<int32_t> parent;
  bool clips_logged = false;
};

// Must run before Wear changes anything, because Restore writes these values back.
Side Keep(u32 part) {
  Side s;
  s.part = part;
  s.figure = R32(part + 88);
  s.w1516 = R32(part + 1516), s.w1524 = R32(part + 1524), s.w1504 = R32(part + 1504);
  if (const u32 list = R32(part + 1360)) {
    s.count = R32(list + 372);
    s.kept = std::min<u32>(s.count, 8);
    for (u32 k = 0; k < s.kept; ++k) s.held[k][0] = R32(list + 116 + 8 * k), s.held[k][1] = R32(list + 120 + 8 * k);
  }
  return s;
}

// --- Figures for the hero-select screen -------------------------------------------------------

struct Dress {
  orrick::Piece pieces[3];
  u32 model = 0, anim = 0, wrapper = 0;  // guest copies of pieces 100 and 150, and the skin wrapper
};
// The reader thread fills the pieces while the state is 1, and DressReady touches them once it has
// seen 2.
Dress g_dress[2];
std::atomic<int> g_dress_state{0};  // 0 idle, 1 reading, 2 read, 3 built, -1 failed
// Two lists because contiguous and system memory are freed by different calls.
std::vector<u32> g_dress_blocks, g_dress_objects;
u32 g_dress_posed = 0;

// --- Choice ------------------------------------------------------------------------------------

int g_test = -1;
std::once_flag g_test_read;
// The companion picked on g_screen: 0 is Orrick, 1 is Brannoc and -1 the hero himself.
int g_pick = -1;
u32 g_screen = 0;
std::atomic<int> g_who{-1};
// g_stale is set at a world load and cleared by Reset. In between, HeroPart and HisPart answer
// false, so addresses from the last world aren't acted on.
std::atomic<bool> g_level_has_them{false}, g_stale{false};
std::atomic<u32> g_worlds{0};
std::string g_last;
Worn g_m;
// Set just around the draw call in DressedDraw, which is how Pose recognises the dressed figure.
u32 g_m_part = 0;

// --- The level ---------------------------------------------------------------------------------

Worn g_w;
// g_given_up stops the search until the next Reset.
bool g_worn = false, g_given_up = false;
u32 g_player = 0, g_him = 0;
int g_frames = 0;
// Projectiles started as the blast and not yet ended; 0 marks a free slot.
u32 g_blasts[16] = {};
u32 g_world_seen = 0;

// Any text that isn't empty turns a switch on, even "0".
bool Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

void Trace(const char* way, u32 screen) {
  static const bool on = Env("SALDRIS_ORRICK_TRACE");
  if (on)
    logx::Write(Level::Detail, "saldris: hero screen %s: screen %08X level %u slot %u pick %d", way, screen,
                R32(screen + 20), R32(screen + 24), screen == g_screen ? g_pick : -1);
}

bool CompanionLevel(u32 screen) {
  const u32 level = R32(screen + 20);
  return screen && (level == 2 || level == 3);
}

// Leaves g_dress_state alone; the caller must change it, or DressReady would go on handing out
// freed figures.
void FreeDress() {
  for (u32 b : g_dress_blocks) mem::FreeContiguous(b);
  for (u32 o : g_dress_objects) mem::FreeSystem(o);
  g_dress_blocks.clear();
  g_dress_objects.clear();
  g_dress_posed = 0;
  for (Dress& d : g_dress) d.model = d.anim = d.wrapper = 0;
}

void ReadTheirs() {
  int idle = 0;
  // Only the change from 0 to 1 starts a thread, so repeated key presses are harmless. After a
  // failure the state stays at -1 and the file isn't read again.
  if (!g_dress_state.compare_exchange_strong(idle, 1)) return;
  std::thread([] {
    std::vector<uint8_t> bytes;
    orrick::Piece found[2][3];
    const bool ok = kernel::ReadGameFile("d:\\worlds\\02GATE2.bfa", bytes) && orrick::FindPieces(bytes, found);
    for (int c = 0; c < 2; ++c)
      for (int p = 0; p < 3; ++p) g_dress[c].pieces[p] = std::move(found[c][p]);
    logx::Write(Level::Detail, "saldris: hero screen: Orrick's and Brannoc's figures %s",
                ok ? "read" : "not found in 02GATE2.bfa");
    // Stored last, so whoever sees 2 also sees the finished pieces.
    g_dress_state.store(ok ? 2 : -1);
  }).detach();
}

// Does the part of the work that needs guest calls, and so a context, which the reader thread
// doesn't have. Until the file is read it returns false and the hero is drawn as usual.
bool DressReady(X86Context& ctx) {
  const int state = g_dress_state.load();
  if (state == 3) return true;
  if (state != 2) return false;
  bool ok = true;
  for (int c = 0; c < 2 && ok; ++c) {
    Dress& d = g_dress[c];
    u32 copies[3] = {};
    for (int p = 0; p < 3 && ok; ++p) {
      const orrick::Piece& piece = d.pieces[p];
      // Keeps the piece's place within a 4096-byte page: one at file offset 0x12345 is copied to
      // block + 0x345.
      const u32 lead = piece.offset % 4096;
      const u32 block = mem::AllocContiguous(lead + static_cast<u32>(piece.bytes.size()), 0, 0x03FFFFFF, 4096);
      if (!block) {
        ok = false;
        break;
      }
      // Listed before the next step can fail, so that FreeDress finds it.
      g_dress_blocks.push_back(block);
      copies[p] = block + lead;
      std::memcpy(kernel::g_base + copies[p], piece.bytes.data(), piece.bytes.size());
    }
    if (!ok) break;
    d.model = copies[0], d.anim = copies[1];
    kernel::CallGuest(ctx, kPrepareModel, &copies[0], 1);
    const u32 skin[2] = {copies[2], copies[2]};
    // The guest function's answer is in the low byte; the rest of the register is masked off.
    if ((kernel::CallGuest(ctx, kPrepareSkin, skin, 2) & 0xFF) == 0) {
      ok = false;
      break;
    }
    const u32 wrapper = mem::AllocSystem(20, 16);
    if (!wrapper) {
      ok = false;
      break;
    }
    g_dress_objects.push_back(wrapper);
    const u32 words[5] = {kWrapperType, 0, orrick::kPieceKeys[c][2], 0, copies[2]};
    std::memcpy(kernel::g_base + wrapper, words, sizeof words);
    d.wrapper = wrapper;
    // The bone count must be the one the companion's bone map was made for, or Retarget would work
    // with the wrong bones.
    ok = R32(d.anim) == kAnimTag && BoneCount(d.anim) == orrick::Companion(c).bones;
  }
  if (ok) {
    // One pose buffer serves both companions, sized for the largest skeleton allowed.
    g_dress_posed = mem::AllocContiguous(kPoseBytes, 0, 0x03FFFFFF, 4096);
    if (g_dress_posed)
      g_dress_blocks.push_back(g_dress_posed);
    else
      ok = false;
  }
  if (!ok) {
    // All or nothing: if one companion fails, the other's figure is given up too.
    FreeDress();
    logx::Write(Level::Detail, "saldris: hero screen: their figures could not be made");
  }
  // The file bytes are dropped in either case; the guest copies are what is used from here on.
  for (Dress& d : g_dress)
    for (orrick::Piece& p : d.pieces) p.bytes = {};
  g_dress_state.store(ok ? 3 : -1);
  return ok;
}

// The front end's figure bank of the first hero, or 0.
u32 VaskelFigureBank() {
  // The table has 12-byte entries: a key, an offset from the word at 0x004ACC28, and a third word
  // that must be 1. An implausible count is taken as no table.
  const u32 count = R32(0x004ACC20), table = R32(0x004ACC2C);
  if (count < 1 || count > 4096 || !guest::Committed(table, 12ull * count)) return 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 e = table + 12 * i;
    if (R32(e) == 1100 && R32(e + 8) == 1) return R32(0x004ACC28) + R32(e + 4);
  }
  return 0;
}

int Dressing() {
  // A pick counts only while the first hero's slot is selected and the level is one of the two.
  if (!g_screen || g_pick < 0 || g_pick > 1 || R32(g_screen + 24) != 0 || !CompanionLevel(g_screen)) return -1;
  return g_pick;
}

// A worn record from the hero's figure and the companion's skeleton; false when either can't be read.
bool MakeWorn(Worn& w, int who, u32 hero_skeleton, u32 companion_skeleton) {
  // Cleared first, so a failure leaves who at -1 and Retarget does nothing with the record.
  w = Worn{};
  const u32 n = BoneCount(companion_skeleton);
  // The hero's bone count isn't checked here; both callers compare it with kHeroBones first.
  if (n < 1 || n > kMaxBones || !ReadSkeleton(hero_skeleton, kHeroBones, w.rest_h, nullptr) ||
      !ReadSkeleton(companion_skeleton, n, w.rest_c, &w.parent))
    return false;
  w.who = who;
  return true;
}

// Turns a pose buffer holding the hero's bones into one holding the companion's, in place.
void Retarget(const Worn& w, u32 buffer) {
  if (w.who < 0) return;
  const Who& who = orrick::Companion(w.who);
  // Covers the larger of the two skeletons, since the buffer is read with one count and written
  // with the other.
  if (w.rest_c.size() < 3 * who.bones || w.rest_h.size() < 3 * kHeroBones || w.parent.size() < who.bones ||
      !guest::Committed(buffer, 64 + 64ull * std::max(who.bones, kHeroBones)))
    return;
  // The hero's bones are all copied out before any is written back, as the two sets share the same
  // bytes.
  Bone hero[kHeroBones], out[kMaxBones];
  for (u32 k = 0; k < kHeroBones; ++k) {
    const uint8_t* b = kernel::g_base + buffer + 64 + 64 * k;
    // A bone is four rows of 16 bytes: three of rotation, then the position at 48. Bone 2 starts
    // at buffer + 192.
    for (int r = 0; r < 3; ++r) std::memcpy(hero[k].r[r], b + 16 * r, 12);
    std::memcpy(hero[k].t, b + 48, 12);
  }
  orrick::RetargetBones(who, reinterpret_cast<const float(*)[3]>(w.rest_h.data()),
                        reinterpret_cast<const float(*)[3]>(w.rest_c.data()), w.parent.data(), hero, out);
  const float zero = 0.0f, one = 1.0f;
  for (u32 i = 0; i < who.bones; ++i) {
    uint8_t* b = kernel::g_base + buffer + 64 + 64 * i;
    // The fourth column is filled in as 0, 0, 0, 1 to complete the matrix.
    for (int r = 0; r < 3; ++r) std::memcpy(b + 16 * r, out[i].r[r], 12), std::memcpy(b + 16 * r + 12, &zero, 4);
    std::memcpy(b + 48, out[i].t, 12);
    std::memcpy(b + 60, &one, 4);
  }
}

// Lends the hero's figure the companion's model, skin and pose buffer for one draw call. False
// means that nothing was changed or drawn, and FigureDraw carries on.
bool DressedDraw(X86Context& ctx, uint8_t* base, u32 object, X86Function draw) {
  if (!InMenus()) return false;
  const u32 figure = R32(object + 88);
  const int who = Dressing();
  // DressReady stands last because it allocates and calls guest code, which should wait until the
  // figure is known to be the right one.
  if (!figure || figure != VaskelFigureBank() || BoneCount(figure) != kHeroBones || who < 0 || !DressReady(ctx))
    return false;
  const Dress& d = g_dress[who];
  // Rebuilt when the pick moves to the other companion or the front end has loaded the hero's
  // figure at another address.
  if (g_m.who != who || g_m.hero.figure != figure) {
    if (!MakeWorn(g_m, who, figure, d.anim)) return false;
    g_m.hero.part = object, g_m.hero.figure = figure;
    logx::Write(Level::Detail, "saldris: hero screen: Vaskel's figure dressed as %s", orrick::Companion(who).name);
  }
  const u32 s1516 = R32(object + 1516), s1524 = R32(object + 1524), s1504 = R32(object + 1504);
  const uint8_t s144 = R8(object + 144);
  W32(object + 1516, d.model), W32(object + 1524, d.wrapper), W32(object + 1504, g_dress_posed);
  W8(object + 144, 0);
  // The draw goes over the companion's bones; Pose, called from inside it, puts the hero's count
  // back while the game poses him.
  W32(BoneWord(figure), orrick::Companion(who).bones);
  g_m_part = object;
  draw(ctx, base);
  g_m_part = 0;
  // The count was checked to be kHeroBones above, so it can be written back without having been
  // saved.
  W32(BoneWord(figure), kHeroBones);
  W32(object + 1516, s1516), W32(object + 1524, s1524), W32(object + 1504, s1504);
  W8(object + 144, s144);
  return true;
}

// --- Wearing in the level ----------------------------------------------------------------------

// A companion bone as the hero's: its mapped bone, else its nearest mapped ancestor; else 0.
u32 HeroBone(const Worn& w, u32 b) {
  const Who& who = orrick::Companion(w.who);
  while (b < who.bones) {
    if (who.map[b] >= 0) return static_cast<u32>(who.map[b]);
    const int32_t p = b < w.parent.size() ? w.parent[b] : -1;
    // A parent must have a lower number than its child; stopping otherwise keeps bad data from
    // looping forever.
    if (p < 0 || static_cast<u32>(p) >= b) break;
    b = static_cast<u32>(p);
  }
  return 0;
}

// Swaps the two characters' words so that each part carries the other's model. Every check comes
// before the first write, so false leaves both untouched.
bool Wear(int who_index, u32 player, u32 companion) {
  const Who& who = orrick::Companion(who_index);
  const u32 h = BodyOf(player), c = BodyOf(companion);
  const u32 sh = R32(h + 0x208), sc = R32(c + 0x208);
  const u32 nh = BoneCount(sh), nc = BoneCount(sc);
  Worn w;
  if (nh != kHeroBones || nc != who.bones || nc > kMaxBones || !MakeWorn(w, who_index, sh, sc)) {
    logx::Write(Level::Detail, "saldris: %s: %u and %u bones, can't be worn", who.name, nh, nc);
    return false;
  }
  w.hero = Keep(PartOf(h));
  w.his = Keep(PartOf(c));
  // The same words as Side's 1516, 1524 and 1504, counted from the body instead of the part.
  for (u32 off : {0x79Cu, 0x7A4u, 0x790u}) {
    const u32 a = R32(h + off), b = R32(c + off);
    W32(h + off, b), W32(c + off, a);
  }
  const u32 hl = R32(w.hero.part + 1360), cl = R32(w.his.part + 1360);
  // Only slots that both sides have are exchanged, up to the 8 that were kept.
  const u32 n = std::min(w.hero.kept, w.his.kept);
  if (hl && cl)
    for (u32 k = 0; k < n; ++k) {
      const u32 bone = w.his.held[k][1];
      W32(hl + 116 + 8 * k, w.his.held[k][0]);
      // The hero's skeleton carries the thing, so the bone number is translated and the high half
      // kept: 0x0001000A becomes 0x00010004 if HeroBone gives 4 for bone 10.
      W32(hl + 120 + 8 * k, (bone & 0xFFFF0000u) | HeroBone(w, bone & 0xFFFF));
      W32(cl + 116 + 8 * k, w.hero.held[k][0]);
      W32(cl + 120 + 8 * k, w.hero.held[k][1]);
    }
  for (u32 k = 0; k < std::max(w.hero.kept, w.his.kept); ++k)
    logx::Write(Level::Detail, "saldris: %s: held %u: the hero's %08X on %d, his %08X on %d", who.name, k,
                k < w.hero.kept ? w.hero.held[k][0] : 0, k < w.hero.kept ? int(w.hero.held[k][1] & 0xFFFF) : -1,
                k < w.his.kept ? w.his.held[k][0] : 0, k < w.his.kept ? int(w.his.held[k][1] & 0xFFFF) : -1);
  // His list counts as empty while he is worn; Restore writes the saved count back.
  if (cl) W32(cl + 372, 0);
  g_w = std::move(w);
  return true;
}

void Restore(u32 character, const Side& s) {
  // Writes only if the character still stands at that address with the same body. An empty Side
  // has part 0 and is passed over.
  if (!s.part || !IsCharacter(character) || PartOf(BodyOf(character)) != s.part) return;
  W32(s.part + 1516, s.w1516), W32(s.part + 1524, s.w1524), W32(s.part + 1504, s.w1504);
  if (const u32 list = R32(s.part + 1360)) {
    for (u32 k = 0; k < s.kept; ++k) W32(list + 116 + 8 * k, s.held[k][0]), W32(list + 120 + 8 * k, s.held[k][1]);
    W32(list + 372, s.count);
  }
}

void TakeOff(u32 player, u32 companion) {
  Restore(player, g_w.hero);
  Restore(companion, g_w.his);
  g_w = Worn{};
}

// Forgets the record without writing to guest memory. To give the characters their own words back,
// TakeOff has to run first.
void Reset() {
  g_w = Worn{};
  g_him = g_player = 0;
  g_given_up = g_worn = false;
  g_frames = 0;
  std::fill(std::begin(g_blasts), std::end(g_blasts), 0u);
  g_stale = false;
}

bool HeroPart(u32 part) {
  // After the swap the hero's part holds the companion's words. If the game has since put others
  // there, the part no longer counts as worn.
  return g_w.who >= 0 && g_w.hero.part && part == g_w.hero.part && !g_stale && R32(part + 1516) == g_w.his.w1516 &&
         R32(part + 1504) == g_w.his.w1504;
}
bool HisPart(u32 part) {
  return g_w.who >= 0 && g_w.his.part && part == g_w.his.part && !g_stale && R32(part + 1516) == g_w.hero.w1516 &&
         R32(part + 1504) == g_w.hero.w1504;
}

// The length in ms of a clip of an animation bank, 0 without it.
u32 ClipAt(u32 bank, u32 id) {
  // This gives the clip's address. The table lies at bank + R32(bank + 16), with one offset from
  // the bank per id and 0 for no clip.
  const u32 off = R32(bank + R32(bank + 16) + 4 * id);
  return off ? bank + off : 0;
}
u32 ClipLength(u32 bank, u32 id) {
  const u32 c = ClipAt(bank, id);
  return c ? R32(c + 8) : 0;
}

// Poses the hero's part with the companion's own locomotion clips; false when they don't apply.
bool OwnClips(X86Context& ctx, uint8_t* base, u32 part, X86Function game) {
  // Lets the game itself pose the companion's skeleton: the clip slots, bank and held bones are
  // exchanged for the call and put back after it. With true the result needs no Retarget.
  const u32 bank = g_w.his.figure;
  const u32 slots = R32(part + 1320);
  if (!bank || (slots != 1 && slots != 2)) return false;
  for (u32 s = 0; s < slots; ++s) {
    const u32 slot = part + 152 + 68 * s, id = R32(slot);
    // Just clips 0, 1, 2 and 33 are replaced, and the companion must have them. The word at slot +
    // 12 is the divisor below, so it can't be 0. All slots are checked before anything is written.
    if ((id > 2 && id != 33) || !ClipLength(bank, id) || !R32(slot + 12)) return false;
  }
  // Allocated once and reused: 768 bytes for each of two slots, at 8 bytes a bone.
  static u32 tables = 0;
  if (!tables && !(tables = mem::AllocSystem(1536, 16))) return false;
  const Who& who = orrick::Companion(g_w.who);
  if (!g_w.clips_logged) {
    g_w.clips_logged = true;
    logx::Write(Level::Detail, "saldris: %s's own clips: run %u %u, walk %u, standing %u ms", who.name,
                ClipLength(bank, 0), ClipLength(bank, 1), ClipLength(bank, 2), ClipLength(bank, 33));
  }
  // Both slots are saved even when one is in use, because the second is then overwritten with a
  // copy of the first.
  u32 saved[2][4], saved_tables[2];
  for (u32 s = 0; s < 2; ++s) {
    const u32 slot = part + 152 + 68 * s;
    for (u32 k = 0; k < 4; ++k) saved[s][k] = R32(slot + 4 * k);
    saved_tables[s] = R32(slot + 60);
  }
  if (slots == 1)
    for (u32 k = 0; k < 4; ++k) W32(part + 152 + 68 + 4 * k, saved[0][k]);
  const bool blend = RF(kClipThreshold) > RF(part + 0x534);
  for (u32 s = 0; s < slots; ++s) {
    const u32 slot = part + 152 + 68 * s, id = R32(slot);
    const u32 clip = ClipAt(bank, id);
    const uint64_t lh = R32(slot + 12), lc = R32(clip + 8);
    // Times are scaled to the companion's clip length: 500 of 1000 ms becomes 400 of 800. Taking
    // the remainder by lh + 1 lets a time equal to the full length map to the end and not to 0;
    // the product is 64 bits wide.
    for (u32 k : {4u, 8u}) W32(slot + k, static_cast<u32>(lc * (R32(slot + k) % (lh + 1)) / lh));
    W32(slot + 12, static_cast<u32>(lc));
    const u32 table = tables + 768 * s, tracks = clip + R32(clip + 32);
    // One entry per bone: the address of its track data, 4 bytes into the track, and four flag
    // bytes. A bone without a track gets zeros.
    for (u32 i = 0; i < who.bones; ++i) {
      const u32 off = R32(tracks + 4 * i), t = off ? clip + off : 0;
      const uint8_t b0 = t ? R8(t) : 0, b1 = t ? R8(t + 1) : 0;
      // The first two flags are the track's own when blending and 1 otherwise; the last two are
      // the track's own in both cases.
      const uint8_t flags[4] = {static_cast<uint8_t>(t ? (blend ? b0 : 1) : 0),
                                static_cast<uint8_t>(t ? (blend ? b1 : 1) : 0), b0, b1};
      W32(table + 8 * i, t ? t + 4 : 0);
      std::memcpy(kernel::g_base + table + 8 * i + 4, flags, 4);
    }
    W32(slot + 60, table);
  }
  const u32 s88 = R32(part + 88), s1508 = R32(part + 1508), s1500 = R32(part + 1500);
  // The skeleton and the two words that go with it must change together with the clips, whose
  // tracks are numbered by the companion's bones.
  W32(part + 88, bank), W32(part + 1508, R32(g_w.his.part + 1508)), W32(part + 1500, R32(g_w.his.part + 1500));
  const u32 list = R32(part + 1360), n = std::min(g_w.hero.kept, g_w.his.kept);
  u32 bones[8] = {};
  if (list)
    for (u32 k = 0; k < n; ++k) {
      bones[k] = R32(list + 120 + 8 * k);
      // Wear translated these to the hero's bones; for this call the companion's own numbers are
      // needed.
      W32(list + 120 + 8 * k, (bones[k] & 0xFFFF0000u) | (g_w.his.held[k][1] & 0xFFFF));
    }
  game(ctx, base);
  // Put back at once, since the slots belong to the game's animation state and its clip times are
  // the hero's.
  for (u32 s = 0; s < 2; ++s) {
    const u32 slot = part + 152 + 68 * s;
    for (u32 k = 0; k < 4; ++k) W32(slot + 4 * k, saved[s][k]);
    W32(slot + 60, saved_tables[s]);
  }
  W32(part + 88, s88), W32(part + 1508, s1508), W32(part + 1500, s1500);
  if (list)
    for (u32 k = 0; k < n; ++k) W32(list + 120 + 8 * k, bones[k]);
  return true;
}

void Light(X86Context& ctx, u32 value, u32 object) {
  static u32 colour = 0;
  if (!colour) {
    colour = mem::AllocSystem(16, 16);
    if (!colour) return;
    WF(colour + 12, 1.0f);
  }
  const float strength = 5.0f;
  u32 s;
  // CallGuest takes 32-bit words, so the float is passed as its bits.
  std::memcpy(&s, &strength, 4);
  const u32 args[4] = {value, object + 0xF0, colour, s};
  for (int i = 0; i < 2; ++i) kernel::CallGuest(ctx, kAddLight, args, 4);
}

// The figure's bone-count word set for the call of a draw or pose function, restored after.
void WithBones(X86Context& ctx, uint8_t* base, X86Function game, u32 figure, u32 count, bool cap) {
  const u32 word = BoneWord(figure);
  if (!figure || !guest::Committed(word, 4)) return game(ctx, base);
  const u32 old = R32(word);
  // With cap the count is only ever lowered: a figure of 30 bones stays at 30 when 40 are asked
  // for. Without it the count is forced.
  W32(word, cap ? std::min(old, count) : count);
  game(ctx, base);
  W32(word, old);
}

}  // namespace

// --- The companion search ---------------------------------------------------------------------

namespace orrick {

// Walks the range in 16-byte steps and returns the first character whose name begins with key, or
// 0. The key must be in lower case.
u32 FindCompanion(const char* key, u32 player, u32 from, u32 to) {
  const size_t key_length = std::strlen(key);
  // 64-bit counters, so a range ending near the top of the address space can't wrap round.
  for (uint64_t page = from & ~0xFFFull; page < to; page += 4096) {
    if (!mem::IsCommitted(static_cast<u32>(page))) continue;
    const uint64_t start = std::max<uint64_t>(page, from), end = std::min<uint64_t>(page + 4096, to);
    // Rounded up to the next multiple of 16: 0x80010004 starts at 0x80010010.
    for (uint64_t a = (start + 15) & ~15ull; a < end; a += 16) {
      const u32 at = static_cast<u32>(a);
      u32 type;
      std::memcpy(&type, kernel::g_base + at, 4);
      if (type != kCharacterType || at == player) continue;
      u32 flags = 0, body = 0;
      // Characters with bit 2 set are passed over; OrrickFrame sets that bit on a companion who is
      // being worn.
      if (!guest::Read32(at + 0x110, flags) || (flags & 2) || !guest::Read32(at + 0x3D0, body) || !body) continue;
      const std::string name = NameOf(at);
      if (name.size() < key_length) continue;
      bool same = true;
      // The bit 0x20 turns ASCII capitals into small letters.
      for (size_t i = 0; i < key_length && same; ++i) same = (name[i] | 0x20) == key[i];
      if (same) return at;
    }
  }
  return 0;
}

}  // namespace orrick

// --- Choice at each world load -------------------------------------------------------------------

void OrrickWorld(const std::string& path) {
  const size_t w = path.find("\\worlds\\"), dot = path.rfind('.');
  if (w == std::string::npos || dot == std::string::npos || dot < w + 8) return;
  const std::string ext = path.substr(dot);
  if (ext != ".bfa" && ext != ".bfg" && ext != ".bfi" && ext != ".bfl") return;
  // The part between the folder and the dot: "d:\worlds\02GATE2.bfa" gives "02GATE2".
  const std::string code = path.substr(w + 8, dot - w - 8);
  const std::string third = LevelWorld(2), fourth = LevelWorld(3);
  // The tests for empty keep a level without a world name from matching an empty code.
  const bool has_them = (!third.empty() && code == third) || (!fourth.empty() && code == fourth);
  g_level_has_them = has_them;
  // Takes effect at once for the draw and pose hooks; OrrickFrame sees the new count at its next
  // call and does the full Reset.
  g_stale = true;
  g_worlds.fetch_add(1);
  std::call_once(g_test_read, [] {
    const char* v = std::getenv("SALDRIS_PLAY_AS_COMPANION");
    g_test = !v ? -1 : std::strcmp(v, "orrick") == 0 ? 0 : std::strcmp(v, "brannoc") == 0 ? 1 : -1;
  });
  // A new code is treated as chosen from the menus. The same code again, from another file of that
  // world or a reload, asks InMenus.
  const bool menus = code == g_last ? InMenus() : true;
  g_last = code;
  const u32 screen = g_screen;
  const int pick = g_pick;
  // The pick is used up here, so it can't carry over to a later world.
  g_screen = 0, g_pick = -1;
  int choice;
  // A pick on the screen comes first, then the environment's choice. Otherwise the companion
  // chosen before is kept, so a reload in the level doesn't lose him.
  if (screen && R32(screen + 24) == 0 && CompanionLevel(screen) && pick >= 0)
    choice = pick;
  else if (menus || g_test >= 0)
    choice = g_test;
  else
    choice = g_who.load();
  g_who = has_them ? choice : -1;
}

// Returns the guest address of the picked companion's name as 16-bit characters, or 0 to leave the
// game's own text. The return address limits this to one place in the game's code.
uint32_t OrrickText(uint32_t id, uint32_t return_address) {
  if (id != 116 || return_address < 0x000763B0 || return_address > 0x0007643F || !InMenus()) return 0;
  const int who = Dressing();
  if (who < 0) return 0;
  static u32 names[2] = {};
  // Each name is written once and its block kept for later calls.
  if (!names[who]) {
    const u32 block = mem::AllocSystem(64, 16);
    if (!block) return 0;
    const char* name = orrick::Companion(who).name;
    for (u32 i = 0; i < 31 && name[i]; ++i) {
      const uint16_t unit = static_cast<uint8_t>(name[i]);
      std::memcpy(kernel::g_base + block + 2 * i, &unit, 2);
    }
    names[who] = block;
  }
  return names[who];
}

// The companion picked on the hero-select screen, or -1.
int OrrickDressing() { return Dressing(); }
// The companion to play in the current level, or -1.
int OrrickChoice() { return g_who.load(); }

// --- Hero-select screen (ECX = the screen object) -------------------------------------------------

void HeroScreenRight(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 screen = ctx.ecx;
  const int pick = screen == g_screen ? g_pick : -1;
  // Moving right goes from the hero to pick 0, then 1; at 1 the press is passed to the game, which
  // moves on itself.
  if (CompanionLevel(screen) && R32(screen + 24) == 0 && pick <= 0) {
    ReadTheirs();
    g_pick = pick + 1;
    g_screen = screen;
    W8(screen + 528, 1);
    Trace("right", screen);
    // The game's function isn't called, so its return address has to be taken off the stack here.
    ctx.esp += 4;
    return;
  }
  g_pick = -1, g_screen = 0;
  game(ctx, base);
  Trace("right", screen);
}

void HeroScreenLeft(X86Context& ctx, uint8_t* base, X86Function game) {
  // The slot is read before the game's function can move it, so the check after the call can tell
  // that it changed to the first one.
  const u32 screen = ctx.ecx, slot = R32(screen + 24);
  if (screen && screen == g_screen && g_pick >= 0) {
    if (slot == 0 && CompanionLevel(screen)) {
      if (g_pick > 0)
        ReadTheirs();
      else
        g_screen = 0;
      // Steps from 1 to 0 to -1. At -1 the hero himself is selected again, and the screen was
      // forgotten above.
      g_pick -= 1;
      W8(screen + 528, g_pick >= 0 ? 1 : 0);
      Trace("left", screen);
      ctx.esp += 4;
      return;
    }
    // The slot or level changed under the pick, so it is dropped before the game handles the
    // press.
    g_pick = -1, g_screen = 0;
  }
  game(ctx, base);
  // Coming back from a later hero lands on Brannoc, the companion nearest to that side.
  if (slot != 0 && R32(screen + 24) == 0 && CompanionLevel(screen)) {
    ReadTheirs();
    g_pick = 1;
    g_screen = screen;
    W8(screen + 528, 1);
  }
  Trace("left", screen);
}

// A figure draw step with the figure's skin as its third stack argument.
void FigureSkin(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 object = ctx.ecx;
  const int who = InMenus() ? Dressing() : -1;
  if (who < 0 || g_dress_state.load() != 3 || !g_dress[who].wrapper || !object ||
      R32(object + 88) != VaskelFigureBank() || !guest::Committed(ctx.esp + 12, 4))
    return game(ctx, base);
  // ESP points at the return address and the arguments start at ESP + 4, so the third is at ESP +
  // 12.
  const u32 arg = ctx.esp + 12, skin = R32(arg), word = R32(object + 1528);
  W32(arg, g_dress[who].wrapper);
  W32(object + 1528, 0);
  game(ctx, base);
  W32(arg, skin);
  W32(object + 1528, word);
}

void FigureDraw(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 part = ctx.ecx;
  if (part && DressedDraw(ctx, base, part, game)) return;
  // The count is forced to the companion's bones, because it is his model that hangs on the hero's
  // figure now.
  if (part && HeroPart(part))
    return WithBones(ctx, base, game, g_w.hero.figure, orrick::Companion(g_w.who).bones, false);
  // He wears the hero's model, so the draw is kept to no more than the hero's bones and no more
  // than his own.
  if (part && HisPart(part)) return WithBones(ctx, base, game, g_w.his.figure, kHeroBones, true);
  game(ctx, base);
}

void Pose(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 part = ctx.ecx;
  if (!part) return game(ctx, base);
  // The game poses the hero with his own bone count and returns the buffer in EAX, where Retarget
  // then maps it to the companion's.
  if (part == g_m_part && g_m.who >= 0) {
    WithBones(ctx, base, game, R32(part + 88), kHeroBones, false);
    Retarget(g_m, ctx.eax);
    return;
  }
  if (HeroPart(part)) {
    // Read before the game's function runs, since it decides what is done both before and after
    // that call.
    const bool animated = R8(part + 144) == 0;
    if (animated && OwnClips(ctx, base, part, game)) return;
    WithBones(ctx, base, game, g_w.hero.figure, kHeroBones, false);
    // Checked again because the game's function may have changed the part's words.
    if (animated && HeroPart(part)) Retarget(g_w, ctx.eax);
    return;
  }
  if (HisPart(part)) return WithBones(ctx, base, game, g_w.his.figure, kHeroBones, true);
  game(ctx, base);
}

// --- Orrick's blast ------------------------------------------------------------------------------

void BlastStart(X86Context& ctx, uint8_t* base, X86Function game) {
  static const bool any = Env("SALDRIS_BLAST_ANY");
  const u32 p = R32(ctx.esp + 4), r = R32(p + 988);
  // The blast must come from the worn companion's player: the word at p + 284 is its owner. With
  // SALDRIS_BLAST_ANY set, any projectile with a record at p + 988 qualifies.
  const bool ours = any ? r != 0
                        : r && g_worn && !g_stale && g_w.who >= 0 && orrick::Companion(g_w.who).blast &&
                              R32(p + 284) == g_player;
  if (!ours) return game(ctx, base);
  const u32 s44 = R32(r + 44), s52 = R32(r + 52);
  // The record is changed for the length of this call and then restored. The same two numbers are
  // given to Light at the start and the end of the blast.
  W32(r + 44, 229), W32(r + 52, 281);
  W32(p + 1364, 0);
  game(ctx, base);
  W32(r + 44, s44), W32(r + 52, s52);
  Light(ctx, 229, p);
  u32* slot = std::find(std::begin(g_blasts), std::end(g_blasts), 0u);
  // With all 16 slots taken the last is overwritten, and the projectile it held gets no light at
  // its end.
  if (slot == std::end(g_blasts)) slot = &g_blasts[15];
  *slot = p;
  LOG_LIMITED(5, Level::Detail, "saldris: Orrick's blast (projectile %08X, type %u, owner %08X, player %08X)", p,
              R32(p + 976), R32(p + 284), g_player);
}

void BlastEnd(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 p = R32(R32(ctx.esp + 4) + 12);
  if (p)
    for (u32& slot : g_blasts)
      if (slot == p) {
        slot = 0;
        // The light is placed from the projectile's own position data, so it is added before the
        // game deals with the end.
        Light(ctx, 281, p);
        break;
      }
  game(ctx, base);
}

// --- Every frame -------------------------------------------------------------------------------

void OrrickFrame() {
  const bool menus = InMenus();
  if (g_worlds.load() != g_world_seen) {
    // The old addresses belong to the last world, so the swap is forgotten and not undone.
    g_world_seen = g_worlds.load();
    Reset();
  } else if (menus && (g_w.who >= 0 || g_worn)) {
    Reset();
  }
  // The menu figures are freed once a level runs. Going from 3 to 0 lets the next visit to the
  // screen read them again.
  if (!menus && (g_dress_state.load() == 3 || !g_dress_blocks.empty() || !g_dress_objects.empty())) {
    FreeDress();
    g_m = Worn{};
    g_m_part = 0;
    int built = 3;
    g_dress_state.compare_exchange_strong(built, 0);
  }
  if (menus || !g_level_has_them) return;
  const u32 player = R32(kPlayer);
  static const bool probe = Env("SALDRIS_ORRICK_PROBE");
  static int probe_frames = 0;
  // Runs once per session, at the 600th frame counted in these levels.
  if (probe && ++probe_frames == 600)
    for (u32 a = kCharactersFrom; a < kCharactersTo; a += 4) {
      if (R32(a) != kCharacterType || !BodyOf(a)) continue;
      const u32 body = BodyOf(a), skeleton = R32(body + 0x208), skin = R32(body + 0x7A4);
      logx::Write(Level::Detail, "saldris: probe: %08X '%s' bank %08X bones %u model %08X skin %08X (%08X)", a,
                  NameOf(a).c_str(), skeleton, BoneCount(skeleton), R32(body + 0x79C), skin, R32(skin + 8));
    }
  const int who = g_who.load();
  if (g_worn) {
    // All that the swap rests on: the same player, both characters and bodies in place, both parts
    // still holding the exchanged words, and the same choice.
    const bool holds = player == g_player && IsCharacter(player) && IsCharacter(g_him) &&
                       PartOf(BodyOf(player)) == g_w.hero.part && PartOf(BodyOf(g_him)) == g_w.his.part &&
                       HeroPart(g_w.hero.part) && HisPart(g_w.his.part) && who >= 0 && g_w.who == who;
    if (holds) {
      // Set again every frame, in case the game has cleared it.
      W32(g_him + 0x110, R32(g_him + 0x110) | 2);
      static const bool ammo = Env("SALDRIS_ORRICK_AMMO");
      if (ammo && R32(player + 0x304) <= 4) W32(player + 0x304, 20);
      return;
    }
    const char* name = g_w.who >= 0 ? orrick::Companion(g_w.who).name : "?";
    // Both are worked out before either side is cleared, because each test compares with the other
    // side's saved words. A side the game has since changed is emptied, so Restore won't write old
    // words over the new ones.
    const bool hero_holds = HeroPart(g_w.hero.part), his_holds = HisPart(g_w.his.part);
    if (!hero_holds) g_w.hero = Side{};
    if (!his_holds) g_w.his = Side{};
    TakeOff(g_player, g_him);
    if (IsCharacter(g_him)) W32(g_him + 0x110, R32(g_him + 0x110) & ~2u);
    logx::Write(Level::Detail, "saldris: %s back to the companion", name);
    // Also restarts the frame count, so a later search can put the companion on again.
    Reset();
    return;
  }
  if (who < 0 || !IsCharacter(player) || g_given_up) return;
  if (g_movie_playing.load() > 0) {
    // The wait starts over after a movie.
    g_frames = 0;
    return;
  }
  const int before = g_frames++;
  // Searches at frames 120, 180, 240 and so on, as each one scans the whole character range.
  if (g_frames < 120 || (g_frames - 120) % 60 != 0) return;
  // The last search is at frame 18120; at 18180 it gives up for this level.
  if (before >= 18120) {
    g_given_up = true;
    logx::Write(Level::Detail, "saldris: %s not found in this level", orrick::Companion(who).name);
    return;
  }
  const u32 him = orrick::FindCompanion(orrick::Companion(who).key, player, kCharactersFrom, kCharactersTo);
  // Not found yet: the next try comes 60 frames later.
  if (!him || !BodyOf(player)) return;
  if (!Wear(who, player, him)) {
    // A skeleton that doesn't fit won't change by waiting, so there is no second try.
    g_given_up = true;
    return;
  }
  W32(him + 0x110, R32(him + 0x110) | 2);
  g_player = player, g_him = him, g_worn = true;
  logx::Write(Level::Detail, "saldris: playing as %s (player %08X '%s', %08X '%s')", orrick::Companion(who).name,
              player, NameOf(player).c_str(), him, NameOf(him).c_str());
}

// Whether the player wears the companion now.
bool OrrickWorn() { return g_worn; }

}  // namespace saldris
