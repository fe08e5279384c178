/*
 * Replaces three functions in the interface tables of the game's DirectInput devices and edits
 * what the game reads through them. KeysHookDevice installs the hooks; the read hooks call the
 * real function first, then rewrite the caller's buffer in place. The hooks share g_keys: Snapshot
 * marks keys and buttons that are down when a movie starts, and the read hooks hide them until
 * they are released. KeysNotePress turns the reported key states into counted presses, which
 * KeysTakePress hands out and clears.
 */
#include "keys.h"

#include <cstring>

#include "fix.h"
#include "graphics.h"
#include "log.h"
#include "movies.h"

namespace {

constexpr int kCodes = 256;
constexpr int kMouseButtons = 8;
constexpr unsigned kEnter = 0x1C;
constexpr unsigned kHotkeys[] = {0x1A /* [ */, 0x1B /* ] */, 0x2B /* \ */, 0x43 /* F9 */, 0xB7 /* Print Screen */};
constexpr unsigned kMovieKeys[] = {0x11 /* W */, 0x1E /* A */, 0x1F /* S */, 0x20 /* D */, 0x39 /* Space */};
constexpr DWORD kMouseButtonOffset = 12;  // DIMOFS_BUTTON0

using StateFn = HRESULT(WINAPI*)(IDirectInputDevice8A*, DWORD, void*);
using DataFn = HRESULT(WINAPI*)(IDirectInputDevice8A*, DWORD, DIDEVICEOBJECTDATA*, DWORD*, DWORD);
using CoopFn = HRESULT(WINAPI*)(IDirectInputDevice8A*, HWND, DWORD);

struct Keys {
  IDirectInputDevice8A* volatile keyboard = nullptr;
  IDirectInputDevice8A* volatile mouse = nullptr;
  StateFn keyboardState = nullptr, mouseState = nullptr;
  // These hold the next function to call, which is the other device's hook when keyboard and mouse
  // have one table.
  DataFn keyboardData = nullptr, mouseData = nullptr;
  // SetCooperativeLevel serves both devices: its real function for each interface table.
  struct Cooperative {
    void** table;
    CoopFn real;
  } cooperative[4] = {};

  volatile LONG presses[kCodes] = {};
  bool down[kCodes] = {};
  volatile LONG modHotkey[kCodes] = {};  // set by mods from any thread
  // Set by Snapshot and cleared by the read hooks once the key is reported up.
  bool heldOver[kCodes] = {};
  // Remembers a press that the buffered hook sent as Enter, so that its release goes out as Enter
  // too, even when the movie has ended in between. Otherwise the game would see Enter go down and
  // never up.
  bool turnedToEnter[kCodes] = {};
  bool mouseDown[kMouseButtons] = {};
  bool mouseHeld[kMouseButtons] = {};
  LONG moviesSeen = 0;

