// The view that shows the terminal: it owns one core surface, made by the runtime on the
// view's host (the window's, or a headless one in tests), keeps the surface's scale and
// pixel size in step with the view's size, applies the font-size setting, carries the
// core's bytes for the remote side to the main thread and its bridge, and owns the
// bridge, the life-cycle controller and the three touch controllers (scrolling and taps,
// selection, the tmux window swipe), whose gestures sit on the view's own view in the
// view layer.
//
// A size change is applied at once the first time; later ones once the size has stayed
// the same for `kResizeSettle` (a live resize sends many), and a pixel size and scale
// that did not change reach the core not at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "nuvix.h"
#include "platform/dispatch/main_queue.h"
#include "platform/ui/animator.h"
#include "platform/ui/display_link.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/view.h"
#include "runtime/nuvix_runtime.h"
#include "runtime/surface_provider.h"
#include "shell/shell_indicator_state.h"
#include "ssh/terminal_bridge.h"
#include "ssh/terminal_shell_swipe_direction.h"
#include "view/lifecycle_controller.h"
#include "view/quantization_report.h"
#include "view/shell_swipe_controller.h"
#include "view/size_rules.h"
#include "view/surface_input_calls.h"
#include "view/terminal_view_input_sink.h"
#include "view/touch_scroll_controller.h"
#include "view/touch_selection_controller.h"

