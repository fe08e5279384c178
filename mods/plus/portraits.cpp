// Portrait capture through the game device's SetTexture, and the pictures of the pages.
#include "portraits.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "plus.h"

namespace {

// Address of the game's variable that holds the device pointer, not of the device; it is read
// again at each use.
constexpr uintptr_t kDevice = 0x5C2364;
// Index of SetTexture in the method table of IDirect3DDevice8.
constexpr int kSetTextureSlot = 61;

using SetTextureFn = HRESULT(WINAPI*)(IDirect3DDevice8*, DWORD, IDirect3DBaseTexture8*);

// All state of the hook. PortraitsRemove puts back the defaults, so a later PortraitsInstall reads
// the setting and takes its table again.
struct Capture {
  bool read = false;
  bool on = false;
  bool installed = false;
  bool allThere = false;
  bool fullLogged = false;
  const PortraitRow* table = kPortraitTable;
  size_t count = kPortraitCount;
  void** slot = nullptr;
  SetTextureFn original = nullptr;
  PortraitsSeen seen;
  // Raised by PortraitsSave and zeroed by the hook around each texture, so the hook looks for all
  // the files again only after one was written.
  int written = 0;
};
Capture g_capture;

// `tried` is set before the file is opened, so a missing or unreadable picture costs one attempt
// and not one per frame.
struct Icon {
  bool tried = false;
  IDirect3DTexture8* texture = nullptr;
};
std::map<std::string, Icon> g_icons;

bool IconPath(char* out, size_t size, const char* name, const char* suffix) {
  char relative[MAX_PATH];
  int n = std::snprintf(relative, sizeof relative, "QuennetPlus_icons\\%s%s", name, suffix);
  // snprintf returns the length it wanted, so a name too long for the buffer is refused here
  // rather than used cut short.
  return n > 0 && static_cast<size_t>(n) < sizeof relative && ModGamePath(out, size, relative);
}

bool AllThere() {
  for (size_t i = 0; i < g_capture.count; ++i)
    if (!PortraitsHave(g_capture.table[i].name)) return false;
  return true;
}

// The method table may lie in write-protected memory, so the page is opened for the one pointer
// and its former protection put back. A failure to put it back is not reported, since the slot has
// already changed.
bool WriteSlot(void** slot, void* value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof(void*), PAGE_EXECUTE_READWRITE, &old)) return false;
  *slot = value;
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(void*), old, &ignored);
  return true;
}

struct CaptureCall {
  IDirect3DBaseTexture8* texture;
  const PortraitRow* table;
  size_t count;
  int written;
};

// The surface is unlocked and released on every path that got it, a fault in between included:
// the guard unwinds this frame and the caller's cleanup runs after it.
struct Locked {
  IDirect3DSurface8* surface = nullptr;
  bool locked = false;
};

// Decoding waits for the first matching row whose file is missing, and the pixels are then reused
// for further rows. The loop goes on after a match, so rows sharing a fingerprint each get their
// file.
void ExamineLocked(CaptureCall* call, const D3DSURFACE_DESC& desc, const D3DLOCKED_RECT& rect) {
  const auto* bits = static_cast<const uint8_t*>(rect.pBits);
  uint32_t format = static_cast<uint32_t>(desc.Format);
  uint64_t h = PortraitFingerprint(bits, rect.Pitch, desc.Width, desc.Height, format);
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < call->count; ++i) {
    const PortraitRow& row = call->table[i];
    // The cheap comparison comes first; the disk is asked only about a row that matches.
    if (row.fingerprint != h || PortraitsHave(row.name)) continue;
    if (rgba.empty() && !PortraitDecode(bits, rect.Pitch, desc.Width, desc.Height, format, &rgba)) return;
    if (PortraitsSave(row.name, rgba.data(), static_cast<int>(desc.Width), static_cast<int>(desc.Height)))
      ++call->written;
  }
}

struct Examine {
  CaptureCall* call;
  Locked* locked;
};

void ExamineGuarded(void* data) {
  auto* e = static_cast<Examine*>(data);
  IDirect3DBaseTexture8* base = e->call->texture;
  // The cast below is valid only for this type; cube and volume textures also arrive through
  // SetTexture.
  if (base->GetType() != D3DRTYPE_TEXTURE) return;
  auto* texture = static_cast<IDirect3DTexture8*>(base);
  D3DSURFACE_DESC desc = {};
  if (FAILED(texture->GetLevelDesc(0, &desc))) return;
  // Default-pool textures generally can't be locked, and the size and format tests spare the hash
  // for textures that can't be decoded or aren't 64 by 64.
  if (desc.Width != 64 || desc.Height != 64 || desc.Pool == D3DPOOL_DEFAULT ||
      !PortraitFormatAccepted(static_cast<uint32_t>(desc.Format)))
    return;
  if (FAILED(texture->GetSurfaceLevel(0, &e->locked->surface)) || !e->locked->surface) return;
  D3DLOCKED_RECT rect = {};
  if (FAILED(e->locked->surface->LockRect(&rect, nullptr, D3DLOCK_READONLY)) || !rect.pBits) return;
  // Set before the pixels are read, so that a fault while reading them still leads to UnlockRect
  // in ReleaseGuarded.
  e->locked->locked = true;
  ExamineLocked(e->call, desc, rect);
}

