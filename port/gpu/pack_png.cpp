// PNG reading and the PNG writer thread of texture dumps and screenshots.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "app/files.h"
#include "app/log.h"
#include "kernel/guest_view.h"
#include "gpu/pack.h"

#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include "stb_image.h"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace gpu::pack {

namespace fs = std::filesystem;
using L = logx::Level;

namespace {

bool PngWhy(const uint8_t* data, uint64_t size, Image& image, bool levels, const char** why) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!data || size < 8 || size > (1ull << 31) || std::memcmp(data, kSignature, 8) != 0)
    return *why = "not a PNG file", false;
  // The sides are checked from the header before the decoder sees the file.
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    auto be = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
    uint64_t hw = be(data + 16), hh = be(data + 20);
    if (hw < 1 || hh < 1 || hw > kMaxSide || hh > kMaxSide || hw * hh > kMaxPixels) return *why = "too large or empty", false;
  }
  // Every chunk must lie inside the file: the decoder sizes its buffer from a chunk's stated
  // length before it reads the chunk, so a file lying about one could make it allocate GiBs.
  for (uint64_t at = 8; at < size;) {
    if (size - at < 12) return *why = "damaged or truncated", false;
    const uint8_t* c = data + at;
    uint64_t length = uint64_t(c[0]) << 24 | uint64_t(c[1]) << 16 | uint64_t(c[2]) << 8 | c[3];
    if (length > size - at - 12) return *why = "damaged or truncated", false;
    at += 12 + length;
    if (std::memcmp(c + 4, "IEND", 4) == 0) break;
  }
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, int(size), &w, &h, &channels)) return *why = "not a PNG file it can read", false;
  if (w < 1 || h < 1 || uint32_t(w) > kMaxSide || uint32_t(h) > kMaxSide || uint64_t(w) * uint64_t(h) > kMaxPixels)
    return *why = "too large or empty", false;
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
  if (!pixels) return *why = "damaged or truncated", false;
  Image img;
  img.width = uint32_t(w), img.height = uint32_t(h), img.format = kRgba8;
  img.levels.emplace_back(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  if (levels) MakeLevels(img);
  image = std::move(img);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, uint64_t size, Image& image) {
  const char* why = nullptr;
  return PngWhy(data, size, image, true, &why);
}

bool ReadPng(const fs::path& path, Image& image) {
  std::string bytes;
  const char* why = "unreadable";
  app::ReadResult read = app::ReadWholeFile(path, bytes, 256ull << 20);
  if (read == app::ReadResult::TooLarge) why = "too large";
  if (read == app::ReadResult::Ok &&
      PngWhy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, false, &why))
    return true;
  LOG_LIMITED(16, L::Warning, "texture pack: %s refused: %s", app::PathText(path.filename()).c_str(), why);
  return false;
}

// ---------------------------------------------------------------------------------------------
// The writer thread. Its state is made once and never destroyed: the ports end without running
// destructors, and a detached thread must never see its queue freed.

namespace {

struct Job {
  fs::path path;
  uint32_t width, height;
  std::vector<uint8_t> pixels;
  std::function<void(bool)> done;
};

struct Writer {
  std::mutex lock;
  std::condition_variable wake, idle;
  std::deque<Job> queue;
  bool busy = false;
};

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

bool Write(const Job& job) {
  std::string png;
  if (job.pixels.size() < size_t(job.width) * job.height * 4 || !job.width || !job.height ||
      !stbi_write_png_to_func(Append, &png, int(job.width), int(job.height), 4, job.pixels.data(), int(job.width * 4))) {
    logx::Write(L::Error, "texture pack: %s could not be made", app::PathText(job.path.filename()).c_str());
    return false;
  }
  if (!app::WriteFileAtomic(job.path, png)) {
    logx::Write(L::Error, "texture pack: %s could not be written", app::PathText(job.path).c_str());
    return false;
  }
  return true;
}

Writer& TheWriter() {
  static Writer* writer = [] {
    auto* w = new Writer;
    std::thread([w] {
      std::unique_lock<std::mutex> lock(w->lock);
      for (;;) {
        w->wake.wait(lock, [w] { return !w->queue.empty(); });
        Job job = std::move(w->queue.front());
        w->queue.pop_front();
        w->busy = true;
        lock.unlock();
        const bool written = Write(job);
        if (job.done) job.done(written);
        lock.lock();
        w->busy = false;
        if (w->queue.empty()) w->idle.notify_all();
      }
    }).detach();
    return w;
  }();
  return *writer;
}

}  // namespace

void WritePngLater(const fs::path& path, uint32_t width, uint32_t height, std::vector<uint8_t>&& pixels,
                   std::function<void(bool)> done) {
  Writer& w = TheWriter();
  {
    std::lock_guard<std::mutex> lock(w.lock);
    w.queue.push_back({path, width, height, std::move(pixels), std::move(done)});
  }
  w.wake.notify_one();
}

void WaitForWrites() {
  Writer& w = TheWriter();
  std::unique_lock<std::mutex> lock(w.lock);
  w.idle.wait(lock, [&w] { return w.queue.empty() && !w.busy; });
}

}  // namespace gpu::pack
