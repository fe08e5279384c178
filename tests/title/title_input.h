#pragma once
// The synthetic title's controller, socket and movie library calls: where the library functions
// and the title's data for them lie, and the table of pad cases that the test port plays with
// SDL virtual joysticks while the title reads its ports. Shared by the title's guest functions
// (title_input.cpp), the test port (title_input_port.cpp) and the tests.
//
// The title runs these parts when its game folder holds mode_input; the file's first word names
// the part: "pads", "keys", "script", "net" or "bench".
#include <cstdint>

#include "kernel/recompiled.h"
#include "layout.h"

namespace title::input {

// --- Guest functions ---------------------------------------------------------------------------
inline constexpr uint32_t kMain = 0x0002C000;  // void Input(void): the part mode_input names

// The library functions (0x40 apart from kLibBase, in this order). Their bodies in the title
// trap, except the launch routine's and the movie routines', which the port runs after its own
// work; the last three are the test port's own.
#define TITLE_INPUT_LIBRARY(X) \
  X(XInitDevices, 0002C400) \
  X(XInputOpen, 0002C440) \
  X(XInputClose, 0002C480) \
  X(XInputGetState, 0002C4C0) \
  X(XInputSetState, 0002C500) \
  X(XMountUtilityDrive, 0002C540) \
  X(LaunchImage, 0002C580) \
  X(MovieTiming, 0002C5C0) \
  X(MoviePass, 0002C600) \
  X(WSAStartup, 0002C640) \
  X(WSAGetLastError, 0002C680) \
  X(Socket, 0002C6C0) \
  X(CloseSocket, 0002C700) \
  X(SetSockOpt, 0002C740) \
  X(Bind, 0002C780) \
  X(GetSockName, 0002C7C0) \
  X(RecvFrom, 0002C800) \
  X(SendTo, 0002C840) \
  X(Select, 0002C880) \
  X(XNetGetTitleXnAddr, 0002C8C0) \
  X(PadStep, 0002C900) \
  X(BenchPress, 0002C940) \
  X(BenchSeen, 0002C980)
inline constexpr uint32_t kLibBase = 0x0002C400;
#define TITLE_INPUT_ENUM(name, address) k##name,
enum Lib : uint32_t { TITLE_INPUT_LIBRARY(TITLE_INPUT_ENUM) kLibCount };
#undef TITLE_INPUT_ENUM
inline constexpr uint32_t Fn(Lib f) { return kLibBase + 0x40 * f; }

// --- The title's data (in .data) ---------------------------------------------------------------
inline constexpr uint32_t kArea = kData + 0xB000;
inline constexpr uint32_t kPadTable = kArea, kSecondTable = kArea + 0x10;  // the library's device tables
inline constexpr uint32_t kHandles = kArea + 0x20;                          // one per port
inline constexpr uint32_t kState = kArea + 0x40;                            // XInputGetState's record
inline constexpr uint32_t kFeedback = kArea + 0x60;                         // XInputSetState's record
inline constexpr uint32_t kStep = kArea + 0xC0;    // PadStep's answer: port, rumble, left, right, settle
inline constexpr uint32_t kEvent = kArea + 0xE0;
inline constexpr uint32_t kTime = kArea + 0xE8;    // a relative wait for KeDelayExecutionThread
inline constexpr uint32_t kMovie = kArea + 0x100;  // a movie object of 0x140 bytes
inline constexpr uint32_t kWsaData = kArea + 0x300;
inline constexpr uint32_t kAddr = kArea + 0x4A0, kAddrLen = kArea + 0x4B0, kTimeval = kArea + 0x4B8;
inline constexpr uint32_t kFdSet = kArea + 0x4C0;  // count and 64 handles
inline constexpr uint32_t kOption = kArea + 0x5D0;
inline constexpr uint32_t kXnAddr = kArea + 0x5E0;
inline constexpr uint32_t kFileBuffer = kArea + 0x610;  // 0x100 bytes
inline constexpr uint32_t kIoStatus = kArea + 0x710, kObject = kArea + 0x720, kAnsi = kArea + 0x730;
inline constexpr uint32_t kPacket = kArea + 0x800;      // 0x800 bytes
inline constexpr uint32_t kAreaEnd = kArea + 0x1000;
static_assert(kAreaEnd <= kTlsIndex, "the input data must fit in .data");

// --- Pad cases -----------------------------------------------------------------------------------

// SDL's gamepad button numbers, which the virtual joysticks' buttons follow.
enum SdlButton : uint32_t {
  kSouth = 1u << 0, kEast = 1u << 1, kWest = 1u << 2, kNorth = 1u << 3, kSdlBack = 1u << 4, kSdlStart = 1u << 6,
  kLeftStickButton = 1u << 7, kRightStickButton = 1u << 8, kLeftShoulder = 1u << 9, kRightShoulder = 1u << 10,
  kDpadUp = 1u << 11, kDpadDown = 1u << 12, kDpadLeft = 1u << 13, kDpadRight = 1u << 14,
};

// The virtual pads the cases plug in: vendor and product ids.
struct VirtualPad {
  const char* name;
  uint16_t vendor, product;
};
inline constexpr VirtualPad kPads[] = {
    {"Test Xbox 360 pad", 0x045E, 0x028E},   {"Test PS4 pad", 0x054C, 0x05C4},
    {"Test Switch Pro pad", 0x057E, 0x2009}, {"Test PS5 pad", 0x054C, 0x0CE6},
    {"Test Steam Controller", 0x28DE, 0x1102}, {"Test Steam virtual pad", 0x28DE, 0x11FF},
    {"Test unknown pad", 0x1234, 0x5678},
};

enum PadOp : uint8_t { kNothing, kPlug, kUnplug, kSet };

// One step: what the test port does to a virtual pad and the settings, which port the title
// then reads, and what the title must read.
struct PadCase {
  const char* what;
  PadOp op = kNothing;
  int pad = 0;  // index in kPads
  // kSet: the buttons and the axes SDL is to report (triggers 0..32767).
  uint32_t buttons = 0;
  int lx = 0, ly = 0, rx = 0, ry = 0, lt = 0, rt = 0;
  // Settings for the read.
  int deadzone = 0, threshold = 0, black = 5, a = 0, vibration = 100;
  int port = 0;      // the port read afterwards; -1: none
  int settle = 5;    // ms the port waits before the read
  uint16_t rumble_left = 0, rumble_right = 0;  // sent to the port after the read when not both 0
  // What the read gives.
  uint32_t result = 0;  // XInputGetState's answer
  uint32_t packet = 0;
  uint16_t pad_buttons = 0;
  uint8_t analog[8] = {};
  int16_t sticks[4] = {0, -1, 0, -1};  // lx, ly, rx, ry: a centred stick's Y reads -1 (NOT 0)
  int style = -1;   // input::Style of the port; -1 not checked
  int ports = -1;   // the game's connected-ports word; -1 not checked
};

inline constexpr uint32_t kNone = 1167;  // "device not connected"

// A handle's packet number grows only when what it reports changes: a pad plugged into a port
// whose handle last reported a centred pad reads the same, so its number stays.

inline const PadCase kPadCases[] = {
    {.what = "no pad", .result = kNone},
    {.what = "a pad plugged in", .op = kPlug, .pad = 0, .packet = 1, .style = 0},
    {.what = "nothing changed", .packet = 1},
    {.what = "A", .op = kSet, .buttons = kSouth, .packet = 2, .analog = {255}},
    {.what = "Start, d-pad up, both shoulders", .op = kSet,
     .buttons = kSdlStart | kDpadUp | kLeftShoulder | kRightShoulder, .packet = 3, .pad_buttons = 0x11,
     .analog = {0, 0, 0, 0, 255, 255}},
    {.what = "stick right, deadzone 20", .op = kSet, .lx = 32767, .deadzone = 20, .packet = 4,
     .sticks = {32767, -1, 0, -1}},
    {.what = "stick at 6000, deadzone 20", .op = kSet, .lx = 6000, .deadzone = 20, .packet = 5},
    {.what = "stick at 6000, deadzone 0", .op = kSet, .lx = 6000, .packet = 6, .sticks = {6000, -1, 0, -1}},
    {.what = "stick at 6000, deadzone 100", .op = kSet, .lx = 6000, .deadzone = 100, .packet = 6,
     .sticks = {6000, -1, 0, -1}},
    {.what = "stick fully up", .op = kSet, .ly = -32768, .packet = 7, .sticks = {0, 32767, 0, -1}},
    {.what = "stick fully down", .op = kSet, .ly = 32767, .packet = 8, .sticks = {0, -32768, 0, -1}},
    {.what = "both sticks in corners past the travel, deadzone 10", .op = kSet, .lx = 32767, .ly = -32768,
     .rx = -32768, .ry = 32767, .deadzone = 10, .packet = 9, .sticks = {32767, 32767, -32768, -32768}},
    {.what = "right trigger pulled", .op = kSet, .rt = 32767, .packet = 10, .analog = {0, 0, 0, 0, 0, 0, 0, 255}},
    {.what = "triggers against threshold 50", .op = kSet, .lt = 16000, .rt = 24100, .threshold = 50, .packet = 11,
     .analog = {0, 0, 0, 0, 0, 0, 0, 121}},
    {.what = "threshold 95 acts as 90", .op = kSet, .lt = 29400, .rt = 30000, .threshold = 95, .packet = 12,
     .analog = {0, 0, 0, 0, 0, 0, 0, 49}},
    {.what = "Black from the left stick click", .op = kSet, .buttons = kLeftStickButton, .black = 8, .packet = 13,
     .analog = {0, 0, 0, 0, 255}},
    {.what = "A from index 15 reads nothing", .op = kSet, .buttons = kSouth, .a = 15, .packet = 14},
    {.what = "a second pad takes port 1", .op = kPlug, .pad = 1, .port = 1, .packet = 1, .style = 1},
    {.what = "the first pad unplugged", .op = kUnplug, .pad = 0, .result = kNone},
    {.what = "port 1 keeps its pad", .port = 1, .packet = 1, .style = 1},
    {.what = "a new pad takes the free port 0", .op = kPlug, .pad = 2, .packet = 14, .style = 2},
    {.what = "a fourth pad on port 2", .op = kPlug, .pad = 3, .port = 2, .settle = 300, .packet = 1, .style = 1,
     .ports = 7},
    {.what = "rumble at vibration 50", .vibration = 50, .rumble_left = 65535, .rumble_right = 1000, .packet = 14},
    {.what = "unplug the PS4 pad", .op = kUnplug, .pad = 1, .port = -1},
    {.what = "unplug the Switch pad", .op = kUnplug, .pad = 2, .port = -1},
    {.what = "unplug the PS5 pad", .op = kUnplug, .pad = 3, .port = 2, .result = kNone},
    {.what = "Steam's virtual pad", .op = kPlug, .pad = 5, .packet = 14},
    {.what = "a Steam controller beside it is left out", .op = kPlug, .pad = 4, .port = 1, .result = kNone},
    {.what = "without the virtual pad the Steam controller comes in", .op = kUnplug, .pad = 5, .packet = 14},
    {.what = "the Steam controller gives way to the virtual pad", .op = kPlug, .pad = 5, .result = kNone},
    {.what = "the virtual pad took port 1", .port = 1, .packet = 1},
    {.what = "a pad of an unknown maker", .op = kPlug, .pad = 6, .packet = 14, .style = 0},
};
inline constexpr uint32_t kPadCaseCount = sizeof kPadCases / sizeof kPadCases[0];

// The pad script the script part plays, with lines that are left out; the presses and when they
// are held (ms after the first read of port 0).
inline constexpr const char* kScript =
    "# a pad script\n"
    "0.5 A\n"
    "\n"
    "0.7 jump\n"
    "1.0 LX- 0.5\r\n"
    "soon A\n"
    "1.2 START 0.2\n"
    "1.3 B -1\n"
    "1.6 Y 0.1 extra\n";
struct ScriptPress {
  const char* what;
  uint16_t buttons;
  int analog;  // index pressed, -1 none
  int lx;
  int from_ms, to_ms;
};
inline constexpr ScriptPress kScriptPresses[] = {
    {"A", 0, 0, 0, 500, 650},
    {"LX-", 0, -1, -32767, 1000, 1500},
    {"START", 0x10, -1, 0, 1200, 1400},
};

// --- Calls ------------------------------------------------------------------------------------

}  // namespace title::input

X86_DECLARE(0002C000);

namespace title::input {
// Runs the part named in mode_input (a direct call, as recompiled code makes it).
inline void Run(X86Context& ctx, uint8_t* base) {
  x86_push(ctx, base, 0x00011018);
  sub_0002C000(ctx, base);
}
}  // namespace title::input
