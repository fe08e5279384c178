// Portraits through Wine's own Direct3D 8: the device's SetTexture replaced, synthetic textures
// matched against a table of the test's own fingerprints, the files written and read back as the
// pages' pictures, and broken files, a refusing device and a flood of textures.
#include <windows.h>

#include <d3d8.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plus.h"
#include "plus_test_log.h"
#include "portrait_device.h"
#include "portrait_reference.h"
#include "portraits.h"

namespace {

// A COM object begins with a pointer to its method table, and entry 61 of IDirect3DDevice8's is
// SetTexture. Reading the entry before and after shows whether the mod has replaced it and put it
// back.
void* SetTextureSlot(IDirect3DDevice8* device) { return (*reinterpret_cast<void***>(device))[61]; }

// A texture filled with `bytes` (rows of the level as stored, packed), and the fingerprint of
// what the device holds.
struct Made {
  IDirect3DTexture8* texture = nullptr;
  // Stays 0 when the level could not be locked, so such a texture needs its fingerprint from
  // elsewhere.
  uint64_t fingerprint = 0;
};
// Makes a square texture of one level. For a pool that can be locked, bytes must hold at least
// rows times rowBytes, as the copy below doesn't check its size.
Made MakeTexture(IDirect3DDevice8* device, UINT side, D3DFORMAT format, D3DPOOL pool, const std::vector<uint8_t>& bytes) {
  Made m;
  if (FAILED(device->CreateTexture(side, side, 1, 0, format, pool, &m.texture))) return Made();
  uint32_t rows = 0, rowBytes = 0;
  PortraitLevelRows(format, side, side, &rows, &rowBytes);
  D3DLOCKED_RECT rect;
  // A default-pool texture made without the dynamic usage can't be locked, so it is handed back
  // unfilled and the caller gives it its contents with UpdateTexture.
  if (pool == D3DPOOL_DEFAULT || FAILED(m.texture->LockRect(0, &rect, nullptr, 0))) return m;
  // A copy laid out at the device's own pitch, with zeros as padding, so the reference steps
  // through rows as the mod would in the locked level, without reading back from it.
  std::vector<uint8_t> held(static_cast<size_t>(rect.Pitch) * rows);
  for (uint32_t r = 0; r < rows; ++r) {
    std::memcpy(static_cast<uint8_t*>(rect.pBits) + r * rect.Pitch, &bytes[r * rowBytes], rowBytes);
    std::memcpy(&held[r * rect.Pitch], &bytes[r * rowBytes], rowBytes);
  }
  m.texture->UnlockRect(0);
  m.fingerprint = ReferenceFingerprint(held, rect.Pitch, side, side, format);
  return m;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  // Each step stores the new seed and takes its top byte. Another seed gives another picture,
  // which keeps the textures' fingerprints apart in the table.
  for (uint8_t& b : out) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  return out;
}

// 64×64 A8R8G8B8 with an opaque part 40 wide and 60 high at (12, 3), the rest transparent.
std::vector<uint8_t> TallPart() {
  std::vector<uint8_t> px(64 * 64 * 4, 0);
  for (int y = 3; y < 63; ++y)
    for (int x = 12; x < 52; ++x) {
      uint8_t* p = &px[(y * 64 + x) * 4];
      // A8R8G8B8 lies in memory as blue, green, red, alpha. Both ramps fit a byte (51·5 = 255,
      // 62·4 = 248), and red is a constant 200 so that one pixel of the scaled file can be checked
      // without working out a ramp.
      p[0] = static_cast<uint8_t>(x * 5), p[1] = static_cast<uint8_t>(y * 4), p[2] = 200, p[3] = 255;
    }
  return px;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::string text = ReadText(path);
  // Turns the chars into unsigned bytes, so that values above 127 compare as such with the
  // scaler's output.
  return {text.begin(), text.end()};
}

std::string IconFile(const std::string& folder, const char* name) {
  return folder + "\\QuennetPlus_icons\\" + name + ".raw";
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}

// The table: the test's textures first, the other names with fingerprints nothing has.
struct Table {
  std::vector<std::string> names;
  std::vector<PortraitRow> rows;
  // Call in the order of kPortraitTable, from its first name on. Fill goes on at the index after
  // the last row added, so a name added out of order would appear twice and another would be
  // missing.
  void Add(const char* name, uint64_t fingerprint) { rows.push_back({name, fingerprint}); }
  void Fill() {
    // After eight rows have been added this starts at index 8. Adding i keeps the made-up
    // fingerprints different from each other.
    for (size_t i = rows.size(); i < kPortraitCount; ++i) rows.push_back({kPortraitTable[i].name, 0x5555000000000000ull + i});
  }
};

// Runs one device through the whole life of the feature: pictures all present, pictures missing, a
// picture deleted in mid-level, the next level, and removal. The steps build on each other, as
// later ones use the files and textures left by earlier ones.
TEST(PlusPortraits, TakenFromTheDevicesTexturesAndShownAsPictures) {
  IDirect3DDevice8* device = RealDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(MapDevicePage());
  SetGameDevice(device);
  g_mod.gameFolder[0] = 0;
  std::string folder = FreshFolder("plus_portraits");
  lstrcpynA(g_mod.gameFolder, folder.c_str(), sizeof g_mod.gameFolder);

  Made tall = MakeTexture(device, 64, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, TallPart());
  // A 64×64 level is 16 by 16 blocks, of 8 bytes in DXT1 and 16 in DXT5.
  Made dxt1 = MakeTexture(device, 64, static_cast<D3DFORMAT>(kFormatDxt1), D3DPOOL_MANAGED, Noise(16 * 16 * 8, 1));
  Made dxt5 = MakeTexture(device, 64, static_cast<D3DFORMAT>(kFormatDxt5), D3DPOOL_MANAGED, Noise(16 * 16 * 16, 2));
  std::vector<uint8_t> opaque565 = Noise(64 * 64 * 2, 3);
  Made r565 = MakeTexture(device, 64, D3DFMT_R5G6B5, D3DPOOL_MANAGED, opaque565);
  std::vector<uint8_t> argb4 = Noise(64 * 64 * 2, 4);
  // In A4R4G4B4 the second byte of a pixel holds alpha in its upper half, so this makes each pixel
  // fully opaque and keeps the noise in the colours.
  for (size_t i = 1; i < argb4.size(); i += 2) argb4[i] |= 0xF0;
  Made a4 = MakeTexture(device, 64, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, argb4);
  // Its fingerprint will match a row, but with alpha 0 throughout there is no part to crop, so no
  // picture may come of it.
  Made clear = MakeTexture(device, 64, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, std::vector<uint8_t>(64 * 64 * 4, 0));
  Made big = MakeTexture(device, 128, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, Noise(128 * 128 * 4, 5));
  // A default-pool texture given known bytes from a system-memory one.
  Made source = MakeTexture(device, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, Noise(64 * 64 * 4, 6));
  Made pooled = MakeTexture(device, 64, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, {});
  ASSERT_NE(source.texture, nullptr);
  ASSERT_NE(pooled.texture, nullptr);
  // Copies the system-memory bytes into the default-pool texture, which then holds the picture
  // whose fingerprint was taken from source.
  ASSERT_EQ(device->UpdateTexture(source.texture, pooled.texture), D3D_OK);
  for (const Made* m : {&tall, &dxt1, &dxt5, &r565, &a4, &clear, &big}) ASSERT_NE(m->texture, nullptr);

  Table table;
  table.Add("Hero0", tall.fingerprint);
  table.Add("Hero1", dxt1.fingerprint);
  table.Add("Hero2", dxt5.fingerprint);
  table.Add("Hero3", r565.fingerprint);
  table.Add("Hero4", a4.fingerprint);
  table.Add("Hero5", clear.fingerprint);
  table.Add("Hero6", big.fingerprint);  // the same bytes as a 64×64 level would give, but 128×128
  // The row has source's fingerprint, but the device is later given pooled, which has the same
  // bytes and can't be locked. No file is expected for it.
  table.Add("Hero7", source.fingerprint);
  table.Fill();

  // Every file there at the start: nothing replaced.
  CreateDirectoryA((folder + "\\QuennetPlus_icons").c_str(), nullptr);
  // One byte is not a picture, yet it is enough here: at install the mod looks at whether the
  // files exist, not at what they hold.
  for (const PortraitRow& row : table.rows) WriteText(IconFile(folder, row.name), "x");
  void* own = SetTextureSlot(device);
  std::string marker = LogMark("portraits all there");
  PortraitsInstall(true, table.rows.data(), table.rows.size());
  EXPECT_TRUE(Has(LogSince(marker), "icons: taken from the game's portraits while playing: all there already"));
  // With nothing to make, the device's method table must stay untouched.
  EXPECT_EQ(SetTextureSlot(device), own);
  PortraitsRemove();

  // Files missing: the slot is replaced and matching textures are written once each.
  for (const PortraitRow& row : table.rows) DeleteFileA(IconFile(folder, row.name).c_str());
  marker = LogMark("portraits on");
  PortraitsInstall(true, table.rows.data(), table.rows.size());
  EXPECT_TRUE(Has(LogSince(marker), "icons: taken from the game's portraits while playing: on"));
  EXPECT_EQ(SetTextureSlot(device), reinterpret_cast<void*>(&PortraitsSetTextureHook));
  // Goes through the device's table and so through the hook. The result must be D3D_OK for the
  // textures that give no picture too, since the game's call has to work whatever the mod makes of
  // the texture.
  for (const Made* m : {&tall, &dxt1, &dxt5, &r565, &a4, &clear, &big, &pooled})
    EXPECT_EQ(device->SetTexture(0, m->texture), D3D_OK);
  device->SetTexture(0, nullptr);
  std::vector<std::string> lines = LogSince(marker);
  for (const char* name : {"Hero0", "Hero1", "Hero2", "Hero3", "Hero4"}) {
    EXPECT_TRUE(Has(lines, std::string("icons: ") + name + " made from the game's portrait")) << name;
    std::vector<uint8_t> file = FileBytes(IconFile(folder, name));
    ASSERT_EQ(file.size(), kPortraitFileBytes) << name;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "WQN7");
  }
  for (const char* name : {"Hero5", "Hero6", "Hero7"}) EXPECT_FALSE(FileExists(IconFile(folder, name))) << name;
  // No temporary file may remain beside the finished picture.
  EXPECT_FALSE(FileExists(IconFile(folder, "Hero0") + ".tmp"));

