// Kernel exports for files, directories, volumes and symbolic links.
#include <algorithm>

#include "app/log.h"
#include "kernel/exports.h"
#include "kernel/files.h"

namespace kernel {
namespace {

// Serves guest calls on files, directories, volumes and links by turning them into work on a
// Device, a host file handle or bytes held in memory. A name goes through Resolve to a device and
// path parts, OpenFile builds a File from them, and later calls find that File again through its
// handle. The File carries the shared state: its position, the directory listing and the delete
// mark, with a lock that reads and writes take around the position. Transfers, directory queries
// and control calls finish through Complete, which reports the status to the guest, while the
// information calls fill the status block directly. The table at the end ties the functions to
// their export numbers.
constexpr uint32_t kDirectoryFile = 0x01, kNonDirectoryFile = 0x40, kDeleteOnClose = 0x1000;
// A single one of these bits in the requested access is enough for OpenFile to treat the open as a
// write.
constexpr uint32_t kWriteAccess = 0x40000000 | 0x10000000 | 0x02 | 0x04 | 0x10 | 0x100 | 0x10000;

// The four times several records begin with.
void PutTimes(uint32_t at, const DirItem& d) {
  // Fills 32 bytes. The last slot repeats the written time, so a guest that compares the third and
  // fourth times finds them equal.
  Store64(at + 0, static_cast<uint64_t>(d.created));
  Store64(at + 8, static_cast<uint64_t>(d.accessed));
  Store64(at + 16, static_cast<uint64_t>(d.written));
  Store64(at + 24, static_cast<uint64_t>(d.written));
}
// Rounds up to whole units of 0x4000 bytes: 0 stays 0, 1 becomes 0x4000 and 0x4001 becomes 0x8000.
// The mask is 64 bits wide so that sizes above 4 GB keep their high part.
uint64_t Allocation(uint64_t size) { return (size + 0x3FFF) & ~0x3FFFull; }
// FILE_NETWORK_OPEN_INFORMATION (56 bytes): times, allocation, end of file, attributes.
void PutNetworkOpen(uint32_t at, const DirItem& d, uint64_t size) {
  // Size is a separate argument because an open file may report a size from its handle or memory
  // instead of the one in the directory entry. The caller must have checked that 56 bytes at the
  // address can be used.
  PutTimes(at, d);
  Store64(at + 32, Allocation(size));
  Store64(at + 40, size);
  Store32(at + 48, d.attributes);
  Store32(at + 52, 0);
}

// Describes an open file in the same form as a directory entry. Bytes from the provider have no
// entry on the device, so one is made up from the last path part and the buffer size; other files
// are looked up again by path. Returns false when that lookup fails.
bool ItemOf(File& f, DirItem& out) {
  if (f.memory) {
    out = DirItem{};
    out.name = f.parts.empty() ? "" : f.parts.back();
    out.size = f.memory->size();
    out.attributes = 0x01;
    return true;
  }
  if (!f.device->Stat(f.parts, out, nullptr)) return false;
  // The size from the open handle replaces the one from the lookup, which keeps it in step with
  // what SizeOf reports.
  if (!f.directory && f.host != INVALID_HANDLE_VALUE) out.size = f.device->Size(f);
  return true;
}

// Memory is tested first because a file served from memory was not opened through the device,
// which therefore can't be asked for its size.
uint64_t SizeOf(File& f) { return f.memory ? f.memory->size() : f.directory ? 0 : f.device->Size(f); }

// Reads from the provider's bytes or from the device: the bytes read (0 and a status at the end).
size_t ReadAt(File& f, uint64_t at, void* out, size_t size, uint32_t* status) {
  // Here the device sets the status itself; the rest of the function deals with memory alone.
  if (!f.memory) return f.device->Read(f, at, out, size, status);
  // This test must come before the subtraction below, which would wrap around for an offset past
  // the end. Asking for zero bytes there counts as success, not as end of file.
  if (at >= f.memory->size()) {
    *status = size ? st::kEndOfFile : st::kSuccess;
    return 0;
  }
  // Cuts the read at the end of the data: 20 bytes asked at offset 90 of a 100-byte file give 10.
  size_t n = std::min<uint64_t>(size, f.memory->size() - at);
  std::memcpy(out, f.memory->data() + at, n);
  *status = st::kSuccess;
  return n;
}

// Completion of an I/O call: status block, event, APC to the caller.
uint32_t Complete(uint32_t iosb, uint32_t status, uint32_t information, uint32_t event, uint32_t apc, uint32_t apc_context) {
  // The status block is filled before the event is set and the APC queued, so whoever is woken by
  // either finds the result already in place.
  IoStatus(iosb, status, information);
  if (event) {
    // A handle that is unknown or is not an event is passed over, and the call still returns its
    // own status.
    auto e = FromHandle(event);
    if (e && e->type == Type::Event) SetEvent(*e);
  }
  // Statuses from 0x80000000 up, which are warnings and errors, queue no APC. The caller learns of
  // them from the return value, the status block and the event.
  if (apc && Current() && status < 0x80000000) {
    Apc a;
    a.routine = apc;
    a.context = apc_context;
    // The routine receives the status block's address as its first argument, which is where
    // kimpl_NtUserIoApcDispatcher reads the result.
    a.arg1 = iosb;
    a.arg2 = 0;
    QueueApc(*Current(), a);
  }
  return status;
}

uint32_t OpenFile(uint32_t handle_out, uint32_t access, uint32_t attributes, uint32_t iosb, uint32_t file_attributes,
                  uint32_t disposition, uint32_t options) {
  // Common path of the three open and create exports. It resolves the name, offers the file to the
  // provider, then falls back to the device, and stores a handle only on success. The output
  // address is checked first so that no file is opened or created without a place to put its
  // handle.
  if (!handle_out || !Readable(handle_out, 4)) return st::kInvalidParameter;
  Attributes a = ReadAttributes(attributes);
  Resolved r;
  uint32_t status = Resolve(a.name, a.root, r);
  if (status != st::kSuccess) {
    // From here on failures are also written to the status block, unlike the parameter check
    // above.
    IoStatus(iosb, status, 0);
    logx::Write(logx::Level::Detail, "files: %s not opened (%08X)", a.name.c_str(), status);
    return status;
  }
  auto f = std::make_shared<File>();
  f->device = r.device;
  f->parts = r.parts;
  f->guest_path = r.guest;
  bool write = (access & kWriteAccess) != 0;
  uint32_t information = 0;
  // The provider may serve an existing file (opened, not created or replaced) from memory.
  if ((disposition == 1 || disposition == 3) && !(options & kDirectoryFile)) {
    // The provider is asked before the device, so its bytes win over a file of the same name
    // there. When it has none, the open goes on to the device as usual.
    if (auto bytes = AskProvider(r.guest)) {
      f->memory = std::move(bytes);
      information = 1;
      // Bytes in memory are for reading only. A write request is refused here and does not fall
      // through to the device's own copy.
      status = write ? st::kAccessDenied : st::kSuccess;
      IoStatus(iosb, status, information);
      if (status != st::kSuccess) return status;
      // This path returns before the delete-on-close option is looked at and before
      // RememberOpenFile, so neither applies to a file in memory.
      Store32(handle_out, NewHandle(f));
      CallFileOpenedHook(r.guest.c_str());
      return status;
    }
  }
  status = r.device->Open(*f, disposition, options, write, file_attributes, &information);
  // The information word holds the device's result after a successful open, 5 when the name does
  // not exist and 0 after other failures.
  IoStatus(iosb, status, status == st::kSuccess ? information : (status == st::kNameNotFound ? 5 : 0));
  if (status != st::kSuccess) {
    logx::Write(logx::Level::Detail, "files: %s not opened (%08X)", r.guest.c_str(), status);
    // Only a missing file or path on the kCdRom device is passed on to the required-file check;
    // other failures there, such as denied access, are not.
    if ((status == st::kNameNotFound || status == st::kPathNotFound) && r.device->name == kCdRom)
      CheckRequiredFile(r.guest.c_str());
    return status;
  }
  // This only marks the file; nothing is deleted at this point. NtSetInformationFile can set or
  // clear the same mark later.
  if (options & kDeleteOnClose) f->delete_on_close = true;
  RememberOpenFile(f);
  Store32(handle_out, NewHandle(f));
  logx::Write(logx::Level::Detail, "files: %s opened", r.guest.c_str());
  CallFileOpenedHook(r.guest.c_str());
  return st::kSuccess;
}

// Positions: an explicit offset, or the file's own (the high word -2 asks for it too).
uint64_t Position(File& f, uint32_t offset_address) {
  // Callers hold the file's lock, because the result may come from the shared position. A null or
  // unreadable offset address is not an error and falls back to that position too.
  if (offset_address && Readable(offset_address, 8)) {
    uint64_t o = Load64(offset_address);
    if (static_cast<uint32_t>(o >> 32) != 0xFFFFFFFE) return o;
  }
  return f.position;
}

}  // namespace

// --- Opening, closing -----------------------------------------------------------------------------

uint32_t kimpl_NtCreateFile(uint32_t handle_out, uint32_t access, uint32_t attributes, uint32_t iosb, uint32_t,
                            uint32_t file_attributes, uint32_t, uint32_t disposition, uint32_t options) {
  // The two unnamed arguments are accepted but have no effect on the open.
  return OpenFile(handle_out, access, attributes, iosb, file_attributes, disposition, options);
}

uint32_t kimpl_NtOpenFile(uint32_t handle_out, uint32_t access, uint32_t attributes, uint32_t iosb, uint32_t,
                          uint32_t options) {
  // Disposition 1 opens an existing file and never creates one, so the file attributes can be
  // passed as 0.
  return OpenFile(handle_out, access, attributes, iosb, 0, 1, options);
}

uint32_t kimpl_IoCreateFile(uint32_t handle_out, uint32_t access, uint32_t attributes, uint32_t iosb, uint32_t,
                            uint32_t file_attributes, uint32_t, uint32_t disposition, uint32_t options, uint32_t) {
  // Same as NtCreateFile, with one more argument at the end that is ignored.
  return OpenFile(handle_out, access, attributes, iosb, file_attributes, disposition, options);
}

// Deletes by name at once, without a handle and without the delete mark that open files use.
uint32_t kimpl_NtDeleteFile(uint32_t attributes) {
  Attributes a = ReadAttributes(attributes);
  Resolved r;
  uint32_t status = Resolve(a.name, a.root, r);
  if (status != st::kSuccess) return status;
  // This must stay ahead of the cast below, which relies on a device that is not read-only being a
  // HostDevice.
  if (r.device->read_only) return st::kWriteProtected;
  auto* h = static_cast<HostDevice*>(r.device.get());
  std::filesystem::path p = h->HostPath(r.parts);
  DirItem item;
  // The lookup also tells whether the name is a directory, which decides between the two Win32
  // delete calls.
  if (!h->Stat(r.parts, item, nullptr)) return st::kNameNotFound;
  // Empty path parts mean the root of the device, which can't be deleted.
  if (r.parts.empty()) return st::kCannotDelete;
  bool ok = item.directory ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str());
  // GetLastError has to be read before any other Win32 call can replace it. A directory that still
  // has entries gets its own status, so the guest can tell it from a refusal.
  if (!ok) return GetLastError() == ERROR_DIR_NOT_EMPTY ? st::kDirectoryNotEmpty : st::kCannotDelete;
  return st::kSuccess;
}

