// The menu music player: an SDL audio stream whose callback mixes the current piece (looping) with
// the one fading out, a "music" thread that decodes a request once it has settled, and the
// requests of the UI thread. One mutex guards the pieces, their volumes, the flags and the pending
// request; the request counter is atomic so that a decoding can see it has been overtaken.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "front/front.h"
#include "front/music_decode.h"
#include "front/music_readers.h"

namespace {

// The voice's sample pointer points into `samples` of the same piece, so a piece is passed around
// by pointer only: after a copy, or a change to the vector's size, the voice would read the wrong
// memory.
struct MusicPiece {
  std::vector<int16_t> samples;  // stereo, 44,100 frames a second
  MixVoice voice;
};

// Source 0 asks for silence and 1 to 4 pick a reader in DecodeFrom. `locations` holds one copy of
// the game per line, and only source 3 uses `name`.
struct MusicRequest {
  int source = 0;
  std::string locations, name;
};

struct Player {
  SDL_AudioStream* stream = nullptr;
  SDL_Thread* decoder = nullptr;
  SDL_Mutex* mutex = nullptr;
  SDL_Condition* wake = nullptr;
  bool enabled = true;
  bool suspended = false;
  bool stop = false;
  // Goes up by one with each accepted request; the new value is that request's id. Ids therefore
  // start at 1.
  SDL_AtomicInt counter{};
  MusicRequest pending;
  // The id of the request waiting to be decoded, or 0 when none waits.
  int pendingId = 0;
  MusicRequest last;  // the UI thread's alone
  MusicPiece* current = nullptr;
  MusicPiece* fading = nullptr;
  std::vector<int16_t> mix;  // the callback's buffer
};
Player player;

// The playing piece starts to fade out (mutex held).
void FadeCurrent() {
  if (player.current == nullptr) return;
  // There is one fading slot, so a piece still fading from an earlier change is cut off here. With
  // no current piece the early return leaves the fading one to finish.
  delete player.fading;
  player.fading = player.current;
  player.current = nullptr;
}

// Source 2 falls back to the movie's audio when the archive doesn't give its default piece.
bool DecodeFrom(int source, const std::string& location, const std::string& name, MusicSamples& music) {
  switch (source) {
    case 1: return ReadWaveBankMusic(location, music);
    case 2: return ReadMusicArchiveEntry(location, kDefaultExplorePiece, music) || ReadMovieAudio(location, music);
    case 3: return ReadMusicArchiveEntry(location, name, music);
    case 4: return ReadSasMusic(location, music);
    default: return false;
  }
}

// Writes headerless 16-bit stereo samples when the environment variable names a folder. Sources 2
// and 3 share one file name, so the later piece overwrites the earlier.
void DumpPiece(int source, const std::vector<int16_t>& samples) {
  const char* dir = std::getenv("LANTHORN_MUSIC_DUMP");
  if (dir == nullptr) return;
  const char* file = source == 1 ? "\\saldris.raw" : source == 4 ? "\\olvorn.raw" : "\\belmark.raw";
  FILE* out = std::fopen((std::string(dir) + file).c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(samples.data(), sizeof(int16_t), samples.size(), out);
  std::fclose(out);
}

// A decoded request as a piece, or null when every location failed, it was overtaken or memory
// ran out.
MusicPiece* DecodeRequest(const MusicRequest& request, int id) {
  size_t start = 0;
  // Takes one line per pass and skips blank ones. With "A\nB" the passes cut at 1 and 3, and
  // `start` becomes 2 and then 4, which is past the size of 3 and ends the loop.
  while (start <= request.locations.size()) {
    size_t end = request.locations.find('\n', start);
    if (end == std::string::npos) end = request.locations.size();
    const std::string location = request.locations.substr(start, end - start);
    start = end + 1;
    if (location.empty()) continue;
    MusicSamples music;
    bool ok = false;
    // Running out of memory on one copy counts as a failed read, so the next copy is tried; an
    // exception leaving the thread would end the program.
    try {
      ok = DecodeFrom(request.source, location, request.name, music);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    // Checked after each decoding, so an overtaken request stops before the resampling and before
    // it tries more copies.
    if (SDL_GetAtomicInt(&player.counter) != id) return nullptr;
    if (!ok) continue;
    MusicPiece* piece = new (std::nothrow) MusicPiece;
    if (piece == nullptr || !MakeStereo44100(music, piece->samples)) {
      delete piece;
      return nullptr;
    }
    music = MusicSamples{};
    DumpPiece(request.source, piece->samples);
    // Set only now that the vector has its final size, since growing it could move the samples.
    piece->voice.samples = piece->samples.data();
    piece->voice.frames = static_cast<uint32_t>(piece->samples.size() / 2);
    return piece;
  }
  return nullptr;
}

// Holds the mutex at all times except inside the waits and while DecodeRequest runs.
int SDLCALL MusicDecoderThread(void*) {
  SDL_LockMutex(player.mutex);
  while (!player.stop) {
    if (player.pendingId == 0) {
      SDL_WaitCondition(player.wake, player.mutex);
      continue;
    }
    // Copies are taken because DecodeRequest reads them without the mutex while the UI thread may
    // post another request. A signal during the wait below starts the loop again, and with it the
    // 300 ms.
    const MusicRequest request = player.pending;
    const int id = player.pendingId;
    // The request is decoded only once it has stayed unchanged for 300 ms.
    if (SDL_WaitConditionTimeout(player.wake, player.mutex, 300) || player.stop || player.pendingId != id) continue;
    // Cleared before the mutex is released, so that a request posted during the decoding sets its
    // own id and isn't wiped afterwards.
    player.pendingId = 0;
    SDL_UnlockMutex(player.mutex);
    MusicPiece* piece = DecodeRequest(request, id);
    SDL_LockMutex(player.mutex);
    if (piece == nullptr) continue;
    // A request may have arrived after DecodeRequest's own check, so the id is compared again
    // under the mutex.
    if (!player.stop && SDL_GetAtomicInt(&player.counter) == id) {
      FadeCurrent();
      player.current = piece;
    } else {
      delete piece;
    }
  }
  SDL_UnlockMutex(player.mutex);
  return 0;
}

void SDLCALL MusicStreamCallback(void*, SDL_AudioStream* stream, int additional, int) {
  // A frame is four bytes, two 16-bit samples: a request for 8192 bytes mixes 2048 frames.
  const size_t frames = additional > 0 ? static_cast<size_t>(additional) / 4 : 0;
  if (frames == 0) return;
  SDL_LockMutex(player.mutex);
  if (player.mix.size() < frames * 2) player.mix.resize(frames * 2);
  // Switching off or suspending only lowers the target volume; the piece stays loaded and can rise
  // again later.
  const float target = player.enabled && !player.suspended ? 1.0f : 0.0f;
  MixVoice* fading = player.fading ? &player.fading->voice : nullptr;
  if (!MixMusic(player.current ? &player.current->voice : nullptr, fading, target, player.mix.data(), frames) &&
      player.fading != nullptr) {
    delete player.fading;
    player.fading = nullptr;
  }
  SDL_PutAudioStreamData(stream, player.mix.data(), static_cast<int>(frames * 4));
  SDL_UnlockMutex(player.mutex);
}

}  // namespace

// Can be called again while running. The mutex and the condition are kept when the output stops
// and are reused by the next start.
bool StartMusicOutput() {
  if (player.stream != nullptr) return true;
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return false;
  if (player.mutex == nullptr) player.mutex = SDL_CreateMutex();
  if (player.wake == nullptr) player.wake = SDL_CreateCondition();
  if (player.mutex == nullptr || player.wake == nullptr) return false;
  const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, 44100};
  player.stream =
      SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, MusicStreamCallback, nullptr);
  if (player.stream == nullptr) return false;
  player.mix.reserve(2 * 4096);
  player.stop = false;
  player.decoder = SDL_CreateThread(MusicDecoderThread, "music", nullptr);
  if (player.decoder == nullptr) {
    SDL_DestroyAudioStream(player.stream);
    player.stream = nullptr;
    return false;
  }
  // SDL opens the device paused, so the callback can't run until this last step, when the buffer
  // and the thread are ready.
  SDL_ResumeAudioStreamDevice(player.stream);
  return true;
}