  // The tall part is centred in a 60 square and scaled: the file holds what the scaler gives.
  std::vector<uint8_t> rgba(64 * 64 * 4), tallPx = TallPart();
  // Swaps blue and red, because PortraitScale takes red first while the texture's bytes have blue
  // first.
  for (size_t i = 0; i < rgba.size(); i += 4)
    rgba[i] = tallPx[i + 2], rgba[i + 1] = tallPx[i + 1], rgba[i + 2] = tallPx[i], rgba[i + 3] = tallPx[i + 3];
  std::vector<uint8_t> scaled;
  ASSERT_TRUE(PortraitScale(rgba.data(), 64, 64, &scaled));
  std::vector<uint8_t> file = FileBytes(IconFile(folder, "Hero0"));
  // The pixels begin after the 12-byte header.
  EXPECT_TRUE(std::equal(scaled.begin(), scaled.end(), file.begin() + 12));
  // The part is 40 wide in a square of 60, leaving 10 empty columns on each side, or about 21 of
  // the 128 output columns; column 5 lies well inside them.
  EXPECT_EQ(file[12 + (64 * 128 + 5) * 4 + 3], 0) << "left of the centred part";
  EXPECT_EQ(file[12 + (64 * 128 + 64) * 4 + 3], 255);
  EXPECT_NEAR(file[12 + (64 * 128 + 64) * 4 + 2], 200, 1) << "red";

