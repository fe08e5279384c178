// The menu music readers over files written here from the games' layouts, in a folder and inside a
// disc image; the Xbox ADPCM decoder against an encoder of its own; the resampling and the mixer.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "front/music_decode.h"
#include "front/journey_records.h"
#include "front/music_readers.h"
#include "image_writer.h"

namespace fs = std::filesystem;

namespace {

// ---- writers -------------------------------------------------------------------------------

void Put32(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

// IMA ADPCM in the console's block form, written from the codec's description.
const int kSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
                        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
                        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
                        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
                        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
                        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
                        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Encodes interleaved samples (64 per channel a block) into whole blocks; `heard` gets what a
// decoder must give back (the encoder's own predictions).
std::string EncodeAdpcm(const std::vector<int16_t>& in, int channels, int firstIndex = 0,
                        std::vector<int16_t>* heard = nullptr) {
  const size_t blocks = in.size() / (64 * channels);
  std::string out(blocks * 36 * channels, '\0');
  if (heard) heard->assign(blocks * 64 * channels, 0);
  for (size_t b = 0; b < blocks; ++b) {
    char* block = &out[b * 36 * channels];
    for (int c = 0; c < channels; ++c) {
      const int16_t* src = &in[b * 64 * channels];
      int pred = src[c], index = firstIndex;
      block[4 * c] = static_cast<char>(pred & 0xFF);
      block[4 * c + 1] = static_cast<char>((pred >> 8) & 0xFF);
      block[4 * c + 2] = static_cast<char>(index);
      if (heard) (*heard)[b * 64 * channels + c] = static_cast<int16_t>(pred);
      for (int k = 0; k < 64; ++k) {
        const int target = k < 63 ? src[(k + 1) * channels + c] : pred;
        const int step = kSteps[index];
        int delta = target - pred, code = 0;
        if (delta < 0) {
          code = 8;
          delta = -delta;
        }
        int diff = step >> 3;
        if (delta >= step) { code |= 4; delta -= step; diff += step; }
        if (delta >= step >> 1) { code |= 2; delta -= step >> 1; diff += step >> 1; }
        if (delta >= step >> 2) { code |= 1; diff += step >> 2; }
        pred = std::max(-32768, std::min(32767, pred + ((code & 8) ? -diff : diff)));
        index = std::max(0, std::min(88, index + kMoves[code & 7]));
        if (heard && k < 63) (*heard)[(b * 64 + k + 1) * channels + c] = static_cast<int16_t>(pred);
        const size_t at = 4 * channels + 4 * channels * (k / 8) + 4 * c + (k % 8) / 2;
        block[at] = static_cast<char>(static_cast<uint8_t>(block[at]) | (k % 2 ? code << 4 : code));
      }
    }
  }
  return out;
}

std::vector<int16_t> Tone(size_t frames, int channels, double period = 90.0, double amplitude = 12000.0) {
  std::vector<int16_t> s(frames * channels);
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      s[f * channels + c] = static_cast<int16_t>(amplitude * std::sin(6.2831853 * f / period + c));
  return s;
}

std::string WaveBank(const std::string& adpcm, uint32_t channels, uint32_t rate, uint32_t codec = 1,
                     uint32_t claimedLength = 0) {
  std::string f(48 + 72, '\0');
  std::memcpy(&f[0], "WBND", 4);
  Put32(f, 4, 2);
  Put32(f, 16, 48);
  Put32(f, 20, 72);
  Put32(f, 32, 48 + 72);
  const size_t third = 48 + 48;
  Put32(f, third + 4, codec | channels << 2 | rate << 5);
  Put32(f, third + 8, 0);
  Put32(f, third + 12, claimedLength ? claimedLength : static_cast<uint32_t>(adpcm.size()));
  return f + adpcm;
}

std::string Riff(const std::vector<std::pair<std::string, std::string>>& chunks) {
  std::string body = "WAVE";
  for (const auto& [id, data] : chunks) {
    std::string h = id;
    Put32(h, 4, static_cast<uint32_t>(data.size()));
    body += h + data;
    if (data.size() % 2) body += '\0';
  }
  std::string r = "RIFF";
  Put32(r, 4, static_cast<uint32_t>(body.size()));
  return r + body;
}
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::string f;
  Put16(f, 0, tag);
  Put16(f, 2, channels);
  Put32(f, 4, rate);
  Put32(f, 8, rate * channels * bits / 8);
  Put16(f, 12, static_cast<uint16_t>(channels * bits / 8));
  Put16(f, 14, bits);
  return f;
}
std::string Pcm(const std::vector<int16_t>& s) {
  std::string b(s.size() * 2, '\0');
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// The archive: an index of 262,144 bytes (name, zero, offset 264 bytes after the name's start)
// and the entries after it.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries, size_t slot = 300) {
  std::string a(262144, '\0');
  size_t at = 16;
  for (const auto& [name, data] : entries) {
    std::memcpy(&a[at], name.data(), name.size());
    Put32(a, at + 264, static_cast<uint32_t>(a.size()));
    a += data;
    at += slot;
  }
  return a;
}

// A movie with one audio track; each packet carries `video` bytes of picture then its audio.
std::string Movie(uint16_t codec, uint16_t channels, uint32_t rate, uint16_t bits,
                  const std::vector<std::string>& audio, size_t video = 20) {
  std::string m(48, '\0');
  std::memcpy(&m[12], "xobX", 4);
  Put16(m, 32, 1);
  Put16(m, 36, codec);
  Put16(m, 38, channels);
  Put32(m, 40, rate);
  Put16(m, 44, bits);
  std::vector<size_t> sizes;
  for (const std::string& a : audio) sizes.push_back(16 + video + a.size());
  Put32(m, 0, sizes.empty() ? 0 : static_cast<uint32_t>(sizes[0]));
  Put32(m, 4, 48);
  for (size_t i = 0; i < audio.size(); ++i) {
    std::string p(16, '\0');
    Put32(p, 0, i + 1 < audio.size() ? static_cast<uint32_t>(sizes[i + 1]) : 0);
    Put32(p, 4, static_cast<uint32_t>(video));
    Put32(p, 12, static_cast<uint32_t>(audio[i].size()));
    m += p + std::string(video, 'v') + audio[i];
  }
  return m;
}

// The first game's sound file: each 32,768-byte block is 296 zero bytes and 902 ADPCM blocks.
std::string SasBlock(const std::vector<int16_t>& mono) {
  std::string b(296, '\0');
  b += EncodeAdpcm(mono, 1);
  b.resize(32768, '\0');
  return b;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct GameCopies {
  fs::path root;
  std::string folder, image;
};

// The same files as a game folder and as a disc image with its partition past the start.
GameCopies WriteCopies(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
  GameCopies g;
  g.root = fs::temp_directory_path() / ("music_readers_" + std::to_string(getpid())) / name;
  fs::remove_all(g.root);
  g.folder = (g.root / "folder").string();
  std::vector<title::DiscFile> disc;
  for (const auto& [rel, bytes] : files) {
    std::string p = rel;
    for (char& c : p)
      if (c == '\\') c = '/';
    WriteFile(g.root / "folder" / p, bytes);
    disc.push_back({rel, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  g.image = (g.root / "game.iso").string();
  EXPECT_TRUE(title::WriteDiscImage(g.root / "game.iso", disc, 0x18300000ull));
  return g;
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

// ---- the decoder ------------------------------------------------------------------------------

TEST(XboxAdpcm, BlocksLengthsAndTheEncodersSamples) {
  const std::vector<int16_t> mono = Tone(64 * 3, 1);
  std::vector<int16_t> heard;
  const std::string bytes = EncodeAdpcm(mono, 1, 40, &heard);
  std::vector<int16_t> out;
  struct Case { size_t length; size_t samples; };
  for (Case c : {Case{71, 64}, Case{35, 0}, Case{36, 64}, Case{108, 192}}) {
    DecodeXboxAdpcm(reinterpret_cast<const uint8_t*>(bytes.data()), c.length, 1, out);
    EXPECT_EQ(out.size(), c.samples) << c.length;
  }
  // The decoder gives back exactly what the encoder predicted, which follows the tone; every block
  // starts at its header's sample.
  ASSERT_TRUE(DecodeXboxAdpcm(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1, out));
  EXPECT_EQ(out, heard);
  double worst = 0;
  for (size_t i = 0; i < mono.size(); ++i) worst = std::max(worst, std::fabs(double(out[i]) - mono[i]));
  EXPECT_LT(worst, 1500.0);
  for (size_t b = 0; b < 3; ++b) EXPECT_EQ(out[b * 64], mono[b * 64]);

  // Stereo: the words alternate by channel and the output is interleaved.
  const std::vector<int16_t> stereo = Tone(64 * 2, 2);
  const std::string sb = EncodeAdpcm(stereo, 2, 40, &heard);
  ASSERT_TRUE(DecodeXboxAdpcm(reinterpret_cast<const uint8_t*>(sb.data()), sb.size(), 2, out));
  EXPECT_EQ(out, heard);
  worst = 0;
  for (size_t i = 0; i < stereo.size(); ++i) worst = std::max(worst, std::fabs(double(out[i]) - stereo[i]));
  EXPECT_LT(worst, 1500.0);
}


TEST(XboxAdpcm, AStepIndexAbove88IsReadAs88) {
  std::string block = EncodeAdpcm(Tone(64, 1, 20.0, 30000.0), 1, 88);
  std::vector<int16_t> at88, at100;
  ASSERT_TRUE(DecodeXboxAdpcm(reinterpret_cast<const uint8_t*>(block.data()), block.size(), 1, at88));
  block[2] = 100;
  ASSERT_TRUE(DecodeXboxAdpcm(reinterpret_cast<const uint8_t*>(block.data()), block.size(), 1, at100));
  EXPECT_EQ(at88, at100);
}

// ---- the readers over a folder and a disc image ------------------------------------------------

TEST(MusicReaders, EachSourceFromAFolderAndFromAnImage) {
  const std::vector<int16_t> tone = Tone(64 * 400, 2);
  const std::vector<int16_t> pcm = Tone(22050 * 2, 2, 50.0);
  std::vector<int16_t> left = Tone(57728, 1, 70.0, 9000.0), right = Tone(57728, 1, 40.0, 9000.0);
  left[0] = right[0] = 9000;
  const std::string archive = Archive({{"MSX_Other_Explore.wav", Riff({{"fmt ", Fmt(1, 2, 22050, 16)},
                                                                      {"LIST", "abc"},
                                                                      {"data", Pcm(pcm)}})},
                                       {"Theme.WAV", Riff({{"fmt ", Fmt(1, 1, 8000, 16)},
                                                           {"data", Pcm(Tone(8000 * 2, 1))}})}});
  const GameCopies g = WriteCopies(
      "sources", {{"SOUND\\S_WB_INTRFACE.xwb", WaveBank(EncodeAdpcm(tone, 2), 2, 32000)},
                  {"Scenes\\Media\\Music2.xpa", archive},
                  {"Movies\\start_menu.xmv", Movie(105, 1, 22050, 4,
                                                   std::vector<std::string>(400, EncodeAdpcm(Tone(64, 1), 1)))},
                  {"Data\\Game\\e98c\\e98c03.sas", SasBlock(left) + SasBlock(right)}});
  for (const std::string& where : {g.folder, g.image}) {
    SCOPED_TRACE(where);
    MusicSamples m;
    ASSERT_TRUE(ReadWaveBankMusic(where, m));
    EXPECT_EQ(m.channels, 2);
    EXPECT_EQ(m.rate, 32000);
    EXPECT_EQ(m.samples.size(), tone.size());

    ASSERT_TRUE(ReadMusicArchiveEntry(where, "MSX_Other_Explore.wav", m));
    EXPECT_EQ(m.channels, 2);
    EXPECT_EQ(m.rate, 22050);
    EXPECT_EQ(m.samples, pcm);
    EXPECT_FALSE(ReadMusicArchiveEntry(where, "Missing.wav", m));
    EXPECT_TRUE(m.samples.empty());

    ASSERT_TRUE(ReadMovieAudio(where, m));
    EXPECT_EQ(m.channels, 1);
    EXPECT_EQ(m.samples.size(), 400u * 64u);

    ASSERT_TRUE(ReadSasMusic(where, m));
    EXPECT_EQ(m.channels, 2);
    EXPECT_EQ(m.rate, 44100);
    EXPECT_EQ(m.samples.size(), 2u * 57728u);  // the first frame is loud: nothing trimmed

    EXPECT_EQ(ListMusicArchive("/nowhere\n" + where),
              (std::vector<std::string>{"MSX_Other_Explore.wav", "Theme.WAV"}));
  }
  MusicSamples none;
  EXPECT_FALSE(ReadSasMusic(g.root.string() + "/none", none));
  fs::remove_all(g.root);
}

TEST(MusicReaders, ArchiveEntriesAndTheirEdges) {
  const std::vector<int16_t> a = Tone(8000 * 2, 1, 30.0), b = Tone(8000 * 2, 1, 60.0);
  auto mono8k = [](const std::vector<int16_t>& s) {
    return Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Pcm(s)}});
  };
  // Twelve minutes of 48 kHz stereo: the file is sparse past its head.
  std::string longHead = Riff({{"fmt ", Fmt(1, 2, 48000, 16)}, {"data", ""}});
  const uint32_t twelveMinutes = 720u * 48000u * 4u;
  Put32(longHead, longHead.size() - 4, twelveMinutes);
  const std::string archive =
      Archive({{"XMSX_Town.wav", mono8k(a)},
               {"MSX_Town.wav", mono8k(b)},
               {"DataFirst.wav", Riff({{"data", Pcm(a)}, {"fmt ", Fmt(1, 1, 8000, 16)}})},
               {"Short.wav", mono8k(Tone(8000 * 2 - 1, 1))},
               {"Eight.wav", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", std::string(40000, 'x')}})},
               {"Rate0.wav", Riff({{"fmt ", Fmt(1, 1, 0, 16)}, {"data", Pcm(a)}})},
               {"Rate4M.wav", Riff({{"fmt ", Fmt(1, 2, 4000000, 16)}, {"data", Pcm(a)}})},
               {"Long.wav", longHead}});
  const GameCopies g = WriteCopies("archive", {{"Scenes\\Media\\Music2.xpa", archive}});
  // The long entry's sound runs to the archive's end.
  fs::resize_file(fs::path(g.folder) / "Scenes/Media/Music2.xpa", archive.size() + twelveMinutes);
  MusicSamples m;
  ASSERT_TRUE(ReadMusicArchiveEntry(g.folder, "MSX_Town.wav", m));
  EXPECT_EQ(m.samples, b) << "a name inside a longer name is no match";
  ASSERT_TRUE(ReadMusicArchiveEntry(g.folder, "XMSX_Town.wav", m));
  EXPECT_EQ(m.samples, a);
  for (const char* bad : {"DataFirst.wav", "Short.wav", "Eight.wav", "Rate0.wav", "Rate4M.wav", "Town.wav"}) {
    EXPECT_FALSE(ReadMusicArchiveEntry(g.folder, bad, m)) << bad;
    EXPECT_TRUE(m.samples.empty()) << bad;
  }
  ASSERT_TRUE(ReadMusicArchiveEntry(g.folder, "Long.wav", m));
  EXPECT_EQ(m.samples.size(), 600u * 48000u * 2u);
  EXPECT_EQ(m.rate, 48000);
  m = {};
  std::printf("peak memory after twelve minutes at 48 kHz: %ld KiB\n", PeakKiB());
  fs::remove_all(g.root);
}

// The names the music tab lists, as the tab shows them, and an index packed with names.
TEST(MusicReaders, ArchiveNamesAndTheirDisplayNames) {
  const std::string tone = Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Pcm(Tone(8000 * 2, 1))}});
  const std::string archive = Archive({{"MSX_Town_Theme.wav", tone},
                                       {"msx_battle.wav", tone},
                                       {"MSX_Town_Theme.wav", tone},  // listed once
                                       {"MSX_.wav", tone},
                                       {"Intro.WAV", tone},
                                       {"Other.Wav", tone}});  // neither spelling of the extension
  // 50,000 names of three characters, each followed by its zero byte: the index read (256 KiB)
  // holds the first 32,765 of them and one name twice.
  std::string packed(16, '\0');
  const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 50000; ++i) {
    packed += {digits[i % 62], digits[i / 62 % 62], digits[i / 3844 % 62]};
    packed += std::string(".wav", 4) + '\0';
    if (i == 100) packed += std::string("000.wav", 7) + '\0';
  }
  const GameCopies g = WriteCopies("names", {{"Scenes\\Media\\Music2.xpa", archive}});
  const GameCopies many = WriteCopies("many", {{"Scenes\\Media\\Music2.xpa", packed}});
  const std::vector<std::string> names = ListMusicArchive(g.folder);
  ASSERT_EQ(names, (std::vector<std::string>{"MSX_Town_Theme.wav", "msx_battle.wav", "MSX_.wav", "Intro.WAV"}));
  std::vector<std::string> shown;
  for (const std::string& name : names) shown.push_back(MinstrelDisplayName(name));
  EXPECT_EQ(shown, (std::vector<std::string>{"Town Theme", "battle", "MSX ", "Intro"}));