  int keyLines = 0;
  bool keyboardShared = false, mouseShared = false, watching = false;
};
Keys g_keys;


bool IsMovieKey(unsigned code) {
  for (unsigned k : kMovieKeys)
    if (k == code) return true;
  return false;
}

// When a movie has started since the last look, whatever is down now is held over: it stays
// hidden from the game until released.
void Snapshot(const uint8_t* keyboardState, const uint8_t* mouseButtons, int buttons) {
  // A changed count triggers the marking, so several starts between two reads are handled as one.
  LONG started = MoviesStarted();
  if (started == g_keys.moviesSeen) return;
  g_keys.moviesSeen = started;
  // Either source is enough: the state noted by earlier reads, or the fresh buffer when the caller
  // has one. The buffered hooks pass null and rely on the noted state alone.
  for (int c = 0; c < kCodes; ++c)
    if (g_keys.down[c] || (keyboardState && (keyboardState[c] & 0x80))) g_keys.heldOver[c] = true;
  for (int b = 0; b < kMouseButtons; ++b)
    if (g_keys.mouseDown[b] || (mouseButtons && b < buttons && (mouseButtons[b] & 0x80))) g_keys.mouseHeld[b] = true;
}

bool SkipperRuns() { return MoviesLogoSkipperArmed(); }

HRESULT WINAPI KeysGetDeviceStateHook(IDirectInputDevice8A* self, DWORD size, void* data);
HRESULT WINAPI KeysGetDeviceDataHook(IDirectInputDevice8A* self, DWORD size, DIDEVICEOBJECTDATA* data, DWORD* count,
                                     DWORD flags);
HRESULT WINAPI MouseGetDeviceStateHook(IDirectInputDevice8A* self, DWORD size, void* data);
HRESULT WINAPI MouseGetDeviceDataHook(IDirectInputDevice8A* self, DWORD size, DIDEVICEOBJECTDATA* data, DWORD* count,
                                      DWORD flags);
HRESULT WINAPI KeysSetCooperativeLevelHook(IDirectInputDevice8A* self, HWND window, DWORD flags);

HRESULT WINAPI KeysGetDeviceStateHook(IDirectInputDevice8A* self, DWORD size, void* data) {
  HRESULT hr = g_keys.keyboardState(self, size, data);
  // The table may serve other devices as well, so a read is edited only for the game's keyboard,
  // and only when it succeeded with room for all 256 key bytes.
  if (self != g_keys.keyboard || FAILED(hr) || !data || size < kCodes) return hr;
  auto* state = static_cast<uint8_t*>(data);
  const unsigned skipKey = static_cast<unsigned>(MoviesLogoSkipKey());
  bool skipper = SkipperRuns();
  // Written before Snapshot and the loop, so the skipper's key is counted and passed on like a
  // real one. The test further down exempts it from being held over while the skipper runs.
  if (skipper && KeysLogoSkipperPoll() > 0) state[skipKey] = 0x80;
  Snapshot(state, nullptr, 0);
  bool movie = GraphicsMoviePlaying() != 0;
  bool enter = false;
  for (unsigned c = 0; c < kCodes; ++c) {
    bool pressed = (state[c] & 0x80) != 0;
    // A key that is up now but was down before must be noted as well, or its next press would not
    // count.
    if (pressed || g_keys.down[c]) KeysNotePress(c, pressed);
    // Comes after the press is noted: the hotkey still counts for its users while the game reads
    // it as up.
    if (KeysIsHotkey(c)) {
      state[c] = 0;
      continue;
    }
    if (!pressed) {
      g_keys.heldOver[c] = false;
      continue;
    }
    if (g_keys.heldOver[c] && !(skipper && c == skipKey)) {
      state[c] = 0;
    } else if (movie && IsMovieKey(c)) {
      state[c] = 0;
      enter = true;
    }
  }
  // Set after the loop so that this Enter is not counted as a key press. With S (0x1F) the loop
  // has already passed Enter (0x1C), but with W (0x11) it would still come to it.
  if (enter) state[kEnter] = 0x80;
  return hr;
}

// Keeps record `from` as record `to` of the caller's buffer.
void Keep(uint8_t* records, DWORD size, DWORD from, DWORD to) {
  // Records are moved by the caller's size, not by the size of the structure. `to` is never above
  // `from`, so no unread record is overwritten: if the second of three is dropped, the third moves
  // into its place and the count becomes 2.
  if (from != to) std::memmove(records + static_cast<size_t>(to) * size, records + static_cast<size_t>(from) * size, size);
}

HRESULT WINAPI KeysGetDeviceDataHook(IDirectInputDevice8A* self, DWORD size, DIDEVICEOBJECTDATA* data, DWORD* count,
                                     DWORD flags) {
  // On entry the count is the buffer's capacity; the real call replaces it with the number of
  // records read, so it is saved here for the added record below.
  DWORD room = count ? *count : 0;
  HRESULT hr = g_keys.keyboardData(self, size, data, count, flags);
  if (self != g_keys.keyboard || FAILED(hr) || !data || !count || size < sizeof(DIDEVICEOBJECTDATA_DX3)) return hr;
  // A peek leaves the records in the device's buffer, and they come again with the next read. What
  // the game sees is edited either way, but the key states change only on a real read, so that
  // nothing is counted or released twice.
  const bool peek = (flags & DIGDD_PEEK) != 0;
  auto* records = reinterpret_cast<uint8_t*>(data);
  // Runs before the records are noted, so a key first pressed in this batch is not taken for one
  // held since before the movie.
  Snapshot(nullptr, nullptr, 0);
  bool movie = GraphicsMoviePlaying() != 0;
  DWORD kept = 0, sequence = 0;
  for (DWORD i = 0; i < *count; ++i) {
    auto* e = reinterpret_cast<DIDEVICEOBJECTDATA*>(records + static_cast<size_t>(i) * size);
    unsigned code = e->dwOfs & 0xFF;
    bool down = (e->dwData & 0x80) != 0;
    sequence = e->dwSequence;
    if (!peek) KeysNotePress(code, down);
    if (KeysIsHotkey(code)) continue;
    if (g_keys.heldOver[code]) {
      // The release is dropped along with the held press, since the game should see neither during
      // the movie; the next press passes again.
      if (!down && !peek) g_keys.heldOver[code] = false;
      continue;
    }
    if (down && movie && IsMovieKey(code)) {
      e->dwOfs = kEnter;
      if (!peek) g_keys.turnedToEnter[code] = true;
    } else if (!down && g_keys.turnedToEnter[code]) {
      e->dwOfs = kEnter;
      if (!peek) g_keys.turnedToEnter[code] = false;
    }
    Keep(records, size, i, kept++);
  }
  // The skipper is asked only when a slot is free for its record, and never on a peek.
  if (!peek && kept < room && SkipperRuns()) {
    int press = KeysLogoSkipperPoll();
    if (press) {
      auto* e = reinterpret_cast<DIDEVICEOBJECTDATA*>(records + static_cast<size_t>(kept) * size);
      DIDEVICEOBJECTDATA added = {};
      added.dwOfs = static_cast<DWORD>(MoviesLogoSkipKey());
      // A positive answer makes a press, a negative one the release. The record takes the sequence
      // number of the last one read, or 0 if there was none.
      added.dwData = press > 0 ? 0x80 : 0;
      added.dwTimeStamp = GetTickCount();
      added.dwSequence = sequence;
      // The caller's records may be the shorter DirectX 3 kind, so no more than `size` bytes are
      // written.
      std::memcpy(e, &added, size < sizeof added ? size : sizeof added);
      ++kept;
    }
  }
  *count = kept;
  return hr;
}

HRESULT WINAPI MouseGetDeviceStateHook(IDirectInputDevice8A* self, DWORD size, void* data) {
  HRESULT hr = g_keys.mouseState(self, size, data);
  if (self != g_keys.mouse || FAILED(hr) || !data || size < sizeof(DIMOUSESTATE)) return hr;
  auto* buttons = static_cast<uint8_t*>(data) + kMouseButtonOffset;
  // The short structure is 12 bytes of axes and 4 buttons, 16 in all; the longer one has 8 buttons
  // and 20 bytes.
  int n = size >= sizeof(DIMOUSESTATE2) ? 8 : 4;
  Snapshot(nullptr, buttons, n);
  for (int b = 0; b < n; ++b) {
    bool down = (buttons[b] & 0x80) != 0;
    g_keys.mouseDown[b] = down;
    if (!g_keys.mouseHeld[b]) continue;
    if (down)
      buttons[b] = 0;
    else
      g_keys.mouseHeld[b] = false;
  }
  return hr;
}

HRESULT WINAPI MouseGetDeviceDataHook(IDirectInputDevice8A* self, DWORD size, DIDEVICEOBJECTDATA* data, DWORD* count,
                                      DWORD flags) {
  HRESULT hr = g_keys.mouseData(self, size, data, count, flags);
  if (self != g_keys.mouse || FAILED(hr) || !data || !count || size < sizeof(DIDEVICEOBJECTDATA_DX3)) return hr;
  const bool peek = (flags & DIGDD_PEEK) != 0;
  auto* records = reinterpret_cast<uint8_t*>(data);
  Snapshot(nullptr, nullptr, 0);
  DWORD kept = 0;
  for (DWORD i = 0; i < *count; ++i) {
    auto* e = reinterpret_cast<DIDEVICEOBJECTDATA*>(records + static_cast<size_t>(i) * size);
    // Only button records are checked; axis and wheel records have offsets below 12 and are kept
    // as they are.
    if (e->dwOfs >= kMouseButtonOffset && e->dwOfs < kMouseButtonOffset + kMouseButtons) {
      int b = static_cast<int>(e->dwOfs - kMouseButtonOffset);
      bool down = (e->dwData & 0x80) != 0;
      if (!peek) g_keys.mouseDown[b] = down;
      if (g_keys.mouseHeld[b]) {
        if (!down && !peek) g_keys.mouseHeld[b] = false;
        continue;
      }
    }
    Keep(records, size, i, kept++);
  }
  *count = kept;
  return hr;
}

// A COM object begins with the pointer to its function table, which objects of one class normally
// share.
void** TableOf(const void* device) { return *reinterpret_cast<void** const*>(device); }

// The real SetCooperativeLevel of the device's own table (only hooked tables reach the hook).
CoopFn RealCooperative(IDirectInputDevice8A* device) {
  void** table = TableOf(device);
  for (const Keys::Cooperative& c : g_keys.cooperative)
    if (c.table == table) return c.real;
  return g_keys.cooperative[0].real;
}

HRESULT WINAPI KeysSetCooperativeLevelHook(IDirectInputDevice8A* self, HWND window, DWORD flags) {
  if (self == g_keys.mouse && GraphicsIsWindowed() && (flags & DISCL_EXCLUSIVE)) {
    // DirectInput wants exactly one of the two sharing flags, so both are cleared before one is
    // set. The foreground or background flag stays as the game asked.
    flags = (flags & ~(DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE)) | DISCL_NONEXCLUSIVE;
    if (!g_keys.mouseShared) {
      g_keys.mouseShared = true;
      LogPrint("mouse: windowed mode - sharing the mouse so the Windows cursor can leave the game");
    }
  } else if (self == g_keys.keyboard && (flags & (DISCL_EXCLUSIVE | DISCL_NOWINKEY))) {
    DWORD asked = flags;
    // For example 0x15 (exclusive, foreground, no Windows key) becomes 0x06 (non-exclusive,
    // foreground).
    flags = (flags & ~(DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_NOWINKEY)) | DISCL_NONEXCLUSIVE;
    if (!g_keys.keyboardShared) {
      g_keys.keyboardShared = true;
      LogPrint("keyboard: sharing the keyboard so the Windows key and system hotkeys work (game asked 0x%lx)", asked);
    }
  }
  return RealCooperative(self)(self, window, flags);
}

// Interface tables are data: a slot is made writable, set and given its protection back.
bool SetSlot(void** table, int slot, void* value) {
  DWORD old = 0;
  if (!VirtualProtect(&table[slot], sizeof(void*), PAGE_READWRITE, &old)) return false;
  table[slot] = value;
  DWORD ignored = 0;
  VirtualProtect(&table[slot], sizeof(void*), old, &ignored);
  return true;
}

template <typename Fn>
void* Raw(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

// Puts `hook` into the slot unless it is there, keeping what it held.
template <typename Fn>
void Hook(void** table, int slot, Fn hook, Fn* saved) {
  // Hooking twice would save the hook as its own next function, and the first call would then
  // never return.
  if (table[slot] == Raw(hook)) return;
  Fn previous = reinterpret_cast<Fn>(table[slot]);
  *saved = previous;
  if (!SetSlot(table, slot, Raw(hook))) LogPrint("input: could not hook slot %d of a device", slot);
}

// The mouse's hook in a slot: when the keyboard's hook holds it already (one table for both),
// the keyboard's hook stays and calls the mouse's, which calls the real function.
template <typename Fn>
void HookMouse(void** table, int slot, Fn keyboardHook, Fn* keyboardSaved, Fn mouseHook, Fn* mouseSaved) {
  if (table[slot] == Raw(keyboardHook)) {
    // Skipped when the mouse's hook is already in the chain; linking it again would make it call
    // itself.
    if (*keyboardSaved != mouseHook) {
      *mouseSaved = *keyboardSaved;
      *keyboardSaved = mouseHook;
    }
    return;
  }
  Hook(table, slot, mouseHook, mouseSaved);
}

// Slot 13 of a table, keeping that table's real function beside the others'.
void HookCooperative(void** table) {
  if (table[13] == Raw(&KeysSetCooperativeLevelHook)) return;
  for (Keys::Cooperative& c : g_keys.cooperative) {
    // Entries fill from the front, so the first one that is free or already belongs to this table
    // is used. A table hooked again after its slot was changed therefore does not take a second
    // entry.
    if (c.table && c.table != table) continue;
    CoopFn real = reinterpret_cast<CoopFn>(table[13]);
    if (!SetSlot(table, 13, Raw(&KeysSetCooperativeLevelHook))) {
      LogPrint("input: could not hook slot %d of a device", 13);
      return;
    }
    c = {table, real};
    return;
  }
  LogPrint("input: too many kinds of devices; slot 13 of another one left alone");
}

}  // namespace

void KeysHookDevice(IDirectInputDevice8A* device, bool isKeyboard) {
  if (!device) return;
  void** table = *reinterpret_cast<void***>(device);
  if (isKeyboard) {
    // The slot numbers count from the three IUnknown functions: 9 is GetDeviceState, 10 is
    // GetDeviceData and 13 is SetCooperativeLevel.
    Hook(table, 9, &KeysGetDeviceStateHook, &g_keys.keyboardState);
    Hook(table, 10, &KeysGetDeviceDataHook, &g_keys.keyboardData);
    if (!g_keys.watching) {
      g_keys.watching = true;
      LogPrint("keyboard: watching the game's keyboard for hotkeys");
    }
    // Set after the slots are hooked. Until then the hooks pass this device's reads through
    // unchanged, and a later keyboard takes the place of an earlier one.
    g_keys.keyboard = device;
  } else {
    HookMouse(table, 9, &KeysGetDeviceStateHook, &g_keys.keyboardState, &MouseGetDeviceStateHook, &g_keys.mouseState);
    HookMouse(table, 10, &KeysGetDeviceDataHook, &g_keys.keyboardData, &MouseGetDeviceDataHook, &g_keys.mouseData);
    g_keys.mouse = device;
  }
  HookCooperative(table);
}

void KeysNotePress(unsigned code, bool down) {
  if (code >= kCodes) return;
  // Only the change from up to down counts, so a key held over many reads is one press. Hotkey
  // presses are logged without a limit, other keys at most 20 times.
  if (down && !g_keys.down[code]) {
    if (KeysIsHotkey(code))
      LogPrint("keyboard: hotkey (code %#lx) pressed", static_cast<unsigned long>(code));
    else if (g_settings.logDetailed && g_keys.keyLines < 20) {
      ++g_keys.keyLines;
      LogPrint("keyboard: key %#lx pressed", static_cast<unsigned long>(code));
    }
    InterlockedIncrement(&g_keys.presses[code]);
  }
  g_keys.down[code] = down;
}

LONG KeysTakePress(unsigned code) { return code < kCodes ? InterlockedExchange(&g_keys.presses[code], 0) : 0; }

void KeysSimulatePress(unsigned code) {
  // Adds to the counter alone; the down state stays as the keyboard reported it, so KeysIsDown
  // does not see a simulated press.
  if (code < kCodes) InterlockedIncrement(&g_keys.presses[code]);
}

int KeysIsDown(unsigned code) { return code < kCodes && g_keys.down[code] ? 1 : 0; }

void KeysRegisterHotkey(unsigned code) {
  if (code >= kCodes) return;
  InterlockedExchange(&g_keys.modHotkey[code], 1);
  LogPrint("input: registered dynamic mod hotkey (DIK %#x)", code);
}

bool KeysIsHotkey(unsigned code) {
  if (code >= kCodes) return false;
  for (unsigned h : kHotkeys)
    if (h == code) return true;
  return g_keys.modHotkey[code] != 0;
}

int KeysKeyboardSeen() { return g_keys.keyboard ? 1 : 0; }
