// The host pad's platform-free rules: the radial deadzone against a reference worked out apart
// in double precision, the trigger threshold, remapping and the Y inversion, and the slot rules
// (lowest free slot, slots that never shift, and under Wine the rules for Steam's virtual pad
// and for pads listed twice) over a fake host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/log.h"
#include "input/bink.h"
#include "input/pad_logic.h"

namespace {

using namespace input;

// Set in SetUp and read by NewLog, so it is empty until the environment has run.
std::filesystem::path g_log;

class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Set before the log is opened, so that the logger can see it from its first line.
    setenv("XBE_LOG_ALL", "1", 1);
    // The process id keeps test runs at the same time from sharing a log file.
    g_log = std::filesystem::temp_directory_path() / ("input_native_" + std::to_string(getpid()) + ".log");
    logx::Open(g_log.wstring());
  }
};
// Registered during static initialization, before main runs the tests. The framework owns the
// object and deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

// The log written since the last call.
std::string NewLog() {
  // Kept across calls and across tests. A call whose result is dropped moves it past the setup
  // lines, so the next call returns only what the step under test wrote.
  static size_t seen = 0;
  logx::Flush();
  std::ifstream in(g_log, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string all = s.str();
  // substr throws when its start lies past the end, so a file shorter than last time gives an
  // empty string.
  std::string fresh = seen < all.size() ? all.substr(seen) : std::string();
  seen = all.size();
  return fresh;
}
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- Deadzone, threshold, conversion ---------------------------------------------------------

// The deadzone as the rule reads: magnitude re-mapped from [d, 1] to [0, 1], direction kept.
void Reference(int x, int y, int percent, long& ox, long& oy) {
  // Outside 1 to 99 there is no deadzone. At 100 the divisor 1 - d below would be zero.
  if (percent < 1 || percent > 99) {
    ox = x, oy = y;
    return;
  }
  double d = percent / 100.0, fx = x / 32767.0, fy = y / 32767.0, m = std::hypot(fx, fy);
  // Since d is at least 0.01 here, this return also keeps m above zero for the division by m.
  if (m <= d) {
    ox = oy = 0;
    return;
  }
  // One factor for both axes keeps the direction. At 20 percent, x 19660 with y 0 has magnitude
  // 0.6; (0.6 - 0.2) / 0.8 is 0.5, so ox comes out at 16383, half the travel.
  double k = (m - d) / (1 - d) / m * 32767.0;
  // The clamp matters in the corners, where the magnitude passes 1: both axes at 32767 with 10
  // percent give about 33833 before it.
  ox = std::lround(std::clamp(fx * k, -32768.0, 32767.0));
  oy = std::lround(std::clamp(fy * k, -32768.0, 32767.0));
}

TEST(Deadzone, TheCasesOfTheRule) {
  struct Case {
    int x, y, percent, ex, ey;
  } cases[] = {
      {32767, 0, 20, 32767, 0},  // full travel stays full
      {6000, 0, 20, 0, 0},       // inside the zone
      {6000, 0, 0, 6000, 0},     // 0 leaves the pair raw
      {6000, 0, 100, 6000, 0},   // so does 100 or more
      {-6000, 0, 120, -6000, 0},
      {0, 0, 30, 0, 0},
      {32767, 32767, 10, 32767, 32767},      // a corner past the travel is held to the range
      {-32768, -32768, 10, -32768, -32768},
  };
  for (const Case& c : cases) {
    // Deadzone changes its arguments in place, so the case's own values stay intact for the
    // message.
    int x = c.x, y = c.y;
    Deadzone(x, y, c.percent);
    EXPECT_EQ(x, c.ex) << c.x << "," << c.y << " at " << c.percent << "%";
    EXPECT_EQ(y, c.ey) << c.x << "," << c.y << " at " << c.percent << "%";
  }
}

// Each percentage is tried at 17 x values up to 32720 and 11 y values up to 27102, both starting
// at -32768. The percentages 1 and 99 are the outermost ones that still have a deadzone.
TEST(Deadzone, FollowsTheReferenceAcrossTheTravel) {
  for (int percent : {1, 7, 20, 35, 50, 99})
    for (int x = -32768; x <= 32767; x += 4093)
      for (int y = -32768; y <= 32767; y += 5987) {
        int ax = x, ay = y;
        Deadzone(ax, ay, percent);
        long rx, ry;
        Reference(x, y, percent, rx, ry);
        // Two counts allow for rounding differences between the two calculations. ASSERT ends the
        // test at the first mismatch instead of printing one for each sample.
        ASSERT_NEAR(ax, rx, 2) << x << "," << y << " at " << percent << "%";
        ASSERT_NEAR(ay, ry, 2) << x << "," << y << " at " << percent << "%";
      }
}

// The expected values follow integer steps: t is axis >> 7, the cut is 255 * threshold / 100 with
// the threshold held to 90, and the result is (t - cut) * 255 / (255 - cut). For 230 << 7 at 90
// the cut is 229, and 1 * 255 / 26 gives 9.
TEST(Trigger, ThresholdCutsAndStretches) {
  struct Case {
    int axis, threshold, expected;
  } cases[] = {
      {0, 0, 0},        {-5, 0, 0},           // a negative axis reads 0
      {16383, 0, 127},  {32767, 0, 255},      // 0 leaves the trigger raw (axis >> 7)
      {16383, 50, 0},   {32767, 50, 255},     // cut 127: t 127 reads 0, t 255 reads 255
      {24100, 50, 121},                       // t 188: (188 - 127) * 255 / 128
      {229 << 7, 95, 0}, {230 << 7, 95, 9},   // 95 acts as 90: cut 229
      {230 << 7, 90, 9}, {16383, -3, 127},    // a negative threshold is none
  };
  for (const Case& c : cases)
    EXPECT_EQ(Trigger(c.axis, c.threshold), c.expected) << "axis " << c.axis << " threshold " << c.threshold;
}

TEST(Convert, ButtonsPressureAndSticksInTheConsolesForm) {
  HostState h;
  h.up = h.start = h.back = true;
  h.south = h.right_shoulder = h.left_shoulder = true;
  h.left_trigger = 32767;
  h.ly = -32768;  // fully up
  h.ry = 32767;   // fully down
  Tuning t;
  Pad p = Convert(h, t);
  EXPECT_TRUE(p.connected);
  EXPECT_EQ(p.buttons, kUp | kStart | kBack);
  const uint8_t plain[8] = {255, 0, 0, 0, 255, 255, 255, 0};  // Black from RB, White from LB
  for (int k = 0; k < 8; ++k) EXPECT_EQ(p.analog[k], plain[k]) << k;
  // The Y expectations in this test all fit -1 - y, which maps the 16-bit range onto itself. Plain
  // negation of -32768 would give 32768, which does not fit.
  EXPECT_EQ(p.ly, 32767);
  EXPECT_EQ(p.ry, -32768);
  EXPECT_EQ(p.lx, 0);
  EXPECT_EQ(Convert(HostState{}, t).ly, -1) << "a centred stick's Y is NOT 0";
}

TEST(Convert, RemappedSources) {
  Tuning t;
  t.remap = true;
  HostState h;
  h.left_stick = h.right_stick = true;
  h.south = true;
  // The array is indexed by the pad's pressure button and holds the number of the host input that
  // drives it.
  t.sources[kBlack] = 8;   // LS
  t.sources[kA] = 15;      // beyond the table: nothing
  t.sources[kWhite] = -2;  // nonsense: nothing
  Pad p = Convert(h, t);
  EXPECT_EQ(p.analog[kBlack], 255);
  // South is held, so 0 here shows that a source number outside the table does not fall back to
  // the default button.
  EXPECT_EQ(p.analog[kA], 0);
  EXPECT_EQ(p.analog[kWhite], 0);
  EXPECT_EQ(p.buttons, kRightStick) << "a stick click given to a pressure button no longer clicks";
  t.sources[kY] = 9;  // RS
  p = Convert(h, t);
  EXPECT_EQ(p.analog[kY], 255);
  EXPECT_EQ(p.buttons, 0);
  // The sources stay filled in while the switch goes off, so both stick clicks must return.
  t.remap = false;
  EXPECT_EQ(Convert(h, t).buttons, kLeftStick | kRightStick) << "without remapping the settings do nothing";
}

// --- Slots -------------------------------------------------------------------------------------

class FakeHost final : public PadHost {
 public:
  std::vector<uint32_t> order;  // listed devices
  // Entries outlive Unplug, so Describe still answers for a device that is no longer listed.
  std::map<uint32_t, PadInfo> devices;
  std::set<uint32_t> failing;
  // Zero can mean none because Plug hands out ids from 100 upward.
  int open_slot[Slots::kCount] = {0, 0, 0, 0};  // device id per slot, 0 none

  uint32_t Plug(uint16_t vendor, uint16_t product, const char* path = nullptr, const char* name = "pad") {
    uint32_t id = next_++;
    PadInfo p;
    p.id = id;
    p.vendor = vendor;
    p.product = product;
    p.has_path = path != nullptr;
    p.path = path ? path : "";
    p.name = name;
    devices[id] = p;
    order.push_back(id);
    return id;
  }
  // Only the list changes; the test calls Slots::Remove itself. The id must be listed, since
  // erasing the end iterator is undefined.
  void Unplug(uint32_t id) { order.erase(std::find(order.begin(), order.end(), id)); }

  std::vector<uint32_t> List() override { return order; }
  PadInfo Describe(uint32_t id) override { return devices[id]; }
  bool Open(int slot, uint32_t id, PadInfo& opened, std::string& kind, std::string& error) override {
    kind = "has triggers";
    if (failing.count(id)) {
      error = "the device is busy";
      return false;
    }
    // Catches a replacement that opens the new device before closing the old one in the same slot.
    EXPECT_EQ(open_slot[slot], 0) << "opened into a filled slot";
    open_slot[slot] = static_cast<int>(id);
    opened = devices[id];
    return true;
  }
  void Close(int slot) override { open_slot[slot] = 0; }

 private:
  uint32_t next_ = 100;
};

// An empty slot reads 0, which no plugged device has, so one comparison checks both which pads are
// in and where they sit.
std::vector<uint32_t> Ids(const Slots& s) {
  std::vector<uint32_t> v;
  for (int i = 0; i < Slots::kCount; ++i) v.push_back(s.Filled(i) ? s.Info(i).id : 0);
  return v;
}
using V = std::vector<uint32_t>;

TEST(Slots, LowestFreeSlotAndSlotsNeverShift) {
  FakeHost host;
  // The two flags stand for running under Wine and being started by Steam; both are off here.
  Slots slots(host, false, false);
  uint32_t a = host.Plug(0x045E, 0x028E, "\\\\?\\hid#a", "Pad A"), b = host.Plug(0x054C, 0x05C4), c = host.Plug(1, 2);
  slots.Add(a);
  slots.Add(b);
  slots.Add(a);  // again: nothing
  EXPECT_EQ(Ids(slots), (V{a, b, 0, 0}));
  EXPECT_TRUE(Has(NewLog(), "input: controller 1 plugged in: Pad A (vendor 045E product 028E, \\\\?\\hid#a, has triggers)"));
  // The fake host still lists this device, as Unplug was not called. Its slot must empty all the
  // same and not be filled again from the list.
  slots.Remove(a);
  EXPECT_EQ(Ids(slots), (V{0, b, 0, 0})) << "the second pad keeps its slot";
  EXPECT_TRUE(Has(NewLog(), "input: controller 1 unplugged"));
  slots.Add(c);
  EXPECT_EQ(Ids(slots), (V{c, b, 0, 0}));
  uint32_t d = host.Plug(3, 4), e = host.Plug(5, 6), f = host.Plug(7, 8);
  slots.Add(d);
  slots.Add(e);
  // Drops the lines written for the third and fourth pads, so the check below sees only what the
  // fifth one causes.
  NewLog();
  slots.Add(f);  // a fifth pad: ignored without a log
  EXPECT_EQ(Ids(slots), (V{c, b, d, e}));
  EXPECT_EQ(NewLog(), "");
}

TEST(Slots, AFailedOpenLeavesTheSlotEmpty) {
  FakeHost host;
  Slots slots(host, false, false);
  uint32_t a = host.Plug(0x045E, 0x028E);
  host.failing.insert(a);
  slots.Add(a);
  EXPECT_EQ(Ids(slots), (V{0, 0, 0, 0}));
  // The ids read 0000 and the path is missing because the fake returns before it fills in the
  // opened record.
  EXPECT_TRUE(Has(NewLog(), "input: controller 1 failed to open: the device is busy (vendor 0000 product 0000, no path"));
}

TEST(Slots, SteamsVirtualPadUnderWine) {
  FakeHost host;
  Slots slots(host, true, false);
  uint32_t controller = host.Plug(0x28DE, 0x1102, nullptr, "Steam Controller");
  uint32_t other = host.Plug(0x045E, 0x028E);
  slots.Add(controller);
  slots.Add(other);
  uint32_t virt = host.Plug(0x28DE, 0x11FF, nullptr, "Steam Virtual Gamepad");
  NewLog();
  slots.Add(virt);
  // The virtual pad sits at index 2 and not at the freed index 0, as if its slot was picked while
  // the controller still held the first one.
  EXPECT_EQ(Ids(slots), (V{0, other, virt, 0})) << "the physical Steam controller gives way";
  EXPECT_TRUE(Has(NewLog(), "input: controller 1 (Steam Controller) gives way to Steam's virtual pad"));
  slots.Remove(controller);
  host.Unplug(controller);
  // A new id with an empty name, so the log line has to use its general wording for the
  // controller.
  uint32_t again = host.Plug(0x28DE, 0x1102, nullptr, "");
  slots.Add(again);
  slots.Add(again);  // SDL may report it twice: one line
  EXPECT_EQ(Ids(slots), (V{0, other, virt, 0}));
  std::string log = NewLog();
  EXPECT_TRUE(Has(log, "input: a Steam controller left out: Steam Input gives it as its virtual pad (Wine/Proton)"));
  // The first and last matches at the same position mean the text occurs once.
  EXPECT_EQ(log.find("left out"), log.rfind("left out"));
  // The virtual pad leaves the list before Remove. No Add follows, so the controller that was held
  // back has to return within Remove itself, into the lowest free slot.
  host.Unplug(virt);
  slots.Remove(virt);
  EXPECT_EQ(Ids(slots), (V{again, other, 0, 0})) << "without the virtual pad the controller comes back";
}

TEST(Slots, OutsideWineNoVendorRules) {
  FakeHost host;
  Slots slots(host, false, false);
  uint32_t controller = host.Plug(0x28DE, 0x1102), virt = host.Plug(0x28DE, 0x11FF);
  slots.Add(controller);
  slots.Add(virt);
  // The same ids as in the Wine test, yet both devices keep a slot.
  EXPECT_EQ(Ids(slots), (V{controller, virt, 0, 0}));
}

TEST(Slots, APadListedTwiceUnderWineKeepsItsXInputSide) {
  FakeHost host;
  Slots slots(host, true, false);
  // Both entries carry the same vendor and product; the path alone marks the XInput side.
  uint32_t xinput = host.Plug(0x045E, 0x028E, "XInput#0");
  uint32_t hid = host.Plug(0x045E, 0x028E, "\\\\?\\HID#VID_045E");
  slots.Add(xinput);
  NewLog();
  slots.Add(hid);
  EXPECT_EQ(Ids(slots), (V{xinput, 0, 0, 0}));
  EXPECT_TRUE(Has(NewLog(), "input: \\\\?\\HID#VID_045E left out: the same pad as controller 1 (Wine)"));
  // The other way round: the XInput side replaces the other driver's.
  FakeHost host2;
  Slots slots2(host2, true, false);
  // A device without a path counts as the other driver's side.
  uint32_t hid2 = host2.Plug(0x045E, 0x028E, nullptr), xinput2 = host2.Plug(0x045E, 0x028E, "XInput#1");
  slots2.Add(hid2);
  slots2.Add(xinput2);
  // The newcomer lands in the first slot, so the check in the fake's Open also proves that the old
  // device was closed before.
  EXPECT_EQ(Ids(slots2), (V{xinput2, 0, 0, 0}));
  // Two XInput devices with the same ids are two pads.
  uint32_t xinput3 = host2.Plug(0x045E, 0x028E, "XInput#2");
  slots2.Add(xinput3);
  EXPECT_EQ(Ids(slots2), (V{xinput2, xinput3, 0, 0}));
}

TEST(Slots, StartedBySteamAnXInputPadIsSteamsVirtualPad) {
  FakeHost host;
  Slots slots(host, true, true);
  uint32_t controller = host.Plug(0x28DE, 0x1102);
  slots.Add(controller);
  // These are not the virtual pad's own ids. With the started-by-Steam flag on, the XInput path is
  // enough to make the controller give way.
  uint32_t xinput = host.Plug(0x045E, 0x028E, "XInput#0");
  slots.Add(xinput);
  EXPECT_EQ(Ids(slots), (V{0, xinput, 0, 0}));
}

// --- Movie floor -------------------------------------------------------------------------------

TEST(MovieFloor, TheFieldAt134RaisesTheFieldAt13C) {
  std::vector<uint8_t> memory(0x1000, 0);
  uint8_t* base = memory.data();
  // An offset into the buffer, so the two fields lie at 0x234 and 0x23C, inside its 0x1000 bytes.
  const uint32_t movie = 0x100;
  struct Case {
    uint32_t fraction, before, after;
  } cases[] = {{0x80000000u, 200, 500}, {0x80000000u, 700, 700}, {0xFFFFFFFFu, 0, 999}, {0, 5, 5}};
  // The results fit fraction * 1000 / 2^32, rounded down and used as a lower bound. 0x80000000
  // gives 500, which raises 200 but leaves 700; 0xFFFFFFFF gives 999, not 1000.
  for (const Case& c : cases) {
    x86_store32(base, movie + 0x134, c.fraction);
    x86_store32(base, movie + 0x13C, c.before);
    bink::RaiseFloor(base, movie);
    EXPECT_EQ(x86_load32(base, movie + 0x13C), c.after) << std::hex << c.fraction;
  }
  bink::RaiseFloor(base, 0);  // a null object is left alone (and not read)
}

}  // namespace
