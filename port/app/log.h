#pragma once
// The port log: one file named after the game in the log folder.
// Each line is "[%9.3f] %s%s\n": seconds since start, "error: " for errors, the message, which
// begins with its component's word and a colon ("boot: ", "files: ").

#include <atomic>
#include <string>

namespace logx {

enum class Level : int {
  Detail = 1,   // written only with XBE_LOG_ALL
  Warning = 2,  // written only with XBE_LOG_ALL
  Error = 3,    // "error: " before the text
  Info = 4,     // always written
};

// Opens (truncating) the log file; with append, adds to it (a relaunched port continues the log
// of the process before it). Lines written before this are kept and written first.
bool Open(const std::wstring& path, bool append = false);
void Write(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Flush();
// True when lines of this level reach the file.
bool Enabled(Level level);

}  // namespace logx

// A line written only for its first `limit` occurrences in the process.
#define LOG_LIMITED(limit, level, ...)                                       \
  do {                                                                       \
    static std::atomic<int> log_limited_count_{0};                           \
    if (log_limited_count_.fetch_add(1, std::memory_order_relaxed) < (limit)) \
      logx::Write(level, __VA_ARGS__);                                       \
  } while (0)
