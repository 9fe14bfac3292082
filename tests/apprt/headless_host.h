// The host side of the surface tests: software GL, the fixed test fonts and a headless
// view that surfaces draw into, the recorded host callbacks, and the app and surfaces made
// from a configuration text. The bytes a surface sends to the remote side are collected
// by the RemoteInput base.
//
//   void SetUp() override { openView(); makeApp("font-size = 14\n"); }
//   nuvix_surface_t s = newSurface();
//   feed(s, "hello");
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "apprt/host_recorder.h"
#include "apprt/remote_input.h"
#include "font/hermetic_fonts.h"
#include "nuvix.h"
#include "platform/gpu/headless.h"

namespace nuvix::testing {

class HeadlessHost : protected RemoteInput {
 protected:
  ~HeadlessHost() { closeApp(); }

  // Call from SetUp, before the first app.
  void openView() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    useHermeticFonts();
    auto view = platform::gpu::HeadlessView::create();
    ASSERT_TRUE(view) << platform::gpu::errorName(view.error);
    view_ = std::move(view.value);
    clearReceived();
  }

  // A new app with `text` as its configuration, in place of the previous one (whose
  // surfaces the caller has freed, or which frees them).
  void makeApp(const std::string& text) {
    closeApp();
    config_ = nuvix_config_new();
    nuvix_config_load_string(config_, text.data(), text.size());
    nuvix_config_finalize(config_);
    app_ = nuvix_app_new(&host_.runtime, config_);
    ASSERT_NE(app_, nullptr);
  }
  // Frees the app (and every surface still open) and its configuration.
  void closeApp() {
    if (app_) nuvix_app_free(app_);
    if (config_) nuvix_config_free(config_);
    app_ = nullptr;
    config_ = nullptr;
  }

  // A creation record for a surface on the view, whose userdata is the recorder.
  nuvix_surface_config_s surfaceConfig() {
    nuvix_surface_config_s c = nuvix_surface_config_new();
    c.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
    c.platform = view_.get();
    c.userdata = &recorder_;
    return c;
  }
  // A surface of the app on the view, what it sends to the remote side recorded; null
  // when creation failed.
  nuvix_surface_t newSurface() {
    nuvix_surface_config_s c = surfaceConfig();
    nuvix_surface_t s = nuvix_surface_new(app_, &c);
    if (s) nuvix_surface_set_pty_input_callback(s, &recordInput);
    return s;
  }

  static void feed(nuvix_surface_t s, std::string_view bytes) {
    nuvix_surface_write_pty_output(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  std::unique_ptr<platform::gpu::HeadlessView> view_;
  HostRecorder host_;
  HostRecorder* recorder_ = &host_;  // the surfaces' userdata
  nuvix_config_t config_ = nullptr;
  nuvix_app_t app_ = nullptr;
};

}  // namespace nuvix::testing
