// The launcher's interface under Wine without a window: a GUI context of its own drawing into SDL's
// software renderer, with the GUI clock driven by the test. Translations from lang files through
// the library's hooks, the CJK font of the system, the backdrop's timing and its bad pictures, the
// drawing helpers' geometry, and the shell's mends (UTF-8 texts, exit codes, the probe's message).
//
// The program runs from a folder of its own (its launcher folder): lang\ and QuennetFix\ are made
// there.
#include <windows.h>
#include <shlobj.h>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/text_util.h"
#include "fix/fix_settings.h"
#include "front/front.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "launcher_tests.h"
#include "ports/port_run.h"
#include "ports/ports.h"
#include "ports/problem_report.h"
#include "ports/recommended_settings.h"
#include "ports/report_text.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "tests/env_path.h"
#include "ui/backdrop.h"
#include "ui/effects.h"
#include "ui/fonts.h"
#include "ui/ornaments.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

using launcher_test::StandardErrorOf;

// Every text the library measures or draws after translation, for the tests to read.
std::vector<std::string> g_seen;
void RecordingTextHook(const char** begin, const char** end) {
  TranslateTextHook(begin, end);
  const char* stop = *end ? *end : *begin + std::strlen(*begin);
  g_seen.emplace_back(*begin, stop);
}
bool Seen(const std::string& text) {
  for (const std::string& s : g_seen) {
    if (s.find(text) != std::string::npos) return true;
  }
  return false;
}

// The texts of the questions asked, each answered with its first button.
std::vector<std::string> g_askedTexts;
int RecordingAsk(const AskRequest& request) {
  g_askedTexts.push_back(request.text);
  return 0;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  size_t slash = path.find_last_of('\\');
  SHCreateDirectoryExA(nullptr, path.substr(0, slash).c_str(), nullptr);
  ASSERT_TRUE(WriteFileFromString(path, bytes)) << path;
}

// A GUI context with the launcher's fonts and theme, frames driven by the test's clock, drawing
// into SDL's software renderer.
class Gui : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = SDL_CreateSurface(1280, 720, SDL_PIXELFORMAT_RGBA32);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    ImGuiStyle& style = ImGui::GetStyle();
    StartScale = InterfaceScale = 1.0f;
    LoadInterfaceFonts();
    style.FontSizeBase = BodyFontSize();
    ApplyTheme();
    SetDrawScale(1.0f);
    // Exact vertex positions for the geometry checks.
    style.AntiAliasedFill = style.AntiAliasedLines = false;
  }
  void TearDown() override {
    if (inFrame_) EndFrame();
    ImGui::SetTextHooks(nullptr, nullptr);
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer_);
    SDL_DestroySurface(surface_);
  }
  void NewFrame(float seconds = 1.0f / 60) {
    if (inFrame_) EndFrame();
    ImGui::GetIO().DeltaTime = seconds;
    ImGui::NewFrame();
    inFrame_ = true;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 720));
    ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration);
  }
  void EndFrame() {
    ImGui::End();
    ImGui::Render();
    // The atlas's texture requests are taken as done: nothing is shown on screen here.
    for (ImTextureData* t : ImGui::GetPlatformIO().Textures) {
      if (t->Status == ImTextureStatus_WantCreate) t->SetTexID(static_cast<ImTextureID>(1));
      if (t->Status != ImTextureStatus_OK) t->SetStatus(t->Status == ImTextureStatus_WantDestroy ? ImTextureStatus_Destroyed : ImTextureStatus_OK);
    }
    TrimTranslationCache();
    inFrame_ = false;
  }
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool inFrame_ = false;
};

std::string Lang(const std::string& code) { return LauncherFolder() + "\\lang\\" + code + ".txt"; }

}  // namespace

// The "Recommended for this PC" control, one frame at a time with the mouse where the test puts
// it; what it answered in the last frame.
class Recommended : public Gui {
 protected:
  std::vector<std::string> changes;
  bool undoAvailable = false;
  bool undoClicked = false;
  bool applied = false;

  void Frame(ImVec2 mouse, int button = -1) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(mouse.x, mouse.y);
    if (button >= 0) io.AddMouseButtonEvent(0, button == 1);
    ImGui::SetTextHooks(nullptr, RecordingTextHook);
    NewFrame();
    g_seen.clear();
    applied = DrawRecommendedSettings(suffix, changes, undoAvailable, &undoClicked);
    ImGui::Text("next row");
    EndFrame();
  }
  ImGuiWindow* Popup() {
    ImGuiContext& g = *GImGui;
    return g.OpenPopupStack.Size > 0 ? g.OpenPopupStack[0].Window : nullptr;
  }
  // Moves the mouse over the window until the item is hovered; false when it never is.
  bool HoverItem(ImGuiWindow* window, ImGuiID id) {
    if (!window) return false;
    ImRect r = window->Rect();
    for (float y = r.Min.y + 2; y < r.Max.y; y += 5) {
      for (float x = r.Min.x + 2; x < r.Max.x; x += 10) {
        Frame(ImVec2(x, y));
        if (GImGui->HoveredId == id) return true;
      }
    }
    return false;
  }
  // A click on the item: pressed in one frame, released in the next (when a button answers).
  bool Click(ImGuiWindow* window, const char* label) {
    ImGuiID id = window ? window->GetID(label) : 0;
    if (!HoverItem(window, id)) return false;
    ImVec2 at = ImGui::GetIO().MousePos;
    Frame(at, 1);
    Frame(at, 0);
    bool answered = applied;
    Frame(at);  // the popup it opened, drawn at its size
    applied = applied || answered;
    return true;
  }
  ImGuiWindow* Page() { return ImGui::FindWindowByName("##test"); }
  std::string suffix = "pc";
};