  for (const std::string& where : {many.folder, many.image}) {
    const std::vector<std::string> all = ListMusicArchive(where);
    ASSERT_EQ(all.size(), (262144u - 16u) / 8u - 1u) << where;
    EXPECT_EQ(all[0], "000.wav");
    EXPECT_EQ(all[101], "D10.wav") << "the repeated name keeps its first place";
    EXPECT_EQ(all.back(), "sw8.wav");
  }
  fs::remove_all(g.root);
  fs::remove_all(many.root);
}

TEST(MusicReaders, MoviesAndSoundFilesAtTheirEdges) {
  const std::string packet = Pcm(Tone(300, 2));
  struct Case {
    const char* what;
    std::string movie;
    bool reads;
  };
  std::string noPackets = Movie(1, 2, 8000, 16, std::vector<std::string>(40, packet));
  Put32(noPackets, 0, 0);
  std::string lyingSize = Movie(1, 2, 8000, 16, std::vector<std::string>(40, packet));
  Put32(lyingSize, 48 + 12, 0x7FFFFF);  // the first packet claims 8 MiB of sound
  const Case cases[] = {
      {"16-bit PCM", Movie(1, 2, 8000, 16, std::vector<std::string>(40, packet)), true},
      {"8-bit PCM", Movie(1, 2, 8000, 8, std::vector<std::string>(40, packet)), false},
      {"no packets", noPackets, false},
      {"rate 0", Movie(1, 2, 0, 16, std::vector<std::string>(40, packet)), false},
      {"rate 4,000,000", Movie(1, 2, 4000000, 16, std::vector<std::string>(40, packet)), false},
      {"shorter than a second", Movie(1, 2, 8000, 16, std::vector<std::string>(2, packet)), false},
      {"a packet claiming past the end", lyingSize, true},
  };
  for (const Case& c : cases) {
    const GameCopies g = WriteCopies("movie", {{"Movies\\start_menu.xmv", c.movie}});
    MusicSamples m;
    EXPECT_EQ(ReadMovieAudio(g.folder, m), c.reads) << c.what;
    fs::remove_all(g.root);
  }
  // 100,001 packets: the walk stops after 100,000.
  const std::string tiny = Pcm(Tone(2, 1));
  MusicSamples m;
  ASSERT_TRUE(ParseMovieAudio(Movie(1, 1, 8000, 16, std::vector<std::string>(100001, tiny), 0), m));
  EXPECT_EQ(m.samples.size(), 100000u * 2u);

  // Sound files: one pair of 100,000 bytes; a bad second block; a quiet start trimmed.
  std::vector<int16_t> tone = Tone(57728, 1, 70.0, 9000.0);
  tone[0] = 9000;
  std::string hundredK = SasBlock(tone) + SasBlock(tone);
  hundredK.resize(100000, '\x55');
  ASSERT_TRUE(ParseSasMusic(hundredK, m));
  EXPECT_EQ(m.samples.size(), 2u * 57728u);
  std::string badSecond = SasBlock(tone) + SasBlock(tone);
  badSecond[32768 + 10] = 1;
  EXPECT_FALSE(ParseSasMusic(badSecond, m));
  std::string badIndex = SasBlock(tone) + SasBlock(tone);
  badIndex[32768 + 298] = 89;
  EXPECT_FALSE(ParseSasMusic(badIndex, m));
  std::vector<int16_t> quietStart(57728, 0);
  for (size_t i = 640; i < quietStart.size(); ++i) quietStart[i] = static_cast<int16_t>(i % 2 ? 4000 : -4000);
  ASSERT_TRUE(ParseSasMusic(SasBlock(quietStart) + SasBlock(std::vector<int16_t>(57728, 0)), m));
  EXPECT_GE(m.samples.size(), 2u * (57728u - 700u));
  EXPECT_LE(m.samples.size(), 2u * (57728u - 600u));
  EXPECT_GT(std::abs(m.samples[0]), 63);
  EXPECT_FALSE(ParseSasMusic(SasBlock(std::vector<int16_t>(57728, 0)) + SasBlock(std::vector<int16_t>(57728, 0)), m));
}

