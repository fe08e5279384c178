// Devices, the object namespace and path resolution, file objects, and the file-reading work
// statistics.
#include "kernel/files.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <unordered_map>

#include "app/files.h"
#include "app/log.h"
#include "kernel/guest_path.h"
#include "text/text.h"

namespace kernel {
namespace {

std::mutex g_namespace_lock;
std::map<std::string, std::string> g_links;                     // lower-case link -> target
std::set<std::string> g_default_links;  // made by the kernel; the game may link the name anew
std::map<std::string, std::shared_ptr<Device>> g_devices;        // lower-case device name
std::mutex g_provider_lock;
FileProvider g_provider;

bool IsDriveLetter(const std::string& p) {
  return p.size() == 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
}

int64_t FileTime(const FILETIME& t) { return static_cast<int64_t>(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime); }

uint32_t FromWin32(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND: return st::kNameNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME: return st::kPathNotFound;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return st::kNameCollision;
    case ERROR_ACCESS_DENIED: return st::kAccessDenied;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return st::kSharingViolation;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return st::kDiskFull;
    case ERROR_DIR_NOT_EMPTY: return st::kDirectoryNotEmpty;
    case ERROR_DIRECTORY: return st::kNotADirectory;
    default: return st::kUnsuccessful;
  }
}

// Disc image reads through a host handle: positional, so several threads may read at once.
class HandleSource final : public xbe::Source {
 public:
  explicit HandleSource(const std::filesystem::path& path) {
    h_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
    LARGE_INTEGER size{};
    if (h_ != INVALID_HANDLE_VALUE && GetFileSizeEx(h_, &size)) size_ = static_cast<uint64_t>(size.QuadPart);
  }
  ~HandleSource() override {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t size) const override {
    if (!Holds(offset, size)) return false;
    auto* o = static_cast<uint8_t*>(out);
    while (size) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), got = 0;
      OVERLAPPED ov{};
      ov.Offset = static_cast<DWORD>(offset);
      ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
      if (!ReadFile(h_, o, chunk, &got, &ov) || got != chunk) return false;
      o += chunk;
      offset += chunk;
      size -= chunk;
    }
    return true;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
};

// --- Frame work statistics ------------------------------------------------------------------

struct Work {
  std::atomic<int64_t> read_ns{0}, wait_ns{0}, sleep_ns{0};
  std::atomic<uint64_t> reads{0}, bytes{0};
};
Work g_frame_work, g_other_work;
std::atomic<uint32_t> g_frame_thread{0};
std::mutex g_slowest_lock;
std::string g_slowest_name;
int64_t g_slowest_ns = 0;

Work& WorkOfCaller() {
  Thread* t = Current();
  uint32_t frame = g_frame_thread.load(std::memory_order_relaxed);
  uint32_t id = t ? t->id : 0;
  return (frame ? id == frame : id == 1) ? g_frame_work : g_other_work;
}

}  // namespace

// --- Namespace ---------------------------------------------------------------------------------

bool FindLink(const std::string& link, std::string& target) {
  std::lock_guard lock(g_namespace_lock);
  auto it = g_links.find(text::Lower(link));
  if (it == g_links.end()) return false;
  target = it->second;
  return true;
}

uint32_t AddLink(const std::string& link, const std::string& target) {
  std::lock_guard lock(g_namespace_lock);
  auto [it, added] = g_links.emplace(text::Lower(link), target);
  if (!added) {
    if (!g_default_links.erase(text::Lower(link))) return st::kNameCollision;
    it->second = target;
  }
  logx::Write(logx::Level::Detail, "files: link %s -> %s", link.c_str(), target.c_str());
  return st::kSuccess;
}

uint32_t RemoveLink(const std::string& link) {
  std::lock_guard lock(g_namespace_lock);
  return g_links.erase(text::Lower(link)) ? st::kSuccess : st::kNameNotFound;
}

bool CreateSymbolicLink(const std::string& link, const std::string& target) {
  uint32_t s = AddLink(link, target);
  if (s == st::kNameCollision) {
    std::lock_guard lock(g_namespace_lock);
    g_links[text::Lower(link)] = target;
    return true;
  }
  return s == st::kSuccess;
}