// First of the control's tests: the variable is read at the control's first draw of the run.
TEST_F(Recommended, OpenAtStartOncePerRun) {
  _putenv("LANTHORN_REC_OPEN=1");
  suffix = "first";
  Frame(ImVec2(-100, -100));
  Frame(ImVec2(-100, -100));
  ASSERT_NE(Popup(), nullptr) << "opened without a click";
  ASSERT_TRUE(Click(Popup(), "Close"));
  suffix = "second";
  Frame(ImVec2(-100, -100));
  Frame(ImVec2(-100, -100));
  EXPECT_EQ(Popup(), nullptr) << "once per run";
  _putenv("LANTHORN_REC_OPEN=");
}

TEST_F(Recommended, NoChangesOnlyClose) {
  Frame(ImVec2(-100, -100));
  ASSERT_TRUE(Click(Page(), "Recommended for this PC##recpc"));
  ASSERT_NE(Popup(), nullptr);
  EXPECT_TRUE(Seen("This PC"));
  EXPECT_TRUE(Seen("Your settings already match the recommendation."));
  EXPECT_TRUE(Seen(std::string("Rated: ") + PcTierName(RatePc().tier)));
  EXPECT_FALSE(Seen("Will change"));
  EXPECT_FALSE(Seen("Apply"));
  const PcRating& rating = RatePc();
  char screen[96];
  std::snprintf(screen, sizeof(screen), "Screen %dx%d at %d Hz, %d processor threads", rating.screenWidth,
                rating.screenHeight, rating.refresh, rating.processors);
  EXPECT_TRUE(Seen(screen)) << screen;
  EXPECT_FALSE(Seen("Undo")) << "no Undo unless offered";
  EXPECT_FALSE(Click(Page(), "Undo##recundopc"));
  EXPECT_FALSE(applied);
  ASSERT_TRUE(Click(Popup(), "Close"));
  EXPECT_FALSE(applied);
  Frame(ImVec2(-100, -100));
  EXPECT_EQ(Popup(), nullptr);
  EXPECT_FALSE(undoClicked);
}

TEST_F(Recommended, ApplyIsTrueInOneFrameAndUndo) {
  changes = {"Resolution: 1920x1080", "Anti-aliasing: 4x"};
  undoAvailable = true;
  Frame(ImVec2(-100, -100));
  ASSERT_TRUE(Click(Page(), "Recommended for this PC##recpc"));
  ASSERT_NE(Popup(), nullptr);
  EXPECT_TRUE(Seen("Will change"));
  EXPECT_TRUE(Seen("Resolution: 1920x1080"));
  EXPECT_TRUE(Seen("Anti-aliasing: 4x"));
  EXPECT_FALSE(Seen("Your settings already match"));
  ImGuiWindow* popup = Popup();
  ImGuiID apply = popup->GetID("Apply");
  ASSERT_TRUE(HoverItem(popup, apply));
  ImVec2 at = ImGui::GetIO().MousePos;
  Frame(at, 1);
  EXPECT_FALSE(applied);
  Frame(at, 0);
  EXPECT_TRUE(applied) << "the frame of the click";
  Frame(at);
  EXPECT_FALSE(applied) << "and no other";
  EXPECT_EQ(Popup(), nullptr);

  EXPECT_FALSE(undoClicked);
  ASSERT_TRUE(Click(Page(), "Undo##recundopc"));
  EXPECT_TRUE(undoClicked);
  EXPECT_EQ(Popup(), nullptr) << "Undo opens nothing";
}


