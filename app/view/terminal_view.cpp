/*
 * Drives one core surface from creation to release and joins it to the remote side. Size and font
 * changes both end in one grid check, which tells the bridge a new window size, while remote data
 * reaching an unfocused surface starts timed drawing here. Bytes from the core are copied and
 * posted to a queue before they reach the sink that keyboard input also uses. The timers hold the
 * view weakly, so one that fires late does nothing.
 */
#include "view/terminal_view.h"

#include <cmath>
#include <string>

#include "runtime/font_size.h"
#include "runtime/handles.h"
#include "runtime/velmo_log.h"

namespace velmoterm::view {

using platform::log::pub;
using runtime::TerminalFontSizeSetting;
using runtime::VelmoLog;

// Declared ahead because create() registers it before its definition at the end; C linkage matches
// the core's C interface.
extern "C" void velmoTerminalViewPtyInputCallback(void* userdata, const uint8_t* bytes, size_t len);

// Builds in two phases, because the controllers need weak references that exist only once a shared
// pointer owns the view. When no surface is made, the view is destroyed with its controllers still
// null, which the destructor allows for.
std::shared_ptr<TerminalSurfaceView> TerminalSurfaceView::create(Services services) {
  std::shared_ptr<TerminalSurfaceView> view(new TerminalSurfaceView(services));
  view->surface_ = view->nuvix_->makeSurface(view);
  if (view->surface_ == nullptr) return nullptr;
  nuvix_surface_set_pty_input_callback(view->surface_, velmoTerminalViewPtyInputCallback);
  view->nuvix_->tick();
  view->installControllers(services);
  return view;
}

void TerminalSurfaceView::installControllers(Services& services) {
  const std::shared_ptr<TerminalSurfaceView> self = shared_from_this();
  // The scroll controller's recognisers go first, then the selection's, then the swipe's.
  touchScrollController_ = std::make_unique<TerminalTouchScrollController>(
      std::weak_ptr<TerminalTouchScrollHost>(self), frames_, services.inputCalls);
  touchScrollController_->installGestures(*view_);
  touchSelectionController_ = std::make_unique<TerminalTouchSelectionController>(
      std::weak_ptr<TerminalTouchSelectionHost>(self), nuvix_->services().pasteboard,
      [weak = weak_from_this()] {
        // The haptic is looked up when a selection starts, so one set after create() still plays.
        if (auto v = weak.lock(); v && v->selectionStartHaptic_) v->selectionStartHaptic_();
      },
      services.inputCalls);
  touchSelectionController_->installInteractions(view_);
  shellSwipeController_ =
      std::make_unique<TerminalShellSwipeController>(std::weak_ptr<TerminalShellSwipeHost>(self));
  shellSwipeController_->installGestures(*view_);
  lifecycleController_ = std::make_unique<TerminalSurfaceLifecycleController>(
      std::weak_ptr<TerminalSurfaceLifecycleHost>(self),
      [weak = weak_from_this()] {
        if (auto v = weak.lock()) v->touchScrollController_->cancelMomentum();
        if (auto v = weak.lock()) v->touchSelectionController_->cancelInteraction();
      },
      services.lifecycle, services.surfaceCalls);
}

// The runtime pointer is declared first in the class, so it is already initialised when the font
// size is read through it. That stored size becomes the baseline against which
// applyTerminalFontSize decides whether anything changed.
TerminalSurfaceView::TerminalSurfaceView(Services services)
    : nuvix_(std::move(services.runtime)),
      host_(services.host),
      queue_(services.queue),
      frames_(services.frames),
      animator_(services.frames),
      appliedTerminalFontSize_(
          TerminalFontSizeSetting::persistedValue(nuvix_->services().defaults)) {}

// The life-cycle controller goes before the touch controllers its callback reaches, and the
// surface goes last, after everything that may still use it. The pending timers are cancelled here
// although their callbacks would find the view gone.
TerminalSurfaceView::~TerminalSurfaceView() {
  lifecycleController_.reset();
  if (settleTimer_) queue_.cancel(*settleTimer_);
  if (unfocusedDrawTimer_) queue_.cancel(*unfocusedDrawTimer_);
  if (swipeDataTimeout_) queue_.cancel(*swipeDataTimeout_);
  clearSwipeOverlay();
  shellSwipeController_.reset();
  touchSelectionController_.reset();
  touchScrollController_.reset();
  freeSurface();
}

void TerminalSurfaceView::cancelScrollMomentumForSelection() {
  if (touchScrollController_) touchScrollController_->cancelMomentum();
}

void TerminalSurfaceView::sendTerminalBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (!didLogCustomKeyboardPath_) {
    didLogCustomKeyboardPath_ = true;
    VelmoLog::terminal.info("in-app keyboard input routed directly to SSH byte stream");
  }
  if (remoteByteSink_) remoteByteSink_(bytes);
}