// --- Reading and writing ------------------------------------------------------------------------

uint32_t kimpl_NtReadFile(uint32_t handle, uint32_t event, uint32_t apc, uint32_t apc_context, uint32_t iosb,
                          uint32_t buffer, uint32_t length, uint32_t offset_address) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  // Early failures pass 0 for the APC but still fill the status block and set the event, so a
  // guest waiting on the event does not hang.
  if (f->directory) return Complete(iosb, st::kInvalidDeviceRequest, 0, event, 0, 0);
  // The whole buffer is checked once here, which lets the loop below write into it piece by piece.
  if (length && !Readable(buffer, length)) return Complete(iosb, st::kInvalidParameter, 0, event, 0, 0);
  // Held from reading the position until it is moved on, so that two reads through the same file
  // can't start at the same place.
  std::lock_guard lock(f->lock);
  uint64_t at = Position(*f, offset_address);
  // Paired with the call that passes true after the loop. A return added between the two would
  // leave the switch off.
  if (g_blocking) g_blocking(false);
  int64_t started = HostNs();
  uint32_t status = st::kSuccess;
  size_t n = 0;
  // Large reads in pieces, so a short read of the device does not end them early.
  while (n < length) {
    uint32_t s = 0;
    size_t got = ReadAt(*f, at + n, Host(buffer + static_cast<uint32_t>(n)), length - n, &s);
    if (!got) {
      // The status of an empty read counts only if nothing was read before it. Asking for 64 bytes
      // at offset 90 of a 100-byte file gets 10, then 0, and succeeds with 10; starting at 100
      // gives end of file.
      if (n == 0) status = s;
      break;
    }
    n += got;
  }
  AddFrameWork(HostNs() - started, n, f->guest_path.c_str());
  if (g_blocking) g_blocking(true);
  // The position follows the end of this read even when the guest gave an explicit offset.
  f->position = at + n;
  if (status == st::kSuccess) CallFileReadHook(f->guest_path.c_str());
  return Complete(iosb, status, static_cast<uint32_t>(n), event, apc, apc_context);
}