TEST(MusicReaders, WaveBanksThatLie) {
  const std::string adpcm = EncodeAdpcm(Tone(64 * 10, 1), 1);
  struct Case {
    const char* what;
    std::string bank;
  };
  const Case cases[] = {
      {"codec 0", WaveBank(adpcm, 1, 22050, 0)},
      {"rate 0", WaveBank(adpcm, 1, 0)},
      {"three channels", WaveBank(adpcm, 3, 22050)},
      {"region past the end", WaveBank(adpcm, 1, 22050, 1, 1u << 30)},
      {"short table", [&] { std::string b = WaveBank(adpcm, 1, 22050); Put32(b, 20, 48); return b; }()},
      {"table past the end", [&] { std::string b = WaveBank(adpcm, 1, 22050); Put32(b, 16, 0xFFFFFFF0u); return b; }()},
      {"version 3", [&] { std::string b = WaveBank(adpcm, 1, 22050); Put32(b, 4, 3); return b; }()},
  };
  MusicSamples m;
  for (const Case& c : cases) EXPECT_FALSE(ParseWaveBankMusic(c.bank, m)) << c.what;
  EXPECT_TRUE(ParseWaveBankMusic(WaveBank(adpcm, 1, 22050), m));

  // 64 MiB of sound at 8,000 Hz: ten minutes are decoded, and resampled they stay ten minutes.
  const std::string big = WaveBank(std::string(67108864 - 120, '\0'), 1, 8000);
  ASSERT_TRUE(ParseWaveBankMusic(big, m));
  EXPECT_LE(m.samples.size(), 600u * 8000u + 128u);
  std::vector<int16_t> piece;
  ASSERT_TRUE(MakeStereo44100(m, piece));
  EXPECT_LE(piece.size(), 600u * 44100u * 2u + 1500u);
  std::printf("peak memory after the 64 MiB wave bank: %ld KiB\n", PeakKiB());
}

