// The fix's input in the stand-in game's scenes: DirectInput through the wrapper, the virtual
// pads fed by SDL3 virtual joysticks, rumble, the keyboard and mouse from real input events,
// the hint and prompt texts, button pictures in real A4R4G4B4 font textures, and bad input.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "game_run.h"

namespace {

// Which SDL3.dll lies beside the game: the launcher's, none, or one of the two bad ones.
enum class Sdl { Real, None, Wild, Old };

GameRun RunInput(const std::wstring& name, const std::string& ini, const std::string& play, Sdl sdl = Sdl::Real) {
  GameRun run = Prepare(L"input_" + name, StandInOptions{}, ini.c_str(), play.c_str());
  const wchar_t* from = sdl == Sdl::Real ? L"fix_sdl3" : sdl == Sdl::Wild ? L"fake_sdl3_wild" : L"fake_sdl3_old";
  if (sdl != Sdl::None)
    EXPECT_TRUE(CopyFileW((BinDirW() + from + L"\\SDL3.dll").c_str(), (run.folder + L"\\SDL3.dll").c_str(), FALSE));
  Start(run);
  EXPECT_TRUE(run.done) << Utf8Of(name);
  EXPECT_EQ(run.exitCode, 0u) << Utf8Of(name);
  return run;
}

std::string Dump(const GameRun& run) {
  std::string text;
  for (const std::string& l : run.log) text += "  " + l + "\n";
  for (const auto& [k, v] : run.played) text += "  " + k + "=" + v + "\n";
  return text;
}

int Matching(const GameRun& run, const std::string& pattern) {
  std::regex re(pattern);
  int n = 0;
  for (const std::string& line : run.log) n += std::regex_match(line, re);
  return n;
}

const std::string kGame = "[Graphics]\r\nRenderer=native\r\nDisplayMode=windowed\r\nWidth=640\r\nHeight=480\r\n";
const std::string kCentred = "0,0,-1000,0,0,-1000,-1,-1,0";

// What a joystick felt: "ms:low:high" after the first call.
struct Felt {
  unsigned ms, low, high;
};
std::vector<Felt> Rumbles(const std::string& text) {
  std::vector<Felt> felt;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    Felt f{};
    if (std::sscanf(item.c_str(), "%u:%u:%u", &f.ms, &f.low, &f.high) == 3) felt.push_back(f);
  }
  return felt;
}

}  // namespace