// May be called early and again by the destructor: the second call finds no bridge and no surface
// and does nothing.
void TerminalSurfaceView::freeSurface() {
  // The bridge's teardown waits for its write into the surface to end.
  attachBridge(nullptr);
  if (surface_ == nullptr) return;
  nuvix_surface_t surface = surface_;
  surface_ = nullptr;  // whatever runs from here on finds no surface
  nuvix_surface_set_pty_input_callback(surface, nullptr);
  nuvix_surface_free(surface);
}

// The controller is null until installControllers has run and again once destruction starts, hence
// the check here and in setSurfaceFocus.
void TerminalSurfaceView::didMoveToWindow() {
  if (lifecycleController_) lifecycleController_->didMoveToWindow();
}

void TerminalSurfaceView::setSurfaceFocus(bool focused, std::string_view reason) {
  if (lifecycleController_) lifecycleController_->setSurfaceFocus(focused, reason);
}

void TerminalSurfaceView::sizeDidChange(SizePoints size) {
  if (surface_ == nullptr) return;
  const platform::ui::Rect frame = view_->frame();
  // NaN, infinite and negative sides become 0, so the view's frame stays valid. The frame follows
  // each change at once; only the core's size waits for the timer.
  const auto side = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  view_->setFrame({frame.x, frame.y, side(size.width), side(size.height)});
  if (!appliedPixels_) {
    applySize(size);
    return;
  }
  // Each change restarts the wait and replaces the pending size. With changes at 0, 20 and 40 ms
  // and a settle time of 50 ms, only the third is applied, at about 90 ms.
  pendingSize_ = size;
  if (settleTimer_) queue_.cancel(*settleTimer_);
  settleTimer_ = queue_.after(kResizeSettle, [weak = weak_from_this()] {
    auto view = weak.lock();
    if (!view) return;
    // The id belongs to a timer that has fired, so it is dropped before a later resize could try
    // to cancel it.
    view->settleTimer_.reset();
    view->applySize(view->pendingSize_);
  });
}

void TerminalSurfaceView::applySize(SizePoints size) {
  if (surface_ == nullptr) return;
  const double scale = host_.screenScale();
  const PixelExtent pixels = pixelExtent(size, scale);
  // A size that gives the pixels and scale the core has already sends the core nothing.
  if (appliedPixels_ == pixels && appliedScale_ == scale) return;
  configureLayers(size, scale);
  if (appliedScale_ != scale) nuvix_surface_set_content_scale(surface_, scale, scale);
  nuvix_surface_set_size(surface_, pixels.width, pixels.height);
  // Stored before gridDidChange, which dereferences the pixels and the scale without checking
  // them.
  appliedPixels_ = pixels;
  appliedScale_ = scale;
  appliedSize_ = size;
  gridDidChange();
}

// Needs a live surface and an applied size. The comparison covers cells as well as pixels, so a
// larger font that turns 80 columns into 66 in the same pixels is still sent. Without a bridge
// nothing is recorded as reported, and attachBridge sends the size later. The size callback runs
// in either case.
void TerminalSurfaceView::gridDidChange() {
  const nuvix_surface_size_s reported = nuvix_surface_size(surface_);
  const WindowSize window{reported.columns, reported.rows, appliedPixels_->width,
                          appliedPixels_->height};
  // The remote side hears of each new window size once, whatever changed it.
  if (bridge_ && reportedWindowSize_ != window) {
    reportedWindowSize_ = window;
    bridge_->updateWindowSize(window.columns, window.rows, window.widthPx, window.heightPx);
  }
  report_.log(appliedSize_, *appliedScale_, *appliedPixels_, reported);
  if (onSizeApplied_) onSizeApplied_();
}

void TerminalSurfaceView::remoteDataDidArrive() {
  if (!lifecycleController_ || !lifecycleController_->surfaceUnfocused()) return;
  // Recorded before the timer check, so data arriving between two draws still extends the drawing.
  lastRemoteDataAt_ = queue_.clock().now();
  // The first data after a quiet while shows at once; more within the interval waits
  // for the next draw.
  if (unfocusedDrawTimer_) return;
  drawUnfocused();
}

// Draws once, then re-arms itself until the last data is at least 150 ms old. A single arrival at
// 0 draws at about 0, 33, 66, 99, 132 and 165 ms and then stops. With no timer left, the next data
// draws immediately. Regaining focus or losing the surface also ends the chain.
void TerminalSurfaceView::drawUnfocused() {
  unfocusedDrawTimer_.reset();
  if (surface_ == nullptr || !lifecycleController_ || !lifecycleController_->surfaceUnfocused())
    return;
  nuvix_->render(surface_);
  if (present_) present_();
  if (queue_.clock().now() - lastRemoteDataAt_ >= kUnfocusedDrawTail) return;
  unfocusedDrawTimer_ = queue_.after(kUnfocusedDrawInterval, [weak = weak_from_this()] {
    if (auto view = weak.lock()) view->drawUnfocused();
  });
}

