// The in-app banner of a foreground notification: a glass bar at the top right, 55 % of
// the width it is offered, with the title (one line) and up to four lines of the cleaned
// body. A tap opens the notification's tmux window (or dismisses it when it names none).
// A drag moves the bar with the finger, locked to one axis after 10 pt and fading a
// little; one that reaches 56 pt (or is flicked that far) in a direction exits that way
// and asks its owner to dismiss 180 ms later, anything shorter springs back.
//
// The interaction rules are plain functions, tested without views; the banner view runs
// them on the touch router's pan and tap.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/ui/animator.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view.h"
#include "shell/in_app_notification.h"

namespace velmoterm::shell {

enum class DragLockAxis : uint8_t { horizontal, vertical };
enum class SwipeDismissDirection : uint8_t { up, left, right, down };

struct BannerRules {
  static constexpr double dismissThreshold = 56;
  static constexpr double axisLockActivationDistance = 10;
  static constexpr double interactiveFadeDistance = 260;
  static constexpr platform::dispatch::Duration dismissCompletionDelay =
      std::chrono::milliseconds(180);
  static constexpr double dragMinimumDistance = 6;
  // The spring-back: duration 0.26 s, bounce 0.12.
  static constexpr double resetDuration = 0.26;
  static constexpr double resetBounce = 0.12;
  // Where a drag would come to rest: its translation plus this many seconds of its speed.
  static constexpr double predictionSeconds = 0.25;

  // The axis a drag locks to once it has moved 10 pt along one (a tie is horizontal).
  static std::optional<DragLockAxis> lockAxis(platform::ui::Point translation);
  static platform::ui::Point lockedTranslation(platform::ui::Point translation,
                                               std::optional<DragLockAxis> axis);
  // 1 at rest down to 0.65 at 91 pt of travel and beyond.
  static double dragOpacity(platform::ui::Point translation);
  // The exit of an ended drag, or none (it springs back). A drag that never locked is
  // judged on the larger component of its predicted end (horizontally on a tie); the
  // negative side is tested first.
  static std::optional<SwipeDismissDirection> resolveDismissDirection(
      platform::ui::Point finalTranslation, platform::ui::Point predictedEnd,
      std::optional<DragLockAxis> axis);
  static platform::ui::Point finalOffset(SwipeDismissDirection direction,
                                         platform::ui::Point translation,
                                         platform::ui::Size container);
  static double finalOpacity(SwipeDismissDirection direction);
  // The exit's animation: a spring (0.24 s, bounce 0.06) up and left, a 0.18 s ease-out
  // right and down.
  static double exitDuration(SwipeDismissDirection direction);
  static platform::ui::Timing exitTiming(SwipeDismissDirection direction);
};

// The body as shown: its lines without the empty and blank ones, joined by line feeds.
std::string cleanedBannerBody(std::string_view body);

class InAppNotificationBanner {
 public:
  static constexpr double widthFraction = 0.55;
  static constexpr double verticalContentPadding = 11;
  static constexpr double lineSpacing = 2;
  static constexpr double titleSize = 12;
  static constexpr double bodySize = 10;
  static constexpr size_t bodyLineLimit = 4;

  struct Callbacks {
    std::function<void()> onDismiss;
    std::function<void()> onNavigate;  // absent: a tap dismisses
  };

  // `animator` may be null: changes then happen at once (tests of the rules' effects).
  InAppNotificationBanner(InAppNotification notification, Callbacks callbacks,
                          platform::dispatch::MainQueue& queue, platform::ui::Animator* animator);
  ~InAppNotificationBanner();
  InAppNotificationBanner(const InAppNotificationBanner&) = delete;
  InAppNotificationBanner& operator=(const InAppNotificationBanner&) = delete;

  // The owner passes a new notification to the banner on screen: the drag state stays.
  void update(InAppNotification notification, Callbacks callbacks);
  const InAppNotification& notification() const { return notification_; }

  // Lays the banner out for `offeredWidth` points; the view is then the bar's resting
  // rectangle (the scene puts it at the trailing edge), the bar itself a subview that
  // moves inside it.
  void layout(double offeredWidth);
  const std::shared_ptr<platform::ui::View>& view() const { return container_; }
  platform::ui::Size barSize() const { return barSize_; }
  // The title and body lines as drawn.
  const std::vector<std::string>& titleLines() const { return titleLines_; }
  const std::vector<std::string>& bodyLines() const { return bodyLines_; }

  // The gesture's side (the pan and tap call these; tests may too).
  void dragChanged(platform::ui::Point translation);
  void dragEnded(platform::ui::Point translation, platform::ui::Point predictedEnd);
  void tapped();
  // The banner leaves the screen: a pending dismissal is cancelled.
  void willLeave();

  platform::ui::Point dragOffset() const { return dragOffset_; }
  double dragOpacity() const { return dragOpacity_; }
  bool isDragging() const { return isDragging_; }
  bool hasCommittedDismiss() const { return hasCommittedDismiss_; }
  std::optional<DragLockAxis> dragLockAxis() const { return dragLockAxis_; }
  // The exit committed last, if any.
  std::optional<SwipeDismissDirection> committedDirection() const { return committed_; }

 private:
  void commitDismiss(SwipeDismissDirection direction, platform::ui::Point translation);
  void moveTo(platform::ui::Point offset, double opacity, double duration,
              std::optional<platform::ui::Timing> timing);
  void applyMotion();
  void paintBar(cairo_t* cr, platform::ui::Size size) const;
  void cancelCompletion();

  InAppNotification notification_;
  Callbacks callbacks_;
  platform::dispatch::MainQueue& queue_;
  platform::ui::Animator* animator_;
  std::shared_ptr<platform::ui::View> container_;
  std::shared_ptr<platform::ui::View> bar_;
  std::shared_ptr<platform::ui::PanGestureRecognizer> pan_;
  std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
  double offeredWidth_ = 0;
  platform::ui::Size barSize_;
  std::vector<std::string> titleLines_;
  std::vector<std::string> bodyLines_;

  platform::ui::Point dragOffset_;
  double dragOpacity_ = 1;
  bool isDragging_ = false;
  bool hasCommittedDismiss_ = false;
  std::optional<DragLockAxis> dragLockAxis_;
  std::optional<SwipeDismissDirection> committed_;
  std::optional<platform::dispatch::MainQueue::TimerId> dismissTask_;
  std::optional<platform::ui::Animator::Id> animation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmoterm::shell