// The order matters: the thread is joined first, then the stream and its callback go, and only
// then are the pieces they use deleted.
void StopMusicOutput() {
  if (player.mutex != nullptr) {
    SDL_LockMutex(player.mutex);
    player.stop = true;
    // Wakes a decoder that is waiting. One that is busy finishes its decoding first, and the join
    // below lasts that long.
    SDL_SignalCondition(player.wake);
    SDL_UnlockMutex(player.mutex);
  }
  if (player.decoder != nullptr) SDL_WaitThread(player.decoder, nullptr);
  player.decoder = nullptr;
  if (player.stream != nullptr) SDL_DestroyAudioStream(player.stream);
  player.stream = nullptr;
  delete player.current;
  delete player.fading;
  player.current = player.fading = nullptr;
}

// A repeat of the last request is dropped, so the piece plays on without a restart. A different
// one fades the current piece at once, before its own music is decoded.
void PostMusicRequest(int source, const std::string& locations, const std::string& name) {
  if (player.stream == nullptr || player.stop) return;
  if (source == player.last.source && locations == player.last.locations && name == player.last.name) return;
  player.last = MusicRequest{source, locations, name};
  // SDL returns the value before the addition, hence the + 1. It is raised before the mutex is
  // taken so that a running decoding notices as early as possible.
  const int id = SDL_AddAtomicInt(&player.counter, 1) + 1;
  SDL_LockMutex(player.mutex);
  FadeCurrent();
  if (source != 0 && !locations.empty()) {
    player.pending = player.last;
    player.pendingId = id;
  } else {
    // Silence also withdraws a request that was still waiting to settle.
    player.pendingId = 0;
  }
  SDL_SignalCondition(player.wake);
  SDL_UnlockMutex(player.mutex);
}

void RequestMusic(int source, const std::string& locations) { PostMusicRequest(source, locations, std::string()); }

void RequestMusicPiece(const std::string& locations, const std::string& name) { PostMusicRequest(3, locations, name); }

// Gives the name last asked for, whether or not its decoding has finished or worked.
std::string CurrentMusicPiece() { return player.last.source == 3 ? player.last.name : std::string(); }

// Before the mutex exists there is no thread or callback to share the flag with, so it is set
// directly and holds for a later start.
void SetMusicEnabled(bool enabled) {
  if (player.mutex == nullptr) {
    player.enabled = enabled;
    return;
  }
  SDL_LockMutex(player.mutex);
  player.enabled = enabled;
  SDL_UnlockMutex(player.mutex);
}

void SetMusicSuspended(bool suspended) {
  if (player.stream == nullptr) return;
  SDL_LockMutex(player.mutex);
  player.suspended = suspended;
  SDL_UnlockMutex(player.mutex);
}
