// The time the launcher takes to write a problem report's zip over the files named on its command
// line ("text:<path>" for a log, "dump:<path>" for a crash dump), or a saves backup of a folder
// ("backup:<folder> <zip>"), printed in seconds. bench_zips.py runs it against Python's zipfile
// over the same files; built, not run by the tests.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ports/problem_report.h"
#include "ports/saves_backup.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strncmp(argv[1], "backup:", 7) == 0) {
    size_t count = 0;
    std::string error;
    DeleteFileA(argv[2]);
    auto start = std::chrono::steady_clock::now();
    bool ok = BackupSaves(argv[1] + 7, argv[2], count, error, "Bench");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
      std::printf("backup failed: %s\n", error.c_str());
      return 1;
    }
    std::printf("backup %.3f s %zu files\n", seconds, count);
    return 0;
  }
  std::vector<ReportFile> files;
  for (int i = 1; i < argc; ++i) {
    bool text = std::strncmp(argv[i], "text:", 5) == 0;
    if (!text && std::strncmp(argv[i], "dump:", 5) != 0) continue;
    std::string path = argv[i] + 5;
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    files.push_back({"bench/" + name, path, text});
  }
  std::string zip, error;
  auto start = std::chrono::steady_clock::now();
  bool ok = WriteReportZip(files, "About this PC\r\n", zip, error);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::printf("report failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("report %.3f s %s\n", seconds, zip.c_str());
  return 0;
}
