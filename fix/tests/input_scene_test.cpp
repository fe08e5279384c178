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
  EXPECT_EQ(CountMatching(run, R"(gamepad: real device scan took .*)"), 0);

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
    // SDL's clock and the tick count may differ by a few ms; the game's input is polled every
    // 5 ms, and a busy machine may hold the game back a little longer.
    EXPECT_GE(felt[i].ms + 10, expected[i].ms) << i;
    EXPECT_LE(felt[i].ms, expected[i].ms + 80) << i;
  }
  EXPECT_EQ(run.Played("rumble.player1.other"), "");
  // Player 5 is both; the stop ends both at once.
  for (const char* pad : {"rumble.both.a", "rumble.both.b"}) {
    std::vector<Felt> both = Rumbles(run.Played(pad));
    ASSERT_EQ(both.size(), 2u) << pad << ": " << run.Played(pad);
    EXPECT_EQ(both[0].low, 32767u) << pad;
    EXPECT_EQ(both[1].low, 0u) << pad;
    EXPECT_GE(both[1].ms, 45u) << pad;
    EXPECT_LE(both[1].ms, 130u) << pad;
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

TEST(Input, HintsNameTheControllerAndFontsGetPictures) {
  // Fonts: room for pictures (white letters), room with coloured letters, too little room, and
  // a texture too narrow for all of them.
  GameRun run = RunInput(L"hints", kGame + "[GamepadButtons]\r\nSpecial=Back\r\n",
                         "Device=1\r\nGameWindowed=1\r\nPad=1\r\nHints=1\r\nReplug=1\r\nPadA=045e:028e\r\n"
                         "PadB=054c:0ce6\r\nPadA2=054c:0ce6\r\n"
                         "Fonts=256 512 256 200 30 30 24 1|128 128 128 80 10 16 12 0|128 128 128 120 10 16 12 1|"
                         "64 64 64 40 10 16 12 1\r\n");
  SCOPED_TRACE(Dump(run));
  struct Hint {
    const char* key;
    const char* before;     // the game's own texts: the pad not opened
    const char* xbox;       // an Xbox controller in slot 1 (Help is virtual 8 = Back now)
    const char* ps5;        // a PlayStation 5 controller in slot 1
    const char* pictures;   // with button pictures in the fonts
  };
  const Hint hints[] = {
      {"help", "Help key", "Back", "Create", "\\x16"},
      {"select", "Select key", "A", "Cross", "\\x10"},
      {"back", "Back key", "B", "Circle", "\\x11"},
      {"info", "Info key", "Y", "Triangle", "\\x13"},
      {"other", "Help key", "Help key", "Help key", "Help key"},  // a code that names no button
      {"special0", "Button 7", "Back", "Create", "\\x16"},
      {"special1", "Button 8", "Start", "Options", "\\x17"},
      {"both", "Button 7+8", "Back + Start", "Create + Options", "\\x16 + \\x17"},
      {"pair", "Special 7+8", "Back + Start", "Create + Options", "\\x16 + \\x17"},
      {"binding", "Button 4", "Y", "Triangle", "\\x13"},
      {"binding.key", "Button 4", "Button 4", "Button 4", "Button 4"},  // a keyboard binding
      {"binding.off", "Keyboard key", "Keyboard key", "Keyboard key", "Keyboard key"},
      {"prompt", "Game prompt", "RB", "R1", "\\x15"},
      {"prompt.unbound", "Game prompt", "Game prompt", "Game prompt", "Game prompt"},
      {"prompt.noflag", "Game prompt", "Game prompt", "Game prompt", "Game prompt"},
  };
  // The game's own pair text, longer than its buffer, is cut to 63 characters and ended there.
  EXPECT_EQ(run.Played("hint.long.pair"), "Special ability of both buttons 7 and 8 pressed together, as th");
  for (const Hint& h : hints) {
    std::string key = h.key;
    EXPECT_EQ(run.Played("hint.before." + key), h.before) << key;
    EXPECT_EQ(run.Played("hint.pad." + key), h.xbox) << key;
    EXPECT_EQ(run.Played("hint.replugged." + key), h.ps5) << key;
    EXPECT_EQ(run.Played("hint.pictures." + key), h.pictures) << key;
  }

  // The fonts: 16 glyphs whose boxes hold pictures and nothing outside them; no room, and full.
  EXPECT_EQ(run.Played("font.0.glyphs"), "16");
  EXPECT_EQ(run.Played("font.0.filled"), "16");
  EXPECT_EQ(run.Played("font.0.strays"), "0");
  EXPECT_EQ(run.Played("font.1.glyphs"), "16");
  EXPECT_EQ(run.Played("font.1.strays"), "0");
  EXPECT_EQ(run.Played("font.2.glyphs"), "0");
  EXPECT_EQ(run.Played("font.3.glyphs"), "0");
  EXPECT_EQ(CountMatching(run, R"(icons: font [0-9A-F]{8} \(256x200, capital 30px\): 39 px icons, letters white)"), 2);  // and again
  EXPECT_EQ(CountMatching(run, R"(icons: font [0-9A-F]{8} \(128x80, capital 10px\): 13 px icons, letters coloured)"), 1);
  EXPECT_EQ(CountMatching(run, R"(icons: no room in font [0-9A-F]{8} \(128x120 in 128x128\))"), 1);
  EXPECT_EQ(CountMatching(run, R"(icons: font [0-9A-F]{8} full)"), 1);
  // The first glyph: code 16 at (1, 201), 39 x 39, advance 41, its baseline offset 24 + 15 - 19;
  // its texture coordinates.
  std::string boxes = run.Played("font.0.boxes");
  EXPECT_EQ(boxes.substr(0, boxes.find(' ')), "16:1,201,39,39,41,1,20");
  EXPECT_EQ(run.Played("font.0.floats"), "39.0000,39.0000,0.0039,0.1562,0.3926,0.4688");
  // Drawn in the Xbox style at loading (A: a white letter at its centre), then in the style of
  // the PlayStation controller the hints asked for (a blue cross).
  EXPECT_EQ(run.Played("font.0.a.centre"), "0xfff");
  unsigned after = std::stoul(run.Played("font.0.after.a.centre"), nullptr, 16);
  EXPECT_GT(after & 15, after >> 8 & 15) << std::hex << after;
  EXPECT_EQ(run.Played("font.0.after.strays"), "0");
  // Freed, the game finds only its own glyphs; the same font at the same address again gets
  // its pictures again.
  EXPECT_EQ(run.Played("fonts.foreign"), "0");
  EXPECT_EQ(run.Played("font.again.same"), "1");
  EXPECT_EQ(run.Played("font.again.glyphs"), "16");
  EXPECT_EQ(run.Played("fonts.foreign.again"), "0");
  EXPECT_TRUE(run.messages.empty());
}

TEST(Input, KeyboardAndMouseFromRealInput) {
  // With ButtonNames=original every hint keeps the game's own text, controller or not.
  GameRun run = RunInput(L"keys", kGame + "[Gamepad]\r\nButtonNames=original\r\n",
                         "Device=1\r\nGameWindowed=1\r\nKeys=1\r\nPad=1\r\nHints=1\r\n");
  SCOPED_TRACE(Dump(run));
  EXPECT_EQ(run.Played("keys.cooperative"), "0");
  EXPECT_EQ(run.Played("keys.acquire"), "0");
  EXPECT_EQ(run.Played("mouse.acquire"), "0");
  EXPECT_TRUE(run.Logged("keyboard: watching the game's keyboard for hotkeys"));
  EXPECT_TRUE(run.Logged("keyboard: sharing the keyboard so the Windows key and system hotkeys work (game asked 0x5)"));
  EXPECT_TRUE(run.Logged("mouse: windowed mode - sharing the mouse so the Windows cursor can leave the game"));
  // A key reaches the game; hotkeys never do, and each press is counted.
  EXPECT_EQ(run.Played("keys.w.state"), "0x11");
  EXPECT_EQ(run.Played("keys.w.events"), "0x11+,0x11-");
  EXPECT_EQ(run.Played("keys.hotkeys.state"), "-");
  EXPECT_EQ(run.Played("keys.hotkeys.events"), "0x11+,0x11-");
  EXPECT_EQ(run.LogCount("keyboard: hotkey (code 0xb7) pressed"), 2);
  EXPECT_EQ(run.LogCount("keyboard: hotkey (code 0x43) pressed"), 1);
  EXPECT_EQ(run.LogCount("keyboard: hotkey (code 0x1a) pressed"), 1);
  EXPECT_EQ(run.LogCount("keyboard: hotkey (code 0x2b) pressed"), 1);
  // Enter and the left button held when a movie starts stay hidden until released.
  EXPECT_EQ(run.Played("keys.held.before"), "0x1c down");
  EXPECT_EQ(run.Played("keys.held.movie"), "- up");
  EXPECT_EQ(run.Played("keys.held.released"), "- up");
  EXPECT_EQ(run.Played("keys.held.again"), "0x1c down");
  for (const char* key : {"help", "select", "special0", "both", "binding", "prompt"})
    EXPECT_EQ(run.Played(std::string("hint.pad.") + key), run.Played(std::string("hint.before.") + key)) << key;
  EXPECT_EQ(run.Played("hint.pad.help"), "Help key");
}

TEST(Input, WithoutAWorkingSdl3) {
  // No SDL3.dll, one too old, and one whose pad reports what no pad can: the virtual pads stay
  // (centred, or within their ranges), real controllers are left to the game, and the hints
  // keep the game's texts while no controller is in use.
  struct Case {
    const wchar_t* name;
    Sdl sdl;
    const char* line;     // null: none expected
    const char* first1;   // player 1's first state
    bool realScan;        // the real devices were scanned for the game
    const char* help;
  };
  const Case cases[] = {
      {L"no_sdl", Sdl::None,
       "gamepad: SDL3.dll not found in game folder (error 126): the Quennet Fix Gamepad gets no input and real "
       "controllers are left to the game; start the game from Lanthorn to put SDL3.dll back",
       kCentred.c_str(), true, "Help key"},
      {L"old_sdl", Sdl::Old, "gamepad: SDL3.dll missing SDL_RumbleGamepad", kCentred.c_str(), true, "Help key"},
      // A nameless pad of an unknown type listed twice: one player; its triggers below zero read
      // as released, its sticks in the corners on the circle, every D-pad direction as none.
      {L"wild_sdl", Sdl::Wild, "gamepad: player 1 uses \"?\" (2 controller(s) connected)",
       "-707,-707,-1000,-724,-707,-1000,-1,-1,0xf3ff", false, "Left Stick"},
  };
  for (const Case& c : cases) {
    GameRun run = RunInput(c.name, kGame + "[Gamepad]\r\nLogInput=1\r\n", "Pad=1\r\nHints=1\r\n", c.sdl);
    SCOPED_TRACE(Utf8Of(c.name) + "\n" + Dump(run));
    EXPECT_TRUE(run.Logged(c.line));
    EXPECT_EQ(run.Played("pad.enum"), "Quennet Fix Gamepad|Quennet Fix Gamepad 2");
    EXPECT_EQ(run.Played("pad.first.1"), c.first1);
    EXPECT_EQ(run.Played("pad.first.2"), kCentred);
    EXPECT_EQ(CountMatching(run, R"(gamepad: real device scan took \d+\.\d ms)"), c.realScan ? 1 : 0);
    EXPECT_EQ(run.Played("hint.pad.help"), c.help);
    EXPECT_EQ(run.Played("hint.pad.select"), c.sdl == Sdl::Wild ? "A" : "Select key");
    EXPECT_EQ(run.Logged("gamepad: SDL3 ready"), c.sdl == Sdl::Wild);
    EXPECT_EQ(run.LogCount("gamepad: player 2 uses \"?\" (2 controller(s) connected)"), 0);
  }
}
