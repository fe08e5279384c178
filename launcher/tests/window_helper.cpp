// Drives the launcher's window from outside for the black-box tests, as a user's desktop would:
//   window_helper wait <ms>        waits for the "Lanthorn" window and for its interface to be drawn
//                                  on it (at most <ms> in all); prints "client <x> <y> <w> <h>"
//   window_helper resize <w> <h>   gives the window that client size, at the screen's top left
//   window_helper key <vk> <scan>  a key press and release (for example 122 87: F11)
//   window_helper close            asks the window to close, as its close button does
//   window_helper click <x> <y>    a left click at a point of the window's client area
//   window_helper point <x> <y>    the pointer to a point of the screen, no click
//   window_helper wheel <x> <y> <n>  the mouse wheel turned n notches (negative: down) at a point of
//                                    the window's client area
//   window_helper frame            prints "frame <outer width> <outer height>" of the whole window
//   window_helper dialog <ms>      waits for a "Lanthorn" message box, prints "dialog <text>", presses OK
//   window_helper answers <ms>     for <ms>, sends the window a message every 20 ms and prints
//                                  "longest <ms> of <n>": the longest the window took to answer one (its
//                                  thread takes sent messages only between frames)
// Exit code 0 on success, 1 when the window is not there, 2 for a bad command.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND FindLauncher() {
  HWND w = FindWindowW(L"SDL_app", L"Lanthorn");
  return (w && IsWindowVisible(w)) ? w : nullptr;
}

// The interface is on the window: it has text as bright as the theme's, which the picture the
// window shows while the launcher starts (the backdrop's dark colours) never has. A minimized
// window counts as drawn.
bool ShowsInterface(HWND w) {
  if (IsIconic(w)) return true;
  RECT r;
  GetClientRect(w, &r);
  POINT origin = {0, 0};
  ClientToScreen(w, &origin);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC copy = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(copy, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  long bright = 0;
  if (bitmap) {
    HGDIOBJ old = SelectObject(copy, bitmap);
    if (BitBlt(copy, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
      const auto* p = static_cast<const unsigned char*>(bits);
      for (long i = 0; i < static_cast<long>(width) * height; ++i, p += 4) {
        if (p[0] >= 150 || p[1] >= 150 || p[2] >= 150) ++bright;
      }
    }
    SelectObject(copy, old);
    DeleteObject(bitmap);
  }
  DeleteDC(copy);
  ReleaseDC(nullptr, screen);
  return bright >= 100;
}

int PrintClient(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  POINT origin = {0, 0};
  ClientToScreen(w, &origin);
  std::printf("client %ld %ld %ld %ld\n", origin.x, origin.y, r.right - r.left, r.bottom - r.top);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* command = argv[1];
  if (std::strcmp(command, "wait") == 0) {
    DWORD timeout = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 30000;
    ULONGLONG deadline = GetTickCount64() + timeout;
    HWND w = nullptr;
    while (!(w = FindLauncher()) && GetTickCount64() < deadline) Sleep(100);
    if (!w) return 1;
    while (!ShowsInterface(w) && GetTickCount64() < deadline && IsWindow(w)) Sleep(100);
    if (!IsWindow(w) && !(w = FindLauncher())) return 1;
    return PrintClient(w);
  }
  if (std::strcmp(command, "dialog") == 0) {
    DWORD timeout = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 30000;
    ULONGLONG deadline = GetTickCount64() + timeout;
    HWND box = nullptr;
    while (!(box = FindWindowW(L"#32770", L"Lanthorn")) && GetTickCount64() < deadline) Sleep(100);
    if (!box) return 1;
    char text[1024] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
    std::printf("dialog %s\n", text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
  }
  HWND w = FindLauncher();
  if (!w) return 1;
  if (std::strcmp(command, "frame") == 0) {
    RECT r;
    GetWindowRect(w, &r);
    std::printf("frame %ld %ld\n", r.right - r.left, r.bottom - r.top);
    return PrintClient(w);
  }
  if (std::strcmp(command, "wheel") == 0 && argc > 4) {
    POINT at = {std::atoi(argv[2]), std::atoi(argv[3])};
    ClientToScreen(w, &at);
    SetForegroundWindow(w);
    SetCursorPos(at.x, at.y);
    Sleep(300);
    int notches = std::atoi(argv[4]);
    for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
      INPUT input = {};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = MOUSEEVENTF_WHEEL;
      input.mi.mouseData = static_cast<DWORD>(notches < 0 ? -WHEEL_DELTA : WHEEL_DELTA);
      SendInput(1, &input, sizeof(INPUT));
      Sleep(50);
    }
    return 0;
  }
  if (std::strcmp(command, "click") == 0 && argc > 3) {
    POINT at = {std::atoi(argv[2]), std::atoi(argv[3])};
    ClientToScreen(w, &at);
    SetForegroundWindow(w);
    SetCursorPos(at.x, at.y);
    Sleep(300);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &input[0], sizeof(INPUT));
    Sleep(200);
    SendInput(1, &input[1], sizeof(INPUT));
    return 0;
  }
  if (std::strcmp(command, "point") == 0 && argc > 3) {
    // The pointer to a place of the screen, without a click.
    SetCursorPos(std::atoi(argv[2]), std::atoi(argv[3]));
    return 0;
  }
  if (std::strcmp(command, "resize") == 0 && argc > 3) {
    RECT r = {0, 0, std::atoi(argv[2]), std::atoi(argv[3])};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)));
    // At the screen's top left, so that a large size stays on screen for screenshots.
    SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    return PrintClient(w);
  }
  if (std::strcmp(command, "key") == 0 && argc > 3) {
    WPARAM vk = std::strtoul(argv[2], nullptr, 10);
    LPARAM scan = static_cast<LPARAM>(std::strtoul(argv[3], nullptr, 10)) << 16;
    SetForegroundWindow(w);
    PostMessageW(w, WM_KEYDOWN, vk, 1 | scan);
    Sleep(100);
    PostMessageW(w, WM_KEYUP, vk, 1 | scan | (1u << 30) | (1u << 31));
    return 0;
  }
  if (std::strcmp(command, "answers") == 0 && argc > 2) {
    const ULONGLONG end = GetTickCount64() + std::strtoul(argv[2], nullptr, 10);
    ULONGLONG longest = 0;
    int sent = 0;
    while (GetTickCount64() < end) {
      const ULONGLONG start = GetTickCount64();
      DWORD_PTR result = 0;
      if (!SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result)) {
        longest = 30000;
        break;
      }
      longest = std::max<ULONGLONG>(longest, GetTickCount64() - start);
      ++sent;
      Sleep(20);
    }
    std::printf("longest %llu of %d\n", longest, sent);
    return 0;
  }
  if (std::strcmp(command, "close") == 0) {
    PostMessageW(w, WM_CLOSE, 0, 0);
    return 0;
  }
  return 2;
}