uint32_t Resolve(const std::string& name, uint32_t root_handle, Resolved& out) {
  std::string full = name;
  if (root_handle) {
    auto root = HandleAs<File>(root_handle, Type::File);
    if (!root) return st::kInvalidHandle;
    full = root->guest_path + "\\" + name;
  }
  out.guest = full;
  std::vector<std::string> parts = SplitPath(full);
  // "d:\x" stands for "\??\d:\x".
  if (!parts.empty() && IsDriveLetter(parts[0]) && (full.empty() || (full[0] != '\\' && full[0] != '/')))
    parts.insert(parts.begin(), "??");
  for (int depth = 0; depth < 8; ++depth) {
    // The longest prefix that names a link or a device.
    std::shared_ptr<Device> device;
    size_t used = 0;
    std::string target;
    bool link = false;
    {
      std::lock_guard lock(g_namespace_lock);
      std::string prefix;
      for (size_t i = 0; i < parts.size() && i < 4; ++i) {
        prefix += "\\" + text::Lower(parts[i]);
        if (auto d = g_devices.find(prefix); d != g_devices.end()) {
          device = d->second;
          used = i + 1;
          link = false;
        } else if (auto l = g_links.find(prefix); l != g_links.end()) {
          target = l->second;
          used = i + 1;
          link = true;
          device = nullptr;
        }
      }
    }
    if (link) {
      std::vector<std::string> next = SplitPath(target);
      next.insert(next.end(), parts.begin() + static_cast<long>(used), parts.end());
      parts = std::move(next);
      continue;
    }
    if (!device) return st::kPathNotFound;
    // Inside the device: "." stays, ".." goes up but never above the device's root.
    std::vector<std::string> inside;
    if (!InsideDevice(parts, used, inside)) return st::kNameInvalid;
    out.device = std::move(device);
    out.parts = std::move(inside);
    return st::kSuccess;
  }
  return st::kPathNotFound;  // links in a loop
}

void SetFileProvider(FileProvider provider) {
  std::lock_guard lock(g_provider_lock);
  g_provider = std::move(provider);
}

std::shared_ptr<const std::vector<uint8_t>> AskProvider(const std::string& guest_path) {
  FileProvider p;
  {
    std::lock_guard lock(g_provider_lock);
    p = g_provider;
  }
  return p ? p(text::Lower(guest_path)) : nullptr;
}

// --- Host folders ------------------------------------------------------------------------------

std::filesystem::path HostDevice::HostPath(const std::vector<std::string>& parts) const {
  std::filesystem::path p = root;
  for (const std::string& s : parts) p /= text::HostName(s);
  return p;
}

namespace {
// A host item's facts (WIN32_FIND_DATAW or WIN32_FILE_ATTRIBUTE_DATA).
template <typename Data>
DirItem FromHost(const Data& d, std::string name) {
  DirItem item;
  item.name = std::move(name);
  item.directory = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  item.size = item.directory ? 0 : (uint64_t{d.nFileSizeHigh} << 32 | d.nFileSizeLow);
  item.attributes = d.dwFileAttributes & 0xB7;
  if (!item.attributes) item.attributes = 0x80;
  item.created = FileTime(d.ftCreationTime);
  item.accessed = FileTime(d.ftLastAccessTime);
  item.written = FileTime(d.ftLastWriteTime);
  return item;
}
}  // namespace

bool HostDevice::Stat(const std::vector<std::string>& parts, DirItem& out, bool* parent_missing) {
  std::filesystem::path p = HostPath(parts);
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (parts.empty()) {
    out = DirItem{};
    out.directory = true;
    out.attributes = 0x10;
    return GetFileAttributesExW(root.c_str(), GetFileExInfoStandard, &a) != 0;
  }
  if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &a)) {
    if (parent_missing) {
      DWORD pa = GetFileAttributesW(p.parent_path().c_str());
      *parent_missing = pa == INVALID_FILE_ATTRIBUTES || !(pa & FILE_ATTRIBUTE_DIRECTORY);
    }
    return false;
  }
  out = FromHost(a, parts.back());
  return true;
}

bool HostDevice::List(const std::vector<std::string>& parts, std::vector<DirItem>& out) {
  out.clear();
  std::filesystem::path pattern = HostPath(parts) / L"*";
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(pattern.c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (!wcscmp(d.cFileName, L".") || !wcscmp(d.cFileName, L"..")) continue;
    out.push_back(FromHost(d, text::GuestName(d.cFileName)));
  } while (FindNextFileW(h, &d));
  FindClose(h);
  return true;
}

