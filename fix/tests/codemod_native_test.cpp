// The code-mod loader's pure parts on Linux: the check of a mod file's bytes, and the hook lists
// under registrations from many threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hook_list.h"
#include "mod_file.h"
#include "pe_dll_fixture.h"

TEST(ModFile, ADllThatExportsModInitIsACodeMod) {
  std::vector<uint8_t> one = PeDll({"ModInit"}).Bytes();
  EXPECT_EQ(CodeModFileVerdict(one.data(), one.size()), ModFileVerdict::CodeMod);
  std::vector<uint8_t> many = PeDll({"Alpha", "ModInit", "QuennetPlusLog"}).Bytes();
  EXPECT_EQ(CodeModFileVerdict(many.data(), many.size()), ModFileVerdict::CodeMod);
}

TEST(ModFile, RefusedFiles) {
  struct Case {
    const char* name;
    PeDll dll;
    ModFileVerdict verdict;
  };
  auto with = [](std::vector<std::string> names, auto change) {
    PeDll d(std::move(names));
    change(d);
    return d;
  };
  const Case cases[] = {
      {"no exports", PeDll({}), ModFileVerdict::NoModInit},
      {"other names", PeDll({"ModInitX", "modinit", "ModIni"}), ModFileVerdict::NoModInit},
      {"64-bit", with({"ModInit"}, [](PeDll& d) { d.machine = 0x8664; }), ModFileVerdict::NotADll},
      {"program", with({"ModInit"}, [](PeDll& d) { d.characteristics = 0x0102; }), ModFileVerdict::NotADll},
      {"PE32+", with({"ModInit"}, [](PeDll& d) { d.magic = 0x20B; }), ModFileVerdict::NotADll},
      {"no MZ", with({"ModInit"}, [](PeDll& d) { d.mz = false; }), ModFileVerdict::NotADll},
      {"header far out", with({"ModInit"}, [](PeDll& d) { d.peOffset = 0x7FFFFFF0; }), ModFileVerdict::NotADll},
      {"export table outside", with({"ModInit"}, [](PeDll& d) { d.exportRva = 0x9000; }), ModFileVerdict::NoModInit},
      {"name count huge", with({"ModInit"}, [](PeDll& d) { d.nameCount = 0x40000000; }), ModFileVerdict::NoModInit},
      {"name outside", with({"ModInit"}, [](PeDll& d) { d.firstNameRva = 0xFFFFFFF0; }), ModFileVerdict::NoModInit},
      {"sections past the end", with({"ModInit"}, [](PeDll& d) { d.sections = 0xFFFF; }), ModFileVerdict::NotADll},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.dll.Bytes();
    EXPECT_EQ(CodeModFileVerdict(bytes.data(), bytes.size()), c.verdict) << c.name;
  }
  const uint8_t text[] = "just text, named like a DLL";
  EXPECT_EQ(CodeModFileVerdict(text, sizeof text), ModFileVerdict::NotADll);
  EXPECT_EQ(CodeModFileVerdict(nullptr, 0), ModFileVerdict::NotADll);
  EXPECT_STREQ(ModFileVerdictText(ModFileVerdict::NotADll), "not a 32-bit Windows DLL");
  EXPECT_STREQ(ModFileVerdictText(ModFileVerdict::NoModInit), "it has no ModInit export");
}

TEST(ModFile, EveryCutOfAModIsReadSafely) {
  // Each prefix of the file is read within its bounds (the sanitizers watch); only a file that
  // still holds the name is a code mod.
  std::vector<uint8_t> bytes = PeDll({"ModInit"}).Bytes();
  size_t needed = bytes.size();
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    if (CodeModFileVerdict(cut.data(), cut.size()) == ModFileVerdict::CodeMod) needed = std::min(needed, n);
  }
  EXPECT_GT(needed, PeDll::kNamesOffset);
}

TEST(HookList, SixteenSlotsAppendedInOrder) {
  HookList list;
  int marks[20];
  EXPECT_EQ(HookListAdd(&list, nullptr), 0u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(HookListAdd(&list, &marks[i]), i + 1);
  EXPECT_EQ(HookListAdd(&list, &marks[16]), 0u);
  EXPECT_EQ(HookListCount(&list), 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(HookListAt(&list, i), &marks[i]);
  EXPECT_EQ(HookListAt(&list, 16), nullptr);
}

TEST(HookList, RegistrationsFromManyThreadsTakeEachSlotOnce) {
  // 8 threads add 10,000 callbacks in all while another reads the list: exactly 16 get in, each
  // at its own position, and a reader never sees a slot that holds anything but a whole pointer.
  HookList list;
  static int marks[8][1250];
  std::vector<std::vector<uint32_t>> positions(8);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      for (uint32_t i = 0; i < std::min(HookListCount(&list), kHookListSize); ++i) {
        auto* p = static_cast<int*>(HookListAt(&list, i));
        if (p && (p < &marks[0][0] || p >= &marks[0][0] + 8 * 1250)) ++torn;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 1250; ++i)
        if (uint32_t at = HookListAdd(&list, &marks[t][i])) positions[t].push_back(at);
    });
  for (std::thread& w : writers) w.join();
  stop = true;
  reader.join();
  std::multiset<uint32_t> all;
  for (const auto& p : positions) all.insert(p.begin(), p.end());
  EXPECT_EQ(all.size(), 16u);
  EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()).size(), 16u);
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), 16u);
  EXPECT_EQ(HookListCount(&list), 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_NE(HookListAt(&list, i), nullptr);
  EXPECT_EQ(torn, 0);
}