TEST_F(Gui, TranslationsThroughTheHooks) {
  WriteFile(Lang("fr"),
            "# the test's French\r\n"
            "Game folder = Dossier du jeu\r\n"
            "Rated: %s = Note : %s\r\n"
            "Saved %d files = Enregistré %n fichiers\r\n"
            "Left %d = Gauche %s\r\n");
  std::string log = StandardErrorOf([] { LoadTranslations("fr"); });
  EXPECT_EQ(CurrentLanguage(), "fr");
  EXPECT_NE(log.find("lang\\fr.txt line 4: Saved %d files: the translation changes the text's printf conversions"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("line 5: Left %d"), std::string::npos) << log;
  ImGui::SetTextHooks(TranslateFormatHook, RecordingTextHook);
  g_seen.clear();
  NewFrame();
  ImGui::TextUnformatted("Game folder");
  ImGui::Text("Rated: %s", "5");
  ImGui::Text("Saved %d files", 3);
  ImGui::Button("Game folder##id");
  EndFrame();
  EXPECT_TRUE(Seen("Dossier du jeu"));
  EXPECT_TRUE(Seen("Note : 5"));
  EXPECT_TRUE(Seen("Saved 3 files"));  // the dropped entry: shown in English
  EXPECT_FALSE(Seen("Game folder"));
  // The same text twice in a frame gives the same pointer.
  NewFrame();
  EXPECT_EQ(Translate("Game folder"), Translate("Game folder"));
  EndFrame();

  // A missing or empty file shows English, and the pointer given comes back.
  for (const char* code : {"xx", "empty"}) {
    WriteFile(Lang("empty"), "");
    LoadTranslations(code);
    EXPECT_EQ(CurrentLanguage(), code);
    const char* text = "Game folder";
    EXPECT_EQ(Translate(text), text);
    EXPECT_EQ(TranslateFormatHook("Rated: %s"), std::string("Rated: %s"));
  }
  // A code that is no file name reads nothing.
  LoadTranslations("..\\fr");
  EXPECT_STREQ(Translate("Game folder"), "Game folder");
  LoadTranslations("en");
}

TEST_F(Gui, TranslationsSurviveALanguageChangeInTheFrame) {
  WriteFile(Lang("fr"), "Game folder = Dossier du jeu\r\n");
  WriteFile(Lang("de"), "Game folder = Spielordner\r\n");
  LoadTranslations("fr");
  NewFrame();
  const char* french = Translate("Game folder");
  LoadTranslations("de");  // as SetLanguage does when a language is picked in the middle of a frame
  EXPECT_STREQ(french, "Dossier du jeu");  // still valid until the frame is on screen
  EXPECT_STREQ(Translate("Game folder"), "Spielordner");
  EndFrame();
  LoadTranslations("en");
}

TEST_F(Gui, HugeAndBrokenLangFiles) {
  // More than 16 MiB, 100,000 lines and bytes that are no UTF-8: read in bounded time, cut, no crash.
  std::string text;
  text.reserve(18 << 20);
  for (int i = 0; i < 100000; ++i) text += "Text " + std::to_string(i) + " = \xC3\x28\xFF " + std::to_string(i) + "\n";
  while (text.size() < (17u << 20)) text += "# " + std::string(1000, '#') + "\n";
  text += "Beyond the cut = Au-delà\n";
  WriteFile(Lang("big"), text);
  DWORD start = GetTickCount();
  std::string log = StandardErrorOf([] { LoadTranslations("big"); });
  EXPECT_LT(GetTickCount() - start, 20000u);
  EXPECT_NE(log.find("larger than 16 MiB"), std::string::npos) << log;
  EXPECT_STREQ(Translate("Beyond the cut"), "Beyond the cut");
  EXPECT_STREQ(Translate("Text 99999"), "\xC3\x28\xFF 99999");
  NewFrame();
  ImGui::TextUnformatted("Text 5");  // drawn with the missing-glyph mark, without a fault
  EndFrame();
  LoadTranslations("en");
}

// The Windows Fonts folder, when it lies in the tests' own Wine prefix (one that tools/wine-run.sh
// makes in the folder LANTHORN_TEST_PREFIXES names); empty anywhere else, with the reason: the tests
// put fonts there and in the prefix's font list for a while, which they never do to a system of its own.
std::string TestPrefixFontsFolder(std::string* why) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  const std::string fonts = std::string(windows) + "\\Fonts";
  using UnixName = char*(CDECL*)(const WCHAR*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  const char* prefix = std::getenv("WINEPREFIX");
  const char* cache = std::getenv("LANTHORN_TEST_PREFIXES");
  if (!unixName || !prefix || !cache) {
    *why = "not in the tests' own Wine prefix";
    return {};
  }
  std::string prefixPath = prefix;
  if (prefixPath.rfind(std::string(cache) + "/wineprefix-", 0) != 0) {
    *why = "the Wine prefix " + prefixPath + " is not one of the tests' own";
    return {};
  }
  std::wstring wide(fonts.begin(), fonts.end());
  char* unixPath = unixName(wide.c_str());
  std::string folder = unixPath ? unixPath : "";
  if (unixPath) HeapFree(GetProcessHeap(), 0, unixPath);
  if (folder.rfind(prefixPath + "/", 0) != 0) {
    *why = "the Fonts folder " + folder + " lies outside the prefix " + prefixPath;
    return {};
  }
  return fonts;
}

std::vector<unsigned> Codepoints(const std::string& utf8) {
  std::vector<unsigned> out;
  for (const char* p = utf8.c_str(); *p;) {
    unsigned c = 0;
    int n = ImTextCharFromUtf8(&c, p, nullptr);
    if (n <= 0) break;
    out.push_back(c);
    p += n;
  }
  return out;
}

const std::vector<ImFont*> SixFonts() {
  return {BodyFont, SmallFont, HeadingFont, SmallHeadingFont, TitleFont, LargeHeadingFont};
}

TEST_F(Gui, LanguageNamesAreDrawnWithoutACjkFont) {
  // Every letter of every language's own name has a glyph in all six fonts before any CJK font of
  // the system is merged: the CJK names come from the embedded glyphs.
  for (const InterfaceLanguage& l : LanguageList()) {
    for (unsigned c : Codepoints(l.name)) {
      for (ImFont* f : SixFonts())
        EXPECT_TRUE(f->IsGlyphInFont(static_cast<ImWchar>(c))) << l.code << " U+" << std::hex << c;
    }
  }
  EXPECT_FALSE(BodyFont->IsGlyphInFont(0x3042)) << "a letter of no name is not embedded";
  // The embedded glyphs are each font's last source, behind the faces of its own.
  for (ImFont* f : SixFonts()) EXPECT_EQ(f->Sources.back()->FontData, LanguageNamesFont().data);
  NewFrame();
  for (const InterfaceLanguage& l : LanguageList()) ImGui::TextUnformatted(LanguageLabel(l.code).c_str());
  EndFrame();
}

TEST_F(Gui, CjkFontOfTheSystemIsOneCopySharedByTheSixFonts) {
  std::string why;
  const std::string fonts = TestPrefixFontsFolder(&why);
  if (fonts.empty()) GTEST_SKIP() << "the Fonts folder is left alone: " << why;
  std::string meiryo = fonts + "\\meiryo.ttc";
  DeleteFileA(meiryo.c_str());
  EXPECT_EQ(FindCjkFontFile("zh-Hant"), "");
  // With one installed under a name the launcher looks for, all six fonts draw from it.
  std::string source = EnvPath("LANTHORN_CJK_FONT");
  ASSERT_TRUE(CopyFileA(source.c_str(), meiryo.c_str(), FALSE)) << source;
  EXPECT_TRUE(SamePathText(FindCjkFontFile("ja"), meiryo));
  EXPECT_TRUE(MergeCjkFont("ja"));
  for (ImFont* f : SixFonts()) EXPECT_TRUE(f->IsGlyphInFont(0x3042));
  // One copy of each face for the process: the embedded three, the language names and the file.
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  std::vector<const void*> faces;
  for (const ImFontConfig& c : atlas->Sources) {
    if (std::find(faces.begin(), faces.end(), c.FontData) == faces.end()) faces.push_back(c.FontData);
  }
  EXPECT_EQ(faces.size(), 5u);
  // The system's face comes before the embedded names: 日 is drawn from it.
  for (ImFont* f : SixFonts()) EXPECT_EQ(f->Sources.back()->FontData, LanguageNamesFont().data);
  NewFrame();
  ImGui::TextUnformatted("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  const ImFontGlyph* day = ImGui::GetFontBaked()->FindGlyph(0x65E5);
  ASSERT_NE(day, nullptr);
  EXPECT_NE(BodyFont->Sources[day->SourceIdx]->FontData, LanguageNamesFont().data);
  EndFrame();
  // A Cyrillic letter in a heading comes from EB Garamond.
  EXPECT_TRUE(HeadingFont->IsGlyphInFont(0x0416));
  EXPECT_TRUE(TitleFont->IsGlyphInFont(0x00E9));
  int sources = BodyFont->Sources.Size;
  EXPECT_FALSE(MergeCjkFont("ja"));  // once per font file
  EXPECT_EQ(BodyFont->Sources.Size, sources);
  DeleteFileA(meiryo.c_str());
}

TEST_F(Gui, FreeCjkFontOfTheSystemsFontList) {
  std::string why;
  const std::string fonts = TestPrefixFontsFolder(&why);
  if (fonts.empty()) GTEST_SKIP() << "the font list is left alone: " << why;
  for (const char* windowsFont : {"YuGothM.ttc", "meiryo.ttc", "msgothic.ttc"})
    DeleteFileA((fonts + "\\" + windowsFont).c_str());
  // A free Japanese font the system lists (as Wine lists the Unix fonts it maps), by its full path.
  const std::string vlGothic = EnvPath("LANTHORN_CJK_FONT");
  const char* key = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key, "VL Gothic (TrueType)", REG_SZ, vlGothic.c_str(),
                            static_cast<DWORD>(vlGothic.size() + 1)),
            ERROR_SUCCESS);
  EXPECT_TRUE(SamePathText(FindCjkFontFile("ja"), vlGothic)) << FindCjkFontFile("ja");
  EXPECT_FALSE(SamePathText(FindCjkFontFile("ko"), vlGothic)) << "it has no Korean letters";
  EXPECT_TRUE(MergeCjkFont("ja"));
  for (ImFont* f : SixFonts()) EXPECT_TRUE(f->IsGlyphInFont(0x3042));
  RegDeleteKeyValueA(HKEY_CURRENT_USER, key, "VL Gothic (TrueType)");
}

