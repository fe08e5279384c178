#include "app/settings.h"

#include <windows.h>

#include <mutex>

#include "app/app.h"
#include "app/cfg/cfg.h"
#include "app/files.h"
#include "app/window_internal.h"
#include "text/text.h"

namespace app {

// The attached displays' device names without their "\\.\" prefix.
std::vector<std::string> AttachedDisplays() {
  std::vector<std::string> out;
  DISPLAY_DEVICEW dev{};
  dev.cb = sizeof dev;
  for (DWORD n = 0; n < 16 && EnumDisplayDevicesW(nullptr, n, &dev, 0); ++n) {
    if (dev.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) {
      std::wstring name = dev.DeviceName;
      if (name.rfind(L"\\\\.\\", 0) == 0) name = name.substr(4);
      if (!name.empty()) out.push_back(text::Utf8(name));
    }
    dev = DISPLAY_DEVICEW{};
    dev.cb = sizeof dev;
  }
  return out;
}

namespace {

using logx::Level;

// Last mtime-independent guard: only one save at a time.
std::mutex g_save_lock;

}  // namespace

std::filesystem::path SettingsFile() {
  if (!Args().config.empty()) return Args().config;
  return ExeDir() / (kGame.settings_file && *kGame.settings_file ? kGame.settings_file : "settings.toml");
}

void LoadSettings() {
  std::filesystem::path file = SettingsFile();
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec))
    Fail(5, L"The settings file " + file.wstring() + L" is a folder, not a settings file.");
  std::string text;
  switch (ReadWholeFile(file, text, cfg::kMaxSettingsBytes)) {
    case ReadResult::Missing:
      logx::Write(Level::Info, "settings: %s not found; using the defaults", PathText(file).c_str());
      return;
    case ReadResult::TooLarge:
      Fail(5, L"The settings file " + file.wstring() + L" is too large to be a settings file.");
    case ReadResult::Failed:
      Fail(5, L"The settings file " + file.wstring() + L" couldn't be read.");
    case ReadResult::Ok:
      break;
  }
  std::string why;
  bool read;
  int taken = 0;
  {
    std::lock_guard lock(UiLock());
    read = ApplySettingsText(text, why, &taken);
  }
  if (!read) Fail(5, L"The settings file " + file.wstring() + L" is damaged: " + text::Wide(why));
  logx::Write(Level::Info, "settings: %d values from %s", taken, PathText(file).c_str());
}

bool Save(std::string* why_out) {
  std::lock_guard save(g_save_lock);
  std::filesystem::path file = SettingsFile();
  auto fail = [&](const std::string& why) {
    logx::Write(Level::Error, "settings: not saved: %s", why.c_str());
    if (why_out) *why_out = why;
    return false;
  };
  // Keys and tables the port does not know are kept: the file as it is now is the base.
  std::string text;
  switch (ReadWholeFile(file, text, cfg::kMaxSettingsBytes)) {
    case ReadResult::Missing:
      break;
    case ReadResult::TooLarge:
    case ReadResult::Failed:
      return fail(PathText(file) + " couldn't be read, so it was left as it is");
    case ReadResult::Ok:
      break;
  }
  std::string why, out;
  bool composed;
  {
    std::lock_guard lock(UiLock());
    composed = ComposeSettingsText(text, [](const cfg::Desc& d) { return PendingValue(d); }, out, why);
  }
  if (!composed) {
    bool damaged = why.rfind("is damaged", 0) == 0;
    return fail(damaged ? PathText(file) + " " + why + ", so it was left as it is"
                        : why + "; " + PathText(file) + " was left as it is");
  }
  if (!WriteFileAtomic(file, out, &why)) return fail(why);
  logx::Write(Level::Info, "settings: saved %s", PathText(file).c_str());
  return true;
}

}  // namespace app
