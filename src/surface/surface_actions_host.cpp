// The binding actions that are requests to the host (tabs, splits, windows, the
// inspector, …): each is one host action for this surface, answered with the host's
// "handled".
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

using Action = input::Binding::Action;
using Tag = Action::Tag;
using HTag = HostAction::Tag;

// The binding actions that map onto a host action without a parameter.
std::optional<HTag> plainHostAction(Tag t) {
  // An empty result doesn't mean the tag is unknown: it may be a host action that takes a
  // parameter, which performHostAction looks up next.
  switch (t) {
    case Tag::new_tab:
      return HTag::new_tab;
    case Tag::toggle_tab_overview:
      return HTag::toggle_tab_overview;
    case Tag::toggle_split_zoom:
      return HTag::toggle_split_zoom;
    case Tag::equalize_splits:
      return HTag::equalize_splits;
    case Tag::reset_window_size:
      return HTag::reset_window_size;
    case Tag::show_on_screen_keyboard:
      return HTag::show_on_screen_keyboard;
    case Tag::close_window:
      return HTag::close_window;
    case Tag::toggle_maximize:
      return HTag::toggle_maximize;
    case Tag::toggle_window_decorations:
      return HTag::toggle_window_decorations;
    case Tag::toggle_command_palette:
      return HTag::toggle_command_palette;
    case Tag::toggle_background_opacity:
      return HTag::toggle_background_opacity;
    default:
      return std::nullopt;
  }
}

}  // namespace

Result<bool, Error> Surface::performHostAction(const Action& action) {
  if (const std::optional<HTag> plain = plainHostAction(action.tag))
    return performAction(HostAction::of(*plain));
  // Covers the host actions whose parameter fits in one integer, and returns the host's answer
  // unchanged.
  const auto with = [&](HTag tag, int64_t value) {
    return performAction(HostAction::withValue(tag, value));
  };
  switch (action.tag) {
    case Tag::previous_tab:
      return with(HTag::goto_tab, NUVIX_GOTO_TAB_PREVIOUS);
    case Tag::next_tab:
      return with(HTag::goto_tab, NUVIX_GOTO_TAB_NEXT);
    case Tag::last_tab:
      return with(HTag::goto_tab, NUVIX_GOTO_TAB_LAST);
    case Tag::goto_tab:
      // The tab number travels in the same field as the previous, next and last constants above,
      // so the host can tell them apart only by value.
      return with(HTag::goto_tab, static_cast<int64_t>(action.u64));
    case Tag::move_tab:
      return with(HTag::move_tab, action.i64);
    case Tag::prompt_surface_title:
      return with(HTag::prompt_title, NUVIX_PROMPT_TITLE_SURFACE);
    case Tag::prompt_tab_title:
      return with(HTag::prompt_title, NUVIX_PROMPT_TITLE_TAB);
    case Tag::new_split: {
      auto direction = static_cast<Action::SplitDirection>(action.choice);
      // The automatic direction is resolved here and isn't passed on. A surface of 800 by 600
      // splits to the right, one of 600 by 800 splits down, and a square one also splits down
      // because the comparison includes equality.
      if (direction == Action::SplitDirection::auto_)
        direction = size_.screen_width <= size_.screen_height ? Action::SplitDirection::down
                                                              : Action::SplitDirection::right;
      // The enum's number is sent as it is, so its values must agree with those the host expects.
      // The same holds for the raw choice values in the cases below.
      return with(HTag::new_split, static_cast<int64_t>(direction));
    }
    case Tag::goto_split:
      return with(HTag::goto_split, action.choice);
    case Tag::goto_window:
      return with(HTag::goto_window, action.choice);
    case Tag::resize_split:
      // Needs its own constructor because it carries two parameters, the amount and the choice.
      return performAction(HostAction::resizeSplit(action.amount, action.choice));
    case Tag::inspector:
      return with(HTag::inspector, action.choice);
    case Tag::close_tab:
      return with(HTag::close_tab, action.choice);
    case Tag::toggle_fullscreen:
      // The value comes from the configuration, not from the binding, so the same binding follows
      // a changed setting.
      return with(HTag::toggle_fullscreen,
                  static_cast<int64_t>(config_.macos_non_native_fullscreen));
    case Tag::toggle_window_float_on_top:
      return with(HTag::float_window, NUVIX_FLOAT_WINDOW_TOGGLE);
    case Tag::toggle_secure_input:
      return with(HTag::secure_input, NUVIX_SECURE_INPUT_TOGGLE);
    default:
      // Reached by tags that no switch recognises; the host isn't called, and a performable key
      // goes through to the terminal.
      return false;
  }
}

}  // namespace nuvix::surface
