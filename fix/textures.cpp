/*
 * Hashes the pixels of the game's textures and uses the hash to find a replacement picture, to
 * name a PNG dump, or both. TexturesInstallHooks does the one-time set-up and patches UnlockRect;
 * from then on UnlockRectHook hashes a texture when its level 0 is first unlocked, and
 * TexturesResolve does what is still open when the texture is bound. The state in each
 * TextureRecord carries the work between the two. A replacement that is no longer needed moves
 * from its record into a cache, where the same hash can take it back. Dumps go through a locked
 * list and a semaphore to DumpThread, which writes the files.
 */
#include "textures.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device_hooks.h"
#include "fix.h"
#include "log.h"
#include "png_file.h"
#include "text.h"
#include "texture_rules.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// The replace folder itself is depth 0, so folders up to six levels below it are read and deeper
// ones are skipped.
constexpr int kScanDepth = 6;
constexpr int kReplacedLines = 20;
constexpr int kHudPicturesLogged = 256;
// Answers DeviceTakes can remember. Once the array is full, a further format still works but is
// asked of Direct3D again each time.
constexpr int kFormatsKnown = 8;
constexpr LONG64 kDumpBacklog = 0x10000000;  // 256 MiB of pixels waiting for the disk
constexpr int kDroppedLines = 20;

using CreateTextureFn = HRESULT(WINAPI*)(IDirect3DDevice8*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                         IDirect3DTexture8**);
using LockRectFn = HRESULT(WINAPI*)(IDirect3DTexture8*, UINT, D3DLOCKED_RECT*, const RECT*, DWORD);
using UnlockRectFn = HRESULT(WINAPI*)(IDirect3DTexture8*, UINT);

// One picture waiting to be written. The list owns it from QueueDump until DumpThread unlinks it,
// writes it and deletes it.
struct DumpJob {
  DumpJob* next;
  std::vector<uint8_t> rgba;
  UINT width, height;
  std::wstring path;
};

// State shared by the hooks. The queue fields at the end are also touched by DumpThread, and
// queueLock and jobs are only ready for use once dump is true.
struct Textures {
  bool setUp = false, dump = false;
  std::vector<Replacement> list;  // paths without extension, UTF-8
  int ddsCount = 0;
  std::unique_ptr<TextureTable> table;
  ReplacementCache cache;
  IDirect3DDevice8* device = nullptr;
  CreateTextureFn create = nullptr;
  LockRectFn lock = nullptr;
  void* unlock = nullptr;  // the real UnlockRect
  int replaced = 0;
  struct Format {
    D3DFORMAT format;
    bool usable;
  } formats[kFormatsKnown];
  int formatCount = 0;
  // Hashes already logged by TexturesNoteHudPicture; only the first hudLoggedCount entries are
  // valid.
  uint64_t hudLogged[kHudPicturesLogged];
  int hudLoggedCount = 0;
  int droppedLines = 0;
  std::wstring dumpFolder;
  // The dump queue, shared with the dump thread.
  CRITICAL_SECTION queueLock;
  HANDLE jobs = nullptr;
  DumpJob *head = nullptr, *tail = nullptr;
  // Raised by QueueDump and lowered by DumpThread only after the file attempt, so the picture
  // being written still counts.
  volatile LONG64 queuedBytes = 0;
  volatile LONG written = 0;
};
Textures g_tex;

// Used for this code's own locks. Calling UnlockRect on the texture would enter UnlockRectHook,
// which would take it for a write by the game.
UnlockRectFn RealUnlock() { return reinterpret_cast<UnlockRectFn>(g_tex.unlock); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Scan(const std::wstring& folder, int depth) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    // Skips "." and "..", which would otherwise make the recursion walk the same folder or its
    // parent, along with any other name that starts with a dot.
    if (name.empty() || name[0] == L'.') continue;
    std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (depth < kScanDepth) Scan(path, depth + 1);
      continue;
    }
    Replacement r;
    bool dds = false;
    // A file whose name does not parse as a replacement is passed over silently, so other files
    // may lie in the folder.
    if (!ParseReplacementName(Utf8(name), &r.hash, &dds)) continue;
    // Cuts the dot and three-letter extension; LoadDds and LoadPng append their own, so one entry
    // can serve either file.
    r.path = Utf8(path.substr(0, path.size() - 4));
    (dds ? r.dds : r.png) = true;
    g_tex.list.push_back(r);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

