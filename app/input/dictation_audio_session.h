// What dictation needs of the process-wide audio session and the record permission, and
// of the recorder that writes a recording's file. The router never touches the platform
// audio session directly: it holds one DictationAudioSessionBoundary.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_recorder.h"
#include "platform/audio/audio_session.h"
#include "runtime/result.h"

namespace velmoterm::input {

using platform::audio::RecordPermission;
using AudioSessionNotification = platform::audio::Notification;
using AudioSessionNotifications = platform::audio::Notifications;
using platform::audio::kInterruptionBegan;
using platform::audio::kInterruptionEnded;
using platform::audio::kInterruptionOptionKey;
using platform::audio::kInterruptionShouldResume;
using platform::audio::kInterruptionTypeKey;
using platform::audio::kRouteChangeReasonKey;
using platform::audio::kRouteNoSuitableRouteForCategory;
using platform::audio::kRouteOldDeviceUnavailable;
using platform::audio::NotificationUserInfo;

// A failure's description, as the user and the log see it.
using SessionError = std::string;
struct Done {};

class DictationAudioSessionBoundary {
 public:
  using Activated = runtime::Result<bool, SessionError>;
  virtual ~DictationAudioSessionBoundary() = default;

  virtual AudioSessionNotifications& notificationObject() = 0;
  virtual RecordPermission recordPermission() const = 0;
  virtual bool isInputAvailable() const = 0;
  // Asks the user; `completion` gets the answer once, on any thread.
  virtual void requestRecordPermission(std::function<void(bool granted)> completion) = 0;
  // Configures and activates the session for a new recording, off the main thread;
  // `done` runs once, on any thread, with whether haptics and system sounds stay allowed
  // while recording, or the failure.
  virtual void activateForRecording(std::function<void(Activated)> done) = 0;
  // Re-activates the session before a paused recording resumes; on the caller's thread.
  virtual runtime::Result<Done, SessionError> activateForResume() = 0;
  virtual runtime::Result<Done, SessionError> deactivateAfterRecording() = 0;
};

using platform::audio::AudioRecorder;
using platform::audio::RecorderSettings;

class AudioRecorderFactory {
 public:
  virtual ~AudioRecorderFactory() = default;
  // A recorder writing `path` (an existing empty file); the failure's description else.
  virtual runtime::Result<std::shared_ptr<AudioRecorder>, SessionError> makeRecorder(
      const std::string& path, const RecorderSettings& settings) = 0;
};

}  // namespace velmoterm::input