uint32_t kimpl_NtWriteFile(uint32_t handle, uint32_t event, uint32_t apc, uint32_t apc_context, uint32_t iosb,
                           uint32_t buffer, uint32_t length, uint32_t offset_address) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  if (f->directory) return Complete(iosb, st::kInvalidDeviceRequest, 0, event, 0, 0);
  // Data goes straight to the host handle, so both a writable open and a valid handle are needed.
  // The status tells a read-only device apart from a file that was merely opened without write
  // access.
  if (!f->writable || f->host == INVALID_HANDLE_VALUE)
    return Complete(iosb, f->device->read_only ? st::kWriteProtected : st::kAccessDenied, 0, event, 0, 0);
  if (length && !Readable(buffer, length)) return Complete(iosb, st::kInvalidParameter, 0, event, 0, 0);
  std::lock_guard lock(f->lock);
  uint64_t at = Position(*f, offset_address);
  // An offset with all 64 bits set means append. Position hands that value back unchanged, so it
  // is replaced here by the current size, under the lock.
  if (offset_address && Readable(offset_address, 8) && Load64(offset_address) == ~0ull) at = f->device->Size(*f);
  DWORD done = 0;
  // The offset travels with the call, so the host's own file pointer does not matter. Offset
  // 0x100000200 is split into 0x200 and a high part of 1.
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(at);
  ov.OffsetHigh = static_cast<DWORD>(at >> 32);
  uint32_t status = st::kSuccess;
  if (!WriteFile(f->host, Host(buffer), length, &done, &ov))
    status = GetLastError() == ERROR_DISK_FULL ? st::kDiskFull : st::kUnsuccessful;
  // Only bytes really written move the position, also after a failure.
  f->position = at + done;
  return Complete(iosb, status, done, event, apc, apc_context);
}