TEST_F(Gui, BackdropChangesEveryTenSecondsAndCrossFades) {
  std::string folder = LauncherFolder() + "\\QuennetFix\\backgrounds";
  DeleteFolderTree(folder);
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  std::string fixtures = EnvPath("LANTHORN_PICTURES");
  // Newest first: the damaged file, then the two good pictures.
  for (const char* name : {"b.png", "a.jpg", "damaged.png"}) {
    std::string bytes;
    ASSERT_TRUE(ReadFileToString(fixtures + "\\" + name, bytes)) << name;
    WriteFile(folder + "\\" + name, bytes);  // written now, so in this order of age
    Sleep(30);
  }
  SaveBackdropShowSetting(2);
  auto state = std::make_unique<LauncherState>();
  PictureList& list = state->backdrop;
  auto waitForPicture = [&](const BackdropPicture* before) {
    for (int i = 0; i < 400 && list.current.texture == before->texture; ++i) {
      NewFrame(0.0001f);
      UpdateBackdrop(*state, renderer_);
      Sleep(10);
    }
  };
  std::string log = StandardErrorOf([&] {
    NewFrame();
    UpdateBackdrop(*state, renderer_);
    EXPECT_EQ(list.sources.size(), 3u);
    BackdropPicture none;
    waitForPicture(&none);
  });
  ASSERT_NE(list.current.texture, nullptr);
  EXPECT_NE(log.find("damaged.png is skipped"), std::string::npos) << log;
  EXPECT_EQ(list.shown, 1);  // the damaged newest file was passed over
  SDL_Texture* first = list.current.texture;
  double changed = list.changedAt;
  // Nothing new before 10 s have passed.
  while (ImGui::GetTime() - changed < 9.9) {
    NewFrame(0.25f);
    UpdateBackdrop(*state, renderer_);
    EXPECT_EQ(list.job, nullptr);
  }
  NewFrame(0.3f);
  UpdateBackdrop(*state, renderer_);
  EXPECT_NE(list.job, nullptr);
  BackdropPicture old = list.current;
  StandardErrorOf([&] { waitForPicture(&old); });
  ASSERT_NE(list.current.texture, first);
  EXPECT_EQ(list.previous.texture, first);
  // At 0.75 s of the 1.5 s cross-fade: the previous picture at full opacity, the new one at half.
  while (ImGui::GetTime() - list.changedAt < 0.75) NewFrame(0.75f - static_cast<float>(ImGui::GetTime() - list.changedAt));
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  int before = dl->VtxBuffer.Size;
  DrawBackdropPicture(dl, list.previous, 1280, 720, 1.0f);
  int middle = dl->VtxBuffer.Size;
  DrawBackdropPicture(dl, list.current, 1280, 720,
                      static_cast<float>((ImGui::GetTime() - list.changedAt) / 1.5));
  ASSERT_GT(middle, before);
  ASSERT_GT(dl->VtxBuffer.Size, middle);
  EXPECT_EQ(dl->VtxBuffer[before].col >> 24, 255u);
  EXPECT_NEAR(static_cast<double>(dl->VtxBuffer[middle].col >> 24), 127.0, 1.0);
  // The 1920-pixel picture is shown from its 960-pixel half.
  EXPECT_EQ(list.current.width, 960);
  EndFrame();
  ReleaseBackdrop(list);
  SaveBackdropShowSetting(0);
}

