// The production audio-session boundary: dictation's seven needs carried out on the
// process-wide audio session. It keeps no state of its own.
#pragma once

#include <functional>

#include "input/dictation_audio_session.h"
#include "platform/audio/audio_session.h"

namespace velmoterm::input {

class SystemDictationAudioSessionBoundary final : public DictationAudioSessionBoundary {
 public:
  // `runInBackground` runs the activation for a new recording off the main thread; the
  // session and it must outlive the boundary's work.
  SystemDictationAudioSessionBoundary(platform::audio::AudioSession& session,
                                      std::function<void(std::function<void()>)> runInBackground)
      : session_(session), runInBackground_(std::move(runInBackground)) {}

  AudioSessionNotifications& notificationObject() override { return session_.notifications(); }
  RecordPermission recordPermission() const override { return session_.recordPermission(); }
  bool isInputAvailable() const override { return session_.isInputAvailable(); }
  // The answer is passed on unchanged, on whatever thread it comes.
  void requestRecordPermission(std::function<void(bool)> completion) override {
    session_.requestRecordPermission(std::move(completion));
  }
  // Play-and-record in spoken-audio mode with default to speaker, active, the built-in
  // microphone preferred where one is offered, haptics allowed during recording; fails
  // only when the category or the activation is refused.
  void activateForRecording(std::function<void(Activated)> done) override;
  // Active again, the built-in microphone preferred; the category stays.
  runtime::Result<Done, SessionError> activateForResume() override;
  runtime::Result<Done, SessionError> deactivateAfterRecording() override;

 private:
  Activated activateNow();
  void preferBuiltInMicrophoneIfPossible(const char* context);
  void logActiveInputRoute(const char* context);

  platform::audio::AudioSession& session_;
  std::function<void(std::function<void()>)> runInBackground_;
};

}  // namespace velmoterm::input
