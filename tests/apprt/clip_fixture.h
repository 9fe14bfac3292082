// A headless app and surface for the clipboard, screen-file and search tests: the
// host's actions and clipboard calls are recorded, bytes for the remote side collected.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "apprt/handles.h"
#include "apprt/headless_host.h"
#include "nuvix.h"
#include "platform/gpu/headless.h"
#include "support/log_capture.h"

namespace nuvix::testing {

class ClipSurfaceTest : public ::testing::Test, protected HeadlessHost {
 protected:
  void SetUp() override {
    openView();
    makeApp("");
  }
  void TearDown() override {
    if (surface_) nuvix_surface_free(surface_);
    closeApp();
  }

  // A new app with `text` as its configuration and one surface.
  void makeApp(const std::string& text) {
    if (surface_) nuvix_surface_free(surface_);
    surface_ = nullptr;
    HeadlessHost::makeApp(text);
    if (!app_) return;
    surface_ = newSurface();
    ASSERT_NE(surface_, nullptr);
    // Once a write has come back, the I/O thread has started.
    EXPECT_EQ(receivedUpToMarker(), "");
    host_.clear();
  }

  surface::Surface& core() { return *surface_->core; }
  void feed(std::string_view bytes) { HeadlessHost::feed(surface_, bytes); }

  // The selection from (x0, y0) to (x1, y1) of the active area.
  terminal::page::Selection selectionOf(uint16_t x0, uint32_t y0, uint16_t x1, uint32_t y1) {
    const terminal::page::PageList& pages = core().terminalLocked().screen().pages();
    auto a = pages.pin({terminal::page::Tag::active, {x0, y0}});
    auto b = pages.pin({terminal::page::Tag::active, {x1, y1}});
    EXPECT_TRUE(a && b);
    return terminal::page::Selection(*a, *b, false);
  }
  void select(uint16_t x0, uint32_t y0, uint16_t x1, uint32_t y1) {
    std::lock_guard lock(core().lock());
    ASSERT_TRUE(core().setSelection(selectionOf(x0, y0, x1, y1)));
  }

  // Waits (bounded) for `done`; `hopeless` ends the wait early.
  static bool eventually(
      const std::function<bool()>& done,
      const std::function<bool()>& hopeless = [] { return false; }) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      if (hopeless()) return false;
      std::this_thread::yield();
    }
    return false;
  }
  // Writes are queued for the I/O thread in order: once a marker written after them has
  // arrived, everything before it has too.
  std::string receivedUpToMarker() {
    static constexpr std::string_view kMarker = "<end>";
    core().queueWrite({reinterpret_cast<const uint8_t*>(kMarker.data()), kMarker.size()});
    std::string got;
    eventually([&] {
      got = received();
      return got.size() >= kMarker.size() &&
             std::string_view(got).substr(got.size() - kMarker.size()) == kMarker;
    });
    clearReceived();
    if (got.size() < kMarker.size()) return "<timeout>";
    return got.substr(0, got.size() - kMarker.size());
  }

  // Whether a system log line holding `part` was written after line `mark`.
  bool loggedSince(size_t mark, const std::string& part) const {
    const auto lines = logs_.systemLines();
    for (size_t i = mark; i < lines.size(); ++i)
      if (lines[i].text.find(part) != std::string::npos) return true;
    return false;
  }
  size_t logMark() const { return logs_.systemLines().size(); }

  // Made before the first surface and destroyed after TearDown has stopped the last
  // one's threads, which log whenever they like.
  LogCapture logs_;
  nuvix_surface_t surface_ = nullptr;
};

}  // namespace nuvix::testing
