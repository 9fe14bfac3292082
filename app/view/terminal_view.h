// The view that shows the terminal: it owns one core surface, made by the runtime on the
// view's host (the window's, or a headless one in tests), keeps the surface's scale and
// pixel size in step with the view's size, applies the font-size setting, carries the
// core's bytes for the remote side to the main thread and its bridge, and owns the
// life-cycle controller and the bridge.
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
#include <vector>

#include "nuvix.h"
#include "platform/dispatch/main_queue.h"
#include "platform/ui/lifecycle.h"
#include "runtime/nuvix_runtime.h"
#include "runtime/surface_provider.h"
#include "ssh/terminal_bridge.h"
#include "view/lifecycle_controller.h"
#include "view/quantization_report.h"
#include "view/size_rules.h"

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
};

class TerminalSurfaceView final : public runtime::NuvixSurfaceProvider,
                                  public TerminalSurfaceLifecycleHost,
                                  public std::enable_shared_from_this<TerminalSurfaceView> {
 public:
  static constexpr std::chrono::milliseconds kResizeSettle{50};

  struct Services {
    std::shared_ptr<runtime::NuvixRuntime> runtime;
    TerminalViewHost& host;
    platform::dispatch::MainQueue& queue;
    platform::ui::LifecycleBus& lifecycle;
    SurfaceStateCalls surfaceCalls = {};
  };

  // None when the runtime makes no surface (logged by the runtime).
  static std::shared_ptr<TerminalSurfaceView> create(Services services);
  // Unregisters the core's callback, then frees the surface.
  ~TerminalSurfaceView() override;

  // NuvixSurfaceProvider and the life-cycle host.
  nuvix_surface_t nuvixSurface() const override { return surface_; }
  void* hostView() const override { return host_.hostView(); }
  std::optional<double> displayScale() const override { return host_.screenScale(); }
  bool isSurfaceAttachedToWindow() const override { return host_.isAttachedToWindow(); }

  // The view entered (or left) its window.
  void didMoveToWindow();
  // The view's new size in points (see the class comment).
  void sizeDidChange(SizePoints size);
  // Applies the font-size setting when its quantised value differs from the one applied.
  void applyTerminalFontSize(double points);
  void setSurfaceFocus(bool focused, std::string_view reason);
  // The core's bytes for the remote side (any thread): copied, then sent on the main queue.
  static void handlePtyInput(void* userdata, const uint8_t* bytes, size_t len);

  double appliedTerminalFontSize() const { return appliedTerminalFontSize_; }
  const QuantizationReport& quantizationReport() const { return report_; }
  // The pixel size last sent to the core, none before the first.
  std::optional<PixelExtent> appliedPixelSize() const { return appliedPixels_; }
  // Called after a new size reached the core (the window then shows a frame of it).
  void setOnSizeApplied(std::function<void()> callback) { onSizeApplied_ = std::move(callback); }
  // Frees the surface now (teardown order: the view's users go first, then the bridge).
  void freeSurface();

  // The bridge to the remote side: the view holds it, tells it every grid size it applies
  // and hands it every byte for the remote side; it is released before the surface is freed.
  void attachBridge(std::shared_ptr<ssh::TerminalBridge> bridge);
  ssh::TerminalBridge* bridge() const { return bridge_.get(); }
  // New terminal data has reached the core (the bridge calls it on the main thread).
  void handleTerminalDataDidUpdate() {}

 private:
  explicit TerminalSurfaceView(Services services);
  void applySize(SizePoints size);
  void configureLayers(SizePoints size, double scale);
  void sendDataToSSH(const std::vector<uint8_t>& bytes);

  std::shared_ptr<runtime::NuvixRuntime> nuvix_;
  TerminalViewHost& host_;
  platform::dispatch::MainQueue& queue_;
  nuvix_surface_t surface_ = nullptr;
  double appliedTerminalFontSize_ = 0;
  QuantizationReport report_;
  bool didLogLayerCount_ = false;
  std::optional<PixelExtent> appliedPixels_;
  std::optional<double> appliedScale_;
  std::optional<platform::dispatch::MainQueue::TimerId> settleTimer_;
  SizePoints pendingSize_;
  std::function<void()> onSizeApplied_;
  std::unique_ptr<TerminalSurfaceLifecycleController> lifecycleController_;
  std::shared_ptr<ssh::TerminalBridge> bridge_;
};

}  // namespace velmoterm::view