uint32_t kimpl_NtReadFileScatter(uint32_t handle, uint32_t event, uint32_t apc, uint32_t apc_context, uint32_t iosb,
                                 uint32_t segments, uint32_t length, uint32_t offset_address) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  // The list holds one 8-byte entry per page of 0x1000 bytes, with a part page counted as whole: a
  // length of 0x2800 needs 3 entries, or 24 bytes.
  uint32_t pages = (length + 0xFFF) / 0x1000;
  if (!Readable(segments, 8ull * pages)) return Complete(iosb, st::kInvalidParameter, 0, event, 0, 0);
  uint64_t at;
  {
    std::lock_guard lock(f->lock);
    at = Position(*f, offset_address);
  }
  uint32_t total = 0, status = st::kSuccess;
  for (uint32_t i = 0; i < pages; ++i) {
    // The page address is the low 32 bits of its entry. The last chunk is what remains: with a
    // length of 0x2800 the chunks are 0x1000, 0x1000 and 0x800.
    uint32_t page = Load32(segments + 8 * i), chunk = std::min<uint32_t>(0x1000, length - i * 0x1000);
    uint64_t where = at + uint64_t{i} * 0x1000;
    uint32_t s = st::kSuccess;
    size_t n = ReadAt(*f, where, Host(page), chunk, &s);
    total += static_cast<uint32_t>(n);
    if (n < chunk) {
      // A page that is not filled ends the transfer. With 0x1800 bytes left in the file, the
      // second page gets 0x800 and the call succeeds with 0x1800; with none left it reports end of
      // file.
      status = total ? st::kSuccess : st::kEndOfFile;
      break;
    }
  }
  {
    std::lock_guard lock(f->lock);
    f->position = at + total;
  }
  return Complete(iosb, status, total, event, apc, apc_context);
}

uint32_t kimpl_NtWriteFileGather(uint32_t handle, uint32_t event, uint32_t apc, uint32_t apc_context, uint32_t iosb,
                                 uint32_t segments, uint32_t length, uint32_t offset_address) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  if (!f->writable || f->host == INVALID_HANDLE_VALUE)
    return Complete(iosb, f->device->read_only ? st::kWriteProtected : st::kAccessDenied, 0, event, 0, 0);
  // Same layout of entries and pages as in NtReadFileScatter.
  uint32_t pages = (length + 0xFFF) / 0x1000;
  if (!Readable(segments, 8ull * pages)) return Complete(iosb, st::kInvalidParameter, 0, event, 0, 0);
  // Held over the whole loop, so the pages go out as one run from a single starting position.
  std::lock_guard lock(f->lock);
  uint64_t at = Position(*f, offset_address);
  uint32_t total = 0, status = st::kSuccess;
  for (uint32_t i = 0; i < pages; ++i) {
    uint32_t page = Load32(segments + 8 * i), chunk = std::min<uint32_t>(0x1000, length - i * 0x1000);
    // Pages are checked one by one, just before use. When a later page is bad, the earlier ones
    // are already written, and the total and the position tell the guest how far it got.
    if (!Readable(page, chunk)) {
      status = st::kInvalidParameter;
      break;
    }
    uint64_t where = at + uint64_t{i} * 0x1000;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(where);
    ov.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD done = 0;
    // A write that succeeds but comes up short is treated like a failed one; its bytes are still
    // counted in the total.
    if (!WriteFile(f->host, Host(page), chunk, &done, &ov) || done != chunk) {
      status = st::kDiskFull;
      total += done;
      break;
    }
    total += chunk;
  }
  f->position = at + total;
  return Complete(iosb, status, total, event, apc, apc_context);
}

uint32_t kimpl_NtFlushBuffersFile(uint32_t handle, uint32_t iosb) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  // FlushFileBuffers needs a handle with write access, so other files skip it. The call reports
  // success either way, since they have nothing to flush.
  if (f->host != INVALID_HANDLE_VALUE && f->writable) FlushFileBuffers(f->host);
  IoStatus(iosb, st::kSuccess, 0);
  return st::kSuccess;
}

// --- Information ----------------------------------------------------------------------------------

uint32_t kimpl_NtQueryInformationFile(uint32_t handle, uint32_t iosb, uint32_t out, uint32_t length, uint32_t klass) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  // Checks the full length the guest gave, so each case only has to compare that length with its
  // record size.
  if (!Readable(out, length)) return st::kInvalidParameter;
  DirItem d;
  // A file that can't be looked up is still answered, with a blank entry, and the query goes on.
  if (!ItemOf(*f, d)) d = DirItem{};
  uint64_t size = SizeOf(*f);
  auto need = [&](uint32_t n) { return length >= n; };
  uint32_t written = 0;
  switch (klass) {
    case 4:  // basic: four times and the attributes
      // A buffer that is too short returns at once here and in the cases below, leaving the status
      // block as it was.
      if (!need(40)) return st::kInfoLengthMismatch;
      PutTimes(out, d);
      Store32(out + 32, d.attributes);
      Store32(out + 36, 0);
      written = 40;
      break;
    case 5:  // standard: allocation, end of file, links, delete pending, directory
      if (!need(24)) return st::kInfoLengthMismatch;
      Store64(out, Allocation(size));
      Store64(out + 8, size);
      // The link count is always given as 1.
      Store32(out + 16, 1);
      Store8(out + 20, f->delete_on_close);
      Store8(out + 21, f->directory);
      Store16(out + 22, 0);
      written = 24;
      break;
    case 6:  // internal: an index number
      if (!need(8)) return st::kInfoLengthMismatch;
      Store64(out, reinterpret_cast<uintptr_t>(f.get()) & 0xFFFFFFFF);
      written = 8;
      break;
    case 7:  // extended attributes: none
      if (!need(4)) return st::kInfoLengthMismatch;
      Store32(out, 0);
      written = 4;
      break;
    case 14:  // position
      if (!need(8)) return st::kInfoLengthMismatch;
      {
        // Takes the lock so as not to read the position in the middle of a transfer that is moving
        // it.
        std::lock_guard lock(f->lock);
        Store64(out, f->position);
      }
      written = 8;
      break;
    case 16:  // mode
      if (!need(4)) return st::kInfoLengthMismatch;
      Store32(out, 0x20);
      written = 4;
      break;
    case 17:  // alignment
      if (!need(4)) return st::kInfoLengthMismatch;
      Store32(out, 0);
      written = 4;
      break;
    case 34:  // network open: times, allocation, end of file, attributes
      if (!need(56)) return st::kInfoLengthMismatch;
      PutNetworkOpen(out, d, size);
      written = 56;
      break;
    default:
      logx::Write(logx::Level::Warning, "files: information class %u of %s is not answered", klass, f->guest_path.c_str());
      return st::kInvalidInfoClass;
  }
  // Reached only by the classes that were answered; the information word is the size of the record
  // just stored.
  IoStatus(iosb, st::kSuccess, written);
  return st::kSuccess;
}