  // The page's picture; the file deleted during play is made again after the next level start,
  // and the next picture request reads the new file.
  marker = LogMark("portraits again");
  IDirect3DTexture8* shown = PagesIcon("Hero0");
  ASSERT_NE(shown, nullptr);
  // A second request must return the same texture and not load the file again; the count of loads
  // below relies on it.
  EXPECT_EQ(PagesIcon("Hero0"), shown);
  DeleteFileA(IconFile(folder, "Hero0").c_str());
  device->SetTexture(0, tall.texture);
  EXPECT_FALSE(FileExists(IconFile(folder, "Hero0"))) << "examined once a level";
  // Installing again stands for a level start: it forgets which textures were examined, so the
  // same texture is looked at once more and the missing file is written.
  PortraitsInstall(true, table.rows.data(), table.rows.size());
  device->SetTexture(0, tall.texture);
  device->SetTexture(0, nullptr);
  EXPECT_TRUE(FileExists(IconFile(folder, "Hero0")));
  IDirect3DTexture8* again = PagesIcon("Hero0");
  EXPECT_NE(again, nullptr);
  EXPECT_NE(again, shown);
  lines = LogSince(marker);
  int loaded = 0;
  for (const std::string& l : lines) loaded += l == "players: icon Hero0 loaded (128x128)";
  // One load for each time the file was made; the repeated request in between adds none.
  EXPECT_EQ(loaded, 2);
  PortraitsRemove();
  EXPECT_EQ(SetTextureSlot(device), own);
  SetGameDevice(nullptr);
}

