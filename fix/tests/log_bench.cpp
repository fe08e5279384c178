// Cost of one log line (formatted, written whole and flushed) from one and from several
// threads. Run: tools/wine-run.sh build/x86/bin/fix_log_bench.exe
#include <windows.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "log.h"
#include "test_files.h"

namespace {

double Run(int threads, int lines) {
  std::string path = FreshFolder("log_bench") + "\\QuennetFix.log";
  LogOpen(Wide(path).c_str());
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([=] {
      for (int i = 0; i < lines; ++i) LogPrint("limiter: frame %d of thread %d took %.3f ms (slow)", i, t, 16.7);
    });
  for (auto& th : pool) th.join();
  QueryPerformanceCounter(&b);
  LogClose(false);
  return double(b.QuadPart - a.QuadPart) * 1e6 / double(f.QuadPart) / (double(threads) * lines);
}

}  // namespace

int main() {
  for (int threads : {1, 4, 8}) {
    double us = Run(threads, 20000);
    std::printf("log: %d thread(s): %.2f us per line, %.0f lines/s\n", threads, us, 1e6 / us);
  }
  return 0;
}
