#pragma once
// The guest file system: devices (host folders and disc images), the object namespace with its
// symbolic links, and file objects.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <string>
#include <vector>

#include "kernel/disc.h"
#include "kernel/guest_path.h"
#include "kernel/internal.h"

namespace kernel {

class Device;

// One entry of a directory listing.
struct DirItem {
  std::string name;  // as the device stores it
  bool directory = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
  int64_t created = 0, accessed = 0, written = 0;  // 100 ns since 1601
};

class File final : public Object {
 public:
  File() : Object(Type::File) {}
  ~File() override;
  // Deletes the item on the hard disk when the guest asked for it to go when closed (once).
  void DeleteIfAsked();
  std::shared_ptr<Device> device;
  std::vector<std::string> parts;  // path inside the device, components as the guest named them
  std::string guest_path;          // the full guest name it was opened with
  bool directory = false;
  bool writable = false;
  bool delete_on_close = false;
  HANDLE host = INVALID_HANDLE_VALUE;                  // host folder files
  xbe::DiscEntry entry;                                // disc image files
  std::shared_ptr<const std::vector<uint8_t>> memory;  // files served by the provider
  std::mutex lock;  // position and listing
  uint64_t position = 0;
  std::vector<DirItem> listing;
  size_t next = 0;
  bool listed = false;
};

// How a guest name resolves: a device and the components inside it.
struct Resolved {
  std::shared_ptr<Device> device;
  std::vector<std::string> parts;
  std::string guest;  // the full guest name (joined with the root directory's name)
};
// NT status of the resolution (success, name invalid, path not found).
uint32_t Resolve(const std::string& name, uint32_t root_handle, Resolved& out);

class Device {
 public:
  virtual ~Device() = default;
  std::string name;  // "\Device\CdRom0"
  bool read_only = true;
  bool is_disc = false;
  // Facts about an item: false when it does not exist (`parent_missing` when its folder does not).
  virtual bool Stat(const std::vector<std::string>& parts, DirItem& out, bool* parent_missing) = 0;
  virtual bool List(const std::vector<std::string>& parts, std::vector<DirItem>& out) = 0;
  // Opens or creates; fills the file's host handle or disc entry. Status and the information
  // word of the I/O status block.
  virtual uint32_t Open(File& f, uint32_t disposition, uint32_t options, bool write, uint32_t attributes,
                        uint32_t* information) = 0;
  virtual size_t Read(File& f, uint64_t offset, void* out, size_t size, uint32_t* status) = 0;
  virtual uint64_t Size(File& f) = 0;
  virtual uint64_t VolumeBytes() = 0;
  virtual uint64_t FreeBytes() = 0;
};

// A host folder (the game folder, or a saves partition).
class HostDevice final : public Device {
 public:
  std::filesystem::path root;
  std::filesystem::path HostPath(const std::vector<std::string>& parts) const;
  bool Stat(const std::vector<std::string>& parts, DirItem& out, bool* parent_missing) override;
  bool List(const std::vector<std::string>& parts, std::vector<DirItem>& out) override;
  uint32_t Open(File& f, uint32_t disposition, uint32_t options, bool write, uint32_t attributes,
                uint32_t* information) override;
  size_t Read(File& f, uint64_t offset, void* out, size_t size, uint32_t* status) override;
  uint64_t Size(File& f) override;
  uint64_t VolumeBytes() override;
  uint64_t FreeBytes() override;
};

// A disc image (read-only).
class DiscDevice final : public Device {
 public:
  std::unique_ptr<xbe::Source> source;
  xbe::Disc disc;
  uint64_t image_size = 0;
  bool Find(const std::vector<std::string>& parts, xbe::DiscEntry& out, bool* parent_missing);
  bool Stat(const std::vector<std::string>& parts, DirItem& out, bool* parent_missing) override;
  bool List(const std::vector<std::string>& parts, std::vector<DirItem>& out) override;
  uint32_t Open(File& f, uint32_t disposition, uint32_t options, bool write, uint32_t attributes,
                uint32_t* information) override;
  size_t Read(File& f, uint64_t offset, void* out, size_t size, uint32_t* status) override;
  uint64_t Size(File& f) override;
  uint64_t VolumeBytes() override;
  uint64_t FreeBytes() override { return 0; }

 private:
  std::mutex cache_lock_;
  // Directory listings by their sector, with names lower-cased for lookup.
  struct Cached {
    std::vector<xbe::DiscEntry> entries;
  };
  std::unordered_map<uint32_t, std::shared_ptr<Cached>> cache_;
  std::shared_ptr<Cached> Listing(const xbe::DiscEntry& dir);
};

// Keeps track of a file the guest opened on the hard disk, for the tidying at the end.
void RememberOpenFile(const std::shared_ptr<File>& f);

// The provider's answer for an opened guest path, or null.
std::shared_ptr<const std::vector<uint8_t>> AskProvider(const std::string& guest_path);

// Symbolic links of the object namespace (lower-case link name -> target).
bool FindLink(const std::string& link, std::string& target);
uint32_t AddLink(const std::string& link, const std::string& target);
uint32_t RemoveLink(const std::string& link);

}  // namespace kernel
