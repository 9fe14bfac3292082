/*
 * Builds the actions a surface sends to its host and flattens them into the C struct
 * nuvix_action_s. The factories put their arguments into general fields such as a, b, value, text
 * and count, whose meaning depends on the tag. cval switches on that tag and reads the same fields
 * back into the matching union member, so a factory and its case must change together. The C
 * struct receives pointers to the text, not copies, so the text must outlive its use.
 */
#include "surface/host_action.h"

#include <algorithm>
#include <cstring>

namespace nuvix::surface {

using Tag = HostAction::Tag;

HostAction HostAction::cellSize(uint32_t w, uint32_t h) {
  HostAction x = of(Tag::cell_size);
  x.a = w;
  x.b = h;
  return x;
}

HostAction HostAction::initialSize(uint32_t w, uint32_t h) {
  HostAction x = of(Tag::initial_size);
  x.a = w;
  x.b = h;
  return x;
}

HostAction HostAction::sizeLimit(uint32_t min_w, uint32_t min_h, uint32_t max_w, uint32_t max_h) {
  HostAction x = of(Tag::size_limit);
  x.a = min_w;
  x.b = min_h;
  x.c = max_w;
  x.d = max_h;
  return x;
}

HostAction HostAction::scrollbar(uint64_t total, uint64_t offset, uint64_t len) {
  HostAction x = of(Tag::scrollbar);
  x.a = total;
  x.b = offset;
  x.c = len;
  return x;
}

HostAction HostAction::reloadConfig(bool soft) {
  HostAction x = of(Tag::reload_config);
  x.flag = soft;
  return x;
}

HostAction HostAction::configChange(nuvix_config_t config) {
  HostAction x = of(Tag::config_change);
  x.config = config;
  return x;
}

// Blue goes into b8 because b is already the second general number field.
HostAction HostAction::colorChange(int32_t kind, uint8_t r, uint8_t g, uint8_t b) {
  HostAction x = withValue(Tag::color_change, kind);
  x.r = r;
  x.g = g;
  x.b8 = b;
  return x;
}

HostAction HostAction::childExited(uint32_t exit_code, uint64_t runtime_ms) {
  HostAction x = withValue(Tag::show_child_exited, exit_code);
  x.a = runtime_ms;
  return x;
}

// Without a progress, count stays empty and cval reports -1, which keeps "unknown" apart from a
// real 0.
HostAction HostAction::progressReport(uint32_t state, std::optional<uint8_t> progress) {
  HostAction x = withValue(Tag::progress_report, state);
  if (progress) x.count = *progress;
  return x;
}

HostAction HostAction::commandFinished(std::optional<uint8_t> exit_code, uint64_t duration_ns) {
  HostAction x = of(Tag::command_finished);
  if (exit_code) x.count = *exit_code;
  x.a = duration_ns;
  return x;
}

HostAction HostAction::searchTotal(std::optional<uint64_t> total) {
  HostAction x = of(Tag::search_total);
  x.count = total;
  return x;
}

HostAction HostAction::searchSelected(std::optional<uint64_t> selected) {
  HostAction x = of(Tag::search_selected);
  x.count = selected;
  return x;
}

HostAction HostAction::desktopNotification(std::string_view title, std::string_view body) {
  HostAction x = withText(Tag::desktop_notification, title);
  x.text2 = body;
  return x;
}

HostAction HostAction::keySequenceStart(input::Binding::Trigger trigger) {
  HostAction x = of(Tag::key_sequence);
  x.flag = true;
  x.trigger = trigger;
  return x;
}

// The name is stored for every kind, but cval passes it on only for activate.
HostAction HostAction::keyTable(KeyTable kind, std::string_view name) {
  HostAction x = withValue(Tag::key_table, static_cast<int64_t>(kind));
  x.text = name;
  return x;
}

HostAction HostAction::openUrl(uint32_t kind, std::string_view url) {
  HostAction x = withValue(Tag::open_url, kind);
  x.text = url;
  return x;
}

HostAction HostAction::resizeSplit(uint16_t amount, uint32_t direction) {
  HostAction x = withValue(Tag::resize_split, direction);
  x.a = amount;
  return x;
}

namespace {

// An absent count becomes -1, while a count of 0 stays 0.
ptrdiff_t orMinusOne(const std::optional<uint64_t>& v) {
  return v ? static_cast<ptrdiff_t>(*v) : -1;
}

// A unicode key is cut to its low 21 bits, enough for every code point up to 0x10FFFF. Keys with
// other tags pass unchanged.
nuvix_input_trigger_s cTrigger(const input::Binding::Trigger& t) {
  uint32_t key = t.key;
  if (t.tag == input::Binding::Trigger::Tag::unicode) key &= 0x1FFFFF;
  return {static_cast<uint32_t>(t.tag), key, t.mods};
}

}  // namespace

nuvix_action_s HostAction::cval() const {
  nuvix_action_s out;
  // Each case fills only its own part of the union, so the rest must be zeroed first. A single u32
  // payload writes 4 of the 24 bytes and leaves the other 20 zero; tags without a payload leave
  // all 24 zero.
  std::memset(&out, 0, sizeof out);
  out.tag = static_cast<uint32_t>(tag);
  nuvix_action_u& u = out.action;
  const auto u32 = static_cast<uint32_t>(value);
  switch (tag) {
    case Tag::close_tab:
    case Tag::new_split:
    case Tag::toggle_fullscreen:
    case Tag::goto_split:
    case Tag::goto_window:
    case Tag::inspector:
    case Tag::prompt_title:
    case Tag::mouse_shape:
    case Tag::mouse_visibility:
    case Tag::renderer_health:
    case Tag::quit_timer:
    case Tag::float_window:
    case Tag::secure_input:
    case Tag::readonly:
      // All of these are one u32 at the start of the payload.
      u.close_tab_mode = u32;
      break;
    case Tag::move_tab:
      // Cast from value and not from u32, so that a negative amount keeps its sign: -1 stays -1,
      // where the detour through u32 would give 4294967295 with a 64-bit ptrdiff_t.
      u.move_tab.amount = static_cast<ptrdiff_t>(value);
      break;
    case Tag::goto_tab:
      u.goto_tab = static_cast<int32_t>(value);
      break;
    case Tag::resize_split:
      u.resize_split = {static_cast<uint16_t>(a), u32};
      break;
    case Tag::size_limit:
      u.size_limit = {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                      static_cast<uint32_t>(d)};
      break;
    case Tag::initial_size:
      u.initial_size = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
      break;
    case Tag::cell_size:
      u.cell_size = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
      break;
    case Tag::scrollbar:
      u.scrollbar = {a, b, c};
      break;
    case Tag::desktop_notification:
      // No length goes with these two pointers, so the end of each text can only be found by a
      // terminating NUL, which the caller's text must supply. The same holds for set_title, pwd
      // and start_search.
      u.desktop_notification = {text.data(), text2.data()};
      break;
    case Tag::set_title:
      u.set_title.title = text.data();
      break;
    case Tag::pwd:
      u.pwd.pwd = text.data();
      break;
    case Tag::mouse_over_link:
      // The length travels along here, so this text needs no terminating NUL.
      u.mouse_over_link = {text.data(), text.size()};
      break;
    case Tag::key_sequence:
      u.key_sequence.active = flag;
      // When flag is false the trigger keeps the zeros from the memset.
      if (flag) u.key_sequence.trigger = cTrigger(trigger);
      break;
    case Tag::key_table:
      u.key_table.tag = u32;
      if (value == static_cast<int64_t>(KeyTable::activate))
        u.key_table.value.activate = {text.data(), text.size()};
      break;
    case Tag::color_change:
      u.color_change = {static_cast<int32_t>(value), r, g, b8};
      break;
    case Tag::reload_config:
      u.reload_config.soft = flag;
      break;
    case Tag::config_change:
      u.config_change.config = config;
      break;
    case Tag::open_url:
      u.open_url = {u32, text.data(), text.size()};
      break;
    case Tag::show_child_exited:
      u.child_exited = {u32, a};
      break;
    case Tag::progress_report:
      u.progress_report.state = u32;
      // The limit of 100 is applied before narrowing: 200 becomes 100, while a bare cast to int8_t
      // would make it -56 and turn 255 into -1, the mark for no progress.
      u.progress_report.progress =
          count ? static_cast<int8_t>(std::min<uint64_t>(*count, 100)) : int8_t{-1};
      break;
    case Tag::command_finished:
      // Sixteen bits hold every exit code from 0 to 255 beside the -1 for none; in eight bits 255
      // would look like -1.
      u.command_finished.exit_code = count ? static_cast<int16_t>(*count) : int16_t{-1};
      u.command_finished.duration = a;
      break;
    case Tag::start_search:
      u.start_search.needle = text.data();
      break;
    case Tag::search_total:
      u.search_total.total = orMinusOne(count);
      break;
    case Tag::search_selected:
      u.search_selected.selected = orMinusOne(count);
      break;
    default:
      // A new tag that carries data also ends up here, with a zeroed payload, until it gets its
      // own case.
      break;  // no payload
  }
  return out;
}

// These sizes are part of the binary interface with the host, so a change to the C structs that
// alters one stops the build. In nuvix_action_s the tag and its padding take 8 bytes, which aligns
// the 24-byte union and gives 32.
static_assert(sizeof(nuvix_action_u) == 24 && alignof(nuvix_action_u) == 8);
static_assert(sizeof(nuvix_action_s) == 32);
static_assert(sizeof(nuvix_surface_config_s) == 88);
static_assert(sizeof(nuvix_surface_size_s) == 20);
static_assert(sizeof(nuvix_input_trigger_s) == 12);
static_assert(sizeof(nuvix_point_s) == 16);

}  // namespace nuvix::surface