uint32_t HostDevice::Open(File& f, uint32_t disposition, uint32_t options, bool write, uint32_t attributes,
                          uint32_t* information) {
  constexpr uint32_t kDirectoryFile = 0x01, kNonDirectoryFile = 0x40;
  std::filesystem::path p = HostPath(f.parts);
  DirItem item;
  bool parent_missing = false;
  bool exists = Stat(f.parts, item, &parent_missing);
  if (!exists && parent_missing) return st::kPathNotFound;
  bool create = disposition == 0 || disposition == 2 || disposition == 3 || disposition == 5;
  if (exists && disposition == 2) return st::kNameCollision;
  if (!exists && !create) return st::kNameNotFound;
  if (exists && item.directory && (options & kNonDirectoryFile)) return st::kFileIsDirectory;
  if (exists && !item.directory && (options & kDirectoryFile)) return st::kNotADirectory;
  bool wants_dir = exists ? item.directory : (options & kDirectoryFile) != 0;
  if (read_only && (write || !exists || disposition == 0 || disposition == 4 || disposition == 5)) return st::kWriteProtected;
  if (wants_dir) {
    if (!exists) {
      if (!CreateDirectoryW(p.c_str(), nullptr)) return FromWin32(GetLastError());
      *information = 2;  // created
    } else {
      *information = 1;  // opened
    }
    f.directory = true;
    return st::kSuccess;
  }
  DWORD how = OPEN_EXISTING;
  switch (disposition) {
    case 0: how = CREATE_ALWAYS; break;
    case 1: how = OPEN_EXISTING; break;
    case 2: how = CREATE_NEW; break;
    case 3: how = OPEN_ALWAYS; break;
    case 4: how = TRUNCATE_EXISTING; break;
    case 5: how = CREATE_ALWAYS; break;
    default: return st::kInvalidParameter;
  }
  bool writes = write || disposition == 0 || disposition == 4 || disposition == 5 || !exists;
  DWORD flags = (attributes & 0x27) ? (attributes & 0x27) : FILE_ATTRIBUTE_NORMAL;
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ | (writes && !read_only ? GENERIC_WRITE : 0),
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, how, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FromWin32(GetLastError());
  f.host = h;
  f.writable = writes && !read_only;
  *information = !exists ? 2 : disposition == 0 ? 0 : (disposition == 4 || disposition == 5) ? 3 : 1;
  return st::kSuccess;
}

size_t HostDevice::Read(File& f, uint64_t offset, void* out, size_t size, uint32_t* status) {
  DWORD got = 0;
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!ReadFile(f.host, out, static_cast<DWORD>(std::min<size_t>(size, 0x7FFFF000)), &got, &ov)) {
    DWORD e = GetLastError();
    *status = e == ERROR_HANDLE_EOF ? st::kEndOfFile : FromWin32(e);
    return 0;
  }
  *status = got == 0 && size ? st::kEndOfFile : st::kSuccess;
  return got;
}

uint64_t HostDevice::Size(File& f) {
  LARGE_INTEGER s{};
  if (f.host != INVALID_HANDLE_VALUE && GetFileSizeEx(f.host, &s)) return static_cast<uint64_t>(s.QuadPart);
  return 0;
}

uint64_t HostDevice::VolumeBytes() { return 5000ull << 20; }  // a console hard-disk partition's size

uint64_t HostDevice::FreeBytes() {
  ULARGE_INTEGER free{};
  if (read_only || !GetDiskFreeSpaceExW(root.c_str(), &free, nullptr, nullptr)) return 0;
  return std::min<uint64_t>(free.QuadPart, VolumeBytes() - (64ull << 20));
}

// --- Disc images -----------------------------------------------------------------------------

std::shared_ptr<DiscDevice::Cached> DiscDevice::Listing(const xbe::DiscEntry& dir) {
  std::lock_guard lock(cache_lock_);
  auto it = cache_.find(dir.sector);
  if (it != cache_.end()) return it->second;
  auto c = std::make_shared<Cached>();
  if (!disc.List(dir, c->entries)) return nullptr;
  if (cache_.size() > 4096) cache_.clear();
  cache_[dir.sector] = c;
  return c;
}

bool DiscDevice::Find(const std::vector<std::string>& parts, xbe::DiscEntry& out, bool* parent_missing) {
  xbe::DiscEntry cur = disc.Root();
  for (size_t i = 0; i < parts.size(); ++i) {
    auto listing = cur.IsDirectory() ? Listing(cur) : nullptr;
    const xbe::DiscEntry* found = nullptr;
    if (listing)
      for (const auto& e : listing->entries)
        if (xbe::SameName(e.name, parts[i])) {
          found = &e;
          break;
        }
    if (!found) {
      if (parent_missing) *parent_missing = i + 1 < parts.size() || !cur.IsDirectory();
      return false;
    }
    cur = *found;
  }
  out = cur;
  return true;
}

namespace {
DirItem FromDisc(const xbe::DiscEntry& e) {
  DirItem item;
  item.name = e.name;
  item.directory = e.IsDirectory();
  item.size = item.directory ? 0 : e.size;
  item.attributes = e.attributes ? e.attributes : 0x80;
  return item;
}
}  // namespace

