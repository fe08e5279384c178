// QuennetFix.ini read by both of its readers: the fix (as the game runs it) and the launcher (as it
// shows the values and writes the file back). For each hand-written value both must read the same,
// and a save from the launcher must leave the fix reading what it read before.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "fix/fix_files.h"
#include "fix/fix_settings.h"
#include "fix/settings.h"

namespace {

std::string Folder(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string base = std::string(temp) + "lanthorn-fix-ini-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(base.c_str(), nullptr);
  std::string folder = base + "\\" + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  DeleteFileA((folder + "\\QuennetFix.ini").c_str());
  return folder;
}

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The fix as the game starts it: a missing file is first written from its template.
Settings FixReads(const std::string& folder) {
  std::wstring ini;
  for (char c : folder + "\\QuennetFix.ini") ini += static_cast<wchar_t>(static_cast<unsigned char>(c));
  SettingsWriteTemplate(ini.c_str());
  Settings s;
  SettingsRead(ini.c_str(), &s);
  return s;
}

std::string Text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The physical button of move `move` (the launcher's kPadMoves order) for player 0 or 1.
constexpr int kMoveButton[kPadMoveCount] = {0, 1, 2, 3, 4, 5, 8, 10, 11};
std::string FixButton(const Settings& s, int player, int move) {
  return kPadButtonNames[s.buttons[player][kMoveButton[move]]];
}
std::string LauncherButton(const FixSettings& f, int player, int move) {
  return kPadButtonNames[(player ? f.padButtons2 : f.padButtons)[move]];
}

struct Row {
  const char* what;
  const char* file;  // null: there is no QuennetFix.ini
  std::function<std::string(const Settings&)> fix;
  std::function<std::string(const FixSettings&)> launcher;
  const char* bothRead;
};

}  // namespace

TEST(FixIniAgreement, BothReadersTakeEachValueAlikeAndASaveKeepsIt) {
  auto fixMsaa = [](const Settings& s) { return std::to_string(s.graphics.msaa); };
  auto launcherMsaa = [](const FixSettings& f) { return std::to_string(f.msaa); };
  auto fixBias = [](const Settings& s) { return Text(s.graphics.textureLodBias); };
  auto launcherBias = [](const FixSettings& f) { return Text(f.textureLodBias); };
  auto fixSharpening = [](const Settings& s) { return std::to_string(s.graphics.sharpening); };
  auto launcherSharpening = [](const FixSettings& f) { return std::to_string(f.sharpening); };
  auto fixParry = [](const Settings& s) { return FixButton(s, 0, 2) + " " + FixButton(s, 1, 2); };
  auto launcherParry = [](const FixSettings& f) { return LauncherButton(f, 0, 2) + " " + LauncherButton(f, 1, 2); };
  auto fixSpecial2 = [](const Settings& s) { return FixButton(s, 1, 6); };
  auto launcherSpecial2 = [](const FixSettings& f) { return LauncherButton(f, 1, 6); };
  const Row rows[] = {
      // Pad buttons: the D-pad's four names as well as the twelve buttons.
      {"Parry=Up", "[GamepadButtons]\r\nParry=Up\r\n", fixParry, launcherParry, "Up Up"},
      {"Parry=start, player 2 LEFT", "[GamepadButtons]\r\nParry=start\r\n[GamepadButtons2]\r\nParry=LEFT\r\n", fixParry,
       launcherParry, "Start Left"},
      {"Parry=Z keeps X", "[GamepadButtons]\r\nParry=Z\r\n", fixParry, launcherParry, "X X"},
      {"player 2 Special=Right", "[GamepadButtons2]\r\nSpecial=Right\r\n", fixSpecial2, launcherSpecial2, "Right"},
      // MSAA: the template's 4 without a file; in a file, off when absent or not 2, 4 or 8.
      {"no file: MSAA", nullptr, fixMsaa, launcherMsaa, "4"},
      {"MSAA absent", "[Graphics]\r\nVSync=1\r\n", fixMsaa, launcherMsaa, "0"},
      {"MSAA=6", "[Graphics]\r\nMSAA=6\r\n", fixMsaa, launcherMsaa, "0"},
      {"MSAA=8", "[Graphics]\r\nMSAA=8\r\n", fixMsaa, launcherMsaa, "8"},
      // TextureLODBias: the template's -0.50 without a file, the game's own 0 when absent, -2 ... 2.
      {"no file: TextureLODBias", nullptr, fixBias, launcherBias, "-0.50"},
      {"TextureLODBias absent", "[Graphics]\r\nVSync=1\r\n", fixBias, launcherBias, "0.00"},
      {"TextureLODBias=1.0", "[Graphics]\r\nTextureLODBias=1.0\r\n", fixBias, launcherBias, "1.00"},
      {"TextureLODBias=-1.5", "[Graphics]\r\nTextureLODBias=-1.5\r\n", fixBias, launcherBias, "-1.50"},
      {"TextureLODBias=-3", "[Graphics]\r\nTextureLODBias=-3\r\n", fixBias, launcherBias, "-2.00"},
      {"TextureLODBias=abc", "[Graphics]\r\nTextureLODBias=abc\r\n", fixBias, launcherBias, "0.00"},
      // Sharpening: percent 0 ... 100, 0 off.
      {"no file: Sharpening", nullptr, fixSharpening, launcherSharpening, "60"},
      {"Sharpening=35", "[Graphics]\r\nSharpening=35\r\n", fixSharpening, launcherSharpening, "35"},
      {"Sharpening=150", "[Graphics]\r\nSharpening=150\r\n", fixSharpening, launcherSharpening, "100"},
      {"Sharpening=-5", "[Graphics]\r\nSharpening=-5\r\n", fixSharpening, launcherSharpening, "0"},
      {"Sharpening=0", "[Graphics]\r\nSharpening=0\r\n", fixSharpening, launcherSharpening, "0"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string game = Folder("fix" + std::to_string(n)), managed = Folder("launcher" + std::to_string(n));
    ++n;
    if (row.file) WriteText(game + "\\QuennetFix.ini", row.file);
    if (row.file) WriteText(managed + "\\QuennetFix.ini", row.file);
    EXPECT_EQ(row.fix(FixReads(game)), row.bothRead) << "the fix";
    FixSettings launcher;
    LoadFixSettings(managed, launcher);
    EXPECT_EQ(row.launcher(launcher), row.bothRead) << "the launcher";
    std::string message;
    ASSERT_TRUE(WriteFixIni(managed + "\\QuennetFix.ini", launcher, false, message)) << message;
    EXPECT_EQ(row.fix(FixReads(managed)), row.bothRead) << "the fix, after the launcher's save";
  }
}
