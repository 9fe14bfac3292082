// The process-wide audio session: what it is set up for, whether it is active, which
// inputs it offers and prefers, the record permission, and its notifications about
// interruptions and route changes. The SDL backend stands on SDL's audio capture; the
// recording one serves tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::audio {

enum class RecordPermission : uint8_t { undetermined, denied, granted };

// A failure's description, in the system's words.
using Error = std::string;

// The user info of a notification: keys to values as the sender gives them, which need
// not have the type a reader expects.
using NotificationValue = std::variant<uint64_t, int64_t, double, std::string>;
using NotificationUserInfo = std::map<std::string, NotificationValue>;
struct Notification {
  std::optional<NotificationUserInfo> userInfo;
};

inline constexpr const char* kInterruptionTypeKey = "AudioSessionInterruptionType";
inline constexpr const char* kInterruptionOptionKey = "AudioSessionInterruptionOptions";
inline constexpr const char* kRouteChangeReasonKey = "AudioSessionRouteChangeReason";
inline constexpr uint64_t kInterruptionEnded = 0;
inline constexpr uint64_t kInterruptionBegan = 1;
inline constexpr uint64_t kInterruptionShouldResume = 1;  // an option bit
inline constexpr uint64_t kRouteNewDeviceAvailable = 1;
inline constexpr uint64_t kRouteOldDeviceUnavailable = 2;
inline constexpr uint64_t kRouteNoSuitableRouteForCategory = 7;

// Observers of one session's notifications, on the main thread, in the order they
// registered; they stay registered for the object's life.
class Notifications {
 public:
  using Observer = std::function<void(const Notification&)>;
  void observeInterruptions(Observer observer);
  void observeRouteChanges(Observer observer);
  // On the main thread.
  void postInterruption(const Notification& n) const;
  void postRouteChange(const Notification& n) const;
  size_t observerCount() const { return interruptions_.size() + routeChanges_.size(); }

 private:
  std::vector<Observer> interruptions_;
  std::vector<Observer> routeChanges_;
};

enum class Category : uint8_t { playAndRecord };
enum class Mode : uint8_t { spokenAudio };
inline constexpr uint32_t kOptionDefaultToSpeaker = 8;
inline constexpr uint32_t kOptionNotifyOthersOnDeactivation = 1;

struct Port {
  std::string portType;
  std::string portName;
  bool operator==(const Port&) const = default;
};
inline constexpr std::string_view kPortBuiltInMic = "MicrophoneBuiltIn";
inline constexpr std::string_view kPortOtherMic = "MicrophoneOther";

class AudioSession {
 public:
  virtual ~AudioSession() = default;
  Notifications& notifications() { return notifications_; }

  virtual RecordPermission recordPermission() const = 0;
  // `completion` gets the answer once, on any thread.
  virtual void requestRecordPermission(std::function<void(bool granted)> completion) = 0;
  virtual bool isInputAvailable() const = 0;

  // Each returns the failure, none on success.
  virtual std::optional<Error> setCategory(Category category, Mode mode, uint32_t options) = 0;
  virtual std::optional<Error> setActive(bool active, uint32_t options) = 0;
  virtual std::optional<Error> setPreferredInput(std::optional<Port> port) = 0;
  virtual std::optional<Error> setAllowHapticsAndSystemSoundsDuringRecording(bool allow) = 0;

  virtual bool allowHapticsAndSystemSoundsDuringRecording() const = 0;
  // None when the session cannot list them.
  virtual std::optional<std::vector<Port>> availableInputs() const = 0;
  virtual std::optional<Port> preferredInput() const = 0;
  // The inputs of the route in use now, the first being the one recorded from.
  virtual std::vector<Port> currentRouteInputs() const = 0;

 private:
  Notifications notifications_;
};

// A session whose answers a test sets and whose calls it reads back.
class RecordingAudioSession final : public AudioSession {
 public:
  RecordPermission recordPermission() const override { return permission; }
  void requestRecordPermission(std::function<void(bool)> completion) override;
  bool isInputAvailable() const override { return inputAvailable; }
  std::optional<Error> setCategory(Category category, Mode mode, uint32_t options) override;
  std::optional<Error> setActive(bool active, uint32_t options) override;
  std::optional<Error> setPreferredInput(std::optional<Port> port) override;
  std::optional<Error> setAllowHapticsAndSystemSoundsDuringRecording(bool allow) override;
  bool allowHapticsAndSystemSoundsDuringRecording() const override { return allowsHaptics; }
  std::optional<std::vector<Port>> availableInputs() const override { return inputs; }
  std::optional<Port> preferredInput() const override { return preferred; }
  std::vector<Port> currentRouteInputs() const override;

  // What the session answers.
  RecordPermission permission = RecordPermission::granted;
  bool inputAvailable = true;
  std::optional<bool> permissionAnswer;  // given at once when set, else kept
  std::optional<Error> categoryFailure, activationFailure, deactivationFailure,
      preferredInputFailure, hapticsFailure;
  bool hapticsAllowedByPlatform = true;  // whether allowing haptics takes
  std::optional<std::vector<Port>> inputs;
  std::optional<std::vector<Port>> route;  // none: the preferred input, else the first input

  // What it was asked, as lines ("setCategory playAndRecord spokenAudio 8", …).
  std::vector<std::string> calls;
  std::function<void(bool)> pendingPermission;
  bool active = false;
  bool allowsHaptics = false;
  std::optional<Port> preferred;
};

}  // namespace platform::audio
