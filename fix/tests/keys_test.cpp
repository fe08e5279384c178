// The keyboard's and the mouse's hooks on devices of two interface tables, as another
// DirectInput may make them: each device's call reaches its own table's function.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "keys.h"

namespace {

std::string g_called;

HRESULT WINAPI KeyboardCooperative(IDirectInputDevice8A*, HWND, DWORD flags) {
  g_called += "keyboard " + std::to_string(flags) + ";";
  return DI_OK;
}
HRESULT WINAPI MouseCooperative(IDirectInputDevice8A*, HWND, DWORD flags) {
  g_called += "mouse " + std::to_string(flags) + ";";
  return DI_OK;
}
HRESULT WINAPI Unused() { return E_NOTIMPL; }

// A device object: its interface table of 32 slots.
struct FakeDevice {
  void** table;
  void* slots[32];
  explicit FakeDevice(void* cooperative) : table(slots) {
    for (void*& s : slots) s = reinterpret_cast<void*>(&Unused);
    slots[13] = cooperative;
  }
  auto* device() { return reinterpret_cast<IDirectInputDevice8A*>(this); }
  HRESULT Cooperate(DWORD flags) {
    return reinterpret_cast<HRESULT(WINAPI*)(IDirectInputDevice8A*, HWND, DWORD)>(table[13])(device(), nullptr,
                                                                                             flags);
  }
};

}  // namespace

TEST(Keys, EachTablesOwnCooperativeLevel) {
  FakeDevice keyboard(reinterpret_cast<void*>(&KeyboardCooperative));
  FakeDevice mouse(reinterpret_cast<void*>(&MouseCooperative));
  KeysHookDevice(keyboard.device(), true);
  KeysHookDevice(mouse.device(), false);
  KeysHookDevice(keyboard.device(), true);  // again: nothing changes
  EXPECT_EQ(keyboard.Cooperate(DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  EXPECT_EQ(mouse.Cooperate(DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  // The keyboard is shared with Windows; the mouse (no window) keeps what the game asked.
  EXPECT_EQ(g_called, "keyboard " + std::to_string(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND) + ";mouse " +
                          std::to_string(DISCL_EXCLUSIVE | DISCL_FOREGROUND) + ";");
}