// ---- the player's pure parts --------------------------------------------------------------

TEST(MusicPlayer, ResamplingByTheNearestLowerFrame) {
  MusicSamples mono{{1, 2, 3, 4}, 1, 22050};
  std::vector<int16_t> out;
  ASSERT_TRUE(MakeStereo44100(mono, out));
  EXPECT_EQ(out, (std::vector<int16_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}));
  MusicSamples stereo{{10, 20, 30, 40, 50, 60}, 2, 88200};
  ASSERT_TRUE(MakeStereo44100(stereo, out));
  EXPECT_EQ(out, (std::vector<int16_t>{10, 20}));
  MusicSamples same{{5, 6, 7, 8}, 2, 44100};
  ASSERT_TRUE(MakeStereo44100(same, out));
  EXPECT_EQ(out, same.samples);
  for (int rate : {0, 4000000}) EXPECT_FALSE(MakeStereo44100(MusicSamples{{1, 2}, 1, rate}, out)) << rate;
}

TEST(MusicPlayer, RampsGainAndLooping) {
  // A constant piece of three frames, shorter than the buffer, loops within it.
  const std::vector<int16_t> loud = {30000, -30000, 10000, -10000, 20000, -20000};
  MixVoice current{loud.data(), 3, 0, 0.0f};
  std::vector<int16_t> out(2 * 52920);
  // Silence to full in 1.2 s (float steps land within a few frames of it).
  EXPECT_FALSE(MixMusic(&current, nullptr, 1.0f, out.data(), 52900));
  EXPECT_GT(current.volume, 0.999f);
  EXPECT_LT(current.volume, 1.0f);
  MixMusic(&current, nullptr, 1.0f, out.data(), 20);
  EXPECT_GT(current.volume, 0.9999f);
  MixMusic(&current, nullptr, 1.0f, out.data(), 52920);
  EXPECT_EQ(current.volume, 1.0f);
  EXPECT_EQ(current.position, (52900u + 20u + 52920u) % 3u);
  // Frame 52919 of the last call is the piece's frame 2 again, at full volume.
  EXPECT_EQ(out[out.size() - 2], static_cast<int16_t>(20000 * kMusicGain));
  EXPECT_EQ(out[out.size() - 1], static_cast<int16_t>(-20000 * kMusicGain));
  MixVoice rising{loud.data(), 3, 0, 0.0f};
  int16_t first[8];
  MixMusic(&rising, nullptr, 1.0f, first, 4);
  EXPECT_EQ(first[0], static_cast<int16_t>(30000 * kMusicRiseStep * kMusicGain));
  EXPECT_EQ(first[6], static_cast<int16_t>(30000 * rising.volume * kMusicGain));  // looped to frame 0

  // Switched off: full to silence in 26,460 frames, still advancing.
  MixVoice off{loud.data(), 3, 0, 1.0f};
  std::vector<int16_t> half(2 * 26480);
  MixMusic(&off, nullptr, 0.0f, half.data(), 26440);
  EXPECT_GT(off.volume, 0.0f);
  MixMusic(&off, nullptr, 0.0f, half.data(), 26480);
  EXPECT_EQ(off.volume, 0.0f);
  EXPECT_EQ(off.position, (26440u + 26480u) % 3u);
  EXPECT_EQ(half[half.size() - 1], 0);

  // A new piece over a fading one: both sum, scaled by the gain; the faded one is reported gone.
  const std::vector<int16_t> full = {32767, -32768};
  MixVoice now{full.data(), 1, 0, 1.0f}, old{full.data(), 1, 0, 1.0f};
  int16_t two[4];
  EXPECT_TRUE(MixMusic(&now, &old, 1.0f, two, 2));
  EXPECT_EQ(two[0], static_cast<int16_t>((32767.0f + (1.0f - kMusicFallStep) * 32767.0f) * kMusicGain));
  EXPECT_EQ(two[1], static_cast<int16_t>((-32768.0f + (1.0f - kMusicFallStep) * -32768.0f) * kMusicGain));
  std::vector<int16_t> rest(2 * 26480);
  EXPECT_FALSE(MixMusic(&now, &old, 1.0f, rest.data(), 26480));
  EXPECT_EQ(old.volume, 0.0f);
}
