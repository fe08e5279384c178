// The self-update's network and file work: the check thread, HTTPS fetches through WinHTTP, the
// SHA-256 through BCrypt, the install worker and the clean-up at start. Every fetch keeps the
// system's certificate checks and a size cap: the server's certificate and the digest are the
// only proof that the zip is the release.
#include <windows.h>
#include <bcrypt.h>
#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <ioapi.h>
#include <unzip.h>

#include "ports/ports.h"
#include "ui/translations.h"
#include "update/update.h"
#include "update/update_install.h"
#include "update/update_rules.h"

namespace {

constexpr const wchar_t* kNewSuffix = L".new-lanthorn";
constexpr const wchar_t* kOldSuffix = L".old-lanthorn";

// The check.
std::atomic<bool> g_checkStarted{false};
std::atomic<bool> g_checkDone{false};
CRITICAL_SECTION g_checkLock;
std::string g_runningVersion;
std::string g_newerVersion;

// The install.
std::atomic<int> g_state{0};
std::atomic<int> g_progress{0};
UpdateFailure g_failure;
std::string g_installVersion;
std::wstring g_installFolder;

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

struct HttpHandle {
  HINTERNET h = nullptr;
  explicit HttpHandle(HINTERNET handle) : h(handle) {}
  ~HttpHandle() {
    if (h) WinHttpCloseHandle(h);
  }
  HttpHandle(const HttpHandle&) = delete;
  HttpHandle& operator=(const HttpHandle&) = delete;
};

// A session of the HTTP library as the launcher's own user agent, with the system's proxy.
HINTERNET OpenSession() {
  return WinHttpOpen(L"Lanthorn launcher", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                     WINHTTP_NO_PROXY_BYPASS, 0);
}

// A redirect never takes a secure request to plain HTTP.
void KeepRedirectsSecure(HINTERNET session) {
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
}

// The reply's Content-Length as a number; false when it is absent or not a number.
bool ContentLength(HINTERNET request, uint64_t& length) {
  wchar_t text[32];
  DWORD size = sizeof(text);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return false;
  const size_t n = size / sizeof(wchar_t);
  if (n == 0) return false;
  length = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    if (length > (UINT64_MAX - 9) / 10) return false;
    length = length * 10 + static_cast<unsigned>(text[i] - L'0');
  }
  return true;
}

// One GET of https://host:port/path into `out`: true only with status 200, no more than maxBytes
// and, when a length was announced (required with requireLength), exactly that many bytes.
bool HttpsGet(const std::wstring& host, const std::wstring& path, std::string& out, size_t maxBytes,
              bool requireLength, std::atomic<int>* progress) {
  out.clear();
  HttpHandle session(OpenSession());
  if (!session.h) return false;
  WinHttpSetTimeouts(session.h, 10000, 10000, 15000, 30000);
  KeepRedirectsSecure(session.h);
  HttpHandle connection(WinHttpConnect(session.h, host.c_str(), static_cast<INTERNET_PORT>(UpdatePort()), 0));
  if (!connection.h) return false;
  HttpHandle request(WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request.h) return false;
  if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.h, nullptr))
    return false;
  DWORD status = 0, size = sizeof(status);
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
      status != 200)
    return false;
  uint64_t length = 0;
  const bool known = ContentLength(request.h, length);
  if ((requireLength && !known) || (known && length > maxBytes)) return false;
  const uint64_t limit = known ? length : maxBytes;
  if (known) out.reserve(static_cast<size_t>(length));
  std::vector<char> piece(65536);
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request.h, piece.data(), static_cast<DWORD>(piece.size()), &got)) {
      out.clear();
      return false;
    }
    if (got == 0) break;
    if (got > limit - out.size()) {  // more than announced or allowed
      out.clear();
      return false;
    }
    out.append(piece.data(), got);
    if (progress && known && length > 0)
      progress->store(static_cast<int>((static_cast<uint64_t>(out.size()) * 1000) / length));
  }
  if (known && out.size() != length) {
    out.clear();
    return false;
  }
  return true;
}