bool DiscDevice::Stat(const std::vector<std::string>& parts, DirItem& out, bool* parent_missing) {
  xbe::DiscEntry e;
  if (!Find(parts, e, parent_missing)) return false;
  out = FromDisc(e);
  return true;
}

bool DiscDevice::List(const std::vector<std::string>& parts, std::vector<DirItem>& out) {
  out.clear();
  xbe::DiscEntry dir;
  if (!Find(parts, dir, nullptr) || !dir.IsDirectory()) return false;
  auto listing = Listing(dir);
  if (!listing) return dir.size == 0;
  for (const auto& e : listing->entries) out.push_back(FromDisc(e));
  return true;
}

uint32_t DiscDevice::Open(File& f, uint32_t disposition, uint32_t options, bool write, uint32_t, uint32_t* information) {
  bool parent_missing = false;
  xbe::DiscEntry e;
  bool exists = Find(f.parts, e, &parent_missing);
  if (!exists) {
    if (parent_missing) return st::kPathNotFound;
    return (disposition == 1 || disposition == 4) ? st::kNameNotFound : st::kWriteProtected;
  }
  if (disposition == 2) return st::kNameCollision;
  if (write || disposition == 0 || disposition == 4 || disposition == 5) return st::kWriteProtected;
  if (e.IsDirectory() && (options & 0x40)) return st::kFileIsDirectory;
  if (!e.IsDirectory() && (options & 0x01)) return st::kNotADirectory;
  f.entry = e;
  f.directory = e.IsDirectory();
  *information = 1;
  return st::kSuccess;
}

size_t DiscDevice::Read(File& f, uint64_t offset, void* out, size_t size, uint32_t* status) {
  size_t n = disc.ReadFile(f.entry, offset, out, size);
  *status = n == 0 && size ? st::kEndOfFile : st::kSuccess;
  return n;
}

uint64_t DiscDevice::Size(File& f) { return f.entry.size; }
uint64_t DiscDevice::VolumeBytes() { return image_size; }

// --- File objects ------------------------------------------------------------------------------

File::~File() {
  if (host != INVALID_HANDLE_VALUE) ::CloseHandle(host);
  DeleteIfAsked();
}

void File::DeleteIfAsked() {
  if (!delete_on_close || !device || device->read_only || device->is_disc) return;
  std::filesystem::path p = static_cast<HostDevice*>(device.get())->HostPath(parts);
  if (directory) RemoveDirectoryW(p.c_str());
  else DeleteFileW(p.c_str());
  delete_on_close = false;
}

// --- Mounting and whole-file reads ------------------------------------------------------------

bool MountDevices(const std::filesystem::path& game, const std::filesystem::path& saves, std::string* why) {
  std::error_code ec;
  std::shared_ptr<Device> cd;
  if (std::filesystem::is_directory(game, ec)) {
    auto d = std::make_shared<HostDevice>();
    d->root = game;
    cd = d;
  } else {
    auto d = std::make_shared<DiscDevice>();
    auto source = std::make_unique<HandleSource>(game);
    if (!source->IsOpen()) {
      *why = "the disc image could not be opened";
      return false;
    }
    d->image_size = source->Size();
    d->source = std::move(source);
    if (!d->disc.Open(*d->source)) {
      *why = "the file is not a console disc image (no volume descriptor)";
      return false;
    }
    d->is_disc = true;
    cd = d;
  }
  cd->name = kCdRom;
  cd->read_only = true;
  std::lock_guard lock(g_namespace_lock);
  g_devices[text::Lower(kCdRom)] = cd;
  const char* letters = "ECXYZ";
  for (int i = 0; i < 5; ++i) {
    auto d = std::make_shared<HostDevice>();
    d->root = saves / std::wstring(1, static_cast<wchar_t>(letters[i]));
    d->read_only = false;
    std::filesystem::create_directories(d->root, ec);
    if (!std::filesystem::is_directory(d->root, ec)) {
      *why = "the saves folder " + app::PathText(d->root) + " could not be made";
      return false;
    }
    d->name = "\\Device\\Harddisk0\\Partition" + std::to_string(i + 1);
    g_devices[text::Lower(d->name)] = d;
  }
  // The drive letters: the game's media, and the hard-disk partitions by their usual letters
  // (the game may link those anew, as its library does for the utility drive).
  g_links["\\??\\d:"] = kCdRom;
  g_links["\\??\\cdrom0:"] = kCdRom;
  for (int i = 0; i < 5; ++i) {
    std::string link = std::string("\\??\\") + static_cast<char>(letters[i] - 'A' + 'a') + ":";
    g_links[link] = "\\Device\\Harddisk0\\Partition" + std::to_string(i + 1);
    g_default_links.insert(link);
  }
  return true;
}

