// The executable reader against executables written by the test title's writer, and against
// damaged ones.
#include <gtest/gtest.h>

#include <cstring>

#include "image_writer.h"
#include "kernel/xbe.h"

namespace {

title::XbeSpec Spec() {
  title::XbeSpec s;
  s.entry = 0x11020;
  s.kernel_thunk = 0x20000;
  s.tls = 0x20100;
  s.title_id = 0x7A3C0101;
  s.title = u"Synthetic \u00e9 Title";
  s.regions = xbe::kRegionNorthAmerica | xbe::kRegionRestOfWorld;
  s.version = 7;
  s.debug_name = "title.exe";
  title::XbeSection text{".text", 0x11000, 0x3000, std::vector<uint8_t>(0x2100, 0xCC), 0x06};
  title::XbeSection rdata{".rdata", 0x20000, 0x800, std::vector<uint8_t>(0x400, 0), 0x02};
  // TLS directory inside .rdata: template 0x20200..0x20210, index at 0x30000, zero fill 0x20.
  title::Put32(rdata.bytes, 0x100, 0x20200);
  title::Put32(rdata.bytes, 0x104, 0x20210);
  title::Put32(rdata.bytes, 0x108, 0x30000);
  title::Put32(rdata.bytes, 0x110, 0x20);
  title::XbeSection data{".data", 0x30000, 0x2000, std::vector<uint8_t>(16, 0), 0x03};
  s.sections = {text, rdata, data};
  s.libraries = {{"XAPILIB", 1, 0, 5849, 0x4000}, {"XBOXKRNL", 1, 0, 5849, 0x4000}, {"D3D8", 1, 0, 5849, 0x4000}};
  return s;
}

TEST(Xbe, ParsesWhatTheWriterWrote) {
  for (bool debug : {false, true}) {
    title::XbeSpec spec = Spec();
    spec.debug = debug;
    std::vector<uint8_t> file = title::WriteXbe(spec);
    xbe::Image img;
    std::string why;
    ASSERT_TRUE(xbe::Parse(file, img, why)) << why;
    EXPECT_EQ(img.base, 0x10000u);
    EXPECT_EQ(img.entry, 0x11020u);
    EXPECT_EQ(img.kernel_thunk, 0x20000u);
    EXPECT_EQ(img.debug, debug);
    EXPECT_EQ(img.certificate.title_id, 0x7A3C0101u);
    EXPECT_EQ(img.certificate.title, "Synthetic \xC3\xA9 Title");
    EXPECT_EQ(img.certificate.regions, 5u);
    EXPECT_EQ(img.certificate.version, 7u);
    ASSERT_EQ(img.sections.size(), 3u);
    EXPECT_EQ(img.sections[0].name, ".text");
    EXPECT_EQ(img.sections[0].virtual_address, 0x11000u);
    EXPECT_EQ(img.sections[0].virtual_size, 0x3000u);
    EXPECT_EQ(img.sections[0].file_size, 0x2100u);
    EXPECT_EQ(img.sections[2].name, ".data");
    EXPECT_EQ(img.sections[2].flags, 3u);
    EXPECT_EQ(file[img.sections[0].file_offset], 0xCC);
    ASSERT_EQ(img.libraries.size(), 3u);
    EXPECT_EQ(img.libraries[1].name, "XBOXKRNL");
    EXPECT_EQ(img.libraries[1].build, 5849);
    EXPECT_EQ(img.tls_address, 0x20100u);
    EXPECT_EQ(img.tls.data_start, 0x20200u);
    EXPECT_EQ(img.tls.data_end, 0x20210u);
    EXPECT_EQ(img.tls.index_address, 0x30000u);
    EXPECT_EQ(img.tls.zero_fill, 0x20u);
    EXPECT_EQ(img.debug_name, "title.exe");
    EXPECT_EQ(img.image_size, 0x32000u - 0x10000u);
    // Guest addresses map back to the file.
    EXPECT_EQ(img.FileOffset(0x10000, 4), 0);
    EXPECT_EQ(img.FileOffset(0x20100, 24), int64_t{img.sections[1].file_offset} + 0x100);
    EXPECT_EQ(img.FileOffset(0x30010, 1), -1);  // past .data's file bytes
  }
}

TEST(Xbe, CertificateAtAnOffsetInsideALargerSource) {
  std::vector<uint8_t> file = title::WriteXbe(Spec());
  std::vector<uint8_t> outer(0x5000, 0xEE);
  outer.insert(outer.end(), file.begin(), file.end());
  xbe::MemorySource source(outer);
  xbe::Certificate c;
  ASSERT_TRUE(xbe::ReadCertificate(source, 0x5000, c));
  EXPECT_EQ(c.title_id, 0x7A3C0101u);
  EXPECT_EQ(c.regions, 5u);
  EXPECT_EQ(c.title, "Synthetic \xC3\xA9 Title");
  EXPECT_FALSE(xbe::ReadCertificate(source, 0, c));         // no magic there
  EXPECT_FALSE(xbe::ReadCertificate(source, outer.size() - 100, c));  // runs past the end
}

TEST(Xbe, CertificateRulesOfTheHeader) {
  struct Case {
    const char* what;
    uint32_t certificate;  // relative to the base
    bool ok;
  };
  const Case cases[] = {
      {"at the base", 0, true},
      {"0x10000 above the base", 0x10000, true},
      {"0x10001 above the base", 0x10001, false},
      {"below the base", 0xFFFFFFF0u, false},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> file(0x10000 + 0x200, 0);
    std::memcpy(file.data(), "XBEH", 4);
    title::Put32(file, 0x104, 0x10000);
    title::Put32(file, 0x118, 0x10000 + k.certificate);
    if (k.certificate < file.size() - 164) {
      title::Put32(file, k.certificate + 8, 0x12345678);
      title::Put16(file, k.certificate + 12, 'A');
    }
    file.resize(std::max<size_t>(file.size(), 0x10001 + 164));
    xbe::MemorySource source(file);
    xbe::Certificate c;
    c.title_id = 99;
    EXPECT_EQ(xbe::ReadCertificate(source, 0, c), k.ok) << k.what;
    if (k.ok) {
      EXPECT_EQ(c.title_id, 0x12345678u) << k.what;
      EXPECT_EQ(c.title, "A") << k.what;
    } else {
      EXPECT_EQ(c.title_id, 99u) << k.what << ": the output must stay untouched";
    }
  }
}

TEST(Xbe, TitleStopsAtFortyUnits) {
  title::XbeSpec spec = Spec();
  spec.title = std::u16string(45, u'x');
  std::vector<uint8_t> file = title::WriteXbe(spec);
  // The writer keeps 40 units; fill the unit after them as a real file might.
  title::Put16(file, 0x178 + 0x0C + 80, 'y');
  xbe::MemorySource source(file);
  xbe::Certificate c;
  ASSERT_TRUE(xbe::ReadCertificate(source, 0, c));
  EXPECT_EQ(c.title, std::string(40, 'x'));
}

// Every way of damaging the header that a hostile file could try gives a reason, not a crash.
TEST(Xbe, DamagedHeadersAreRefused) {
  const std::vector<uint8_t> good = title::WriteXbe(Spec());
  const title::XbeOffsets o = title::XbeLayout(Spec());
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t value;
    const char* reason;
  };
  const uint32_t s0 = o.sections;
  const Case cases[] = {
      {"magic", 0x000, 0x45424858, "XBEH"},
      {"header size past the file", 0x108, 0x7FFFFFFF, "header size"},
      {"header size too small", 0x108, 0x100, "header size"},
      {"image past 2 GiB", 0x10C, 0x7FFF0001, "0x80000000"},
      {"no sections", 0x11C, 0, "section table"},
      {"section table outside the headers", 0x120, 0x10000 + 0x5000, "section table"},
      {"huge section count", 0x11C, 0x10000000, "section table"},
      {"section beyond the image", s0 + 0x04, 0x7FF00000, "outside the image"},
      {"section wrapping", s0 + 0x08, 0xFFFFF000, "outside the image"},
      {"section bytes past the file", s0 + 2 * 0x38 + 0x10, 0x1000, "past the end"},
      {"section offset past the file", s0 + 0x0C, 0xFFFFFF00, "past the end"},
      {"section name outside", s0 + 0x14, 0x00900000, "name"},
      {"certificate outside", 0x118, 0x10000 + 0x4000, "certificate"},
      {"entry point nowhere", 0x128, 0x12345678, "entry point"},
      {"thunk table outside", 0x158, 0x00900000 ^ xbe::kThunkRetailKey, "kernel import"},
      {"library versions outside", 0x164, 0x10000 + 0x3000, "library"},
      {"TLS outside the file", 0x12C, 0x31000, "TLS"},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> file = good;
    title::Put32(file, k.at, k.value);
    xbe::Image img;
    std::string why;
    EXPECT_FALSE(xbe::Parse(file, img, why)) << k.what;
    EXPECT_NE(why.find(k.reason), std::string::npos) << k.what << ": " << why;
  }
  // A section name without its terminating zero at the very end of the headers.
  std::vector<uint8_t> file = good;
  title::Put32(file, s0 + 0x14, 0x10000 + o.headers_size - 1);
  file[o.headers_size - 1] = 'x';
  xbe::Image img;
  std::string why;
  EXPECT_FALSE(xbe::Parse(file, img, why));
}

TEST(Xbe, EveryTruncationFailsCleanly) {
  const std::vector<uint8_t> good = title::WriteXbe(Spec());
  xbe::Image img;
  std::string why;
  ASSERT_TRUE(xbe::Parse(good, img, why));
  for (size_t n = 0; n < good.size(); n += (n < 0x1000 ? 1 : 0x101)) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_FALSE(xbe::Parse(cut, img, why)) << n;
    xbe::MemorySource source(cut);
    xbe::Certificate c;
    EXPECT_EQ(xbe::ReadCertificate(source, 0, c), n >= 0x178 + 164) << n;
  }
}

}  // namespace
