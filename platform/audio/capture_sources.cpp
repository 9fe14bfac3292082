/*
 * Feeds mono float samples to a sink, either live from an SDL capture device or from a WAV file
 * decoded into memory. Both leave the conversion to SDL, but the threads differ: the device calls
 * the sink from SDL's audio thread until it is paused or closed, while the file source calls it
 * from inside start() or resume() on the caller's thread.
 */
#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "platform/audio/audio_recorder.h"

namespace platform::audio {

namespace {

// SDL's capture device; SDL converts its sound to mono float at the asked rate.
class SdlCaptureSource final : public CaptureSource {
 public:
  explicit SdlCaptureSource(std::optional<std::string> name) : name_(std::move(name)) {}
  ~SdlCaptureSource() override { stop(); }

  std::optional<Error> start(uint32_t sampleRate, Sink sink) override {
    // Releases what an earlier start() left, so that a restart does not take a second device or a
    // second count of the subsystem.
    stop();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Error(SDL_GetError());
    initialised_ = true;
    sink_ = std::move(sink);
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = static_cast<int>(sampleRate);
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    // Asks for 1024 samples per callback: at 16000 Hz, one delivery every 64 ms.
    want.samples = 1024;
    want.callback = [](void* self, Uint8* data, int length) {
      static_cast<SdlCaptureSource*>(self)->sink_(reinterpret_cast<const float*>(data),
                                                  static_cast<size_t>(length) / sizeof(float));
    };
    want.userdata = this;
    SDL_AudioSpec have;
    device_ = SDL_OpenAudioDevice(name_ ? name_->c_str() : nullptr, 1, &want, &have, 0);
    if (device_ == 0) {
      // The text is copied before stop(), whose SDL calls could replace it.
      Error failure(SDL_GetError());
      stop();
      return failure;
    }
    // SDL opens a device paused, so no sound reaches the sink before this call.
    SDL_PauseAudioDevice(device_, 0);
    return std::nullopt;
  }
  void pause() override {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
  }
  std::optional<Error> resume() override {
    if (device_ == 0) return Error("the capture device is closed");
    SDL_PauseAudioDevice(device_, 0);
    return std::nullopt;
  }
  void stop() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
    device_ = 0;
    // SDL counts the starts of a subsystem, so each quit must match one successful init. The flag
    // keeps a repeated stop(), such as the destructor's, from taking away a count that other code
    // holds.
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    initialised_ = false;
  }

 private:
  std::optional<std::string> name_;
  Sink sink_;
  SDL_AudioDeviceID device_ = 0;
  bool initialised_ = false;
};

// A WAV file converted by SDL's audio stream; no audio device is opened.
class WavFileSource final : public CaptureSource {
 public:
  explicit WavFileSource(std::string path) : path_(std::move(path)) {}

  std::optional<Error> start(uint32_t sampleRate, Sink sink) override {
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(path_.c_str(), &spec, &data, &length) == nullptr) return Error(SDL_GetError());
    SDL_AudioStream* stream = SDL_NewAudioStream(spec.format, spec.channels, spec.freq,
                                                 AUDIO_F32SYS, 1, static_cast<int>(sampleRate));
    if (stream == nullptr) {
      SDL_FreeWAV(data);
      return Error(SDL_GetError());
    }
    // Without the flush the stream could hold back the last samples while its resampler waits for
    // more input.
    const bool ok = SDL_AudioStreamPut(stream, data, static_cast<int>(length)) == 0 &&
                    SDL_AudioStreamFlush(stream) == 0;
    SDL_FreeWAV(data);
    samples_.assign(static_cast<size_t>(SDL_AudioStreamAvailable(stream)) / sizeof(float), 0.0f);
    const int got = ok ? SDL_AudioStreamGet(stream, samples_.data(),
                                            static_cast<int>(samples_.size() * sizeof(float)))
                       : -1;
    SDL_FreeAudioStream(stream);
    if (got < 0) return Error(SDL_GetError());
    samples_.resize(static_cast<size_t>(got) / sizeof(float));
    sink_ = std::move(sink);
    position_ = 0;
    return resume();
  }
  void pause() override {}
  std::optional<Error> resume() override {
    // 1200 samples go out as 512, 512 and 176. A sink must not need a lock that the caller of
    // start() or resume() holds, since it runs on the same thread.
    constexpr size_t kChunk = 512;
    while (position_ < samples_.size()) {
      const size_t n = std::min(kChunk, samples_.size() - position_);
      sink_(samples_.data() + position_, n);
      position_ += n;
    }
    return std::nullopt;
  }
  void stop() override { sink_ = nullptr; }

 private:
  std::string path_;
  std::vector<float> samples_;
  size_t position_ = 0;
  Sink sink_;
};

}  // namespace

std::unique_ptr<CaptureSource> makeSdlCaptureSource(std::optional<std::string> deviceName) {
  return std::make_unique<SdlCaptureSource>(std::move(deviceName));
}

std::unique_ptr<CaptureSource> makeWavFileSource(std::string path) {
  return std::make_unique<WavFileSource>(std::move(path));
}

}  // namespace platform::audio