TEST_F(Gui, OversizedAndTruncatedPicturesAreSkipped) {
  std::string fixtures = EnvPath("LANTHORN_PICTURES");
  PictureJob job;
  job.sources = {fixtures + "\\huge.png", fixtures + "\\truncated.png", fixtures + "\\truncated.jpg",
                 fixtures + "\\a.jpg"};
  std::string log = StandardErrorOf([&] { RunPictureJob(&job); });
  EXPECT_EQ(job.done.load(), 1);
  EXPECT_GE(job.loaded, 2);  // the cut JPEG may still give the rows it has
  ASSERT_NE(job.pixels, nullptr);
  EXPECT_NE(log.find("huge.png is skipped"), std::string::npos) << log;
  EXPECT_NE(log.find("truncated.png is skipped"), std::string::npos) << log;
  std::free(job.pixels);
  // A list of nothing but bad files gives no picture.
  PictureJob bad;
  bad.sources = {fixtures + "\\huge.png", fixtures + "\\damaged.png", fixtures + "\\truncated.png"};
  StandardErrorOf([&] { RunPictureJob(&bad); });
  EXPECT_EQ(bad.pixels, nullptr);
  EXPECT_EQ(bad.done.load(), 1);
}

TEST_F(Gui, PictureFilesNewestFirst) {
  std::string folder = LauncherFolder() + "\\listing";
  DeleteFolderTree(folder);
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  for (const char* name : {"old.PNG", "x.gif", "y.jpg.txt", "new.jpeg"}) {
    WriteFile(folder + "\\" + name, "x");
    Sleep(30);
  }
  std::vector<std::string> list = {"kept"};
  ListPictureFiles(folder, list, 300);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", folder + "\\new.jpeg", folder + "\\old.PNG"}));
  list.clear();
  ListPictureFiles(folder, list, 1);
  EXPECT_EQ(list, std::vector<std::string>{folder + "\\new.jpeg"});
  ListPictureFiles(folder + "\\none", list, 5);
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(Gui, BackdropDrawing) {
  // Cover fit: a 4:3 picture in a 16:9 window loses rows, 35 % of them at the top.
  NewFrame();
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  int v = dl->VtxBuffer.Size;
  DrawCoverImage(dl, static_cast<ImTextureID>(7), 4.0f / 3, 1280, 720, IM_COL32_WHITE);
  const float r = (4.0f / 3) / (16.0f / 9);
  EXPECT_NEAR(dl->VtxBuffer[v].uv.y, (1 - r) * 0.35f, 1e-5);
  EXPECT_NEAR(dl->VtxBuffer[v + 2].uv.y, (1 - r) * 0.35f + r, 1e-5);
  EXPECT_NEAR(dl->VtxBuffer[v].uv.x, 0.0f, 1e-6);
  // A small picture is drawn over its blurred self, contained and faded at its sides.
  BackdropPicture small;
  small.texture = reinterpret_cast<SDL_Texture*>(8);
  small.blurTexture = reinterpret_cast<SDL_Texture*>(9);
  small.width = 640;
  small.height = 480;
  v = dl->VtxBuffer.Size;
  DrawBackdropPicture(dl, small, 1920, 1080, 1.0f);
  ASSERT_EQ(dl->VtxBuffer.Size - v, 16);  // the blurred fill and three strips
  EXPECT_EQ(dl->VtxBuffer[v].col, IM_COL32(150, 150, 150, 255));
  EXPECT_EQ(dl->VtxBuffer[v + 4].col >> 24, 0u);   // left strip's outer corner
  EXPECT_EQ(dl->VtxBuffer[v + 5].col >> 24, 255u);
  EXPECT_NEAR(dl->VtxBuffer[v + 4].pos.x, (1920 - 640 * 2.25f) / 2, 0.01);
  // A picture that covers with at most 1.3 times enlargement is drawn once.
  BackdropPicture big = small;
  big.width = 1280;
  big.height = 1024;
  v = dl->VtxBuffer.Size;
  DrawBackdropPicture(dl, big, 1280, 800, 1.0f);
  EXPECT_EQ(dl->VtxBuffer.Size - v, 4);
  // A wide panorama spans the width and fades at top and bottom.
  BackdropPicture wide = small;
  wide.width = 4000;
  wide.height = 500;
  v = dl->VtxBuffer.Size;
  DrawBackdropPicture(dl, wide, 1920, 1080, 1.0f);
  ASSERT_EQ(dl->VtxBuffer.Size - v, 16);
  EXPECT_EQ(dl->VtxBuffer[v + 4].col >> 24, 0u);
  EXPECT_EQ(dl->VtxBuffer[v + 6].col >> 24, 255u);
  // The landscape does not move from frame to frame, and a window 0 wide gets no hills.
  auto landscape = [&](float w) {
    ImDrawList* d = ImGui::GetForegroundDrawList();
    int from = d->VtxBuffer.Size;
    DrawFallbackScene(d, w, 720);
    std::vector<ImDrawVert> out(d->VtxBuffer.Data + from, d->VtxBuffer.Data + d->VtxBuffer.Size);
    return out;
  };
  std::vector<ImDrawVert> a = landscape(1280), b = landscape(1280), none = landscape(0);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(ImDrawVert)), 0);
  EXPECT_GT(a.size(), 4 * 4 * (1280 / 6));
  for (const ImDrawVert& p : none) {
    for (ImU32 hill : {IM_COL32(30, 50, 37, 255), IM_COL32(21, 38, 27, 255), IM_COL32(13, 27, 18, 255),
                       IM_COL32(6, 15, 10, 255)})
      EXPECT_NE(p.col, hill);
  }
  EndFrame();
}