uint32_t kimpl_NtSetInformationFile(uint32_t handle, uint32_t iosb, uint32_t in, uint32_t length, uint32_t klass) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  if (!Readable(in, length)) return st::kInvalidParameter;
  uint32_t status = st::kSuccess;
  switch (klass) {
    case 14:  // position
      if (length < 8) return st::kInfoLengthMismatch;
      {
        std::lock_guard lock(f->lock);
        // The value is taken as it is, without comparing it with the file size. It takes effect at
        // the next transfer that gives no offset of its own.
        f->position = Load64(in);
      }
      break;
    // Reported as success so that the guest carries on, though nothing is changed.
    case 4:  // basic: times and attributes; the host keeps its own times
      break;
    case 13:  // disposition: delete on close
      if (f->device->read_only || f->memory) {
        status = st::kCannotDelete;
      } else if (f->directory && Load8(in)) {
        // A directory must be empty when it is marked, so the guest hears of the problem now and
        // not at close. Clearing the mark with a 0 byte needs no such check and goes to the last
        // branch.
        std::vector<DirItem> items;
        if (f->device->List(f->parts, items) && !items.empty()) status = st::kDirectoryNotEmpty;
        else f->delete_on_close = true;
      } else {
        f->delete_on_close = Load8(in) != 0;
      }
      break;
    case 19:  // allocation: nothing to do
      break;
    case 20:  // end of file
      if (length < 8) return st::kInfoLengthMismatch;
      if (!f->writable || f->host == INVALID_HANDLE_VALUE) {
        status = st::kAccessDenied;
      } else {
        FILE_END_OF_FILE_INFO eof;
        // Cuts or extends the file through its handle. The File's own position is left alone, even
        // if it now lies past the end.
        eof.EndOfFile.QuadPart = static_cast<LONGLONG>(Load64(in));
        if (!SetFileInformationByHandle(f->host, FileEndOfFileInfo, &eof, sizeof eof)) status = st::kDiskFull;
      }
      break;
    case 10: {  // rename: replace-if-exists, root handle, name (an ANSI string record)
      if (length < 12) return st::kInfoLengthMismatch;
      // As in NtDeleteFile, ruling out read-only devices first is what permits the cast to
      // HostDevice further down.
      if (f->device->read_only || f->memory) {
        status = st::kWriteProtected;
        break;
      }
      bool replace = Load8(in) != 0;
      Resolved to;
      status = Resolve(ReadAnsiString(in + 8), Load32(in + 4), to);
      if (status != st::kSuccess) break;
      // Both names must lie on the same device; a move to another one is refused, not turned into
      // a copy.
      if (to.device != f->device) {
        status = st::kNotSupported;
        break;
      }
      auto* h = static_cast<HostDevice*>(f->device.get());
      // The host handle is closed before the move so that it can't stand in the way. Whether there
      // was one is remembered, so that a file without a handle does not gain one.
      bool reopen = f->host != INVALID_HANDLE_VALUE;
      if (reopen) {
        ::CloseHandle(f->host);
        f->host = INVALID_HANDLE_VALUE;
      }
      if (!MoveFileExW(h->HostPath(f->parts).c_str(), h->HostPath(to.parts).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        status = GetLastError() == ERROR_ALREADY_EXISTS ? st::kNameCollision : st::kAccessDenied;
      else
        f->parts = to.parts;
      if (reopen) {
        // Runs after a failed move as well. The path parts change only on success, so they name
        // the place where the file now is in both cases, and the access is the same as before.
        f->host = CreateFileW(h->HostPath(f->parts).c_str(), GENERIC_READ | (f->writable ? GENERIC_WRITE : 0),
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
      }
      break;
    }
    default:
      logx::Write(logx::Level::Warning, "files: setting information class %u of %s is not supported", klass,
                  f->guest_path.c_str());
      status = st::kInvalidInfoClass;
  }
  IoStatus(iosb, status, 0);
  // Unlike the early returns for a short buffer, statuses set inside the cases also reach the
  // status block.
  return status;
}

uint32_t kimpl_NtQueryFullAttributesFile(uint32_t attributes, uint32_t out) {
  Attributes a = ReadAttributes(attributes);
  Resolved r;
  uint32_t status = Resolve(a.name, a.root, r);
  if (status != st::kSuccess) return status;
  if (!Readable(out, 56)) return st::kInvalidParameter;
  DirItem d;
  // Asks the provider first, as OpenFile does, so that the size reported by name matches what an
  // open for reading would deliver.
  if (auto bytes = AskProvider(r.guest)) {
    d.size = bytes->size();
    d.attributes = 0x01;
  } else {
    bool parent_missing = false;
    // Keeps a missing directory on the way apart from a missing last name, as the two have
    // different statuses.
    if (!r.device->Stat(r.parts, d, &parent_missing)) return parent_missing ? st::kPathNotFound : st::kNameNotFound;
  }
  PutNetworkOpen(out, d, d.size);
  return st::kSuccess;
}

uint32_t kimpl_NtQueryVolumeInformationFile(uint32_t handle, uint32_t iosb, uint32_t out, uint32_t length, uint32_t klass) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  if (!Readable(out, length)) return st::kInvalidParameter;
  Device& d = *f->device;
  // A unit is 2048 bytes on a disc and 512 * 32 = 16384 bytes elsewhere, the same 0x4000 that
  // Allocation rounds to.
  const uint32_t sector = d.is_disc ? 2048 : 512, per_unit = d.is_disc ? 1 : 32;
  const uint64_t unit = uint64_t{sector} * per_unit;
  uint32_t written = 0;
  switch (klass) {
    case 3:  // size: total units, available units, sectors per unit, bytes per sector
      if (length < 24) return st::kInfoLengthMismatch;
      // Division drops a part unit: 100000 bytes on a volume with 16384-byte units count as 6.
      Store64(out, d.VolumeBytes() / unit);
      Store64(out + 8, d.FreeBytes() / unit);
      Store32(out + 16, per_unit);
      Store32(out + 20, sector);
      written = 24;
      break;
    case 7:  // full size: total, caller available, actually available, sectors per unit, bytes per sector
      if (length < 32) return st::kInfoLengthMismatch;
      Store64(out, d.VolumeBytes() / unit);
      Store64(out + 8, d.FreeBytes() / unit);
      // The free space for the caller and for the whole volume are the same figure, as no quota is
      // applied.
      Store64(out + 16, d.FreeBytes() / unit);
      Store32(out + 24, per_unit);
      Store32(out + 28, sector);
      written = 32;
      break;
    case 1:  // volume: creation time, serial, label length, supports objects, label
      if (length < 18) return st::kInfoLengthMismatch;
      Store64(out, 0);
      Store32(out + 8, d.is_disc ? 0x58444644 : 0x46415458);
      // A label length of 0 tells the guest that the volume has no label.
      Store32(out + 12, 0);
      Store8(out + 16, 0);
      written = 18;
      break;
    case 4:  // device: type, characteristics
      if (length < 8) return st::kInfoLengthMismatch;
      Store32(out, d.is_disc ? 0x03 : 0x08);
      Store32(out + 4, d.read_only ? 0x03 : 0);
      written = 8;
      break;
    case 5: {  // attribute: attributes, longest name, name length, name
      const char* name = d.is_disc ? "XDVDFS" : "FATX";
      uint32_t n = static_cast<uint32_t>(std::strlen(name));
      // The needed length depends on the name: 12 + 4 = 16 for FATX and 12 + 6 = 18 for XDVDFS.
      if (length < 12 + n) return st::kInfoLengthMismatch;
      Store32(out, d.read_only ? 0x00080000 : 0);
      Store32(out + 4, d.is_disc ? 255 : 42);
      Store32(out + 8, n);
      // The name is copied without a terminating zero; its length field marks the end.
      std::memcpy(Host(out + 12), name, n);
      written = 12 + n;
      break;
    }
    default:
      logx::Write(logx::Level::Warning, "files: volume information class %u is not answered", klass);
      return st::kInvalidInfoClass;
  }
  IoStatus(iosb, st::kSuccess, written);
  return st::kSuccess;
}

// --- Directories ---------------------------------------------------------------------------------

uint32_t kimpl_NtQueryDirectoryFile(uint32_t handle, uint32_t event, uint32_t apc, uint32_t apc_context, uint32_t iosb,
                                    uint32_t out, uint32_t length, uint32_t klass, uint32_t mask_record, uint32_t restart) {
  // Hands out one entry per call from a listing kept in the File. The first call, or a restart,
  // reads the directory and applies the mask; later calls only step through the result, so a mask
  // given then has no effect.
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  if (!f->directory) return Complete(iosb, st::kInvalidParameter, 0, event, 0, 0);
  if (klass != 1 && klass != 3 && klass != 12) return Complete(iosb, st::kInvalidInfoClass, 0, event, 0, 0);
  if (!Readable(out, length)) return Complete(iosb, st::kInvalidParameter, 0, event, 0, 0);
  std::lock_guard lock(f->lock);
  // Only the low byte of the restart argument is looked at, because it is a byte-sized flag passed
  // in a 32-bit slot.
  bool first = !f->listed || (restart & 0xFF);
  if (first) {
    std::string mask = mask_record ? ReadAnsiString(mask_record) : "";
    // An absent mask and an empty one both match all names.
    if (mask.empty()) mask = "*";
    std::vector<DirItem> all;
    f->device->List(f->parts, all);
    f->listing.clear();
    for (auto& item : all)
      if (MatchMask(mask, item.name)) f->listing.push_back(std::move(item));
    f->next = 0;
    f->listed = true;
  }
  // An empty result on the first call means that nothing matches the mask; on later calls it means
  // that the listing is used up. Guests rely on the two statuses to tell these apart.
  if (f->next >= f->listing.size())
    return Complete(iosb, first ? st::kNoSuchFile : st::kNoMoreFiles, 0, event, apc, apc_context);
  const DirItem& d = f->listing[f->next];
  // The fixed part takes 12, 94 or 64 bytes for classes 12, 3 and 1.
  uint32_t header = klass == 12 ? 12 : klass == 3 ? 0x5E : 0x40;  // the name follows
  uint32_t n = static_cast<uint32_t>(d.name.size());
  if (length < header) return Complete(iosb, st::kBufferTooSmall, 0, event, 0, 0);
  // Zeroing leaves the link to a next record at 0, which marks this record as the last in the
  // buffer. Fields not stored below read as 0 too.
  std::memset(Host(out), 0, header);
  if (klass == 12) {  // names: next, index, length, name
    Store32(out + 8, n);
  } else {  // directory (and both-directory): times, end of file, allocation, attributes, length
    PutTimes(out + 8, d);
    Store64(out + 40, d.size);
    Store64(out + 48, Allocation(d.size));
    Store32(out + 56, d.attributes);
    Store32(out + 60, n);
  }
  // With class 1, a 74-byte buffer and a 20-character name, 74 - 64 = 10 characters fit. The
  // length field still says 20, so the guest can see how much is missing.
  uint32_t fits = std::min(n, length - header);
  std::memcpy(Host(out + header), d.name.data(), fits);
  uint32_t status = fits < n ? st::kBufferOverflow : st::kSuccess;
  // A name that was cut does not use up its entry, so a second call with a larger buffer gets the
  // same one in full.
  if (status == st::kSuccess) ++f->next;
  return Complete(iosb, status, header + fits, event, apc, apc_context);
}

// --- Device and file system control ------------------------------------------------------------------

uint32_t kimpl_NtDeviceIoControlFile(uint32_t handle, uint32_t event, uint32_t apc, uint32_t apc_context, uint32_t iosb,
                                     uint32_t code, uint32_t, uint32_t, uint32_t out, uint32_t out_length) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  switch (code) {
    case 0x70000:  // disk geometry: cylinders, media type, tracks per cylinder, sectors per track, bytes per sector
      if (out_length < 24 || !Readable(out, 24)) return Complete(iosb, st::kBufferTooSmall, 0, event, 0, 0);
      // The cylinder count is worked out from the volume size and a fixed shape of 255 tracks with
      // 63 sectors of 512 bytes, 8225280 bytes each. A volume of 8 GiB gives 1044.
      Store64(out, f->device->VolumeBytes() / (512ull * 63 * 255));
      Store32(out + 8, 12);
      Store32(out + 12, 255);
      Store32(out + 16, 63);
      Store32(out + 20, 512);
      return Complete(iosb, st::kSuccess, 24, event, apc, apc_context);
    case 0x74004:  // partition information
      if (out_length < 32 || !Readable(out, 32)) return Complete(iosb, st::kBufferTooSmall, 0, event, 0, 0);
      // Clears the record first, so only the fields that differ from 0 need storing.
      std::memset(Host(out), 0, 32);
      Store64(out + 8, f->device->VolumeBytes());
      Store8(out + 24, 0x07);
      Store8(out + 26, 1);
      return Complete(iosb, st::kSuccess, 32, event, apc, apc_context);
    default:
      logx::Write(logx::Level::Warning, "files: device control %08X on %s is not supported", code, f->guest_path.c_str());
      return Complete(iosb, st::kInvalidDeviceRequest, 0, event, 0, 0);
  }
}