DWORD WINAPI DumpThread(void*);

// Runs once, from the first TexturesInstallHooks call. It reads the replacement list, then
// prepares dumping; dump becomes true only as the last step, so a failure on the way leaves
// dumping off while replacing still works.
void SetUp() {
  Textures& t = g_tex;
  // Set before the work, so a set-up that fails part way is not tried again at the next texture.
  t.setUp = true;
  t.table.reset(new TextureTable());
  wchar_t folder[MAX_PATH];
  if (g_settings.texturesReplace && FixPath(folder, MAX_PATH, L"QuennetFix\\textures\\replace")) {
    Scan(folder, 0);
    SortReplacements(&t.list);
    for (const Replacement& r : t.list) t.ddsCount += r.dds;
    if (!t.list.empty())
      LogPrint("textures: %d replacement picture(s) in QuennetFix\\textures\\replace (%d as DDS)",
               static_cast<int>(t.list.size()), t.ddsCount);
  }
  if (!g_settings.texturesDump) return;
  wchar_t textures[MAX_PATH];
  if (!FixPath(textures, MAX_PATH, L"QuennetFix\\textures") || !FixPath(folder, MAX_PATH, L"QuennetFix\\textures\\dump"))
    return;
  wchar_t fix[MAX_PATH];
  // CreateDirectoryW makes only the last folder of a path, so the parents come first. Its result
  // is not checked, since a folder that already exists also makes it fail.
  if (FixPath(fix, MAX_PATH, L"QuennetFix")) CreateDirectoryW(fix, nullptr);
  CreateDirectoryW(textures, nullptr);
  CreateDirectoryW(folder, nullptr);
  t.dumpFolder = folder;
  // The lock and the semaphore must exist before the thread starts, because DumpThread uses both
  // at once.
  InitializeCriticalSection(&t.queueLock);
  // Starts at zero and gains one count for each queued job, so the thread sleeps while the list is
  // empty.
  t.jobs = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
  HANDLE thread = t.jobs ? CreateThread(nullptr, 0, &DumpThread, nullptr, 0, nullptr) : nullptr;
  if (!thread) return;
  // PNG compression is slow; the lower priority lets the game's threads run first.
  SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
  // Closing the handle does not end the thread; nothing needs the handle any more.
  CloseHandle(thread);
  t.dump = true;
  LogPrint("textures: dumping new textures to QuennetFix\\textures\\dump");
}

// False when there is nothing to dump and nothing to replace; the hook is then not installed and
// TexturesResolve hands textures straight back.
bool Active() { return g_tex.dump || !g_tex.list.empty(); }

void Release(const std::vector<void*>& textures) {
  for (void* texture : textures) static_cast<IDirect3DTexture8*>(texture)->Release();
}

// A replacement the game no longer uses goes into the cache.
void Keep(uint64_t hash, IDirect3DTexture8* replacement) {
  D3DSURFACE_DESC level = {};
  // Estimates the memory of the whole mip chain, as the smaller levels add about a third to level
  // 0: 262144 bytes become 349525. If the description fails, 1 MiB is assumed.
  uint64_t size = SUCCEEDED(replacement->GetLevelDesc(0, &level)) ? static_cast<uint64_t>(level.Size) * 4 / 3 : 1u << 20;
  // The cache takes over the reference. Insert hands back the textures it does not hold on to, and
  // those are released here.
  Release(g_tex.cache.Insert(hash, replacement, size));
}

