// Black-box tests of the console Direct3D emulation: the test port runs the synthetic title's
// graphics against the recording backend, and the calls it recorded (with the state words at
// each draw) are compared with what the console's Direct3D documentation says those calls do.
// Also the renderer choice: both renderers failing, and each choice falling back to the other.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "port_run.h"

namespace fs = std::filesystem;
using namespace port_run;

namespace {

struct TitleRun {
  fs::path root, log;
  DWORD code = 0;
  std::string text;   // TitlePort.log
  std::string calls;  // d3d_calls.txt
};

// Runs the test port on a copy of the title with the graphics marker, the renderers chosen by
// TITLE_D3D_RENDERERS.
TitleRun RunTitle(const std::string& name, const char* marker, const wchar_t* renderers) {
  TitleRun r;
  r.root = RunsDir() / fs::path(name);
  std::error_code ec;
  fs::remove_all(r.root, ec);
  fs::create_directories(r.root / L"log", ec);
  r.log = r.root / L"log";
  fs::path game = r.root / L"game";
  fs::copy(TitleDir() / L"folder", game, fs::copy_options::recursive, ec);
  std::ofstream(game / marker) << "1";
  // Settings of the run: the game is not held while its window is in the background (an Xvfb
  // display has no window manager to give it the focus).
  std::ofstream(r.root / L"settings.toml") << "[window]\npause_unfocused = false\n";
  std::wstring line = PortCommandLine(ExeDir() / L"TitlePort.exe", game, r.root / L"saves", r.log, r.root / L"settings.toml");
  const bool started = StartAndWait(line, 120000, &r.code, {{L"TITLE_D3D_RENDERERS", renderers}});
  EXPECT_TRUE(started) << "could not start TitlePort";
  if (!started) return r;
  EXPECT_NE(r.code, DWORD(STILL_ACTIVE)) << "the port did not end";
  r.text = ReadText(r.log / L"titleport.log");
  r.calls = ReadText(r.log / L"d3d_calls.txt");
  return r;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// One recorded call: "op args... [bytes=..] [| key=value ...]".
struct Call {
  std::string op, args, bytes;
  std::map<std::string, std::string> state;
};

std::vector<Call> Parse(const std::string& text) {
  std::vector<Call> calls;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Call c;
    std::string head = line, tail;
    size_t bar = line.find(" | ");
    if (bar != std::string::npos) head = line.substr(0, bar), tail = line.substr(bar + 3);
    size_t b = head.find(" bytes=");
    if (b != std::string::npos) c.bytes = head.substr(b + 7), head = head.substr(0, b);
    size_t sp = head.find(' ');
    c.op = head.substr(0, sp);
    if (sp != std::string::npos) c.args = head.substr(sp + 1);
    std::istringstream kv(tail);
    std::string pair;
    while (kv >> pair) {
      size_t eq = pair.find('=');
      if (eq != std::string::npos) c.state[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    calls.push_back(c);
  }
  return calls;
}

using Expect = std::map<std::string, std::string>;

// What every draw of the title is made with, worked out from the console's documentation of the
// calls the title makes (hexadecimal words as the recording writes them).
Expect CommonState() {
  return {
      // SetRenderState: the simple states are GPU methods with the state's value as it stands:
      // ALPHABLENDENABLE -> 0x304, SRCBLEND (SRCALPHA 0x302) -> 0x344, DESTBLEND (INVSRCALPHA
      // 0x303) -> 0x348; the default-state routine's ZFUNC (LESSEQUAL 0x203) -> 0x354.
      {"src", "302"}, {"dst", "303"}, {"zfunc", "203"},
      // The default-state routine (the game's own, run by creation): ZENABLE 1, CULLMODE CW
      // (0x900), FILLMODE SOLID (0x1B02) through the fill-mode setter; LIGHTING 0 written into
      // the library's array.
      {"zenable", "1"}, {"cull", "900"}, {"fill", "1B02"}, {"lighting", "0"},
      // FOGENABLE is deferred: the library only writes its array; the draw still sees it.
      {"fog", "1"},
      // Stage 0: COLOROP MODULATE (4), MINFILTER LINEAR (2), TEXCOORDINDEX 0, border colour;
      // stage 1's ADDRESSU CLAMP (3) written into the library's array.
      {"s0cop", "4"}, {"s0min", "2"}, {"s0tci", "0"}, {"s0border", "FF00FF00"}, {"s1u", "3"},
      // The texture bound to stage 0 is the title's header at 0x00055A60.
      {"tex0", "55A60"},
      // Transforms (console order: view 0, projection 1, texture 2..5, world 6..9): world scale 2,
      // view 5 ahead, the projection's _34 = 1 and _43; texture 0 from the library's array.
      {"world00", "2"}, {"view32", "5"}, {"proj23", "1"}, {"proj32", "-0.10101"}, {"tex00", "0.5"},
      // Four constants from console register 5 = slot 101 (registers -96..95 are slots 0..191).
      {"vc101", "1,2,3,4"}, {"vc102", "5"},
      // The viewport's scale lands in the constant reserved for it (register -38, slot 58):
      // width / 2 and -height / 2.
      {"vpscale", "320,-240"}, {"vp", "0,0,640,480"},
      // The pixel shader: one combiner stage, stage 0 a 2D texture; constant 0 (red) taken into
      // every stage's C0 (ARGB 0xFFFF0000), in the render state and the GPU's factor register.
      {"ps", "1"}, {"pscount", "1"}, {"psc0", "FFFF0000"}, {"pscf0", "FFFF0000"}, {"pstm", "1"},
      // A D24S8 depth buffer: the largest depth value is 2^24 - 1.
      {"zscale", "1.67772e+07"},
      // SetScissors(1 rectangle, not exclusive).
      {"scissor", "1,10,20,630,460"},
  };
}

void ExpectState(const Call& c, const Expect& want, const std::string& which) {
  for (const auto& [key, value] : want) {
    auto it = c.state.find(key);
    ASSERT_NE(it, c.state.end()) << which << ": no " << key;
    EXPECT_EQ(it->second, value) << which << ": " << key;
  }
}

}  // namespace

TEST(D3d8Title, RecordedCallsAndStateMatchTheConsoleDocumentation) {
  TitleRun r = RunTitle("d3d8", "mode_d3d8", L"record");
  EXPECT_EQ(r.code, 0u) << r.text;
  EXPECT_TRUE(Has(r.text, "title: graphics done 1")) << r.text;
  EXPECT_TRUE(Has(r.text, "d3d: transforms start as the identity"));
  EXPECT_TRUE(Has(r.text, "title: default state runs 1")) << "creation runs the game's default-state routine";
  EXPECT_TRUE(Has(r.text, "title: device 00054000")) << "the device pointer is the game's device block";
  // No visibility tests in the recording backend: everything counts as seen (640 x 480 pixels).
  EXPECT_TRUE(Has(r.text, "title: visibility pixels 307200"));
  // A 640-pixel 32-bit surface has a pitch of 2560 bytes; the lock does not wait (SyncLate below).
  EXPECT_TRUE(Has(r.text, "title: lock pitch 2560"));
  EXPECT_TRUE(Has(r.text, "title: busy 0"));
  EXPECT_TRUE(Has(r.text, "title: fence 1"));
  EXPECT_TRUE(Has(r.text, "title: swaps 120"));
  // The texture made with one reference has one again after being bound and unbound.
  EXPECT_TRUE(Has(r.text, "title: texture references 1"));
  EXPECT_TRUE(Has(r.text, "title: vblank callbacks 1")) << "the vertical blank calls the game's callback";
  EXPECT_TRUE(Has(r.text, "title: vblank callback swaps 120")) << "with the swap count";

  std::vector<Call> calls = Parse(r.calls);
  // Init, six draws with a visibility test around the sixth, the lock, the queries and fences,
  // a gamma ramp, then 120 x (clear, draw, present) and the ramp that waited for the first Swap.
  ASSERT_EQ(calls.size(), 17u + 120 * 3 + 1) << r.calls;
  struct Step {
    const char* op;
    std::string args;
  };
  const std::vector<Step> head = {
      {"Init", "280 1E0"},     // 640 x 480
      {"Draw", "5 0 3 0"},     // a triangle list of 3 from the vertex buffer
      {"Draw", "6 0 4 1"},     // an indexed strip of 4
      {"Draw", "7 0 4 0"},     // a fan of 4 from user memory
      {"Draw", "8 0 4 0"},     // the push block's quad list of 4
      {"Draw", "2 0 2 0"},     // the immediate-mode line
      {"BeginQuery", ""},
      {"Draw", "5 3 3 0"},     // vertices 3..5
      {"EndQuery", "7"},
      {"SyncLate", ""},        // checked below
      {"Busy", "55A40"},       // the vertex buffer's header
      {"Sync", "80055C00 100"},  // the texture's 256 bytes, at the virtual address of its pixels
      {"Fence", "1"},
      {"Flush", ""},
      {"Fence", "2"},
      {"WaitFence", "2"},
      {"SetGamma", ""},
  };
  for (size_t i = 0; i < head.size(); ++i) {
    EXPECT_EQ(calls[i].op, head[i].op) << "call " << i;
    if (!head[i].args.empty()) {
      EXPECT_EQ(calls[i].args, head[i].args) << "call " << i;
    }
  }
  EXPECT_EQ(calls[2].bytes, "0000010002000300") << "the strip's indices 0, 1, 2, 3";
  EXPECT_EQ(calls[16].bytes.substr(0, 8), "FFFEFDFC") << "the game's ramp";

  // The state at the first six draws.
  Expect common = CommonState();
  std::vector<Expect> draws(6, common);
  // The vertex program (2 instructions; inputs 0 and 3 from the declaration) with the vertex
  // buffer bound as stream 0 with a stride of 16.
  for (int i : {0, 1}) draws[i].insert({{"vprog", "2"}, {"vin", "9"}, {"stream0", "55A40,16"}, {"blend", "1"}});
  // Pre-transformed XYZRHW | DIFFUSE (0x44): 20-byte vertices copied from user memory, the push
  // block and immediate mode; the push block turned blending off (method 0x304 = 0).
  draws[2].insert({{"vh", "44"}, {"blend", "1"}});
  draws[3].insert({{"vh", "44"}, {"blend", "0"}});
  draws[4].insert({{"vh", "44"}, {"blend", "0"}});
  // The depth mask pushed inline (method 0x35C = 0) and the register write of the colour mask.
  draws[5].insert({{"vprog", "2"}, {"vin", "9"}, {"stream0", "55A40,16"}, {"zmask", "0"}, {"cmask", "1010101"}});
  for (int i : {0, 1, 2, 3, 4}) draws[i].insert({"zmask", "1"});
  const int draw_calls[6] = {1, 2, 3, 4, 5, 7};
  for (int i = 0; i < 6; ++i) ExpectState(calls[draw_calls[i]], draws[i], "draw " + std::to_string(i + 1));
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(calls[draw_calls[i]].state["stream0"].substr(calls[draw_calls[i]].state["stream0"].find(',')), ",20")
        << "draw " << i + 1 << " has 20-byte vertices";
  }
  // The program draws use the selected program (2 instructions, inputs 0 and 3).
  EXPECT_NE(calls[1].state["vh"], "44");
  EXPECT_EQ(std::stoul(calls[1].state["vh"], nullptr, 16) & 1, 1u) << "a vertex-program handle has bit 0 set";

  // The frames: a clear of target, depth and stencil (0xF3) with the frame's colour and depth
  // 1.0 (0x3F800000), a draw with ALPHAREF = the frame number, the back buffer shown.
  std::string first_back = calls[1].state["surf"];
  EXPECT_EQ(calls[9].args.substr(0, 2), "80") << "the lock names the pixels by their address in the physical view";
  size_t at = head.size();
  std::string shown[2];
  for (int f = 0; f < 120; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const Call& clear = calls[at++];
    char want[64];
    std::snprintf(want, sizeof want, "%d F3 FF%06X 3F800000 0", f == 0 ? 1 : 0, f);
    EXPECT_EQ(clear.op, "Clear");
    EXPECT_EQ(clear.args, want);
    if (f == 0) {
      EXPECT_EQ(clear.bytes, "000000000000000080020000E0010000") << "the rectangle 0, 0, 640, 480";
    }
    const Call& draw = calls[at++];
    EXPECT_EQ(draw.op, "Draw");
    EXPECT_EQ(draw.args, "5 0 3 0");
    EXPECT_EQ(draw.state.at("alpharef"), std::to_string(f));
    if (f == 0) {
      EXPECT_EQ(calls[at].op, "SetGamma") << "the ramp waiting for the Swap goes first";
      ++at;
    }
    const Call& present = calls[at++];
    EXPECT_EQ(present.op, "Present");
    // The buffer drawn into is the one shown; Swap then swaps front and back.
    EXPECT_EQ(present.args, draw.state.at("surf"));
    if (f < 2) {
      shown[f] = present.args;
    } else {
      EXPECT_EQ(present.args, shown[f % 2]);
    }
  }
  EXPECT_EQ(shown[0], first_back);
  EXPECT_NE(shown[0], shown[1]);
}

TEST(D3d8Title, BothRenderersFailingEndWithExitFour) {
  TitleRun r = RunTitle("d3d8-fail", "mode_d3d8", L"fail-both");
  EXPECT_EQ(r.code, 4u) << r.text;
  EXPECT_TRUE(Has(r.text, "d3d12: not used, Vulkan instead")) << r.text;
  EXPECT_TRUE(Has(r.text,
                  "Exit (4): Your graphics card or driver doesn't support Direct3D 12, which this game needs. Updating "
                  "the graphics driver may help; the log has the details."))
      << r.text;
  EXPECT_FALSE(Has(r.text, "title: graphics done"));
}

TEST(D3d8Title, TheVulkanChoiceFallsBackToDirect3D12) {
  TitleRun r = RunTitle("d3d8-vulkan", "mode_d3d8", L"vulkan-fails");
  EXPECT_EQ(r.code, 0u) << r.text;
  EXPECT_TRUE(Has(r.text, "vulkan: not used, Direct3D 12 instead: the test's Vulkan refused")) << r.text;
  EXPECT_TRUE(Has(r.text, "title: graphics done 1"));
  EXPECT_EQ(r.calls.substr(0, 12), "Init 280 1E0") << "the second renderer started and drew";
}

TEST(D3d8Title, TheDirect3D12ChoiceFallsBackToVulkan) {
  TitleRun r = RunTitle("d3d8-d3d12", "mode_d3d8", L"d3d12-fails");
  EXPECT_EQ(r.code, 0u) << r.text;
  EXPECT_TRUE(Has(r.text, "d3d12: not used, Vulkan instead")) << r.text;
  EXPECT_FALSE(Has(r.text, "vulkan: not used"));
  EXPECT_TRUE(Has(r.text, "title: graphics done 1"));
}