DWORD WINAPI CheckLatestRelease(void*) {
  std::string tag;
  HttpHandle session(OpenSession());
  if (session.h) {
    WinHttpSetTimeouts(session.h, 5000, 5000, 5000, 5000);
    HttpHandle connection(WinHttpConnect(session.h, UpdateHost(), static_cast<INTERNET_PORT>(UpdatePort()), 0));
    const std::wstring path = std::wstring(UpdateRepository()) + L"/releases/latest";
    HttpHandle request(connection.h ? WinHttpOpenRequest(connection.h, L"HEAD", path.c_str(), nullptr,
                                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                         WINHTTP_FLAG_SECURE)
                                    : nullptr);
    if (request.h) {
      DWORD off = WINHTTP_DISABLE_REDIRECTS;
      WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof(off));
      wchar_t location[1024];
      DWORD size = sizeof(location);
      if (WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
          WinHttpReceiveResponse(request.h, nullptr) &&
          WinHttpQueryHeaders(request.h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location, &size,
                              WINHTTP_NO_HEADER_INDEX)) {
        std::string narrow;
        for (size_t i = 0; i < size / sizeof(wchar_t); ++i)
          narrow += location[i] < 128 ? static_cast<char>(location[i]) : '\x80';
        tag = TagFromLocation(narrow);
      }
    }
  }
  EnterCriticalSection(&g_checkLock);
  g_newerVersion = NewerVersion(tag, g_runningVersion);
  LeaveCriticalSection(&g_checkLock);
  g_checkDone.exchange(true);
  return 0;
}

// A zip held in memory, read through minizip's file functions.
struct MemoryZip {
  const std::string* bytes;
  uint64_t at = 0;
};

voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int) {
  static_cast<MemoryZip*>(opaque)->at = 0;
  return opaque;
}
uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
  MemoryZip* z = static_cast<MemoryZip*>(stream);
  const uint64_t total = z->bytes->size();
  const uint64_t n = z->at >= total ? 0 : (total - z->at < size ? total - z->at : size);
  if (n) std::memcpy(buffer, z->bytes->data() + z->at, static_cast<size_t>(n));
  z->at += n;
  return static_cast<uLong>(n);
}
uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryZip*>(stream)->at; }
long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  MemoryZip* z = static_cast<MemoryZip*>(stream);
  const uint64_t total = z->bytes->size();
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? z->at : total;
  if (offset > total || base > total - offset) return -1;
  z->at = base + offset;
  return 0;
}
int ZCALLBACK MemoryClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemoryError(voidpf, voidpf) { return 0; }

bool FileExistsW(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const size_t n = wcslen(suffix);
  return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, suffix) == 0;
}

// One file written whole; false (and nothing left) when it can't be.
bool WriteWholeFileW(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = bytes.empty() || (WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                    written == bytes.size());
  const bool closed = CloseHandle(f) != 0;
  if (!ok || !closed) DeleteFileW(path.c_str());
  return ok && closed;
}

struct DoneFile {
  std::wstring target;
  bool existed;
};

void Fail(const UpdateFailure& failure) {
  g_failure = failure;
  g_state.exchange(-1);
}
void Fail(const char* text) { Fail(UpdateFailure{text, {}, {}}); }

DWORD WINAPI DownloadAndInstallUpdate(void*) {
  const std::wstring folder = g_installFolder;
  const std::string version = g_installVersion;
  const std::wstring probe = folder + L"\\lanthorn-update-test.tmp";
  HANDLE test = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (test == INVALID_HANDLE_VALUE) {
    Fail("Windows doesn't let Lanthorn change its own folder. Download the update from its page instead.");
    return 0;
  }
  CloseHandle(test);

  const std::wstring v = Widen(version);
  const std::wstring repo = UpdateRepository();
  const std::wstring asset = repo + L"/releases/download/" + v + L"/Lanthorn-" + v + L".zip";
  std::string body, digest;
  if (HttpsGet(UpdateHost(), asset + L".sha256", body, kUpdateDigestCap, false, nullptr)) digest = DigestFromFile(body);
  if (digest.empty() && HttpsGet(UpdateHost(), repo + L"/releases/tag/" + v, body, kUpdatePageCap, false, nullptr))
    digest = DigestFromPage(body);
  body.clear();
  body.shrink_to_fit();
  if (digest.empty()) {
    Fail("The update's checksum couldn't be found. Try again later, or download it from its page.");
    return 0;
  }
  std::string zip;
  if (!HttpsGet(UpdateHost(), asset, zip, kUpdateZipCap, true, &g_progress)) {
    Fail("The download didn't finish. Check the internet connection and try again.");
    return 0;
  }
  if (Sha256Hex(zip) != digest) {
    Fail("The download was damaged (its checksum doesn't match). Try again.");
    return 0;
  }
  g_progress.exchange(0);
  g_state.exchange(2);
  UpdateFailure failure;
  if (InstallUpdateZip(folder, zip, failure, &g_progress))
    g_state.exchange(3);
  else
    Fail(failure);
  return 0;
}

}  // namespace

