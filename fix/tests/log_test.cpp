// The log: line format, the 4 MiB cap, crash lines after the cap, whole lines from many
// threads, and no waiting on the lock at process exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "crash.h"
#include "log.h"
#include "test_files.h"

namespace {

std::string OpenFresh(const char* name) {
  std::string path = FreshFolder(name) + "\\QuennetFix.log";
  EXPECT_TRUE(LogOpen(Wide(path).c_str()));
  return path;
}

}  // namespace

TEST(Log, LinesAndTheirCount) {
  std::string path = OpenFresh("log_lines");
  LogPrint("limiter: %d fps, %s", 60, "on");
  EXPECT_EQ(LogBytesCounted(), 15 + 19 + 1);  // prefix, message, newline
  LogPrint("two\nlines");
  LogPrint("trailing newline\n");
  LogPrint("%s", "");
  QF_Log("mods: %s %u %#lx %p", "from a mod", 7u, 0xC0000005ul, reinterpret_cast<void*>(0x401000));
  LogPrint("long: %s", std::string(3000, 'x').c_str());
  LogClose(false);
  std::vector<std::string> expected = {"limiter: 60 fps, on", "two", "<no prefix> lines", "trailing newline",
                                       "<no prefix> ", "", "mods: from a mod 7 0xc0000005 00401000",
                                       "long: " + std::string(3000, 'x')};
  EXPECT_EQ(LogMessages(path), expected);
  std::string raw = ReadText(path);
  EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");

  // With the log closed nothing is written anywhere.
  QF_Log("after close");
  LogPrint("after close");
  EXPECT_EQ(ReadText(path), raw);
}

TEST(Log, CapWritesTheLastLineWholeThenTheNoticeThenOnlyCrashLines) {
  std::string path = OpenFresh("log_cap");
  std::string payload(1000, 'p');
  int lines = 0;
  while (LogBytesCounted() <= kLogCap) {
    LogPrint("fill %06d %s", lines, payload.c_str());
    ++lines;
  }
  LogPrint("after the cap");
  QF_Log("after the cap from a mod");
  EXPECT_GT(LogBytesCounted(), kLogCap);

  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(&CrashTopLevelFilter);
  CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  EXPECT_EQ(CrashTopLevelFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_EQ(CrashTopLevelFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);  // only the first call writes
  LogClose(false);

  std::vector<std::string> m = LogMessages(path);
  ASSERT_EQ(m.size(), static_cast<size_t>(lines) + 2);
  char last[32];
  std::snprintf(last, sizeof last, "fill %06d ", lines - 1);
  EXPECT_EQ(m[lines - 1], last + payload);
  EXPECT_EQ(m[lines], "<no prefix> (log size limit reached; nothing more is written this session)");
  EXPECT_EQ(std::string(kLogCapNotice).size(), 62u);
  EXPECT_TRUE(std::regex_match(m[lines + 1], std::regex(R"(CRASH: exception 0xc0000005 at [0-9A-F]{8} \(fix_unit_x86\.exe\+0x[0-9a-f]+\))")))
      << m[lines + 1];
  // Byte count on disk: the counter counted characters, each line end is two bytes.
  EXPECT_GT(ReadText(path).size(), static_cast<size_t>(kLogCap));
}

TEST(Log, NullCallLinesAtMostThree) {
  std::string path = OpenFresh("log_null_call");
  // A call through a null pointer: the return address is on top of the stack.
  DWORD stack[2] = {static_cast<DWORD>(reinterpret_cast<uintptr_t>(&CrashVectoredHandler) + 0x10), 0};
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = nullptr;
  CONTEXT context = {};
  context.Esp = static_cast<DWORD>(reinterpret_cast<uintptr_t>(stack));
  EXCEPTION_POINTERS pointers = {&record, &context};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(CrashVectoredHandler(&pointers), EXCEPTION_CONTINUE_SEARCH);
  // Other exceptions are not its business.
  record.ExceptionAddress = reinterpret_cast<void*>(stack[0]);
  CrashVectoredHandler(&pointers);
  record.ExceptionCode = EXCEPTION_BREAKPOINT;
  record.ExceptionAddress = nullptr;
  CrashVectoredHandler(&pointers);
  LogClose(false);
  std::vector<std::string> m = LogMessages(path);
  ASSERT_EQ(m.size(), 3u);
  for (const std::string& line : m)
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(crash: call to address 0 from 0x[0-9a-f]{8} \(fix_unit_x86\.exe\+0x[0-9a-f]+\))")))
        << line;
}

TEST(Log, LinesFromManyThreadsStayWholeAndInOrder) {
  std::string path = OpenFresh("log_threads");
  constexpr int kThreads = 8, kLines = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      std::string payload(40 + t * 13, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) (i & 1 ? QF_Log : LogPrint)("thread %d line %d %s end", t, i, payload.c_str());
    });
  for (auto& th : threads) th.join();
  LogClose(false);
  std::vector<int> next(kThreads, 0);
  const std::regex line(R"(thread (\d) line (\d+) ([a-z]+) end)");
  std::vector<std::string> m = LogMessages(path);
  ASSERT_EQ(m.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& text : m) {
    std::smatch g;
    ASSERT_TRUE(std::regex_match(text, g, line)) << "torn line: " << text;
    int t = std::stoi(g[1]);
    EXPECT_EQ(std::stoi(g[2]), next[t]++) << "thread " << t << " out of order";
    EXPECT_EQ(g[3].str(), std::string(40 + t * 13, static_cast<char>('a' + t)));
  }
}

TEST(Log, ProcessExitDoesNotWaitForAHeldLock) {
  std::string path = OpenFresh("log_exit");
  LogPrint("before");
  // A thread that was inside a line when the process began to exit.
  HANDLE inside = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    EnterCriticalSection(LogLock());
    SetEvent(inside);
    WaitForSingleObject(release, INFINITE);
    LeaveCriticalSection(LogLock());
  });
  ASSERT_EQ(WaitForSingleObject(inside, 5000), WAIT_OBJECT_0);
  DWORD start = GetTickCount();
  LogSetProcessExit(true);
  LogPrint("unloading");
  LogClose(true);
  EXPECT_LT(GetTickCount() - start, 2000u);
  LogSetProcessExit(false);
  SetEvent(release);
  holder.join();
  EXPECT_EQ(LogMessages(path), (std::vector<std::string>{"before", "unloading"}));
  CloseHandle(inside);
  CloseHandle(release);
}