void TerminalSurfaceView::configureLayers(SizePoints size, double scale) {
  const size_t count = host_.layerCount();
  if (!didLogLayerCount_) {
    didLogLayerCount_ = true;
    VelmoLog::nuvix.info("iosurface layer count={}", static_cast<int64_t>(count));
  }
  if (count > 0) host_.layoutLayers(size, scale);
}

void TerminalSurfaceView::applyTerminalFontSize(double points) {
  if (surface_ == nullptr) return;
  const double q = TerminalFontSizeSetting::quantized(points);
  // Both sides are quantised values held as doubles, so they are compared with a tolerance instead
  // of exactly.
  if (TerminalFontSizeSetting::approximatelyEqual(q, appliedTerminalFontSize_)) return;
  const std::string value = TerminalFontSizeSetting::formattedValue(q);
  const std::string action = "set_font_size:" + value;
  // The applied size is updated only on success, so after a failure the same request is tried
  // again instead of being skipped as unchanged.
  if (nuvix_surface_binding_action(surface_, action.data(), action.size())) {
    appliedTerminalFontSize_ = q;
    VelmoLog::nuvix.info("applied live terminal font size points={}", pub(value));
    // The cells changed size, and with them the grid in the same pixels.
    if (appliedPixels_) gridDidChange();
  } else {
    VelmoLog::nuvix.error("failed to apply live terminal font size action={}", pub(action));
  }
}

// The userdata pointer serves only as a key for the handle table and is never dereferenced here.
// An unknown key drops the bytes. The posted task holds the provider weakly, so a view destroyed
// before it runs receives nothing.
void TerminalSurfaceView::handlePtyInput(void* userdata, const uint8_t* bytes, size_t len) {
  if (userdata == nullptr || bytes == nullptr || len == 0) return;
  const std::optional<runtime::HandleEntry> entry = runtime::Handles::find(userdata);
  if (!entry || entry->queue == nullptr) return;
  // The core's buffer is not used after the callback returns.
  entry->queue->post([provider = entry->provider, copy = std::vector<uint8_t>(bytes, bytes + len)] {
    if (auto p = provider.lock())
      if (auto* view = dynamic_cast<TerminalSurfaceView*>(p.get())) view->sendDataToSSH(copy);
  });
}

void TerminalSurfaceView::sendDataToSSH(const std::vector<uint8_t>& bytes) {
  // Unlike sendTerminalBytes, no log line.
  if (remoteByteSink_ && !bytes.empty()) remoteByteSink_(bytes);
}

// Forgetting the reported size makes the next grid check tell a new bridge its size even when the
// grid is unchanged. Passing null also clears the hooks, since they hold a raw pointer to the
// bridge.
void TerminalSurfaceView::attachBridge(std::shared_ptr<ssh::TerminalBridge> bridge) {
  bridge_ = std::move(bridge);
  reportedWindowSize_.reset();
  if (!bridge_) {
    remoteByteSink_ = nullptr;
    navigateTmuxShell_ = nullptr;
    return;
  }
  // The view owns both the bridge and these hooks, and drops them together.
  ssh::TerminalBridge* road = bridge_.get();
  remoteByteSink_ = [road](std::span<const uint8_t> bytes) {
    road->sendRawBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  };
  navigateTmuxShell_ = [road](Direction direction) { return road->navigateTmuxShell(direction); };
  // The view owns the bridge, so a strong capture here would form a cycle and keep both alive. A
  // committed swipe's wait ends first, then the unfocused surface is drawn.
  bridge_->terminalDataDidUpdate = [weak = weak_from_this()] {
    if (auto view = weak.lock()) {
      view->handleTerminalDataDidUpdate();
      view->remoteDataDidArrive();
    }
  };
  // A bridge attached after the first size learns it now: it connects only once sized.
  if (appliedPixels_ && surface_ != nullptr) {
    const nuvix_surface_size_s reported = nuvix_surface_size(surface_);
    // Recorded as reported, so a later grid check with the same values does not send them twice.
    reportedWindowSize_ =
        WindowSize{reported.columns, reported.rows, appliedPixels_->width, appliedPixels_->height};
    bridge_->updateWindowSize(reported.columns, reported.rows, appliedPixels_->width,
                              appliedPixels_->height);
  }
}

extern "C" void velmoTerminalViewPtyInputCallback(void* userdata, const uint8_t* bytes,
                                                  size_t len) {
  TerminalSurfaceView::handlePtyInput(userdata, bytes, len);
}

}  // namespace velmoterm::view