bool InstallUpdateZip(const std::wstring& folder, const std::string& zipBytes, UpdateFailure& failure,
                      std::atomic<int>* progress) {
  MemoryZip memory{&zipBytes};
  zlib_filefunc64_def functions = {};
  functions.zopen64_file = MemoryOpen;
  functions.zread_file = MemoryRead;
  functions.zwrite_file = MemoryWrite;
  functions.ztell64_file = MemoryTell;
  functions.zseek64_file = MemorySeek;
  functions.zclose_file = MemoryClose;
  functions.zerror_file = MemoryError;
  functions.opaque = &memory;
  unzFile archive = unzOpen2_64("update.zip", &functions);
  if (!archive) {
    failure = {"The update couldn't be opened.", {}, {}};
    return false;
  }
  std::vector<std::string> names;
  std::vector<bool> isFolder;
  std::vector<uint64_t> sizes;
  for (int r = unzGoToFirstFile(archive); r == UNZ_OK; r = unzGoToNextFile(archive)) {
    unz_file_info64 info;
    char name[1025];
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
      unzClose(archive);
      failure = {"The update couldn't be opened.", {}, {}};
      return false;
    }
    name[sizeof(name) - 1] = '\0';
    names.push_back(name);
    sizes.push_back(info.uncompressed_size);
    isFolder.push_back(!names.back().empty() && (names.back().back() == '/' || names.back().back() == '\\'));
  }
  const std::string top = SharedTopFolder(names);

  std::vector<DoneFile> done;
  bool ok = true;
  int r = unzGoToFirstFile(archive);
  for (size_t i = 0; ok && i < names.size() && r == UNZ_OK; ++i, r = unzGoToNextFile(archive)) {
    std::string n = names[i].substr(top.size());
    if (isFolder[i] || !UpdateEntryNameSafe(n)) continue;
    for (char& c : n)
      if (c == '/') c = '\\';
    const std::wstring target = folder + L"\\" + Widen(n);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    // The user's settings, translations, covers, logs and saves stay as they are.
    if (existed && IsUsersOwnFile(n)) continue;
    if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {  // a folder is never moved aside for a file
      failure = {"Couldn't replace ", n, "."};
      ok = false;
      break;
    }
    std::string bytes;
    bool read = sizes[i] <= kUpdateZipCap && unzOpenCurrentFile(archive) == UNZ_OK;
    if (read) {
      try {
        bytes.resize(static_cast<size_t>(sizes[i]));
      } catch (const std::bad_alloc&) {
        bytes.clear();
        read = false;
      }
    }
    if (read) {
      const int got = bytes.empty() ? 0 : unzReadCurrentFile(archive, &bytes[0], static_cast<unsigned>(bytes.size()));
      char extra;
      read = got == static_cast<int>(bytes.size()) && unzReadCurrentFile(archive, &extra, 1) == 0;
      if (unzCloseCurrentFile(archive) != UNZ_OK) read = false;  // also the CRC
    }
    if (!read) {
      failure = {"The update couldn't be unpacked (", n, ")."};
      ok = false;
      break;
    }
    for (size_t at = folder.size() + 1; (at = target.find(L'\\', at)) != std::wstring::npos; ++at)
      CreateDirectoryW(target.substr(0, at).c_str(), nullptr);
    const std::wstring fresh = target + kNewSuffix, old = target + kOldSuffix;
    if (!WriteWholeFileW(fresh, bytes)) {
      DeleteFileW(fresh.c_str());
      failure = {"Couldn't write ", n, "."};
      ok = false;
      break;
    }
    if (existed && !MoveFileExW(target.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      DeleteFileW(fresh.c_str());
      failure = {"Couldn't replace ", n, " (is a game still running?)."};
      ok = false;
      break;
    }
    if (!MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      if (existed) MoveFileExW(old.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
      DeleteFileW(fresh.c_str());
      failure = {"Couldn't replace ", n, "."};
      ok = false;
      break;
    }
    done.push_back({target, existed});
    if (progress) progress->store(static_cast<int>(1000 * (i + 1) / names.size()));
  }
  unzClose(archive);
  if (ok) return true;
  for (size_t k = done.size(); k-- > 0;) {
    DeleteFileW(done[k].target.c_str());
    if (done[k].existed)
      MoveFileExW((done[k].target + kOldSuffix).c_str(), done[k].target.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  return false;
}

std::string Sha256Hex(const std::string& bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char digest[32];
  bool ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0;
  ok = ok && BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  // One call hashes at most 4 GiB, more than a 32-bit process holds.
  ok = ok && BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                            static_cast<ULONG>(bytes.size()), 0) == 0;
  ok = ok && BCryptFinishHash(hash, digest, sizeof(digest), 0) == 0;
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return {};
  static const char* const hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool HttpsGetText(const std::wstring& host, const std::wstring& path, std::string& out, size_t maxBytes) {
  return HttpsGet(host, path, out, maxBytes, true, nullptr);
}

void StartUpdateCheck(const std::string& runningVersion) {
  if (g_checkStarted.exchange(true)) return;
  InitializeCriticalSection(&g_checkLock);
  g_runningVersion = runningVersion;
  HANDLE thread = CreateThread(nullptr, 0, CheckLatestRelease, nullptr, 0, nullptr);
  if (thread)
    CloseHandle(thread);
  else
    g_checkDone.exchange(true);
}

bool UpdateCheckStarted() { return g_checkStarted.load(); }
bool UpdateCheckDone() { return g_checkDone.load(); }

std::string LatestReleaseTag() {
  if (!g_checkDone.load()) return {};
  EnterCriticalSection(&g_checkLock);
  std::string tag = g_newerVersion;
  LeaveCriticalSection(&g_checkLock);
  return tag;
}

bool ReadUpdatesCheck() { return GetPrivateProfileIntA("Updates", "Check", 1, LauncherIniPath().c_str()) != 0; }

int StartUpdateInstall(const std::string& version) {
  const int now = g_state.load();
  if (now >= 1 && now <= 3) return now;
  g_installFolder = LauncherFolderW();
  g_installVersion = version;
  g_failure = {};
  g_progress.exchange(0);
  g_state.exchange(1);
  HANDLE thread = CreateThread(nullptr, 0, DownloadAndInstallUpdate, nullptr, 0, nullptr);
  if (!thread) {
    Fail("The update couldn't start.");
    return -1;
  }
  CloseHandle(thread);
  return 1;
}

int UpdateInstallState(float* progress, std::string* failure) {
  const int state = g_state.load();
  if (progress) *progress = g_progress.load() / 1000.0f;
  if (failure && state == -1)
    *failure = TranslateString(g_failure.before) + g_failure.name + TranslateString(g_failure.after);
  return state;
}

std::wstring LauncherFolderW() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(n < path.size() ? n : 0);
  const size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

void DeleteOldUpdateFiles(const std::wstring& folder, int depth) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Links and junctions are never followed.
      if (depth < 4 && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) DeleteOldUpdateFiles(path, depth + 1);
      continue;
    }
    const size_t suffix = wcslen(kOldSuffix);
    if (name.size() <= suffix) continue;
    if (EndsWith(name, kOldSuffix)) {
      // An update ended between moving the file aside and putting the new one in its place: this
      // is the only copy, so it goes back.
      const std::wstring target = path.substr(0, path.size() - suffix);
      if (!FileExistsW(target) && MoveFileExW(path.c_str(), target.c_str(), 0)) continue;
      DeleteFileW(path.c_str());
    } else if (EndsWith(name, kNewSuffix)) {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

void CleanUpdateLeftovers() { DeleteOldUpdateFiles(LauncherFolderW(), 0); }

bool RestartLauncher() {
  const std::wstring folder = LauncherFolderW();
  const std::wstring program = folder + L"\\Lanthorn.exe";
  std::wstring command = L"\"" + program + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}