// Moves the record's reference into the cache and clears the pointer, so it cannot be handed over
// twice. It has to run before the record is hashed again, because r->hash must still be the hash
// the replacement was loaded for.
void KeepReplacement(TextureRecord* r) {
  if (!r->replacement) return;
  Keep(r->hash, static_cast<IDirect3DTexture8*>(r->replacement));
  r->replacement = nullptr;
}

void QueueDump(std::vector<uint8_t>&& rgba, UINT width, UINT height, const std::wstring& path) {
  Textures& t = g_tex;
  // A disk that can't keep up makes the game drop dumps, never wait for them.
  if (t.queuedBytes > kDumpBacklog) {
    if (t.droppedLines < kDroppedLines) {
      ++t.droppedLines;
      LogPrint("textures: %s not dumped: more than 256 MiB of dumps are still waiting for the disk",
               Utf8(path.substr(path.find_last_of(L'\\') + 1)).c_str());
    }
    return;
  }
  auto* job = new DumpJob{nullptr, std::move(rgba), width, height, path};
  // Counted before the job is visible to DumpThread, so the thread cannot subtract the bytes
  // before they were added. The cast makes the product 64-bit; a 256x256 picture adds 262144.
  InterlockedExchangeAdd64(&t.queuedBytes, static_cast<LONG64>(width) * height * 4);
  EnterCriticalSection(&t.queueLock);
  if (t.tail)
    t.tail->next = job;
  else
    t.head = job;
  t.tail = job;
  LeaveCriticalSection(&t.queueLock);
  // Released after the job is linked and the lock is left, so the woken thread finds the job and
  // need not wait for the lock.
  ReleaseSemaphore(t.jobs, 1, nullptr);
}

// Hashes level 0 (and dumps it); false, with the state "never", when the texture can't be.
bool HashAndDump(TextureRecord* r, IDirect3DBaseTexture8* base) {
  // Set first so that each early return below leaves the texture marked as one not to try again.
  r->state = kTextureNever;
  if (base->GetType() != D3DRTYPE_TEXTURE || !g_tex.lock) return false;
  auto* texture = static_cast<IDirect3DTexture8*>(base);
  D3DSURFACE_DESC level = {};
  TextureLayout layout;
  // Leaves out textures in the default pool, render targets, depth and dynamic textures, sizes of
  // 3 or less on either side, and formats TextureLayoutOf does not accept.
  if (FAILED(texture->GetLevelDesc(0, &level)) || level.Pool == D3DPOOL_DEFAULT ||
      (level.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC)) || level.Width <= 3 ||
      level.Height <= 3 || !TextureLayoutOf(level.Format, level.Width, level.Height, &layout))
    return false;
  D3DLOCKED_RECT locked;
  if (FAILED(g_tex.lock(texture, 0, &locked, nullptr, D3DLOCK_READONLY)) || !locked.pBits) return false;
  const auto* bits = static_cast<const uint8_t*>(locked.pBits);
  r->hash = TextureHash(level.Width, level.Height, level.Format, bits, locked.Pitch, layout);
  r->width = static_cast<uint16_t>(level.Width), r->height = static_cast<uint16_t>(level.Height);
  // UnlockRectHook loads replacements at once for managed textures only; one from another pool
  // stays hashed until TexturesResolve sees it bound.
  r->managed = level.Pool == D3DPOOL_MANAGED;
  r->state = kTextureHashed;
  if (g_tex.dump) {
    // The name is built from size and hash, so the same picture gives the same path, and a file
    // already there spares the decoding.
    std::wstring path = g_tex.dumpFolder + L"\\" +
                        WideFromUtf8(ReplacementBaseName(level.Width, level.Height, r->hash).c_str()) + L".png";
    std::vector<uint8_t> rgba;
    if (!Exists(path) && DecodeToRgba(level.Format, level.Width, level.Height, bits, locked.Pitch, &rgba)) {
      // The decoded pixels are a copy of their own, so the texture can be unlocked before the job
      // is queued.
      RealUnlock()(texture, 0);
      QueueDump(std::move(rgba), level.Width, level.Height, path);
      return true;
    }
  }
  RealUnlock()(texture, 0);
  return true;
}

