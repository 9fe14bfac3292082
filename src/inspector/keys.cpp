/*
 * Turns the core's physical keys into the numbers under which the inspector reports them to Dear
 * ImGui, and back into readable names. A key goes through translate(), which tries four contiguous
 * runs by arithmetic and then a switch for the rest; an empty result means the inspector has no
 * number for it. setKeyMap() writes the same numbers into ImGui's own table, so both sides have to
 * agree on the ImKey values. Nothing here keeps state; the one thing written to is the ImGuiIO
 * passed in.
 */
#include "inspector/keys.h"

namespace nuvix::inspector::keys {

using input::key::Key;

std::string_view name(ImKey k) {
  switch (k) {
// Expands to one case per key in the list, so ImKey::LeftArrow gives "LeftArrow" and a key added
// to the list gets its name without a change here.
#define NUVIX_IMKEY_NAME(n) \
  case ImKey::n:            \
    return #n;
    NUVIX_INSPECTOR_IMKEYS(NUVIX_IMKEY_NAME)
#undef NUVIX_IMKEY_NAME
    case ImKey::none:
    // `none` and `count` are not in the key list and need cases of their own; like a value outside
    // the enumeration they end up at "none".
    case ImKey::count:
      break;
  }
  return "none";
}

namespace {

// `first` … `first + n - 1` of the core's keys onto `to` … of ImGui's, for the runs in
// which both enumerations go in the same order.
std::optional<ImKey> inRun(Key key, Key first, int n, ImKey to) {
  // Signed arithmetic, so that a key before `first` gives a negative offset and fails the range
  // check instead of wrapping to a large number.
  const int offset = static_cast<int>(key) - static_cast<int>(first);
  if (offset < 0 || offset >= n) return std::nullopt;
  return static_cast<ImKey>(static_cast<int>(to) + offset);
}

}  // namespace

std::optional<ImKey> translate(Key key) {
  // With key_c the offset is 2, and ImKey::A is 35, so the result is 37, which is ImKey::C. This
  // holds as long as the 26 letters stay adjacent and in order in both enumerations; inserting a
  // key among them in the ImKey list would shift the letters after it.
  if (auto k = inRun(key, Key::key_a, 26, ImKey::A)) return k;
  if (auto k = inRun(key, Key::digit_0, 10, ImKey::Key0)) return k;
  if (auto k = inRun(key, Key::f1, 12, ImKey::F1)) return k;
  // Only the digits of the keypad form a run; its operators and navigation keys are matched one by
  // one in the switch.
  if (auto k = inRun(key, Key::numpad_0, 10, ImKey::Keypad0)) return k;
  switch (key) {
    case Key::backquote:
      return ImKey::GraveAccent;
    case Key::backslash:
      return ImKey::Backslash;
    case Key::bracket_left:
      return ImKey::LeftBracket;
    case Key::bracket_right:
      return ImKey::RightBracket;
    case Key::comma:
      return ImKey::Comma;
    case Key::equal:
      return ImKey::Equal;
    case Key::minus:
      return ImKey::Minus;
    case Key::period:
      return ImKey::Period;
    case Key::quote:
      return ImKey::Apostrophe;
    case Key::semicolon:
      return ImKey::Semicolon;
    case Key::slash:
      return ImKey::Slash;
    case Key::alt_left:
      return ImKey::LeftAlt;
    case Key::alt_right:
      return ImKey::RightAlt;
    case Key::control_left:
      return ImKey::LeftCtrl;
    case Key::control_right:
      return ImKey::RightCtrl;
    case Key::meta_left:
      return ImKey::LeftSuper;
    case Key::meta_right:
      return ImKey::RightSuper;
    case Key::shift_left:
      return ImKey::LeftShift;
    case Key::shift_right:
      return ImKey::RightShift;
    case Key::backspace:
      return ImKey::Backspace;
    case Key::caps_lock:
      return ImKey::CapsLock;
    case Key::context_menu:
      return ImKey::Menu;
    case Key::enter:
      return ImKey::Enter;
    case Key::space:
      return ImKey::Space;
    case Key::tab:
      return ImKey::Tab;
    case Key::escape:
      return ImKey::Escape;
    case Key::delete_:
      return ImKey::Delete;
    case Key::end:
      return ImKey::End;
    case Key::home:
      return ImKey::Home;
    case Key::insert:
      return ImKey::Insert;
    case Key::page_down:
      return ImKey::PageDown;
    case Key::page_up:
      return ImKey::PageUp;
    case Key::arrow_down:
      return ImKey::DownArrow;
    case Key::arrow_left:
      return ImKey::LeftArrow;
    case Key::arrow_right:
      return ImKey::RightArrow;
    case Key::arrow_up:
      return ImKey::UpArrow;
    case Key::num_lock:
      return ImKey::NumLock;
    case Key::print_screen:
      return ImKey::PrintScreen;
    case Key::scroll_lock:
      return ImKey::ScrollLock;
    case Key::pause:
      return ImKey::Pause;
    case Key::numpad_add:
      return ImKey::KeypadAdd;
    case Key::numpad_decimal:
      return ImKey::KeypadDecimal;
    case Key::numpad_divide:
      return ImKey::KeypadDivide;
    case Key::numpad_enter:
      return ImKey::KeypadEnter;
    case Key::numpad_equal:
      return ImKey::KeypadEqual;
    case Key::numpad_multiply:
      return ImKey::KeypadMultiply;
    case Key::numpad_subtract:
      return ImKey::KeypadSubtract;
    // The keypad's navigation keys share the numbers of the main ones, so ImGui cannot tell
    // numpad_up from arrow_up. The keypad's digits and operators above keep numbers of their own.
    case Key::numpad_up:
      return ImKey::UpArrow;
    case Key::numpad_down:
      return ImKey::DownArrow;
    case Key::numpad_right:
      return ImKey::RightArrow;
    case Key::numpad_left:
      return ImKey::LeftArrow;
    case Key::numpad_home:
      return ImKey::Home;
    case Key::numpad_end:
      return ImKey::End;
    case Key::numpad_insert:
      return ImKey::Insert;
    case Key::numpad_delete:
      return ImKey::Delete;
    case Key::numpad_page_up:
      return ImKey::PageUp;
    case Key::numpad_page_down:
      return ImKey::PageDown;
    case Key::numpad_begin:
      return ImKey::Tab;
    default:
      return std::nullopt;
  }
}

void setKeyMap(ImGuiIO& io) {
  // The index is ImGui's named key and the stored value is our number: KeyMap[ImGuiKey_LeftArrow]
  // becomes 2, the value of ImKey::LeftArrow.
  const auto map = [&io](ImGuiKey named, ImKey k) { io.KeyMap[named] = static_cast<int>(k); };
  map(ImGuiKey_Tab, ImKey::Tab);
  map(ImGuiKey_LeftArrow, ImKey::LeftArrow);
  map(ImGuiKey_RightArrow, ImKey::RightArrow);
  map(ImGuiKey_UpArrow, ImKey::UpArrow);
  map(ImGuiKey_DownArrow, ImKey::DownArrow);
  map(ImGuiKey_PageUp, ImKey::PageUp);
  map(ImGuiKey_PageDown, ImKey::PageDown);
  map(ImGuiKey_Home, ImKey::Home);
  map(ImGuiKey_End, ImKey::End);
  map(ImGuiKey_Insert, ImKey::Insert);
  map(ImGuiKey_Delete, ImKey::Delete);
  map(ImGuiKey_Backspace, ImKey::Backspace);
  map(ImGuiKey_Space, ImKey::Space);
  map(ImGuiKey_Enter, ImKey::Enter);
  map(ImGuiKey_Escape, ImKey::Escape);
  // Keypad Enter has its own slot in ImGui and its own number here, so the two Enter keys stay
  // distinct.
  map(ImGuiKey_KeyPadEnter, ImKey::KeypadEnter);
  // These six are the letters ImGui names for its text-editing shortcuts: select all, copy, paste,
  // cut, redo and undo.
  map(ImGuiKey_A, ImKey::A);
  map(ImGuiKey_C, ImKey::C);
  map(ImGuiKey_V, ImKey::V);
  map(ImGuiKey_X, ImKey::X);
  map(ImGuiKey_Y, ImKey::Y);
  map(ImGuiKey_Z, ImKey::Z);
}

}  // namespace nuvix::inspector::keys
