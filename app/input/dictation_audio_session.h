// What dictation needs of the process-wide audio session and the record permission, and
// of the recorder that writes a recording's file. The router never touches the platform
// audio session directly: it holds one DictationAudioSessionBoundary.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "runtime/result.h"

namespace velmoterm::input {

enum class RecordPermission : uint8_t { undetermined, denied, granted };

// The user info of an audio-session notification: keys to values as the platform gives
// them, which need not have the type a reader expects.
using NotificationValue = std::variant<uint64_t, int64_t, double, std::string>;
using NotificationUserInfo = std::map<std::string, NotificationValue>;
struct AudioSessionNotification {
  std::optional<NotificationUserInfo> userInfo;
};

// The keys of interruption and route-change notifications, and their values.
inline constexpr const char* kInterruptionTypeKey = "AudioSessionInterruptionType";
inline constexpr const char* kInterruptionOptionKey = "AudioSessionInterruptionOptions";
inline constexpr const char* kRouteChangeReasonKey = "AudioSessionRouteChangeReason";
inline constexpr uint64_t kInterruptionEnded = 0;
inline constexpr uint64_t kInterruptionBegan = 1;
inline constexpr uint64_t kInterruptionShouldResume = 1;  // an option bit
inline constexpr uint64_t kRouteOldDeviceUnavailable = 2;
inline constexpr uint64_t kRouteNoSuitableRouteForCategory = 7;

// Where the session's interruption and route-change notifications come from. Observers
// run on the main thread, in the order they registered; they stay registered for the
// object's life.
class AudioSessionNotifications {
 public:
  using Observer = std::function<void(const AudioSessionNotification&)>;
  void observeInterruptions(Observer observer);
  void observeRouteChanges(Observer observer);
  // On the main thread.
  void postInterruption(const AudioSessionNotification& n) const;
  void postRouteChange(const AudioSessionNotification& n) const;
  size_t observerCount() const { return interruptions_.size() + routeChanges_.size(); }

 private:
  std::vector<Observer> interruptions_;
  std::vector<Observer> routeChanges_;
};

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

// The recorder's file format: AAC in an MPEG-4 container.
struct RecorderSettings {
  uint32_t formatId = 0x61616320;  // 'aac '
  uint32_t sampleRate = 16000;
  uint32_t channels = 1;
  uint32_t encoderQuality = 96;  // high
};

// Records the microphone into one file. Main thread only.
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

class AudioRecorderFactory {
 public:
  virtual ~AudioRecorderFactory() = default;
  // A recorder writing `path` (an existing empty file); the failure's description else.
  virtual runtime::Result<std::shared_ptr<AudioRecorder>, SessionError> makeRecorder(
      const std::string& path, const RecorderSettings& settings) = 0;
};

}  // namespace velmoterm::input
