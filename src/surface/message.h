// The events a surface's I/O side, renderer thread, search thread and timers report to
// the surface. They reach the host thread through the app mailbox and are applied there
// by Surface::handleMessage. Every message has the same fixed size and is copied by
// value; byte strings are carried as MessageData (inline, borrowed or allocated).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "datastruct/message_data.h"
#include "nuvix.h"

namespace nuvix::surface {

struct Message {
  enum class Tag : uint8_t {
    set_title = 0,
    report_title = 1,
    set_mouse_shape = 2,
    clipboard_read = 3,
    clipboard_write = 4,
    change_config = 5,
    close = 6,
    child_exited = 7,
    desktop_notification = 8,
    renderer_health = 9,
    color_scheme_report = 10,
    present_surface = 11,
    password_input = 12,
    color_change = 13,
    selection_scroll_tick = 14,
    pwd_change = 15,
    ring_bell = 16,
    progress_report = 17,
    start_command = 18,
    stop_command = 19,
    scrollbar = 20,
    search_total = 21,
    search_selected = 22,
  };

  enum class ColorKind : uint8_t { palette = 0, special = 1, dynamic = 2 };

  using Data = datastruct::MessageData<uint8_t, 255>;

  Tag tag = Tag::close;
  // set_title: up to 255 bytes and a NUL.
  char title[256] = {};
  // desktop_notification: NUL-terminated, at most 63 and 255 bytes.
  char notification_title[64] = {};
  char notification_body[256] = {};
  // clipboard_write, pwd_change.
  Data data;
  // set_mouse_shape, clipboard kinds, renderer_health, child exit code, progress state.
  uint32_t value = 0;
  // child_exited runtime (ms); scrollbar total; search count or index.
  uint64_t u64 = 0;
  uint64_t offset = 0;  // scrollbar
  uint64_t len = 0;     // scrollbar
  // color_scheme_report force, password_input active, selection_scroll_tick active,
  // progress has_progress, stop_command has_exit_code, search known.
  bool flag = false;
  uint8_t byte = 0;  // progress, exit code, colour index
  // color_change
  ColorKind color_kind = ColorKind::palette;
  uint8_t r = 0, g = 0, b = 0;
  // change_config (borrowed).
  nuvix_config_t config = nullptr;

  static Message of(Tag t) {
    Message m;
    m.tag = t;
    return m;
  }
  // The title cut at 255 bytes.
  static Message setTitle(std::string_view text) {
    Message m = of(Tag::set_title);
    const size_t n = text.size() < 255 ? text.size() : 255;
    std::memcpy(m.title, text.data(), n);
    m.title[n] = 0;
    return m;
  }
  static Message desktopNotification(std::string_view title, std::string_view body) {
    Message m = of(Tag::desktop_notification);
    const size_t t = title.size() < 63 ? title.size() : 63;
    const size_t n = body.size() < 255 ? body.size() : 255;
    std::memcpy(m.notification_title, title.data(), t);
    std::memcpy(m.notification_body, body.data(), n);
    return m;
  }
  static Message withFlag(Tag t, bool v) {
    Message m = of(t);
    m.flag = v;
    return m;
  }
  static Message withValue(Tag t, uint32_t v) {
    Message m = of(t);
    m.value = v;
    return m;
  }
  static Message childExited(uint32_t code, uint64_t runtime_ms) {
    Message m = withValue(Tag::child_exited, code);
    m.u64 = runtime_ms;
    return m;
  }
  static Message scrollbar(uint64_t total, uint64_t offset, uint64_t len) {
    Message m = of(Tag::scrollbar);
    m.u64 = total;
    m.offset = offset;
    m.len = len;
    return m;
  }
  static Message colorChange(ColorKind kind, uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    Message m = of(Tag::color_change);
    m.color_kind = kind;
    m.byte = index;
    m.r = r;
    m.g = g;
    m.b = b;
    return m;
  }
  static Message search(Tag t, uint64_t v, bool known) {
    Message m = withFlag(t, known);
    m.u64 = v;
    return m;
  }
  static Message stopCommand(uint8_t code, bool has_code) {
    Message m = withFlag(Tag::stop_command, has_code);
    m.byte = code;
    return m;
  }
  static Message progress(uint32_t state, uint8_t progress, bool has_progress) {
    Message m = withValue(Tag::progress_report, state);
    m.byte = progress;
    m.flag = has_progress;
    return m;
  }
  static Message withData(Tag t, Data d, uint32_t kind = 0) {
    Message m = withValue(t, kind);
    m.data = d;
    return m;
  }
};

}  // namespace nuvix::surface