bool ReadGameRoot(const std::string& inner_path, std::vector<uint8_t>& bytes) {
  return ReadGameFile(std::string(kCdRom) + "\\" + inner_path, bytes);
}

bool ReadGameFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  Resolved r;
  if (Resolve(path, 0, r) != st::kSuccess || r.device->name != kCdRom) return false;  // the game's own files only
  DirItem item;
  if (!r.device->Stat(r.parts, item, nullptr) || item.directory) return false;
  File f;
  f.device = r.device;
  f.parts = r.parts;
  uint32_t information = 0;
  if (r.device->Open(f, 1, 0x40, false, 0, &information) != st::kSuccess) return false;
  uint64_t size = r.device->Size(f);
  if (size > (1ull << 31)) return false;
  bytes.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    uint32_t status = 0;
    size_t n = r.device->Read(f, done, bytes.data() + done, bytes.size() - done, &status);
    if (!n) break;
    done += n;
  }
  if (done != bytes.size()) {
    bytes.clear();
    return false;
  }
  return true;
}

bool ListGameFolder(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  Resolved r;
  if (Resolve(path, 0, r) != st::kSuccess || r.device->name != kCdRom) return false;  // the game's own files only
  std::vector<DirItem> items;
  if (!r.device->List(r.parts, items)) return false;
  for (const DirItem& item : items)
    if (!item.directory) names.push_back(item.name);
  return true;
}

namespace {
std::mutex g_open_lock;
std::vector<std::weak_ptr<File>> g_open;  // files the guest opened on the hard disk
}  // namespace

void RememberOpenFile(const std::shared_ptr<File>& f) {
  if (!f->device || f->device->read_only) return;
  std::lock_guard lock(g_open_lock);
  std::erase_if(g_open, [](const std::weak_ptr<File>& w) { return w.expired(); });
  g_open.push_back(f);
}

void TidyDisks() {
  // Files still open on the hard disk: written out and closed, and those the game asked to be
  // deleted when closed are deleted (the process ends without closing them).
  std::vector<std::shared_ptr<File>> open;
  {
    std::lock_guard lock(g_open_lock);
    for (auto& w : g_open)
      if (auto f = w.lock()) open.push_back(std::move(f));
    g_open.clear();
  }
  for (auto& f : open) {
    std::lock_guard lock(f->lock);
    if (f->host != INVALID_HANDLE_VALUE) {
      if (f->writable) FlushFileBuffers(f->host);
      ::CloseHandle(f->host);
      f->host = INVALID_HANDLE_VALUE;
    }
    f->DeleteIfAsked();
  }
}

// --- Frame work ----------------------------------------------------------------------------------

void AddFrameWork(int64_t ns, uint64_t bytes, const char* name) {
  Work& w = WorkOfCaller();
  w.read_ns.fetch_add(ns, std::memory_order_relaxed);
  w.reads.fetch_add(1, std::memory_order_relaxed);
  w.bytes.fetch_add(bytes, std::memory_order_relaxed);
  std::lock_guard lock(g_slowest_lock);
  if (ns > g_slowest_ns) {
    g_slowest_ns = ns;
    g_slowest_name = name ? name : "";
  }
}

void AddWaitTime(int64_t ns, bool sleeping) {
  Work& w = WorkOfCaller();
  (sleeping ? w.sleep_ns : w.wait_ns).fetch_add(ns, std::memory_order_relaxed);
}

void MarkFrameThread() {
  if (Thread* t = Current()) g_frame_thread.store(t->id, std::memory_order_relaxed);
}

void TakeFrameWork(FrameWork& frame_thread, FrameWork& others, std::string& slowest_name, double& slowest_ms) {
  auto take = [](Work& w, FrameWork& out) {
    out.read_ns = w.read_ns.exchange(0);
    out.wait_ns = w.wait_ns.exchange(0);
    out.sleep_ns = w.sleep_ns.exchange(0);
    out.reads = w.reads.exchange(0);
    out.bytes = w.bytes.exchange(0);
  };
  take(g_frame_work, frame_thread);
  take(g_other_work, others);
  std::lock_guard lock(g_slowest_lock);
  slowest_name = g_slowest_ns ? g_slowest_name : std::string();
  slowest_ms = static_cast<double>(g_slowest_ns) / 1e6;
  g_slowest_ns = 0;
  g_slowest_name.clear();
}

}  // namespace kernel