// Here pixels is the number of bytes after the header and is not worked out from w and h, so a
// case can promise more than the file holds.
void PutPicture(const std::string& path, const char* magic, int32_t w, int32_t h, size_t pixels) {
  std::vector<uint8_t> bytes(12 + pixels, 0x7F);
  std::memcpy(bytes.data(), magic, 4);
  std::memcpy(&bytes[4], &w, 4);
  std::memcpy(&bytes[8], &h, 4);
  WriteBytes(path, bytes.data(), bytes.size());
}

// A device of the test's own that makes no textures.
HRESULT WINAPI RefuseTexture(IDirect3DDevice8*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture8**) {
  // The log prints this result as 8007000E, which the refused case below looks for.
  return E_OUTOFMEMORY;
}

TEST(PlusPortraits, PicturesOfAnySizeAndBrokenFiles) {
  IDirect3DDevice8* device = RealDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(MapDevicePage());
  SetGameDevice(device);
  std::string folder = FreshFolder("plus_pictures");
  lstrcpynA(g_mod.gameFolder, folder.c_str(), sizeof g_mod.gameFolder);
  CreateDirectoryA((folder + "\\QuennetPlus_icons").c_str(), nullptr);
  std::string hero3 = IconFile(folder, "Hero3");
  struct {
    const char* magic;
    int32_t w, h;
    size_t pixels;
    // Whether a texture is expected. The case of height 1025 has its full number of bytes, so the
    // height alone must refuse it, while 128·128·4 − 1 is one byte short with a valid header. For
    // −1 by −1 a size worked out in 32 bits would wrap to 4 bytes, which the 16 there would
    // satisfy.
    bool whole;
    const char* line;
  } cases[] = {
      {"WQN7", 128, 128, 128 * 128 * 4, true, "players: icon Hero3 loaded (128x128)"},
      {"WQN7", 1, 1024, 1024 * 4, true, "players: icon Hero3 loaded (1x1024)"},
      {"WQN7", 128, 0, 0, false, "players: icon Hero3 not readable"},
      {"WQN7", 128, 1025, 128 * 1025 * 4, false, "players: icon Hero3 not readable"},
      {"WQN7", 128, 128, 128 * 128 * 4 - 1, false, "players: icon Hero3 not readable"},
      {"WQN8", 128, 128, 128 * 128 * 4, false, "players: icon Hero3 not readable"},
      {"WQN7", -1, -1, 16, false, "players: icon Hero3 not readable"},  // 4 GB a side
  };
  int index = 0;
  for (const auto& c : cases) {
    ++index;
    PutPicture(hero3, c.magic, c.w, c.h, c.pixels);
    // Without this the answer remembered from the previous case, texture or failure, would be
    // given again and the new file never read.
    PortraitsForget("Hero3");
    std::string marker = LogMark(("picture " + std::to_string(index)).c_str());
    IDirect3DTexture8* texture = PagesIcon("Hero3");
    EXPECT_EQ(texture != nullptr, c.whole) << c.line << " " << c.h;
    EXPECT_TRUE(Has(LogSince(marker), c.line)) << c.w << "x" << c.h;
    if (texture) {
      D3DSURFACE_DESC desc;
      texture->GetLevelDesc(0, &desc);
      EXPECT_EQ(desc.Width, static_cast<UINT>(c.w));
      EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
      EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    }
    // Read once until forgotten.
    std::string second = LogMark(("picture again " + std::to_string(index)).c_str());
    // A failure is remembered just as a texture is: the null comes back with no second log line,
    // so a page that asks each frame does not fill the log.
    EXPECT_EQ(PagesIcon("Hero3"), texture);
    EXPECT_TRUE(LogSince(second).empty());
  }
  // Shorter even than the four-byte mark, so the reader must check the length before it compares
  // anything.
  WriteBytes(hero3, "W", 1);
  PortraitsForget("Hero3");
  std::string marker = LogMark("one byte");
  EXPECT_EQ(PagesIcon("Hero3"), nullptr);
  EXPECT_TRUE(Has(LogSince(marker), "players: icon Hero3 not readable"));
  marker = LogMark("missing");
  EXPECT_EQ(PagesIcon("Hero4"), nullptr);
  EXPECT_TRUE(LogSince(marker).empty()) << "a missing picture says nothing";

  // A device that refuses textures: no picture, one line, asked once.
  void* table[100] = {};
  // Entry 20 of the device's table is CreateTexture.
  table[20] = reinterpret_cast<void*>(&RefuseTexture);
  // Stands in for a COM object: a variable whose value is the table's address, so its own address
  // serves as the device pointer. The other entries are null, and calling any of them would fault.
  void* refusing = table;
  SetGameDevice(&refusing);
  // A whole and valid file, so that making the texture is the one step left to fail.
  PutPicture(hero3, "WQN7", 8, 8, 8 * 8 * 4);
  PortraitsForget("Hero3");
  marker = LogMark("refused");
  EXPECT_EQ(PagesIcon("Hero3"), nullptr);
  EXPECT_EQ(PagesIcon("Hero3"), nullptr);
  std::vector<std::string> lines = LogSince(marker);
  // The full list is compared, so a second line from the second request would fail the test.
  EXPECT_EQ(lines, std::vector<std::string>{"players: icon Hero3: no texture (error 8007000E)"});
  // A device without the method at all: the fault is caught and said once.
  void* empty[100] = {};
  void* broken = empty;
  SetGameDevice(&broken);
  PortraitsForget("Hero3");
  marker = LogMark("faulted");
  EXPECT_EQ(PagesIcon("Hero3"), nullptr);
  EXPECT_EQ(PagesIcon("Hero3"), nullptr);
  EXPECT_EQ(LogSince(marker),
            std::vector<std::string>{"players: icon Hero3: the game's device failed while making its texture"});
  // The devices above are local variables, so the mod must let go of the pointer before the test
  // returns.
  SetGameDevice(nullptr);
}

