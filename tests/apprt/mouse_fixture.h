// A headless surface driven through the mouse calls of the C interface: the bytes the
// remote side receives, the URLs the host is told about, a manual clock, and helpers that
// put the pointer at a given pixel of a given cell.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apprt/handles.h"
#include "apprt/headless_host.h"
#include "nuvix.h"
#include "platform/gpu/headless.h"

namespace nuvix::apprt {

class MouseTest : public ::testing::Test, protected testing::HeadlessHost {
 protected:
  // Nothing arrives: a marker write sent after everything else comes alone.
  bool receivedNothing() {
    const uint8_t* marker = reinterpret_cast<const uint8_t*>("\x1b[c");
    nuvix_surface_write_pty_output(s_, marker, 3);  // the device-attributes reply follows
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string now = received();
      if (!now.empty()) return now.rfind("\x1b[?", 0) == 0;
      std::this_thread::yield();
    }
    return false;
  }

  void SetUp() override {
    openView();
    host_.runtime.action_cb = &recordAction;
    makeSurface("");
  }
  void TearDown() override {
    if (s_) nuvix_surface_free(s_);
    closeApp();
  }

  // A new app with `text` as its configuration, and one surface of it.
  void makeSurface(const std::string& text) {
    if (s_) nuvix_surface_free(s_);
    s_ = nullptr;
    clearReceived();  // the old surface's I/O thread has stopped
    makeApp(text);
    if (!app_) return;
    app_->app->clock = [this] { return now_ns_; };
    s_ = newSurface();
    ASSERT_NE(s_, nullptr);
    size_ = nuvix_surface_size(s_);
    pad_left_ = s_->core->size().padding.left;
    pad_top_ = s_->core->size().padding.top;
    host_.clear();
    urls().clear();
  }

  void feed(std::string_view bytes) { HeadlessHost::feed(s_, bytes); }
  // The pointer at pixel offset (dx, dy) inside cell (col, row); the content scale is 1.
  double xOf(uint32_t col, double dx) const { return pad_left_ + col * size_.cell_width_px + dx; }
  double yOf(uint32_t row, double dy) const { return pad_top_ + row * size_.cell_height_px + dy; }
  void moveTo(uint32_t col, uint32_t row, uint32_t mods = 0, double dx = -1, double dy = -1) {
    if (dx < 0) dx = size_.cell_width_px / 2.0;
    if (dy < 0) dy = size_.cell_height_px / 2.0;
    nuvix_surface_mouse_pos(s_, xOf(col, dx), yOf(row, dy), static_cast<nuvix_input_mods_e>(mods));
  }
  bool button(bool press, uint32_t b = NUVIX_MOUSE_LEFT, uint32_t mods = 0) {
    return nuvix_surface_mouse_button(s_, press ? NUVIX_MOUSE_PRESS : NUVIX_MOUSE_RELEASE,
                                      static_cast<nuvix_input_mouse_button_e>(b),
                                      static_cast<nuvix_input_mods_e>(mods));
  }
  // A press and a release at the current position.
  bool click(uint32_t mods = 0) {
    const bool pressed = button(true, NUVIX_MOUSE_LEFT, mods);
    const bool released = button(false, NUVIX_MOUSE_LEFT, mods);
    return pressed || released;
  }
  std::string selection() {
    nuvix_text_s text{};
    if (!nuvix_surface_read_selection(s_, &text)) return "<none>";
    std::string r(text.text, text.text_len);
    nuvix_surface_free_text(s_, &text);
    return r;
  }

  // The URLs of the mouse-over-link and open-URL actions, in order, copied while the
  // host's callback runs.
  struct Url {
    uint32_t tag;
    std::string url;
  };
  static std::vector<Url>& urls() {
    static std::vector<Url> u;
    return u;
  }
  static bool recordAction(nuvix_app_t app, nuvix_target_s target, nuvix_action_s action) {
    if (action.tag == NUVIX_ACTION_MOUSE_OVER_LINK)
      urls().push_back({action.tag, std::string(action.action.mouse_over_link.url,
                                                action.action.mouse_over_link.len)});
    if (action.tag == NUVIX_ACTION_OPEN_URL)
      urls().push_back(
          {action.tag, std::string(action.action.open_url.url, action.action.open_url.len)});
    auto* self = static_cast<testing::HostRecorder*>(nuvix_app_userdata(app));
    std::lock_guard lock(self->mutex);
    self->actions.push_back({target, action, {}});
    return self->handled.count(action.tag) != 0;
  }
  std::vector<std::string> urlsOf(uint32_t tag) {
    std::vector<std::string> out;
    for (const Url& u : urls())
      if (u.tag == tag) out.push_back(u.url);
    return out;
  }
  std::vector<uint32_t> shapes() {
    std::vector<uint32_t> out;
    for (const auto& a : host_.ofTag(NUVIX_ACTION_MOUSE_SHAPE))
      out.push_back(a.action.action.mouse_shape);
    return out;
  }

  nuvix_surface_t s_ = nullptr;
  nuvix_surface_size_s size_{};
  uint32_t pad_left_ = 0;
  uint32_t pad_top_ = 0;
  uint64_t now_ns_ = 1'000'000'000'000;
};

}  // namespace nuvix::apprt
