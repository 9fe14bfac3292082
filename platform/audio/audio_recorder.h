// A recorder of the microphone into one file, and where its sound comes from: a source
// that delivers mono float samples at the rate asked for (SDL's capture device, or a WAV
// file in tests), encoded as AAC in an MPEG-4 file (.m4a).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio/audio_session.h"

namespace platform::audio {

// The recorder's file format.
struct RecorderSettings {
  uint32_t formatId = 0x61616320;  // 'aac ': MPEG-4 AAC
  uint32_t sampleRate = 16000;
  uint32_t channels = 1;
  uint32_t encoderQuality = 96;  // high
};

// Main thread only.
class AudioRecorder {
 public:
  virtual ~AudioRecorder() = default;
  virtual void prepare() = 0;
  // Starts or resumes; false when it could not.
  virtual bool record() = 0;
  virtual void pause() = 0;
  // Ends the recording and closes the file.
  virtual void stop() = 0;
  virtual bool isRecording() const = 0;
};

// Mono float samples in [-1, 1] at the rate given to start().
class CaptureSource {
 public:
  using Sink = std::function<void(const float* samples, size_t count)>;
  virtual ~CaptureSource() = default;
  // Begins delivering to `sink` (on any thread); the failure, none on success.
  virtual std::optional<Error> start(uint32_t sampleRate, Sink sink) = 0;
  virtual void pause() = 0;
  virtual std::optional<Error> resume() = 0;
  // No delivery after this returns.
  virtual void stop() = 0;
};

// SDL's capture device by name (none: the default one), converted by SDL to the rate.
std::unique_ptr<CaptureSource> makeSdlCaptureSource(std::optional<std::string> deviceName);
// A WAV file's sound, converted to mono at the rate, delivered at once on start() and
// resume() from where it paused (so a test "speaks" the whole file in one go).
std::unique_ptr<CaptureSource> makeWavFileSource(std::string path);

// AAC in MPEG-4, encoded as the samples arrive.
class M4aRecorder final : public AudioRecorder {
 public:
  // Writes `path` (an existing file is overwritten, its mode kept).
  M4aRecorder(std::unique_ptr<CaptureSource> source, std::string path, RecorderSettings settings);
  ~M4aRecorder() override;
  M4aRecorder(const M4aRecorder&) = delete;
  M4aRecorder& operator=(const M4aRecorder&) = delete;

  // Opens the file and the encoder; a failure makes record() fail.
  void prepare() override;
  bool record() override;
  void pause() override;
  void stop() override;
  bool isRecording() const override { return recording_; }
  // The failure of the last prepare, record or stop, empty without one.
  const std::string& lastError() const { return lastError_; }

 private:
  struct Encoder;
  void deliver(const float* samples, size_t count);

  std::unique_ptr<CaptureSource> source_;
  std::string path_;
  RecorderSettings settings_;
  std::mutex lock_;  // guards encoder_ and deliveryError_ against the source's thread
  std::unique_ptr<Encoder> encoder_;
  std::string deliveryError_;
  bool started_ = false;
  bool recording_ = false;
  std::string lastError_;
};

}  // namespace platform::audio