uint32_t kimpl_NtFsControlFile(uint32_t handle, uint32_t event, uint32_t apc, uint32_t apc_context, uint32_t iosb,
                               uint32_t code, uint32_t, uint32_t, uint32_t, uint32_t) {
  auto f = HandleAs<File>(handle, Type::File);
  if (!f) return st::kInvalidHandle;
  // Both requests are accepted without any action on the device.
  if (code == 0x90020 || code == 0x90018)  // dismount, lock volume
    return Complete(iosb, st::kSuccess, 0, event, apc, apc_context);
  logx::Write(logx::Level::Warning, "files: file system control %08X on %s is not supported", code, f->guest_path.c_str());
  return Complete(iosb, st::kInvalidDeviceRequest, 0, event, 0, 0);
}

// Nothing is unmounted here or in the variant by name; handles already open stay usable.
uint32_t kimpl_IoDismountVolume(uint32_t) { return st::kSuccess; }
uint32_t kimpl_IoDismountVolumeByName(uint32_t) { return st::kSuccess; }

// --- Symbolic links and directory objects -------------------------------------------------------

uint32_t kimpl_IoCreateSymbolicLink(uint32_t link, uint32_t target) {
  std::string l = ReadAnsiString(link), t = ReadAnsiString(target);
  // An empty name on either side is refused before the link table is touched.
  if (l.empty() || t.empty()) return st::kInvalidParameter;
  uint32_t s = AddLink(l, t);
  logx::Write(logx::Level::Detail, "files: link %s -> %s (%08X)", l.c_str(), t.c_str(), s);
  return s;
}