namespace velmoterm::view {

// What the view stands in: the host view the core draws for, and its layout.
class TerminalViewHost {
 public:
  virtual ~TerminalViewHost() = default;
  // The platform::gpu::HostView given to the core.
  virtual void* hostView() = 0;
  // Pixels per point of the screen the view is on.
  virtual double screenScale() const = 0;
  virtual bool isAttachedToWindow() const = 0;
  // Lays the core's layers out at this size (points) and scale.
  virtual void layoutLayers(SizePoints size, double scale) = 0;
  // How many layers the core handed over.
  virtual size_t layerCount() const = 0;
  // A view showing the terminal's picture as it is now, without waiting for pending
  // frames; none when there is no picture.
  virtual std::shared_ptr<platform::ui::View> snapshotView(platform::ui::Rect frame) = 0;
};

class TerminalSurfaceView final : public runtime::NuvixSurfaceProvider,
                                  public TerminalSurfaceLifecycleHost,
                                  public TerminalTouchScrollHost,
                                  public TerminalTouchSelectionHost,
                                  public TerminalShellSwipeHost,
                                  public std::enable_shared_from_this<TerminalSurfaceView> {
 public:
  static constexpr std::chrono::milliseconds kResizeSettle{50};
  // While the surface is unfocused (its window lacks the keyboard focus) the core's
  // renderer keeps its frame current but draws nothing itself: the view draws it at once
  // when remote data comes after a quiet while, then every kUnfocusedDrawInterval until
  // kUnfocusedDrawTail after the last.
  static constexpr std::chrono::milliseconds kUnfocusedDrawInterval{33};
  static constexpr std::chrono::milliseconds kUnfocusedDrawTail{150};
  // A forward swipe from the last window may create one while fewer than this exist.
  static constexpr int64_t maxTmuxShellCount = 10;
  // Points from which the translation alone decides a finished swipe's direction.
  static constexpr double swipeDirectionThreshold = 10;
  // Share of the width past which a swipe commits.
  static constexpr double swipeCommitProgressThreshold = 0.3;
  // Points per second past which a swipe commits whatever its distance.
  static constexpr double swipeCommitVelocityThreshold = 500;
  // How long a committed swipe's cover waits for terminal data.
  static constexpr std::chrono::milliseconds swipeDataTimeout{600};
  // From the end of that wait to the cover's fade, and the fade.
  static constexpr std::chrono::milliseconds swipeFadeDelay{50};
  static constexpr double swipeFadeDuration = 0.4;

  using Direction = ssh::TerminalShellSwipeDirection;
  using ByteSink = std::function<void(std::span<const uint8_t>)>;

  struct Services {
    std::shared_ptr<runtime::NuvixRuntime> runtime;
    TerminalViewHost& host;
    platform::dispatch::MainQueue& queue;
    platform::ui::LifecycleBus& lifecycle;
    // The window's frame clock: the display links of scrolling and the swipe's animations.
    platform::ui::FrameClock& frames;
    SurfaceStateCalls surfaceCalls = {};
    SurfaceInputCalls inputCalls = {};
  };

  // None when the runtime makes no surface (logged by the runtime).
  static std::shared_ptr<TerminalSurfaceView> create(Services services);
  // Unregisters the core's callback, then frees the surface.
  ~TerminalSurfaceView() override;

  // NuvixSurfaceProvider and the hosts of the controllers.
  nuvix_surface_t nuvixSurface() const override { return surface_; }
  void* hostView() const override { return host_.hostView(); }
  std::optional<double> displayScale() const override { return host_.screenScale(); }
  bool isSurfaceAttachedToWindow() const override { return host_.isAttachedToWindow(); }
  double screenScale() const override { return host_.screenScale(); }
  platform::ui::Rect surfaceBounds() const override { return view_->bounds(); }
  void cancelScrollMomentumForSelection() override;
  bool canSwipeShell(Direction direction) const override;
  void beginShellSwipePan() override;
  void updateShellSwipePan(double translationX) override;
  void endShellSwipePan(double translationX, double velocityX) override;

  // The view's own view in the view layer: the window places it; its frame is the
  // terminal's area and its subviews the swipe's views and the edit menu.
  const std::shared_ptr<platform::ui::View>& uiView() const { return view_; }

  // Bytes for the remote shell (wheel reports, keyboard input): the first non-empty
  // array in the view's life logs the keyboard-path line; all go to the byte sink.
  void sendTerminalBytes(std::span<const uint8_t> bytes) override;
  // Where bytes for the remote side go, the core's and sendTerminalBytes' alike: the
  // terminal bridge's raw send. None: they are dropped.
  void setRemoteByteSink(ByteSink sink) { remoteByteSink_ = std::move(sink); }
  // The bridge's window switch for a committed swipe: true when it started one. None
  // (no bridge): every commit is refused.
  void setNavigateTmuxShell(std::function<bool(Direction)> navigate) {
    navigateTmuxShell_ = std::move(navigate);
  }
  // The bridge's data-update callback: ends a committed swipe's wait for data.
  void handleTerminalDataDidUpdate();
  // The tmux window state the swipe reads (not owned; none: every direction is possible).
  void attachShellState(const shell::ShellIndicatorState* state) { shellState_ = state; }
  // Plays the haptic of a selection's start (none: no haptic).
  void setSelectionStartHaptic(std::function<void()> haptic) {
    selectionStartHaptic_ = std::move(haptic);
  }

  // The view entered (or left) its window.
  void didMoveToWindow();
  // The view's new size in points (see the class comment).
  void sizeDidChange(SizePoints size);
  // Applies the font-size setting when its quantised value differs from the one applied.
  void applyTerminalFontSize(double points);
  void setSurfaceFocus(bool focused, std::string_view reason) override;
  // The core's bytes for the remote side (any thread): copied, then sent on the main queue.
  static void handlePtyInput(void* userdata, const uint8_t* bytes, size_t len);

  double appliedTerminalFontSize() const { return appliedTerminalFontSize_; }
  const QuantizationReport& quantizationReport() const { return report_; }
  // The pixel size last sent to the core, none before the first.
  std::optional<PixelExtent> appliedPixelSize() const { return appliedPixels_; }
  // Remote output reached the surface (the bridge's data-update callback).
  void remoteDataDidArrive();
  // Shows the window's newest frame, after the view drew the surface itself.
  void setPresent(std::function<void()> present) { present_ = std::move(present); }
  // Called after a new size reached the core (the window then shows a frame of it).
  void setOnSizeApplied(std::function<void()> callback) { onSizeApplied_ = std::move(callback); }
  // Frees the surface now (teardown order: the view's users go first, then the bridge).
  void freeSurface();

  TerminalTouchScrollController& touchScrollController() { return *touchScrollController_; }
  TerminalTouchSelectionController& touchSelectionController() {
    return *touchSelectionController_;
  }
  TerminalShellSwipeController& shellSwipeController() { return *shellSwipeController_; }
  const std::shared_ptr<platform::ui::View>& swipeSnapshotView() const {
    return swipeSnapshotView_;
  }
  const std::shared_ptr<platform::ui::View>& swipeMaskingView() const { return swipeMaskingView_; }
  bool isWaitingForSwipeData() const { return isWaitingForSwipeData_; }
  // The bridge to the remote side: the view holds it, tells it every grid size it applies
  // and hands it every byte for the remote side; it is released before the surface is freed.
  void attachBridge(std::shared_ptr<ssh::TerminalBridge> bridge);
  ssh::TerminalBridge* bridge() const { return bridge_.get(); }
  // The view as the input router's sink, alive exactly as long as the view: give it to
  // TerminalInputRouter::attach, which holds it weakly.
  std::shared_ptr<input::TerminalInputSink> inputSink() {
    return {shared_from_this(), &inputSink_};
  }

 private:
  explicit TerminalSurfaceView(Services services);
  void installControllers(Services& services);
  void applySize(SizePoints size);
  // After the pixels, the scale or the cell size changed: tells the bridge the window
  // size when it differs from the one it was told last, and logs the size report.
  void gridDidChange();
  void drawUnfocused();
  void configureLayers(SizePoints size, double scale);
  void sendDataToSSH(const std::vector<uint8_t>& bytes);
  std::optional<Direction> resolveSwipeDirection(double translationX, double velocityX) const;
  void startCommittedShellSwipe(Direction direction);
  void cancelSwipeDataWait();
  void cancelSwipeCommitAnimation();
  void clearSwipeOverlay();
  void clearSwipeSnapshot();
  void clearSwipeMask();

  std::shared_ptr<runtime::NuvixRuntime> nuvix_;
  TerminalViewHost& host_;
  platform::dispatch::MainQueue& queue_;
  platform::ui::FrameClock& frames_;
  platform::ui::Animator animator_;
  std::shared_ptr<platform::ui::View> view_ = std::make_shared<platform::ui::View>();
  nuvix_surface_t surface_ = nullptr;
  double appliedTerminalFontSize_ = 0;
  QuantizationReport report_;
  bool didLogLayerCount_ = false;
  std::optional<PixelExtent> appliedPixels_;
  std::optional<double> appliedScale_;
  SizePoints appliedSize_;
  struct WindowSize {
    int64_t columns, rows, widthPx, heightPx;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
  };
  std::optional<WindowSize> reportedWindowSize_;
  std::optional<platform::dispatch::MainQueue::TimerId> settleTimer_;
  SizePoints pendingSize_;
  std::function<void()> onSizeApplied_;
  std::function<void()> present_;
  std::optional<platform::dispatch::MainQueue::TimerId> unfocusedDrawTimer_;
  platform::dispatch::Instant lastRemoteDataAt_{};
  bool didLogCustomKeyboardPath_ = false;
  ByteSink remoteByteSink_;
  std::function<bool(Direction)> navigateTmuxShell_;
  const shell::ShellIndicatorState* shellState_ = nullptr;
  std::function<void()> selectionStartHaptic_;
  std::unique_ptr<TerminalTouchScrollController> touchScrollController_;
  std::unique_ptr<TerminalTouchSelectionController> touchSelectionController_;
  std::unique_ptr<TerminalShellSwipeController> shellSwipeController_;
  std::unique_ptr<TerminalSurfaceLifecycleController> lifecycleController_;
  std::shared_ptr<platform::ui::View> swipeSnapshotView_;
  std::shared_ptr<platform::ui::View> swipeMaskingView_;
  bool isWaitingForSwipeData_ = false;
  std::optional<platform::dispatch::MainQueue::TimerId> swipeDataTimeout_;
  std::shared_ptr<ssh::TerminalBridge> bridge_;
  TerminalViewInputSink inputSink_{*this};
};

}  // namespace velmoterm::view