// Reads a whole DDS file. A file no longer than the header, one of kDdsFileMax bytes or more, and
// a short read all count as failure.
bool FileBytes(const std::wstring& path, std::vector<uint8_t>* out) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart > static_cast<LONGLONG>(kDdsHeaderBytes) &&
            size.QuadPart < static_cast<LONGLONG>(kDdsFileMax);
  DWORD got = 0;
  if (ok) {
    out->resize(static_cast<size_t>(size.QuadPart));
    ok = ReadFile(file, out->data(), static_cast<DWORD>(out->size()), &got, nullptr) && got == out->size();
  }
  CloseHandle(file);
  return ok;
}

// Asks Direct3D whether the adapter can use the format for textures in its current display mode,
// and remembers the answer. A failed query counts as "no". The answers hold for one device;
// TexturesInstallHooks clears them when the device changes.
bool DeviceTakes(D3DFORMAT format) {
  Textures& t = g_tex;
  for (int i = 0; i < t.formatCount; ++i)
    if (t.formats[i].format == format) return t.formats[i].usable;
  IDirect3D8* d3d = nullptr;
  D3DDEVICE_CREATION_PARAMETERS creation = {};
  D3DDISPLAYMODE mode = {};
  bool usable = SUCCEEDED(t.device->GetDirect3D(&d3d)) && d3d && SUCCEEDED(t.device->GetCreationParameters(&creation)) &&
                SUCCEEDED(d3d->GetAdapterDisplayMode(creation.AdapterOrdinal, &mode)) &&
                SUCCEEDED(d3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format, 0,
                                                 D3DRTYPE_TEXTURE, format));
  // GetDirect3D added a reference, which has to be given back.
  if (d3d) d3d->Release();
  if (t.formatCount < kFormatsKnown) t.formats[t.formatCount++] = {format, usable};
  return usable;
}

// Copies rows of `rowBytes` into level `level` of a new texture, through the real lock.
bool Fill(IDirect3DTexture8* texture, UINT level, const uint8_t* rows, UINT count, UINT rowBytes) {
  D3DLOCKED_RECT locked;
  if (FAILED(g_tex.lock(texture, level, &locked, nullptr, 0)) || !locked.pBits) return false;
  // Goes row by row because the texture's pitch can be larger than rowBytes, while the source rows
  // lie close together.
  for (UINT r = 0; r < count; ++r)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + r * locked.Pitch, rows + static_cast<size_t>(r) * rowBytes, rowBytes);
  // Through the hook, level 0 of a replacement would get a record and be hashed as if it were one
  // of the game's textures.
  RealUnlock()(texture, level);
  return true;
}