uint32_t kimpl_IoDeleteSymbolicLink(uint32_t link) { return RemoveLink(ReadAnsiString(link)); }

uint32_t kimpl_NtOpenSymbolicLinkObject(uint32_t handle_out, uint32_t attributes) {
  Attributes a = ReadAttributes(attributes);
  std::string target;
  // Only an exact lookup of the link itself is made; the name does not go through Resolve, which
  // would lead to a device path.
  if (!FindLink(a.name, target)) return st::kNameNotFound;
  auto l = std::make_shared<Link>();
  l->name = a.name;
  // The object holds the target as it was when opened, and later queries read it from there
  // without another lookup.
  l->target = target;
  Out32(handle_out, NewHandle(l));
  return st::kSuccess;
}

uint32_t kimpl_NtQuerySymbolicLinkObject(uint32_t handle, uint32_t target_record, uint32_t returned) {
  auto l = HandleAs<Link>(handle, Type::Link);
  if (!l) return st::kInvalidHandle;
  uint32_t n = static_cast<uint32_t>(l->target.size());
  // The needed length goes out before the buffer is checked, so a guest whose buffer is too small
  // learns what size to bring.
  Out32(returned, n);
  if (!target_record || !Readable(target_record, 8)) return st::kInvalidParameter;
  // The record holds the used length in its first 2 bytes, the capacity in the next 2 and the
  // buffer address at offset 4.
  uint16_t maximum = Load16(target_record + 2);
  uint32_t buffer = Load32(target_record + 4);
  if (maximum < n || !Readable(buffer, n)) return st::kBufferTooSmall;
  std::memcpy(Host(buffer), l->target.data(), n);
  // The used length counts the characters alone; no terminating zero is added.
  Store16(target_record, static_cast<uint16_t>(n));
  return st::kSuccess;
}