// A device and textures of the test's own: SetTexture counts its calls, the textures say they
// are surfaces.
int g_setTextureCalls = 0;
HRESULT WINAPI CountSetTexture(IDirect3DDevice8*, DWORD, IDirect3DBaseTexture8*) {
  // Counts what reaches the device's own method, which shows whether the hook passes each call on.
  ++g_setTextureCalls;
  return D3D_OK;
}
// Answers GetType with something other than a texture, so the hook has no reason to go on to
// methods such as LockRect, which are null in this table.
D3DRESOURCETYPE WINAPI SurfaceType(IDirect3DBaseTexture8*) { return D3DRTYPE_SURFACE; }

TEST(PlusPortraits, ThirtyThousandTexturesInALevel) {
  ASSERT_TRUE(MapDevicePage());
  std::string folder = FreshFolder("plus_portraits_many");
  lstrcpynA(g_mod.gameFolder, folder.c_str(), sizeof g_mod.gameFolder);
  // Static, so the addresses stay valid after the test body ends.
  static void* deviceTable[100] = {};
  deviceTable[61] = reinterpret_cast<void*>(&CountSetTexture);
  static void* device = deviceTable;
  SetGameDevice(&device);
  static void* textureTable[20] = {};
  // Entry 10 of a Direct3D 8 resource's table is GetType.
  textureTable[10] = reinterpret_cast<void*>(&SurfaceType);
  // Each element holds the same table address, but the element's own address is the texture
  // pointer, which gives 30000 different textures that share their methods.
  std::vector<void*> textures(30000, textureTable);
  PortraitsRemove();
  std::string marker = LogMark("many");
  // Uses the mod's own table. The folder is fresh and holds no pictures, so the hook has to be
  // set.
  PortraitsInstall(true);
  ASSERT_EQ(deviceTable[61], reinterpret_cast<void*>(&PortraitsSetTextureHook));
  auto* self = reinterpret_cast<IDirect3DDevice8*>(&device);
  for (int round = 0; round < 2; ++round)
    for (void*& t : textures) PortraitsSetTextureHook(self, 0, reinterpret_cast<IDirect3DBaseTexture8*>(&t));
  // Two rounds of 30000. Textures beyond the limit of 20000 are no longer examined, but their
  // calls must still reach the device.
  EXPECT_EQ(g_setTextureCalls, 60000);
  std::vector<std::string> lines = LogSince(marker);
  int full = 0;
  for (const std::string& l : lines)
    full += l == "icons: 20000 textures examined in this level; the others wait for the next level";
  // Each round brings 10000 textures past the limit, yet the message may appear just once in a
  // level.
  EXPECT_EQ(full, 1);
  PortraitsRemove();
  // Removal must put back the entry found at install, which here is the test's own function.
  EXPECT_EQ(deviceTable[61], reinterpret_cast<void*>(&CountSetTexture));
  SetGameDevice(nullptr);
}

}  // namespace
