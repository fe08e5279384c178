// Booting the console executable, the game record's image list, relaunch and shutdown.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/relaunch.h"
#include "kernel/dispatch.h"
#include "kernel/files.h"
#include "kernel/internal.h"
#include "kernel/xbe.h"
#include "text/text.h"

namespace xnet {
// Closes the host sockets of the console's socket library; the network component defines it.
__attribute__((weak)) void CloseSockets() {}
}  // namespace xnet

namespace kernel {

Image g_image;

namespace {

std::filesystem::path g_saves;
DWORD g_main_thread = 0;  // the thread that booted the game: it runs the window's message loop

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// The path inside the game of the executable a launch path names ("\Device\CdRom0\x.xbe",
// "\Device\CdRom0;x.xbe", "d:\x.xbe").
std::string InnerPath(std::string path) {
  std::replace(path.begin(), path.end(), ';', '\\');
  std::string lower = text::Lower(path);
  for (const char* prefix : {"\\device\\cdrom0", "\\??\\d:", "d:"})
    if (lower.rfind(prefix, 0) == 0) return path.substr(std::strlen(prefix));
  return path;
}

[[noreturn]] void End(int code) {
  TidyDisks();
  logx::Write(logx::Level::Info, "Exit (%d)", code);
  logx::Flush();
  app::EndProcess(static_cast<unsigned>(code));
}

}  // namespace

void CallLoadedHook() {
  if (app::kGame.loaded) app::kGame.loaded();
}
void CallFileOpenedHook(const char* path) {
  if (app::kGame.file_opened) app::kGame.file_opened(path);
}
void CallFileReadHook(const char* path) {
  if (app::kGame.file_read) app::kGame.file_read(path);
}
void CheckRequiredFile(const char* path) {
  if (app::kGame.required_file && app::kGame.required_file(path)) app::MissingGameFile(path);
}

const char* ImageExe(std::string path) {
  const std::string lower = text::Lower(std::move(path));
  for (const app::ImageRow& row : app::kGame.images) {
    if (!row.image || !*row.image) continue;
    size_t n = std::strlen(row.image);
    if (lower.size() < n || lower.compare(lower.size() - n, n, row.image) != 0) continue;
    char before = lower.size() == n ? '\\' : lower[lower.size() - n - 1];
    if (before == '\\' || before == ';') return row.program;
  }
  return nullptr;
}

bool Boot(std::string& why) {
  auto fail = [&](const std::string& reason) {
    why = "boot: " + reason;
    return false;
  };
  g_main_thread = GetCurrentThreadId();
  app::g_crash_guest_stack = LogGuestStack;
  app::g_speed_changed = [](unsigned speed, bool held) {
    SetSpeed(speed);
    Freeze(held);
  };
  if (!dispatch::Build(&why)) return fail(why);
  std::filesystem::path game = app::GameLocation();
  g_saves = app::SavesDir();
  if (!MountDevices(game, g_saves, &why)) return fail(why);
  logx::Write(logx::Level::Info, "boot: game %s, saves in %s", app::PathText(game).c_str(), app::PathText(g_saves).c_str());

  // After a relaunch the launch file names the executable and carries the launch data.
  std::string executable = "default.xbe";
  std::vector<uint8_t> launch_data;
  if (app::Relaunched()) {
    app::LaunchFile launch;
    if (app::TakeLaunchFile(launch)) {
      if (!launch.image.empty()) executable = InnerPath(launch.image);
      launch_data = std::move(launch.data);
    }
  }
  size_t first = executable.find_first_not_of("\\/");
  executable = first == std::string::npos ? std::string() : executable.substr(first);

  std::vector<uint8_t> bytes;
  if (!ReadGameRoot(executable, bytes)) return fail("the executable " + executable + " was not found in the game");
  xbe::Image img;
  if (!xbe::Parse(bytes, img, why)) return fail("the executable " + executable + " cannot be used: " + why);
  logx::Write(logx::Level::Info, "boot: %s, title %08X \"%s\", base %08X, %u sections, entry %08X%s", executable.c_str(),
              img.certificate.title_id, img.certificate.title.c_str(), img.base, static_cast<unsigned>(img.sections.size()),
              img.entry, img.debug ? " (debug)" : "");
  if (!dispatch::Find(img.entry))
    return fail("the executable's entry point " + Hex(img.entry) +
                " has no recompiled function: this build was made from another executable");

  // Memory and the image: headers at the base, preloaded sections at their addresses.
  const char* mem_why = nullptr;
  if (!mem::MapImage(img.base + img.image_size, &mem_why)) return fail(std::string("guest memory: ") + mem_why);
  std::memcpy(Host(img.base), bytes.data(), std::min<size_t>(img.headers_size, bytes.size()));
  g_image = Image{};
  g_image.path = executable;
  g_image.base = img.base;
  g_image.entry = img.entry;
  g_image.title_id = img.certificate.title_id;
  uint32_t table = Load32(img.base + 0x120);
  for (size_t i = 0; i < img.sections.size(); ++i) {
    const xbe::Section& s = img.sections[i];
    g_image.sections.push_back({s.name, s.virtual_address, s.virtual_size, s.file_offset, s.file_size});
    if (!(s.flags & xbe::kSectionPreload)) continue;
    std::memcpy(Host(s.virtual_address), bytes.data() + s.file_offset, s.file_size);
    Store32(table + static_cast<uint32_t>(i) * 0x38 + 0x18, 1);  // loaded once
  }
  g_image.bytes = std::move(bytes);

  // Kernel variables, the launch data, the imports.
  std::string image_name = std::string(kCdRom) + "\\" + executable;
  if (!InitExportData(image_name, img.certificate.lan_key.data(), img.certificate.signature_key.data()))
    return fail("no guest memory for the kernel's variables");
  if (!launch_data.empty()) {
    uint32_t page = mem::AllocHostPhysical(0x1000, 0x1000);
    if (page) {
      std::memcpy(Host(page), launch_data.data(), std::min<size_t>(launch_data.size(), 0x1000));
      Store32(g_launch_data_page, page);
      logx::Write(logx::Level::Info, "boot: launch data from the previous executable (type %u)", Load32(page));
    }
  }
  if (!ResolveImports(img.kernel_thunk, &why)) return fail(why);

  // TLS: the template each thread's TLS data starts from.
  if (img.tls_address) {
    g_tls_template = img.tls.data_start;
    g_tls_template_size = img.tls.data_end - img.tls.data_start;
    g_tls_zero_fill = img.tls.zero_fill;
    g_tls_size = (g_tls_template_size + g_tls_zero_fill + 15) & ~15u;
    if (img.tls.index_address && mem::IsCommitted(img.tls.index_address)) Store32(img.tls.index_address, 0);
    logx::Write(logx::Level::Info, "boot: TLS of %u bytes (%u from the template)", g_tls_size, g_tls_template_size);
  }

  StartClock();
  StartTimers();
  uint32_t stack = std::max<uint32_t>(img.stack_commit, 0x40000);
  auto main = CreateGuestThread(stack, g_tls_size, 0, img.entry, 0, true, &why);
  if (!main) return fail("the first guest thread did not start: " + why);
  StartDpc();
  CallLoadedHook();
  // When the game's first thread returns, the game is over.
  std::thread([main] {
    WaitForSingleObject(main->host, INFINITE);
    logx::Write(logx::Level::Info, "boot: the game's first thread ended (%08X)", main->exit_code);
    Shutdown(0);
  }).detach();
  logx::Write(logx::Level::Info, "boot: guest thread %X starts at the entry point %08X", main->id, img.entry);
  ResumeThread(*main);
  if (app::kGame.started) app::kGame.started();
  return true;
}

bool Relaunch(const std::string& launch_path, const std::vector<uint8_t>& launch_data, std::string* why) {
  const char* stem = ImageExe(launch_path);
  if (!stem) {
    *why = launch_path + " is not one of the executables this port runs";
    return false;
  }
  xnet::CloseSockets();
  app::LaunchFile launch;
  launch.image = launch_path;
  launch.data = launch_data;
  if (!app::BeginHandOver(launch, why)) return false;
  // The same arguments with --relaunched, for the program the image list names.
  std::wstring line = app::RelaunchCommandLine();
  std::filesystem::path program = app::ExeDir() / (text::Wide(stem) + L".exe");
  if (!line.empty() && line[0] == L'"') line = L"\"" + program.wstring() + line.substr(line.find(L'"', 1));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    *why = "the program " + app::PathText(program) + " could not be started (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  ::CloseHandle(pi.hThread);
  logx::Write(logx::Level::Info, "boot: relaunched as process %lu with --relaunched", static_cast<unsigned long>(pi.dwProcessId));
  app::AwaitHandOver(pi.hProcess);
  End(0);
}

// How long a game that ends itself waits for the window's orderly end.
constexpr DWORD kCloseWaitMs = 10000;

void Shutdown(int code) {
  // A game that ends itself (on a guest thread, or when its first thread returns) closes the
  // window: the main thread then ends the program in order (display mode, achievements, log) and
  // comes back here.
  static std::atomic<bool> closing{false};
  if (code == 0 && g_main_thread && GetCurrentThreadId() != g_main_thread && app::Window() && !closing.exchange(true)) {
    logx::Write(logx::Level::Info, "boot: the game ended, closing the window");
    PostMessageW(app::Window(), WM_CLOSE, 0, 0);
    Sleep(kCloseWaitMs);  // the main thread ends the process meanwhile
    logx::Write(logx::Level::Info, "boot: the window did not close within %u s; the game ends here",
                static_cast<unsigned>(kCloseWaitMs / 1000));
  }
  End(code);
}

}  // namespace kernel