uint32_t kimpl_NtOpenDirectoryObject(uint32_t handle_out, uint32_t attributes) {
  // No lookup takes place: each name yields a new object that just carries it, so opening succeeds
  // for names that were never created.
  auto d = std::make_shared<Directory>();
  d->name = ReadAttributes(attributes).name;
  Out32(handle_out, NewHandle(d));
  return st::kSuccess;
}
uint32_t kimpl_NtCreateDirectoryObject(uint32_t handle_out, uint32_t attributes) {
  return kimpl_NtOpenDirectoryObject(handle_out, attributes);
}

// The routine XAPI hands to reads with a completion routine: calls it with the Win32 error, the
// bytes moved and the overlapped record (whose head is the status block).
void kimpl_NtUserIoApcDispatcher(X86Context& ctx, uint32_t context, uint32_t iosb, uint32_t) {
  // The context is the guest's completion routine, and the status block must already be filled,
  // which Complete does before it queues an APC.
  uint32_t status = Load32(iosb), information = Load32(iosb + 4);
  // Success becomes 0, end of file becomes 38 (ERROR_HANDLE_EOF) and other statuses become 31
  // (ERROR_GEN_FAILURE).
  uint32_t error = status == st::kSuccess ? 0 : status == st::kEndOfFile ? 38 : 31;
  const uint32_t args[3] = {error, information, iosb};
  CallGuest(ctx, context, args, 3);
}

// Each row pairs an export number with its function, wrapped by Stdcall. The extern is needed
// because a const at namespace level is otherwise private to its source file in C++.
extern const Export kIoRows[] = {
    {66, nullptr, Stdcall<kimpl_IoCreateFile>, 0},
    {67, nullptr, Stdcall<kimpl_IoCreateSymbolicLink>, 0},
    {69, nullptr, Stdcall<kimpl_IoDeleteSymbolicLink>, 0},
    {90, nullptr, Stdcall<kimpl_IoDismountVolume>, 0},
    {91, nullptr, Stdcall<kimpl_IoDismountVolumeByName>, 0},
    {188, nullptr, Stdcall<kimpl_NtCreateDirectoryObject>, 0},
    {190, nullptr, Stdcall<kimpl_NtCreateFile>, 0},
    {195, nullptr, Stdcall<kimpl_NtDeleteFile>, 0},
    {196, nullptr, Stdcall<kimpl_NtDeviceIoControlFile>, 0},
    {198, nullptr, Stdcall<kimpl_NtFlushBuffersFile>, 0},
    {200, nullptr, Stdcall<kimpl_NtFsControlFile>, 0},
    {201, nullptr, Stdcall<kimpl_NtOpenDirectoryObject>, 0},
    {202, nullptr, Stdcall<kimpl_NtOpenFile>, 0},
    {203, nullptr, Stdcall<kimpl_NtOpenSymbolicLinkObject>, 0},
    {207, nullptr, Stdcall<kimpl_NtQueryDirectoryFile>, 0},
    {210, nullptr, Stdcall<kimpl_NtQueryFullAttributesFile>, 0},
    {211, nullptr, Stdcall<kimpl_NtQueryInformationFile>, 0},
    {215, nullptr, Stdcall<kimpl_NtQuerySymbolicLinkObject>, 0},
    {218, nullptr, Stdcall<kimpl_NtQueryVolumeInformationFile>, 0},
    {219, nullptr, Stdcall<kimpl_NtReadFile>, 0},
    {220, nullptr, Stdcall<kimpl_NtReadFileScatter>, 0},
    {226, nullptr, Stdcall<kimpl_NtSetInformationFile>, 0},
    {232, nullptr, Stdcall<kimpl_NtUserIoApcDispatcher>, 0},
    {236, nullptr, Stdcall<kimpl_NtWriteFile>, 0},
    {237, nullptr, Stdcall<kimpl_NtWriteFileGather>, 0},
};
// Computed from the array, so it stays right when rows are added or removed.
extern const size_t kIoRowCount = sizeof kIoRows / sizeof kIoRows[0];

}  // namespace kernel