void ReleaseGuarded(void* data) {
  auto* locked = static_cast<Locked*>(data);
  if (!locked->surface) return;
  if (locked->locked) locked->surface->UnlockRect();
  locked->surface->Release();
}

}  // namespace

bool PortraitsHave(const char* name) {
  char path[MAX_PATH];
  return IconPath(path, sizeof path, name, ".raw") && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool PortraitsWriteFile(const char* path, const void* bytes, size_t size) {
  char temp[MAX_PATH];
  int n = std::snprintf(temp, sizeof temp, "%s.tmp", path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof temp) return false;
  HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  // A short write counts as a failure, so a partial file never reaches the move.
  bool ok = WriteFile(file, bytes, static_cast<DWORD>(size), &done, nullptr) && done == size;
  // CloseHandle stands first so that it runs even after a failed write. The handle shares nothing,
  // so it must be closed before the file can be moved.
  ok = CloseHandle(file) && ok;
  if (ok) ok = MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileA(temp);
  return ok;
}

bool PortraitsSave(const char* name, const uint8_t* rgba, int width, int height) {
  std::vector<uint8_t> bgra;
  // A picture without a visible pixel ends here, before the folder or a file is made.
  if (!PortraitScale(rgba, width, height, &bgra)) return false;
  char folder[MAX_PATH], path[MAX_PATH];
  if (!ModGamePath(folder, sizeof folder, "QuennetPlus_icons") || !IconPath(path, sizeof path, name, ".raw"))
    return false;
  // The result is ignored because the folder may exist already; if it really can't be made,
  // writing the file fails.
  CreateDirectoryA(folder, nullptr);
  std::vector<uint8_t> file = PortraitFile(bgra, kPortraitSide, kPortraitSide);
  if (!PortraitsWriteFile(path, file.data(), file.size())) return false;
  ++g_capture.written;
  ModLog("icons: %s made from the game's portrait", name);
  // PagesIcon may have looked for this picture before it existed and remembered the miss; this
  // makes it look again.
  PortraitsForget(name);
  return true;
}

// Examining and releasing are two guarded calls, so a fault in the first still lets the second
// give the surface back. Portraits written before the fault stay counted.
int PortraitsCapture(IDirect3DBaseTexture8* texture, const PortraitRow* table, size_t count) {
  CaptureCall call = {texture, table, count, 0};
  Locked locked;
  Examine e = {&call, &locked};
  CallGuarded(&ExamineGuarded, &e);
  CallGuarded(&ReleaseGuarded, &locked);
  return call.written;
}

HRESULT WINAPI PortraitsSetTextureHook(IDirect3DDevice8* device, DWORD stage, IDirect3DBaseTexture8* texture) {
  Capture& c = g_capture;
  if (texture && c.on && !c.allThere) {
    // Take is true once for a texture pointer in a level, which keeps the hashing and disk access
    // out of the repeated calls for the same texture.
    if (c.seen.Take(texture)) {
      c.written = 0;
      PortraitsCapture(texture, c.table, c.count);
      if (c.written > 0) {
        c.written = 0;
        c.allThere = AllThere();
      }
    } else if (c.seen.Full() && !c.fullLogged) {
      // Take also refuses textures already seen, so Full tells the two cases apart, and the flag
      // limits the message to one per level.
      c.fullLogged = true;
      ModLog("icons: %u textures examined in this level; the others wait for the next level",
             static_cast<unsigned>(PortraitsSeen::kLimit));
    }
  }
  return c.original(device, stage, texture);
}

// Meant to be called again and again: a failed check simply returns, and the next call tries once
// more. The settings and the table are taken before the hook goes in, because the hook uses them.
void PortraitsInstall(bool reset, const PortraitRow* table, size_t count) {
  Capture& c = g_capture;
  if (!c.read) {
    c.read = true;
    c.table = table;
    c.count = count;
    c.on = ModIniGetInt("Players", "CaptureIcons", 1) != 0;
    c.allThere = AllThere();
    ModLog("icons: taken from the game's portraits while playing: %s",
           !c.on ? "off" : c.allThere ? "all there already" : "on");
  }
  if (reset) {
    // A texture freed with the old level can leave its address to a new one, which would otherwise
    // pass as seen.
    c.seen.Clear();
    c.fullLogged = false;
  }
  if (c.installed || !c.on || c.allThere) return;
  // The path runs from the variable to the device to its method table, and each step is checked
  // for readability before it is followed.
  if (!ModReadable(kDevice, 4)) return;
  auto* device = *reinterpret_cast<void***>(kDevice);
  if (!device || !ModReadable(device, sizeof(void*))) return;
  auto** table8 = *reinterpret_cast<void***>(device);
  if (!ModReadable(table8, sizeof(void*) * (kSetTextureSlot + 1))) return;
  void** slot = &table8[kSetTextureSlot];
  void* original = *slot;
  // Taking the hook itself as the original would make it call itself without end.
  if (!original || original == reinterpret_cast<void*>(&PortraitsSetTextureHook)) return;
  // Must be stored before the slot is changed, since the hook may be called from then on and
  // passes each call to it.
  c.original = reinterpret_cast<SetTextureFn>(original);
  if (!WriteSlot(slot, reinterpret_cast<void*>(&PortraitsSetTextureHook))) return;
  c.slot = slot;
  c.installed = true;
}

void PortraitsRemove() {
  Capture& c = g_capture;
  if (c.installed) {
    // If the slot holds something else, another hook was put in after this one and may still call
    // it, so `original` must survive.
    bool ours = c.slot && *c.slot == reinterpret_cast<void*>(&PortraitsSetTextureHook);
    if (!ours || !WriteSlot(c.slot, reinterpret_cast<void*>(c.original))) {
      // Another hook chains to this one: it stays in place and only passes the calls on.
      c.on = false;
      return;
    }
  }
  c = Capture();
}

// Only the flag is cleared; the earlier texture stays in the entry until PagesIcon reads the file
// again.
void PortraitsForget(const char* name) { g_icons[name].tried = false; }

namespace {

struct MakeTexture {
  uint32_t width, height;
  const std::vector<uint8_t>* pixels;
  IDirect3DTexture8* texture;
  HRESULT result;
};

void MakeTextureGuarded(void* data) {
  auto* m = static_cast<MakeTexture*>(data);
  auto* device = *reinterpret_cast<IDirect3DDevice8**>(kDevice);
  if (!device) return;
  // One level without mipmaps. The managed pool keeps a system copy, so the texture survives a
  // device reset.
  m->result = device->CreateTexture(m->width, m->height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m->texture);
  if (FAILED(m->result) || !m->texture) {
    m->texture = nullptr;
    return;
  }
  D3DLOCKED_RECT rect = {};
  if (FAILED(m->texture->LockRect(0, &rect, nullptr, 0)) || !rect.pBits) return;
  size_t rowBytes = static_cast<size_t>(m->width) * 4;
  // Copied row by row because the pitch of the locked texture may be larger than width * 4.
  for (uint32_t y = 0; y < m->height; ++y)
    std::memcpy(static_cast<uint8_t*>(rect.pBits) + static_cast<ptrdiff_t>(y) * rect.Pitch,
                m->pixels->data() + y * rowBytes, rowBytes);
  m->texture->UnlockRect(0);
}

}  // namespace

IDirect3DTexture8* PagesIcon(const char* name) {
  Icon& icon = g_icons[name];
  if (icon.tried) return icon.texture;
  icon.tried = true;
  icon.texture = nullptr;  // a picture read again replaces the former one; textures are kept for the run
  char path[MAX_PATH];
  if (!IconPath(path, sizeof path, name, ".raw")) return icon.texture;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return icon.texture;
  uint8_t header[12];
  DWORD got = 0;
  uint32_t width = 0, height = 0;
  // PictureHeader limits both sides before they set the size of the buffer below.
  bool ok = ReadFile(file, header, sizeof header, &got, nullptr) && PictureHeader(header, got, &width, &height);
  std::vector<uint8_t> pixels;
  if (ok) {
    pixels.resize(static_cast<size_t>(width) * height * 4);
    // A file cut short is refused; bytes after the last pixel are not looked at.
    ok = ReadFile(file, pixels.data(), static_cast<DWORD>(pixels.size()), &got, nullptr) && got == pixels.size();
  }
  CloseHandle(file);
  if (!ok) {
    ModLog("players: icon %s not readable", name);
    return icon.texture;
  }
  if (!ModReadable(kDevice, 4)) return icon.texture;
  MakeTexture m = {width, height, &pixels, nullptr, S_OK};
  // A false result means the guarded call itself failed, which is logged apart from an error code
  // returned by CreateTexture.
  bool made = CallGuarded(&MakeTextureGuarded, &m);
  if (!made || !m.texture) {
    if (!made)
      ModLog("players: icon %s: the game's device failed while making its texture", name);
    else if (FAILED(m.result))
      ModLog("players: icon %s: no texture (error %08lX)", name, static_cast<unsigned long>(m.result));
    return icon.texture;
  }
  icon.texture = m.texture;
  ModLog("players: icon %s loaded (%ux%u)", name, width, height);
  return icon.texture;
}