TEST_F(Gui, BackdropDimming) {
  PictureList list;
  list.current.texture = reinterpret_cast<SDL_Texture*>(3);
  list.current.width = 1280;
  list.current.height = 720;
  auto dimAlpha = [&](float brightness) {
    list.current.brightness = brightness;
    NewFrame();
    list.changedAt = ImGui::GetTime() - 5;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    int v = dl->VtxBuffer.Size;
    DrawBackdrop(dl, 1280, 720, list);
    // After the fill and the picture comes the dimming rectangle (one colour), when there is one,
    // before the top band (a gradient).
    ImU32 a = dl->VtxBuffer[v + 8].col, b = dl->VtxBuffer[v + 10].col;
    EndFrame();
    return a == b && (a & 0x00FFFFFF) == IM_COL32(3, 9, 5, 0) ? static_cast<int>(a >> 24) : 0;
  };
  EXPECT_EQ(dimAlpha(200), 130);
  EXPECT_EQ(dimAlpha(100), 42);
  EXPECT_EQ(dimAlpha(120), 70);
  EXPECT_EQ(dimAlpha(70), 0);
}

TEST_F(Gui, OrnamentsAndEffects) {
  NewFrame();
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  // The notched panel leaves its four 10-unit corner squares free.
  int v = dl->VtxBuffer.Size;
  FillNotchedPanel(dl, 100, 100, 300, 200, IM_COL32_WHITE);
  for (int i = v; i < dl->VtxBuffer.Size; ++i) {
    ImVec2 p = dl->VtxBuffer[i].pos;
    bool inCorner = (p.x < 110 || p.x > 290) && (p.y < 110 || p.y > 190);
    EXPECT_FALSE(inCorner && p.x > 100 && p.x < 300 && p.y > 100 && p.y < 200) << p.x << "," << p.y;
  }
  // The window frame's crest reaches 7 units below the top edge.
  v = dl->VtxBuffer.Size;
  DrawOrnateFrame(dl, 880, 640);
  float crestTop = 1e9f;
  for (int i = v; i < dl->VtxBuffer.Size; ++i) {
    const ImDrawVert& p = dl->VtxBuffer[i];
    if (p.col == IM_COL32(84, 79, 71, 255) && std::fabs(p.pos.x - 440) < 0.01f) crestTop = std::min(crestTop, p.pos.y);
  }
  EXPECT_NEAR(crestTop, 7.0f, 0.01f);
  EndFrame();

  // The effects' arithmetic.
  EXPECT_TRUE(IsLeftOfMapEdge(0.05f, 0.05f));
  EXPECT_FALSE(IsLeftOfMapEdge(0.06f, 0.05f));
  EXPECT_FALSE(IsLeftOfMapEdge(0.0f, 1.5f));
  EXPECT_FALSE(HitsCardArea(0.32f + 0.08f * 0.42f - 1e-4f, 0.5f));
  EXPECT_TRUE(HitsCardArea(0.32f + 0.08f * 0.42f + 1e-4f, 0.5f));
  uint32_t n = 5u * 2147483647u + 3u * 374761393u + 4u * 668265263u;
  EXPECT_FLOAT_EQ(ValueNoise2D(5, 3, 4), HashUnit(n));
  EXPECT_NEAR(ValueNoise2D(5, 3.9999f, 4), ValueNoise2D(5, 4.0f, 4), 1e-3);
  ImVec2 uv0, uv1;
  CoverFitUv(1920, 1080, 300, 300, &uv0, &uv1);
  EXPECT_FLOAT_EQ(uv0.x, 0.21875f);
  EXPECT_FLOAT_EQ(uv1.x, 0.78125f);
  EXPECT_FLOAT_EQ(uv0.y, 0.0f);
  CoverFitUv(100, 0, 1, 1, &uv0, &uv1);  // height 0 counts as 1
  EXPECT_GT(uv0.x, 0.49f);
  std::vector<std::pair<int, float>> items = {{1, -0.5f}, {2, 3.0f}, {3, -4.0f}};
  SortByMagnitude(items);
  EXPECT_EQ(items[0].first, 3);
  EXPECT_EQ(items[2].first, 1);
}