// Builds a managed texture from the levels stored in the file, without decoding them. Each failure
// is logged and returns null, after which LoadReplacement goes on to the PNG if there is one.
IDirect3DTexture8* LoadDds(const std::string& base) {
  Textures& t = g_tex;
  std::string path = base + ".dds";
  std::vector<uint8_t> file;
  if (!FileBytes(WideFromUtf8(path.c_str()), &file)) {
    LogPrint("textures: could not read %s", path.c_str());
    return nullptr;
  }
  DdsHeader h = ReadDdsHeader(file.data(), file.size());
  if (h.failure) {
    LogPrint("textures: %s: %s; trying the PNG", path.c_str(), h.failure);
    return nullptr;
  }
  auto format = static_cast<D3DFORMAT>(h.format);
  if (!DeviceTakes(format)) {
    LogPrint("textures: the graphics card cannot use DDS format %#lx; the PNG is used instead",
             static_cast<unsigned long>(h.format));
    return nullptr;
  }
  // Only levels whose data is in the file are created, which keeps the copy loop below inside the
  // buffer.
  UINT levels = DdsLevelsInFile(h, file.size());
  if (!levels) {
    LogPrint("textures: %s is cut short; trying the PNG", path.c_str());
    return nullptr;
  }
  IDirect3DTexture8* texture = nullptr;
  // Uses the real CreateTexture, so the replacement does not pass through the game's creation
  // hook.
  bool ok = SUCCEEDED(t.create(t.device, h.width, h.height, levels, 0, format, D3DPOOL_MANAGED, &texture)) && texture;
  const uint8_t* at = file.data() + kDdsHeaderBytes;
  UINT w = h.width, hh = h.height;
  for (UINT l = 0; ok && l < levels; ++l) {
    bool block = h.format != kFormatA8R8G8B8;
    // Block formats store rows of 4x4 blocks, rounded up: a level 10 pixels high has (10 + 3) / 4
    // = 3 rows, and one 1 pixel high still has 1.
    UINT rows = block ? (hh + 3) / 4 : hh;
    UINT rowBytes = static_cast<UINT>(DdsLevelBytes(h.format, w, hh) / rows);
    ok = Fill(texture, l, at, rows, rowBytes);
    at += DdsLevelBytes(h.format, w, hh);
    // Each side is halved but stays at least 1: 8x2, 4x1, 2x1, 1x1.
    w = w > 1 ? w / 2 : 1, hh = hh > 1 ? hh / 2 : 1;
  }
  if (!ok) {
    if (texture) texture->Release();
    LogPrint("textures: could not create a %ux%u texture for %s; trying the PNG", h.width, h.height, path.c_str());
    return nullptr;
  }
  return texture;
}

// Decodes the PNG to 32-bit pixels and builds the whole mip chain itself, since a PNG holds one
// picture only. Null on failure, and the game then keeps its own texture.
IDirect3DTexture8* LoadPng(const std::string& base) {
  Textures& t = g_tex;
  std::string path = base + ".png";
  FILE* file = _wfopen(WideFromUtf8(path.c_str()).c_str(), L"rb");
  int w = 0, h = 0, channels = 0;
  // The size from the header first: a picture larger than the game could use is never decoded.
  if (!file || !stbi_info_from_file(file, &w, &h, &channels)) {
    if (file) fclose(file);
    LogPrint("textures: could not read %s", path.c_str());
    return nullptr;
  }
  if (w > static_cast<int>(kLargestPicture) || h > static_cast<int>(kLargestPicture)) {
    fclose(file);
    LogPrint("textures: %s is %dx%d, larger than %ux%u; the game's own texture is used", path.c_str(), w, h,
             kLargestPicture, kLargestPicture);
    return nullptr;
  }
  // The header check put the file position back, so decoding starts at the beginning. The 4 asks
  // for RGBA whatever channels the file has.
  unsigned char* pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
  fclose(file);
  if (!pixels) {
    LogPrint("textures: could not read %s", path.c_str());
    return nullptr;
  }
  std::vector<uint8_t> level(pixels, pixels + static_cast<size_t>(w) * h * 4);
  stbi_image_free(pixels);
  // stb_image delivers R, G, B, A, so red and blue change places for D3DFMT_A8R8G8B8.
  for (size_t i = 0; i < level.size(); i += 4) std::swap(level[i], level[i + 2]);  // B, G, R, A in memory
  UINT levels = FullMipChain(w, h);
  IDirect3DTexture8* texture = nullptr;
  bool ok = SUCCEEDED(t.create(t.device, w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)) && texture;
  UINT lw = w, lh = h;
  for (UINT l = 0; ok && l < levels; ++l) {
    // Each smaller level is made from the one before it, and lw and lh become its size for the
    // Fill below.
    if (l) level = HalfLevel(level, lw, lh, &lw, &lh);
    ok = Fill(texture, l, level.data(), lh, lw * 4);
  }
  if (!ok) {
    if (texture) texture->Release();
    LogPrint("textures: could not create a %dx%d texture for %s", w, h, path.c_str());
    return nullptr;
  }
  return texture;
}

