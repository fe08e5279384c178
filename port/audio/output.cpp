// The host audio output: XAudio2 2.9 on the default device, fed from a thread of its own in
// blocks of 480 frames (10 ms) of 48000 Hz stereo float, at most three blocks queued. Without a
// device (no XAudio2, no endpoint, or XAudio2 stopping) the thread keeps running the fill
// function every 10 ms and drops what it makes, so the game's sounds and streams go on in time.
#include <mmdeviceapi.h>
#include <windows.h>
#include <xaudio2.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/log.h"
#include "audio/engine.h"

namespace audio {

namespace {

constexpr unsigned kFrames = 480;
constexpr unsigned kBlockBytes = kFrames * 2 * sizeof(float);
// XAudio2 that takes no block for this long has stopped (its device is gone).
constexpr ULONGLONG kStalledMs = 1000;

// Milliseconds of the system's running time: a sleep of the computer is not a stall.
ULONGLONG AwakeMs() {
  ULONGLONG t = 0;
  QueryUnbiasedInterruptTime(&t);
  return t / 10000;
}

using Fill = std::function<void(float*, unsigned)>;

// One block: silence while the game is held (nothing runs); the mix, silenced when muted.
void Block(const Fill& fill, float* block) {
  if (shell::Held()) {
    std::fill(block, block + 2 * kFrames, 0.0f);
    return;
  }
  fill(block, kFrames);
  if (shell::Muted()) std::fill(block, block + 2 * kFrames, 0.0f);
}

// Without a device: the fill function every 10 ms, its blocks dropped.
[[noreturn]] void Silent(const Fill& fill, float* block) {
  using clock = std::chrono::steady_clock;
  auto next = clock::now();
  for (;;) {
    next += std::chrono::milliseconds(10);
    auto now = clock::now();
    if (now > next + std::chrono::milliseconds(100)) next = now;  // no burst after a stall
    std::this_thread::sleep_until(next);
    Block(fill, block);
  }
}

// The system has a default audio output. XAudio2 is not asked to make its mastering voice
// without one: some implementations fault instead of failing.
bool HasOutputDevice() {
  IMMDeviceEnumerator* devices = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&devices))))
    return true;  // no way to ask: let XAudio2 tell
  IMMDevice* device = nullptr;
  const bool found = SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)) && device;
  if (device) device->Release();
  devices->Release();
  return found;
}

void Run(const Fill& fill) {
  std::vector<float> blocks(4 * 2 * kFrames, 0.0f);  // used in turn
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  IXAudio2* xaudio = nullptr;
  IXAudio2MasteringVoice* master = nullptr;
  IXAudio2SourceVoice* source = nullptr;
  using Create = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);
  HMODULE dll = LoadLibraryW(L"xaudio2_9.dll");
  auto create = dll ? reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(dll, "XAudio2Create"))) : nullptr;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.nAvgBytesPerSec = 384000;
  format.nBlockAlign = 8;
  format.wBitsPerSample = 32;
  bool ok = create && HasOutputDevice() && SUCCEEDED(create(&xaudio, 0, XAUDIO2_DEFAULT_PROCESSOR)) &&
            SUCCEEDED(xaudio->CreateMasteringVoice(&master, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0,
                                                   nullptr, nullptr, AudioCategory_GameEffects)) &&
            SUCCEEDED(xaudio->CreateSourceVoice(&source, &format, 0, 2.0f, nullptr, nullptr, nullptr)) &&
            SUCCEEDED(source->Start(0));
  if (!ok) {
    logx::Write(logx::Level::Error, "audio: XAudio2 unavailable, no sound");
    Silent(fill, blocks.data());
  }

  for (uint64_t n = 0;; ++n) {
    XAUDIO2_VOICE_STATE state{};
    source->GetState(&state, XAUDIO2_VOICE_NOSAMPLESPLAYED);
    const ULONGLONG waiting = AwakeMs();
    while (state.BuffersQueued > 2) {
      if (AwakeMs() - waiting > kStalledMs) {
        ok = false;
        break;
      }
      Sleep(2);
      source->GetState(&state, XAUDIO2_VOICE_NOSAMPLESPLAYED);
    }
    float* block = blocks.data() + (n % 4) * 2 * kFrames;
    HRESULT hr = E_FAIL;
    if (ok) {
      Block(fill, block);
      XAUDIO2_BUFFER buffer{};
      buffer.AudioBytes = kBlockBytes;
      buffer.pAudioData = reinterpret_cast<const BYTE*>(block);
      hr = source->SubmitSourceBuffer(&buffer, nullptr);
    }
    if (FAILED(hr)) {
      if (ok)
        logx::Write(logx::Level::Error, "audio: XAudio2 refused a block (%08lX), no sound from now on",
                    static_cast<unsigned long>(hr));
      else
        logx::Write(logx::Level::Error, "audio: XAudio2 stopped playing, no sound from now on");
      Silent(fill, block);
    }
  }
}

}  // namespace

void StartOutput(std::function<void(float*, unsigned)> fill) {
  std::thread([fill = std::move(fill)] { Run(fill); }).detach();
}

}  // namespace audio