TEST_F(Gui, Widgets) {
  // A disabled button never reports a click.
  ImGuiIO& io = ImGui::GetIO();
  bool clicked = false;
  for (int frame = 0; frame < 6; ++frame) {
    io.AddMousePosEvent(50, 50);
    if (frame == 2) io.AddMouseButtonEvent(0, true);
    if (frame == 3) io.AddMouseButtonEvent(0, false);
    NewFrame();
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    clicked |= StyledButton("PLAY", 170, 54, LargeHeadingFont, false);
    ImGui::SetCursorScreenPos(ImVec2(20, 100));
    clicked |= StyledSmallButton("Save", 100, 40, false);
  }
  EndFrame();
  EXPECT_FALSE(clicked);
  // A title that leaves less than 60 units draws no rule.
  NewFrame();
  ImGui::SetCursorPos(ImVec2(20, 20));
  ImGui::BeginChild("narrow", ImVec2(200, 100));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  int v = dl->VtxBuffer.Size;
  DrawSectionHeading("Graphics and display settings");
  int withTitleOnly = dl->VtxBuffer.Size - v;
  ImGui::EndChild();
  ImGui::SetCursorPos(ImVec2(20, 200));
  ImGui::BeginChild("wide", ImVec2(900, 100));
  dl = ImGui::GetWindowDrawList();
  v = dl->VtxBuffer.Size;
  DrawSectionHeading("Graphics and display settings");
  EXPECT_GT(dl->VtxBuffer.Size - v, withTitleOnly + 40);
  ImGui::EndChild();
  // A choice outside the range shows an empty preview.
  int index = 7;
  const char* texts[] = {"One", "Two"};
  EXPECT_FALSE(ChoiceCombo("c", &index, texts, 2, nullptr));
  EXPECT_EQ(index, 7);
  EndFrame();
}

TEST_F(Gui, PathsAreDrawnAsUtf8) {
  std::wstring wide = AnsiToWide(LauncherFolder()) + L"\\Odd \u00FCn\u00EF";
  std::string ansi = WideToAnsiPath(wide);
  ASSERT_FALSE(ansi.empty());
  auto state = std::make_unique<LauncherState>();
  GameEntry g;
  g.kind = kKindSaldrisXbox;
  g.location = ansi;
  state->games.push_back(g);
  g_seen.clear();
  ImGui::SetTextHooks(nullptr, RecordingTextHook);
  NewFrame();
  DrawGameList(*state);
  EndFrame();
  ImGui::SetTextHooks(nullptr, nullptr);
  EXPECT_TRUE(Seen("Odd \xC3\xBCn\xC3\xAF"));
  EXPECT_EQ(AnsiToUtf8(ansi).substr(AnsiToUtf8(ansi).size() - 9), "Odd \xC3\xBCn\xC3\xAF");

  // A port's end names its log's folder in the status line and the problem box.
  state->gameLog = ansi + "\\saldris.log";
  state->gameTitle = state->sessionTitle = "Saldris";
  g_askedTexts.clear();
  AskFunction ask = AskUser;
  AskUser = RecordingAsk;
  OnPortExited(*state, 0xC0000005u);
  AskUser = ask;
  EXPECT_NE(state->statusText.find("saldris.log in " + AnsiToUtf8(ansi) + "."), std::string::npos) << state->statusText;
  ASSERT_EQ(g_askedTexts.size(), 1u);
  // The box's text is the status text and the hint about reports.
  EXPECT_EQ(g_askedTexts[0].rfind(state->statusText + "\n\nIf it keeps happening, please report it:", 0), 0u);
  DeleteFolderTree(LauncherFolder() + "\\Logs");
}