// Looks for the picture in order of cost: the cache, then the DDS, then the PNG. The texture's
// reference passes to the record. When nothing loads, the replacement stays null and
// TexturesResolve returns the game's texture.
void LoadReplacement(TextureRecord* r) {
  Textures& t = g_tex;
  const Replacement* entry = FindReplacement(t.list, r->hash);
  if (!entry || !t.device || !t.create) return;
  bool dds = false;
  auto* texture = static_cast<IDirect3DTexture8*>(t.cache.Take(r->hash));
  if (!texture && entry->dds) dds = (texture = LoadDds(entry->path)) != nullptr;
  if (!texture && entry->png) texture = LoadPng(entry->path);
  if (!texture) return;
  r->replacement = texture;
  if (t.replaced < kReplacedLines) {
    ++t.replaced;
    LogPrint("textures: replaced %s%s", ReplacementBaseName(r->width, r->height, r->hash).c_str(), dds ? " (DDS)" : "");
  }
}

// Watches the game finish writing a texture. The first unlock of level 0 hashes it and may load
// its replacement at once; a later one means new content, so the replacement goes to the cache and
// TexturesResolve hashes again at the next bind. The game gets the real call's result in each
// case.
HRESULT WINAPI UnlockRectHook(IDirect3DTexture8* texture, UINT level) {
  // The real unlock comes first, because HashAndDump has to lock the same level again.
  HRESULT hr = RealUnlock()(texture, level);
  // The hash covers level 0 only, so writes to smaller levels change nothing here.
  if (level != 0 || !g_tex.table) return hr;
  TextureTable& table = *g_tex.table;
  auto key = reinterpret_cast<uintptr_t>(texture);
  if (TextureRecord* r = table.Find(key)) {
    if (r->state == kTextureNever) return hr;
    KeepReplacement(r);
    ++r->unlocks;
    // A texture the game keeps rewriting is left alone from then on.
    r->state = r->unlocks >= 4 ? kTextureNever : kTextureNew;
    return hr;
  }
  TextureRecord* r = table.Add(key);
  if (!r || !HashAndDump(r, texture)) return hr;
  if (!g_tex.list.empty() && r->managed && g_tex.device && g_tex.create) {
    LoadReplacement(r);
    r->state = kTextureResolved;
  }
  return hr;
}

}  // namespace

