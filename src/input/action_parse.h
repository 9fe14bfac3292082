// The one parser of binding actions and their parameters. A binding text and the other
// texts that name actions (a command-palette entry) write most parameters alike and
// differ in a few things, which a dialect supplies:
//
//   struct Dialect {
//     using Error = ...;
//     Error empty_name, unknown_name, bad_parameter;  // the errors of each case
//     bool cursor_key;           // cursor_key can be written
//     bool empty_means_none;     // "name:" is accepted for an action without parameter
//     bool split_focus_aliases;  // goto_split also takes "top" and "bottom"
//     // The two parts of a structured parameter (write_screen: action and format,
//     // resize_split: direction and amount, cursor_key: normal and application) and
//     // whether the second was written.
//     Result<bool, Error> parts(std::string_view p, std::span<const std::string_view>
//                               field_names, std::string_view (&out)[2]) const;
//     template <class T> Result<T, Error> integer(std::string_view) const;  // u64 i64 i16
//     Result<uint16_t, Error> amount(std::string_view) const;  // resize_split's amount
//     Result<float, Error> f32(std::string_view) const;
//   };
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "datastruct/result.h"
#include "input/binding.h"

namespace nuvix::input::action_names {

inline constexpr std::string_view kCopyFormat[] = {"plain", "vt", "html", "mixed"};
inline constexpr std::string_view kPreviousNext[] = {"previous", "next"};
inline constexpr std::string_view kAdjustSelection[] = {
    "left",       "right", "up", "down", "page_up", "page_down", "home", "end", "beginning_of_line",
    "end_of_line"};
inline constexpr std::string_view kWriteScreenAction[] = {"copy", "paste", "open"};
inline constexpr std::string_view kWriteScreenFormat[] = {"plain", "vt", "html"};
inline constexpr std::string_view kSplitDirection[] = {"right", "down", "left", "up", "auto"};
inline constexpr std::string_view kSplitFocus[] = {"previous", "next", "up",
                                                   "left",     "down", "right"};
inline constexpr std::string_view kResizeDirection[] = {"up", "down", "left", "right"};
inline constexpr std::string_view kInspector[] = {"toggle", "show", "hide"};
inline constexpr std::string_view kCloseTab[] = {"this", "other", "right"};
inline constexpr std::string_view kCrash[] = {"main", "io", "render"};

// The field names of the structured parameters, as a named form writes them.
inline constexpr std::string_view kWriteScreenFields[] = {"action", "emit"};
inline constexpr std::string_view kResizeSplitFields[] = {"0", "1"};
inline constexpr std::string_view kCursorKeyFields[] = {"normal", "application"};

inline std::optional<uint8_t> lookup(std::span<const std::string_view> names, std::string_view s) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return static_cast<uint8_t>(i);
  return std::nullopt;
}

}  // namespace nuvix::input::action_names

namespace nuvix::input {

// "name" or "name:parameter" in the dialect's forms. String parameters point into
// `text`.
template <class D>
Result<Binding::Action, typename D::Error> parseAction(std::string_view text, const D& d) {
  using Action = Binding::Action;
  using Param = Action::Param;
  using Tag = Action::Tag;
  namespace n = action_names;
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const bool has_param = colon != std::string_view::npos;
  const std::string_view p = has_param ? text.substr(colon + 1) : std::string_view{};
  if (name.empty()) return Err(d.empty_name);
  const auto tag = Action::fromName(name);
  if (!tag || (*tag == Tag::cursor_key && !d.cursor_key)) return Err(d.unknown_name);

  Action a = Action::of(*tag);
  const Param kind = Action::paramOf(*tag);
  if (kind == Param::none) {
    if (has_param && !(d.empty_means_none && p.empty())) return Err(d.bad_parameter);
    return a;
  }
  if (!has_param) {
    // The three actions with a default parameter accept the bare name.
    switch (*tag) {
      case Tag::copy_to_clipboard:
        a.choice = static_cast<uint8_t>(Action::CopyFormat::mixed);
        return a;
      case Tag::new_split:
        a.choice = static_cast<uint8_t>(Action::SplitDirection::auto_);
        return a;
      case Tag::close_tab:
        a.choice = static_cast<uint8_t>(Action::CloseTabMode::this_);
        return a;
      default:
        return Err(d.bad_parameter);
    }
  }

  auto number = [&](auto& out, auto parsed) -> Result<Action, typename D::Error> {
    if (!parsed) return Err(parsed.error());
    out = *parsed;
    return a;
  };
  std::string_view parts[2];
  switch (kind) {
    case Param::none:
      return a;
    case Param::string:
      a.str = p;
      return a;
    case Param::f32:
      return number(a.f32, d.f32(p));
    case Param::u64:
      return number(a.u64, d.template integer<uint64_t>(p));
    case Param::i64:
      return number(a.i64, d.template integer<int64_t>(p));
    case Param::i16:
      return number(a.i64, d.template integer<int16_t>(p));
    case Param::cursor_key: {
      auto second = d.parts(p, n::kCursorKeyFields, parts);
      if (!second) return Err(second.error());
      a.str = parts[0];
      a.str2 = parts[1];
      return a;
    }
    case Param::write_screen: {
      auto second = d.parts(p, n::kWriteScreenFields, parts);
      if (!second) return Err(second.error());
      auto act = n::lookup(n::kWriteScreenAction, parts[0]);
      auto fmt = *second ? n::lookup(n::kWriteScreenFormat, parts[1])
                         : std::optional<uint8_t>{uint8_t{0}};  // plain
      if (!act || !fmt) return Err(d.bad_parameter);
      a.choice = *act;
      a.choice2 = *fmt;
      return a;
    }
    case Param::resize_split: {
      auto second = d.parts(p, n::kResizeSplitFields, parts);
      if (!second) return Err(second.error());
      auto dir = n::lookup(n::kResizeDirection, parts[0]);
      if (!dir || !*second) return Err(d.bad_parameter);
      auto amount = d.amount(parts[1]);
      if (!amount) return Err(amount.error());
      a.choice = *dir;
      a.amount = *amount;
      return a;
    }
    default: {
      std::optional<uint8_t> c = n::lookup(Action::choiceNames(kind), p);
      if (!c && kind == Param::split_focus && d.split_focus_aliases) {
        if (p == "top") c = static_cast<uint8_t>(Action::SplitFocus::up);
        if (p == "bottom") c = static_cast<uint8_t>(Action::SplitFocus::down);
      }
      if (!c) return Err(d.bad_parameter);
      a.choice = *c;
      return a;
    }
  }
}

}  // namespace nuvix::input