TEST(Input, VirtualPadsThroughTheWrapper) {
  // Player 1: the Part's values for a table of stick positions and buttons, with a range of
  // -1000..1000, a 12 % stick dead zone, a dead zone of 20 % and saturation of 90 % on Rx, and
  // KillingMove (virtual 11) on Back; player 2 inherits that and takes B as SpeedAttack.
  struct Case {
    const char* input;  // lx ly rx ry lt rt buttons (triggers as the joystick's axis values)
    const char* state;  // X,Y,Z,Rx,Ry,Rz,POV,POV2,buttons
  };
  const Case player1[] = {
      {"0 0 0 0 -32768 -32768 0", "0,0,-1000,0,0,-1000,-1,-1,0"},
      {"32767 0 0 0 -32768 -32768 0", "1000,0,-1000,0,0,-1000,-1,-1,0"},
      {"3276 0 0 0 -32768 -32768 0", "0,0,-1000,0,0,-1000,-1,-1,0"},     // inside the dead zone
      {"16384 0 0 0 -32768 -32768 0", "432,0,-1000,0,0,-1000,-1,-1,0"},  // (0.5 - 0.12) / 0.88
      {"0 0 16384 0 -32768 -32768 0", "0,0,-1000,331,0,-1000,-1,-1,0"},  // and Rx's own dead zone
      {"-32768 -32768 0 0 -32768 -32768 0", "-707,-707,-1000,0,0,-1000,-1,-1,0"},  // a corner: the circle
      {"0 0 0 0 0 32767 0", "0,0,0,0,0,1000,-1,-1,0x400"},  // LT past 30 %; RT's virtual button is Back
      {"0 0 0 0 -32768 -32768 9081", "0,0,-1000,0,0,-1000,4500,-1,0x9081"},  // A, Start, Up + Right
      {"0 0 0 0 -32768 -32768 b000", "0,0,-1000,0,0,-1000,9000,-1,0xb000"},  // Up and Down cancel
      {"0 0 0 0 -32768 -32768 40", "0,0,-1000,0,0,-1000,-1,-1,0x840"},       // Back: virtual 6 and 11
      // Everything at once, sticks in the corners: within range, the D-pad centred.
      {"-32768 -32768 -32768 -32768 32767 32767 ffff", "-707,-707,1000,-724,-707,1000,-1,-1,0xffff"},
  };
  const Case player2[] = {
      {"0 32767 0 0 -32768 -32768 0", "0,1000,-1000,0,0,-1000,-1,-1,0"},
      {"0 0 0 0 -32768 -32768 2", "0,0,-1000,0,0,-1000,-1,-1,0x3"},    // B: virtual 0 and 1
      {"0 0 0 0 -32768 -32768 1", "0,0,-1000,0,0,-1000,-1,-1,0"},      // A: no virtual button now
      {"0 0 0 0 -32768 -32768 40", "0,0,-1000,0,0,-1000,-1,-1,0x840"},  // Back, from player 1
      {"0 0 16384 0 -32768 -32768 0", "0,0,-1000,432,0,-1000,-1,-1,0"},
  };
  std::string cases1, cases2;
  for (const Case& c : player1) cases1 += (cases1.empty() ? "" : "|") + std::string(c.input);
  for (const Case& c : player2) cases2 += (cases2.empty() ? "" : "|") + std::string(c.input);
  GameRun run = RunInput(L"pads",
                         kGame + "[Gamepad]\r\nLogInput=1\r\nVibration=50\r\n[GamepadButtons]\r\nKillingMove=Back\r\n"
                                 "[GamepadButtons2]\r\nSpeedAttack=b\r\n[Log]\r\nDetailed=1\r\n",
                         "Pad=1\r\nPadA=045e:028e\r\nPadB=054c:0ce6\r\nPadA2=054c:0ce6\r\nPadCases=" + cases1 +
                             "\r\nPad2Cases=" + cases2 +
                             "\r\nPadEvents=1\r\nPointer=1\r\nReplug=1\r\nRumble=1\r\nBadFormat=1\r\n");
  SCOPED_TRACE(Dump(run));

  // The game lists the two pads, and each is the Part's device.
  EXPECT_EQ(run.Played("pad.enum"), "Quennet Fix Gamepad|Quennet Fix Gamepad 2");
  EXPECT_EQ(run.Played("pad.caps.1"), "0x5,0x215,6,16,1");
  EXPECT_EQ(run.Played("pad.info.2"), "Quennet Fix Gamepad 2");
  EXPECT_EQ(run.Played("pad.rx.props"), "-1000,1000,2000");
  EXPECT_EQ(run.Played("pad.acquire.1"), "0");
  EXPECT_EQ(run.Played("pad.first.1"), kCentred);  // SDL3 is there, no controller yet
  EXPECT_EQ(run.Played("pad.ready.1"), "0,0,-1000,0,0,-1000,-1,-1,0x1");
  EXPECT_EQ(run.Played("pad.ready.2"), "0,0,-1000,0,0,-1000,-1,-1,0x4");
  EXPECT_TRUE(run.Logged("gamepad: SDL3 ready"));
  EXPECT_TRUE(run.Logged("gamepad: player 1 uses \"Pad A\" (2 controller(s) connected)"));
  EXPECT_TRUE(run.Logged("gamepad: player 2 uses \"Pad B\" (2 controller(s) connected)"));
  EXPECT_TRUE(run.Logged("gamepad: game opened Quennet Fix Gamepad"));
  EXPECT_TRUE(run.Logged("gamepad: game opened Quennet Fix Gamepad 2"));
  EXPECT_TRUE(run.Logged("gamepad: game enumerating devices (type=4 flags=1)"));
  EXPECT_EQ(run.LogCount("gamepad: data format 80 bytes, 44 entries, 23 mapped to the virtual pad"), 2);
  EXPECT_TRUE(run.Logged("gamepad: player 1 buttons remapped: KillingMove=Back"));
  EXPECT_TRUE(run.Logged("gamepad: player 2 buttons remapped: SpeedAttack=B KillingMove=Back"));
  for (const char* method : {"GetCapabilities", "GetDeviceInfo", "SetProperty", "GetProperty", "Acquire",
                             "GetDeviceState", "Poll", "GetDeviceData", "Unacquire"})
    EXPECT_EQ(run.LogCount(std::string("gamepad: game called ") + method), 1) << method;
  // SDL3 reads the controllers: no real one is scanned for the game.
  EXPECT_EQ(Matching(run, R"(gamepad: real device scan took .*)"), 0);

  for (size_t i = 0; i < std::size(player1); ++i)
    EXPECT_EQ(run.Played("pad1." + std::to_string(i)), player1[i].state) << player1[i].input;
  for (size_t i = 0; i < std::size(player2); ++i)
    EXPECT_EQ(run.Played("pad2." + std::to_string(i)), player2[i].state) << player2[i].input;

  // Buffered events in order, overflow once, and the errors of an unbuffered read.
  EXPECT_EQ(run.Played("pad.events.peek"), "0 0:1000 48:128 48:0");
  EXPECT_EQ(run.Played("pad.events"), "0 0:1000 48:128 48:0");
  EXPECT_EQ(run.Played("pad.events.none"), "0");
  EXPECT_EQ(run.Played("pad.events.overflow"), "0x1 0:-1000 0:1000 0:-1000 0:1000 0:-1000 0:1000 0:-1000 0:1000");
  EXPECT_EQ(run.Played("pad.events.after"), "0");
  EXPECT_EQ(run.Played("pad.notbuffered"), "0x80040207");
  EXPECT_EQ(run.Played("pad.notbuffered.after"), "0x80040207");
  EXPECT_EQ(run.Played("pad.smallstate"), "0x80070057");

  // The pointer hides once the controller is used and shows again when the mouse moves.
  EXPECT_EQ(run.Played("pointer"), "shown shown hidden hidden shown");

  // Player 1's pad unplugged: player 2 keeps its pad; a pad another part of the game opened is
  // left alone (said once); a pad plugged back is player 1 again.
  EXPECT_EQ(run.Played("pad.before.2"), "0,0,-1000,0,0,-1000,-1,-1,0x4");
  EXPECT_EQ(run.Played("pad.unplugged.1"), kCentred);
  EXPECT_EQ(run.Played("pad.unplugged.2"), "0,0,-1000,0,0,-1000,-1,-1,0x4");
  EXPECT_EQ(run.Played("pad.elsewhere.1"), kCentred);
  EXPECT_EQ(run.LogCount("gamepad: a connected controller is in use by another part of the game, not taken"), 1);
  EXPECT_EQ(run.Played("pad.replugged.1"), "0,0,-1000,0,0,-1000,-1,-1,0x1");
  EXPECT_EQ(run.Played("pad.replugged.2"), "0,0,-1000,0,0,-1000,-1,-1,0x4");
  EXPECT_TRUE(run.Logged("gamepad: player 1's controller disconnected"));
  EXPECT_FALSE(run.Logged("gamepad: player 2's controller disconnected"));
  EXPECT_TRUE(run.Logged("gamepad: player 1 uses \"Pad A2\" (2 controller(s) connected)"));

  // Rumble at 50 %: heavy 32767 for 0.5 s, light 0x80 -> 16448 for 0.2 s. The light motor stops
  // at its end, the heavy one at its own, each within its duration.
  EXPECT_EQ(run.Played("rumble.available"), "1");
  std::vector<Felt> felt = Rumbles(run.Played("rumble.player1"));
  ASSERT_EQ(felt.size(), 4u) << run.Played("rumble.player1");
  const Felt expected[4] = {{0, 32767, 0}, {0, 32767, 16448}, {200, 32767, 0}, {500, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(felt[i].low, expected[i].low) << i;
    EXPECT_EQ(felt[i].high, expected[i].high) << i;
    EXPECT_GE(felt[i].ms, expected[i].ms) << i;
    EXPECT_LE(felt[i].ms, expected[i].ms + 50) << i;  // polled every 5 ms
  }
  EXPECT_EQ(run.Played("rumble.player1.other"), "");
  // Player 5 is both; the stop ends both at once.
  for (const char* pad : {"rumble.both.a", "rumble.both.b"}) {
    std::vector<Felt> both = Rumbles(run.Played(pad));
    ASSERT_EQ(both.size(), 2u) << pad << ": " << run.Played(pad);
    EXPECT_EQ(both[0].low, 32767u) << pad;
    EXPECT_EQ(both[1].low, 0u) << pad;
    EXPECT_GE(both[1].ms, 45u) << pad;
    EXPECT_LE(both[1].ms, 100u) << pad;
  }
  // With the game's own option off, nothing.
  EXPECT_EQ(run.Played("rumble.off"), "");
  EXPECT_EQ(run.Played("rumble.off.available"), "0");
  EXPECT_TRUE(run.Logged("gamepad: rumble heavy player 0 0.50s"));
  EXPECT_TRUE(run.Logged("gamepad: rumble light player 0 0.20s strength 128"));
  EXPECT_TRUE(run.Logged("gamepad: rumble heavy player 5 3.00s"));

  // A format with entries outside its 16 bytes: the X axis inside is written, nothing else.
  EXPECT_EQ(run.Played("pad.bad.format"), "0");
  EXPECT_EQ(run.Played("pad.bad.state"), "0 x=1000 zeros=1 guard=1");
  EXPECT_TRUE(run.Logged("gamepad: the game's data format places 3 of its 4 entries outside its 16 bytes; they stay unset"));
  EXPECT_TRUE(run.messages.empty());
}