// Writes under a temporary name and renames at the end, so an interrupted write leaves no partial
// picture under the final name, which HashAndDump would take as already dumped. An existing file
// is replaced; on failure the temporary one is deleted. The stride is in bytes.
bool PngWriteFile(const std::wstring& path, int width, int height, int components, const void* pixels, int stride) {
  std::wstring temporary = path + L".tmp";
  bool ok = false;
  if (FILE* file = _wfopen(temporary.c_str(), L"wb")) {
    auto write = [](void* context, void* data, int size) { fwrite(data, 1, size, static_cast<FILE*>(context)); };
    ok = stbi_write_png_to_func(write, file, width, height, components, pixels, stride) != 0;
    // fclose stands first so that it runs even when encoding failed; its own failure, such as a
    // full disk while flushing, also fails the write.
    ok = fclose(file) == 0 && ok;
  }
  if (ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(temporary.c_str());
  return false;
}

namespace {

// Takes one job per semaphore count, for as long as the process runs. The lock is held only while
// the list changes, so the game's thread does not wait for compression or the disk.
DWORD WINAPI DumpThread(void*) {
  Textures& t = g_tex;
  for (;;) {
    WaitForSingleObject(t.jobs, INFINITE);
    EnterCriticalSection(&t.queueLock);
    DumpJob* job = t.head;
    if (job) {
      t.head = job->next;
      // Without this, QueueDump would link the next job to a node that is about to be deleted.
      if (!t.head) t.tail = nullptr;
    }
    LeaveCriticalSection(&t.queueLock);
    if (!job) continue;
    if (PngWriteFile(job->path, job->width, job->height, 4, job->rgba.data(), job->width * 4)) {
      LONG n = InterlockedIncrement(&t.written);
      if (n % 250 == 0) LogPrint("textures: %ld textures dumped", n);
    }
    // Done whether or not the file was written; otherwise failed writes would fill the backlog for
    // good.
    InterlockedExchangeAdd64(&t.queuedBytes, -static_cast<LONG64>(job->width) * job->height * 4);
    delete job;
  }
}

}  // namespace

void TexturesInstallHooks(IDirect3DDevice8* device, void* realCreateTexture, IDirect3DTexture8* texture) {
  Textures& t = g_tex;
  if (!t.setUp) SetUp();
  if (!Active()) return;
  // Cached replacements and format answers belong to the device that made them, so a new device
  // starts without either.
  if (device != t.device) {
    Release(t.cache.Clear());
    t.device = device;
    t.formatCount = 0;
  }
  t.create = reinterpret_cast<CreateTextureFn>(realCreateTexture);
  // A COM object begins with the pointer to its method table. In IDirect3DTexture8, slot 16 is
  // LockRect and slot 17 is UnlockRect.
  void** table = *reinterpret_cast<void***>(texture);
  if (!t.lock) t.lock = reinterpret_cast<LockRectFn>(table[16]);
  GraphicsHookSlot(table, 17, reinterpret_cast<void*>(&UnlockRectHook), &t.unlock);
}

IDirect3DBaseTexture8* TexturesResolve(IDirect3DDevice8* device, IDirect3DBaseTexture8* texture, bool leaveAlone) {
  Textures& t = g_tex;
  if (!texture || !Active() || !t.unlock || !t.create || !t.table) return texture;
  auto key = reinterpret_cast<uintptr_t>(texture);
  TextureRecord* r = t.table->Find(key);
  if (!r) {
    // A texture with no record has had no level 0 unlock seen by the hook, so it is hashed here at
    // its first bind.
    r = t.table->Add(key);
    if (!r) return texture;
    if (leaveAlone) {
      r->state = kTextureNever;
      return texture;
    }
    if (!HashAndDump(r, texture)) return texture;
    r->state = kTextureResolved;
    LoadReplacement(r);
  } else if (leaveAlone) {
    // The game's own texture is wanted, but new content is still hashed and dumped. As the record
    // ends up resolved without a replacement, later binds return the game's texture too, until it
    // is rewritten.
    KeepReplacement(r);
    if (r->state == kTextureNew && !HashAndDump(r, texture)) return texture;
    if (r->state == kTextureHashed) r->state = kTextureResolved;
    return texture;
  } else if (r->state == kTextureNew || r->state == kTextureHashed) {
    if (r->state == kTextureNew && !HashAndDump(r, texture)) return texture;
    // Set before loading, so a picture that is missing or fails to load is not looked for again at
    // each bind.
    r->state = kTextureResolved;
    LoadReplacement(r);
  }
  if (r->state == kTextureNever) return texture;
  return r->replacement ? static_cast<IDirect3DBaseTexture8*>(r->replacement) : texture;
}

// Uses the pointer only as a key and does not touch the object. The record has to go because a new
// texture can get the same address; the replacement stays cached in case the picture is loaded
// again.
void TexturesForget(const void* texture) {
  if (!g_tex.table) return;
  TextureRecord removed;
  if (!g_tex.table->Remove(reinterpret_cast<uintptr_t>(texture), &removed)) return;
  KeepReplacement(&removed);
}

// While dumping, logs the file name of each different 2D picture once, up to 256 of them, so they
// can be told apart in the dump folder.
void TexturesNoteHudPicture(IDirect3DBaseTexture8* texture) {
  Textures& t = g_tex;
  if (!t.dump || !texture || !t.table) return;
  TextureRecord* r = t.table->Find(reinterpret_cast<uintptr_t>(texture));
  if (!r || r->state != kTextureResolved || !r->hash || t.hudLoggedCount >= kHudPicturesLogged) return;
  for (int i = 0; i < t.hudLoggedCount; ++i)
    if (t.hudLogged[i] == r->hash) return;
  t.hudLogged[t.hudLoggedCount++] = r->hash;
  LogPrint("textures: 2D picture %s.png", ReplacementBaseName(r->width, r->height, r->hash).c_str());
}
