// Finding and checking the game files: a folder with default.xbe, or a console disc image (the
// guest runtime's reader); the executable's SHA-1 and the title id of its certificate.
#include <windows.h>

#include <algorithm>
#include <memory>

#include "app/app.h"
#include "app/crypto/sha1.h"
#include "app/files.h"
#include "kernel/byte_source.h"
#include "kernel/disc.h"
#include "kernel/xbe.h"
#include "text/text.h"

namespace app {
namespace {

using logx::Level;

constexpr uint64_t kMaxXbe = 512ull << 20;

std::filesystem::path g_location;
bool g_disc_image = false;

std::wstring MissingText() {
  return kGame.missing_files && *kGame.missing_files ? kGame.missing_files
                                                     : L"The game files couldn't be found.";
}

std::wstring Hex32(uint32_t v) {
  wchar_t buf[16];
  swprintf(buf, 16, L"%08X", v);
  return buf;
}

// The regions of a certificate in words.
std::wstring RegionsText(uint32_t regions) {
  std::wstring out;
  auto add = [&](const wchar_t* word) { out += (out.empty() ? L"" : L" and ") + std::wstring(word); };
  if (regions & xbe::kRegionJapan) add(L"Japan");
  if (regions & xbe::kRegionRestOfWorld) add(L"the rest of the world");
  return out.empty() ? L"no region" : out;
}

bool LooksLikeImage(const std::filesystem::path& p) {
  std::wstring ext = p.extension().wstring();
  for (auto& c : ext) c = static_cast<wchar_t>(towlower(c));
  return ext == L".iso" || ext == L".xiso";
}

// default.xbe in a folder, matched without regard to case.
std::filesystem::path FindXbe(const std::filesystem::path& folder) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    if (_wcsicmp(it->path().filename().c_str(), L"default.xbe") == 0 && it->is_regular_file(ec)) return it->path();
  }
  return {};
}

std::filesystem::path FindImage(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> images;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    if (LooksLikeImage(it->path()) && it->is_regular_file(ec)) images.push_back(it->path());
  std::sort(images.begin(), images.end());
  return images.empty() ? std::filesystem::path() : images.front();
}

struct Found {
  std::string sha1;
  uint64_t size = 0;
  xbe::Certificate cert;
};

void CheckFolder(const std::filesystem::path& xbe_path, Found& f) {
  std::string bytes;
  switch (ReadWholeFile(xbe_path, bytes, kMaxXbe)) {
    case ReadResult::Ok:
      break;
    case ReadResult::Missing:
      Fail(2, MissingText());
    case ReadResult::TooLarge:
      Fail(2, L"default.xbe in " + xbe_path.parent_path().wstring() + L" is far too large to be the game's.");
    case ReadResult::Failed:
      Fail(2, L"default.xbe in " + xbe_path.parent_path().wstring() + L" couldn't be read.");
  }
  f.size = bytes.size();
  f.sha1 = crypto::Sha1Hex(bytes.data(), bytes.size());
  xbe::MemorySource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!xbe::ReadCertificate(src, 0, f.cert))
    Fail(2, L"default.xbe in " + xbe_path.parent_path().wstring() + L" is not an Xbox executable. " + MissingText());
}

void CheckImage(const std::filesystem::path& image, Found& f) {
  xbe::FileSource src(image);
  if (!src.IsOpen()) Fail(2, L"The disc image " + image.wstring() + L" couldn't be opened.");
  xbe::Disc disc;
  if (!disc.Open(src)) Fail(2, L"The file " + image.wstring() + L" is not an Xbox disc image. " + MissingText());
  xbe::DiscEntry e;
  if (!disc.Find("default.xbe", e) || e.IsDirectory())
    Fail(2, L"The disc image " + image.wstring() + L" holds no default.xbe. " + MissingText());
  if (e.size > kMaxXbe) Fail(2, L"default.xbe in " + image.wstring() + L" is far too large to be the game's.");
  std::vector<uint8_t> bytes(e.size);
  if (disc.ReadFile(e, 0, bytes.data(), bytes.size()) != bytes.size())
    Fail(2, L"The disc image " + image.wstring() + L" is cut short: default.xbe can't be read whole.");
  f.size = bytes.size();
  f.sha1 = crypto::Sha1Hex(bytes.data(), bytes.size());
  if (!xbe::ReadCertificate(src, disc.DataOffset(e), f.cert))
    Fail(2, L"default.xbe in " + image.wstring() + L" is not an Xbox executable. " + MissingText());
}

}  // namespace

std::filesystem::path GameLocation() { return g_location; }
bool GameIsDiscImage() { return g_disc_image; }

void FindGame() {
  std::filesystem::path where = Args().game.empty() ? ExeDir() / "assets" : Args().game;
  std::error_code ec;
  auto status = std::filesystem::status(where, ec);
  if (ec || !std::filesystem::exists(status)) {
    logx::Write(Level::Error, "files: %s does not exist", PathText(where).c_str());
    Fail(2, MissingText());
  }
  Found f;
  if (std::filesystem::is_directory(status)) {
    std::filesystem::path xbe_path = FindXbe(where);
    if (!xbe_path.empty()) {
      g_location = where;
      g_disc_image = false;
      CheckFolder(xbe_path, f);
    } else if (std::filesystem::path image = FindImage(where); !image.empty()) {
      g_location = image;
      g_disc_image = true;
      CheckImage(image, f);
    } else {
      logx::Write(Level::Error, "files: no default.xbe or disc image in %s", PathText(where).c_str());
      Fail(2, MissingText());
    }
  } else {
    g_location = where;
    g_disc_image = true;
    CheckImage(where, f);
  }
  logx::Write(Level::Info, "files: %s %s: default.xbe %llu bytes, SHA-1 %s, title id %08X \"%s\", regions %X",
              g_disc_image ? "disc image" : "folder", PathText(g_location).c_str(),
              static_cast<unsigned long long>(f.size), f.sha1.c_str(), f.cert.title_id, f.cert.title.c_str(),
              f.cert.regions);
  std::wstring name = kGame.name ? kGame.name : L"this game";
  if (kGame.title_id && f.cert.title_id != kGame.title_id)
    Fail(2, L"These game files aren't " + name + L": their title id is " + Hex32(f.cert.title_id) + L", " + name +
                L"'s is " + Hex32(kGame.title_id) + L".");
  // The release the port was made from: by the executable's SHA-1 when the build names it, else
  // by the certificate's regions (the ports were made from the releases for North America).
  const bool by_sha1 = kGame.release_sha1 && *kGame.release_sha1;
  const bool ours = by_sha1 ? _stricmp(f.sha1.c_str(), kGame.release_sha1) == 0 : xbe::ForNorthAmerica(f.cert.regions);
  if (!ours) {
    if (Args().any_release) {
      if (by_sha1)
        logx::Write(Level::Info, "files: another release of the game (the port was made from SHA-1 %s); started "
                    "anyway with --any-release", kGame.release_sha1);
      else
        logx::Write(Level::Info, "files: a release of the game not for North America (regions %X); started anyway "
                    "with --any-release", f.cert.regions);
    } else if (by_sha1) {
      Fail(3, L"This copy of " + name + L" is another release than the one the port was made from (default.xbe "
              L"SHA-1 " + text::Wide(f.sha1) + L"). It may not run; start it with --any-release to try anyway.");
    } else {
      Fail(3, L"This copy isn't the US release. Only the US version is supported for now. This copy of " + name +
              L" is for " + RegionsText(f.cert.regions) + L"; start it with --any-release to try anyway.");
    }
  }
}

}  // namespace app