// The Problems block: with a report made, the zip and the page buttons and "Saved:" with the zip's
// path, also when it went to the temporary folder; after a failed report neither.
TEST_F(Gui, ProblemsBlockShowsTheSavedZip) {
  LauncherState state;
  char temp[MAX_PATH + 1] = {};
  GetTempPathA(sizeof(temp), temp);
  const std::string zip = std::string(temp) + "Lanthorn reports\\Lanthorn report 2026-12-16 132938.zip";
  struct Case {
    std::string zip, error;
    bool shown;
  } cases[] = {{zip, "", true}, {zip, "The report couldn't be written (is the disk full?).", false}, {"", "", false}};
  for (const Case& c : cases) {
    LastReportZip() = c.zip;
    LastReportError() = c.error;
    ImGui::SetTextHooks(nullptr, RecordingTextHook);
    g_seen.clear();
    NewFrame();
    DrawReportProblem(state);
    EndFrame();
    EXPECT_TRUE(Seen("Report a problem"));
    EXPECT_TRUE(Seen("Open the issues on GitHub"));
    EXPECT_EQ(Seen("Saved: " + zip), c.shown) << c.error;
    EXPECT_EQ(Seen("Show the zip"), c.shown) << c.error;
    EXPECT_EQ(Seen("Open the report page"), c.shown) << c.error;
  }
  LastReportZip().clear();
  LastReportError().clear();
}

TEST(Mends, ExitCodesKeepUnknownApart) {
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  std::string cmd = std::string(system) + "\\cmd.exe";
  struct Row {
    const char* args;
    uint32_t code;
  } rows[] = {{"cmd /c exit -1", 0xFFFFFFFFu}, {"cmd /c exit 0", 0}, {"cmd /c exit 3", 3}};
  for (const Row& r : rows) {
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::string line = r.args;
    ASSERT_TRUE(CreateProcessA(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi));
    WaitForSingleObject(pi.hProcess, 30000);
    std::optional<uint32_t> code = ReadGameExitCode(pi.hProcess);
    ASSERT_TRUE(code.has_value()) << r.args;  // a game's exit(-1) is a real code, not "unknown"
    EXPECT_EQ(*code, r.code) << r.args;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  EXPECT_FALSE(ReadGameExitCode(nullptr).has_value());
}

TEST(Mends, TheProbeLowersOnlyAPcEditionsSettings) {
  VulkanProbeInfo software;
  software.state = 1;
  software.software = true;
  for (bool pcEdition : {false, true}) {
    auto state = std::make_unique<LauncherState>();
    state->pcStatus.exeRead = pcEdition;
    ApplyFixGraphicsPreset(state->fix, kFixPresetHigh);
    state->probePending = true;
    ApplyGraphicsProbe(*state, VulkanProbeInfo());  // no answer yet
    EXPECT_TRUE(state->probePending);
    ApplyGraphicsProbe(*state, software);
    EXPECT_FALSE(state->probePending);
    EXPECT_EQ(state->statusText.find("Balanced graphics chosen") != std::string::npos, pcEdition);
    EXPECT_EQ(MatchFixGraphicsPreset(state->fix), pcEdition ? kFixPresetBalanced : kFixPresetHigh);
  }
}

// A folder dropped on the window: its tile is chosen and a page shown gives way to the front screen;
// a drop that adds nothing changes nothing.
TEST_F(Gui, DroppedGameChoosesItsTile) {
  const std::string ini = LauncherFolder() + "\\Lanthorn.ini";
  std::string kept;
  const bool hadIni = ReadFileToString(ini, kept);
  const std::string game = LauncherFolder() + "\\dropped PC game";
  CreateDirectoryA(game.c_str(), nullptr);
  ASSERT_TRUE(WriteFileFromString(game + "\\quennet.exe", "MZ"));
  LauncherState state;
  state.showFront = false;
  FrontTile = 0;
  TransitionRecord.start = -1;
  NewFrame();
  AddDroppedGame(state, "");
  AddDroppedGame(state, (LauncherFolder() + "\\no game here").c_str());
  EXPECT_EQ(FrontTile, 0);
  EXPECT_LT(TransitionRecord.start, 0);
  AddDroppedGame(state, AnsiToUtf8(game).c_str());
  ASSERT_EQ(state.games.size(), 1u);
  EXPECT_EQ(state.games[0].kind, kKindQuennetPc);
  EXPECT_EQ(FrontTile, 2);
  EXPECT_GE(TransitionRecord.start, 0) << "the front screen comes back";
  EXPECT_EQ(TransitionRecord.kind, 0);
  // The same folder again adds nothing and starts nothing.
  TransitionRecord.start = -1;
  state.showFront = true;
  FrontTile = 1;
  const int selected = state.selected;
  AddDroppedGame(state, AnsiToUtf8(game).c_str());
  if (state.selected == selected) {
    EXPECT_EQ(FrontTile, 1);
  }
  EXPECT_LT(TransitionRecord.start, 0);
  EndFrame();
  TransitionRecord.start = -1;
  if (hadIni) {
    WriteFileFromString(ini, kept);
  } else {
    DeleteFileA(ini.c_str());
  }
}
