// The physical keys of a keyboard, named by the W3C key codes in snake case. The order
// is fixed: the values cross the C API.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvix::input::key {

// X(enumerator, name), in value order from 0.
#define NUVIX_INPUT_KEYS(X)                           \
  X(unidentified, "unidentified")                     \
  X(backquote, "backquote")                           \
  X(backslash, "backslash")                           \
  X(bracket_left, "bracket_left")                     \
  X(bracket_right, "bracket_right")                   \
  X(comma, "comma")                                   \
  X(digit_0, "digit_0")                               \
  X(digit_1, "digit_1")                               \
  X(digit_2, "digit_2")                               \
  X(digit_3, "digit_3")                               \
  X(digit_4, "digit_4")                               \
  X(digit_5, "digit_5")                               \
  X(digit_6, "digit_6")                               \
  X(digit_7, "digit_7")                               \
  X(digit_8, "digit_8")                               \
  X(digit_9, "digit_9")                               \
  X(equal, "equal")                                   \
  X(intl_backslash, "intl_backslash")                 \
  X(intl_ro, "intl_ro")                               \
  X(intl_yen, "intl_yen")                             \
  X(key_a, "key_a")                                   \
  X(key_b, "key_b")                                   \
  X(key_c, "key_c")                                   \
  X(key_d, "key_d")                                   \
  X(key_e, "key_e")                                   \
  X(key_f, "key_f")                                   \
  X(key_g, "key_g")                                   \
  X(key_h, "key_h")                                   \
  X(key_i, "key_i")                                   \
  X(key_j, "key_j")                                   \
  X(key_k, "key_k")                                   \
  X(key_l, "key_l")                                   \
  X(key_m, "key_m")                                   \
  X(key_n, "key_n")                                   \
  X(key_o, "key_o")                                   \
  X(key_p, "key_p")                                   \
  X(key_q, "key_q")                                   \
  X(key_r, "key_r")                                   \
  X(key_s, "key_s")                                   \
  X(key_t, "key_t")                                   \
  X(key_u, "key_u")                                   \
  X(key_v, "key_v")                                   \
  X(key_w, "key_w")                                   \
  X(key_x, "key_x")                                   \
  X(key_y, "key_y")                                   \
  X(key_z, "key_z")                                   \
  X(minus, "minus")                                   \
  X(period, "period")                                 \
  X(quote, "quote")                                   \
  X(semicolon, "semicolon")                           \
  X(slash, "slash")                                   \
  X(alt_left, "alt_left")                             \
  X(alt_right, "alt_right")                           \
  X(backspace, "backspace")                           \
  X(caps_lock, "caps_lock")                           \
  X(context_menu, "context_menu")                     \
  X(control_left, "control_left")                     \
  X(control_right, "control_right")                   \
  X(enter, "enter")                                   \
  X(meta_left, "meta_left")                           \
  X(meta_right, "meta_right")                         \
  X(shift_left, "shift_left")                         \
  X(shift_right, "shift_right")                       \
  X(space, "space")                                   \
  X(tab, "tab")                                       \
  X(convert, "convert")                               \
  X(kana_mode, "kana_mode")                           \
  X(non_convert, "non_convert")                       \
  X(delete_, "delete")                                \
  X(end, "end")                                       \
  X(help, "help")                                     \
  X(home, "home")                                     \
  X(insert, "insert")                                 \
  X(page_down, "page_down")                           \
  X(page_up, "page_up")                               \
  X(arrow_down, "arrow_down")                         \
  X(arrow_left, "arrow_left")                         \
  X(arrow_right, "arrow_right")                       \
  X(arrow_up, "arrow_up")                             \
  X(num_lock, "num_lock")                             \
  X(numpad_0, "numpad_0")                             \
  X(numpad_1, "numpad_1")                             \
  X(numpad_2, "numpad_2")                             \
  X(numpad_3, "numpad_3")                             \
  X(numpad_4, "numpad_4")                             \
  X(numpad_5, "numpad_5")                             \
  X(numpad_6, "numpad_6")                             \
  X(numpad_7, "numpad_7")                             \
  X(numpad_8, "numpad_8")                             \
  X(numpad_9, "numpad_9")                             \
  X(numpad_add, "numpad_add")                         \
  X(numpad_backspace, "numpad_backspace")             \
  X(numpad_clear, "numpad_clear")                     \
  X(numpad_clear_entry, "numpad_clear_entry")         \
  X(numpad_comma, "numpad_comma")                     \
  X(numpad_decimal, "numpad_decimal")                 \
  X(numpad_divide, "numpad_divide")                   \
  X(numpad_enter, "numpad_enter")                     \
  X(numpad_equal, "numpad_equal")                     \
  X(numpad_memory_add, "numpad_memory_add")           \
  X(numpad_memory_clear, "numpad_memory_clear")       \
  X(numpad_memory_recall, "numpad_memory_recall")     \
  X(numpad_memory_store, "numpad_memory_store")       \
  X(numpad_memory_subtract, "numpad_memory_subtract") \
  X(numpad_multiply, "numpad_multiply")               \
  X(numpad_paren_left, "numpad_paren_left")           \
  X(numpad_paren_right, "numpad_paren_right")         \
  X(numpad_subtract, "numpad_subtract")               \
  X(numpad_separator, "numpad_separator")             \
  X(numpad_up, "numpad_up")                           \
  X(numpad_down, "numpad_down")                       \
  X(numpad_right, "numpad_right")                     \
  X(numpad_left, "numpad_left")                       \
  X(numpad_begin, "numpad_begin")                     \
  X(numpad_home, "numpad_home")                       \
  X(numpad_end, "numpad_end")                         \
  X(numpad_insert, "numpad_insert")                   \
  X(numpad_delete, "numpad_delete")                   \
  X(numpad_page_up, "numpad_page_up")                 \
  X(numpad_page_down, "numpad_page_down")             \
  X(escape, "escape")                                 \
  X(f1, "f1")                                         \
  X(f2, "f2")                                         \
  X(f3, "f3")                                         \
  X(f4, "f4")                                         \
  X(f5, "f5")                                         \
  X(f6, "f6")                                         \
  X(f7, "f7")                                         \
  X(f8, "f8")                                         \
  X(f9, "f9")                                         \
  X(f10, "f10")                                       \
  X(f11, "f11")                                       \
  X(f12, "f12")                                       \
  X(f13, "f13")                                       \
  X(f14, "f14")                                       \
  X(f15, "f15")                                       \
  X(f16, "f16")                                       \
  X(f17, "f17")                                       \
  X(f18, "f18")                                       \
  X(f19, "f19")                                       \
  X(f20, "f20")                                       \
  X(f21, "f21")                                       \
  X(f22, "f22")                                       \
  X(f23, "f23")                                       \
  X(f24, "f24")                                       \
  X(f25, "f25")                                       \
  X(fn, "fn")                                         \
  X(fn_lock, "fn_lock")                               \
  X(print_screen, "print_screen")                     \
  X(scroll_lock, "scroll_lock")                       \
  X(pause, "pause")                                   \
  X(browser_back, "browser_back")                     \
  X(browser_favorites, "browser_favorites")           \
  X(browser_forward, "browser_forward")               \
  X(browser_home, "browser_home")                     \
  X(browser_refresh, "browser_refresh")               \
  X(browser_search, "browser_search")                 \
  X(browser_stop, "browser_stop")                     \
  X(eject, "eject")                                   \
  X(launch_app_1, "launch_app_1")                     \
  X(launch_app_2, "launch_app_2")                     \
  X(launch_mail, "launch_mail")                       \
  X(media_play_pause, "media_play_pause")             \
  X(media_select, "media_select")                     \
  X(media_stop, "media_stop")                         \
  X(media_track_next, "media_track_next")             \
  X(media_track_previous, "media_track_previous")     \
  X(power, "power")                                   \
  X(sleep, "sleep")                                   \
  X(audio_volume_down, "audio_volume_down")           \
  X(audio_volume_mute, "audio_volume_mute")           \
  X(audio_volume_up, "audio_volume_up")               \
  X(wake_up, "wake_up")                               \
  X(copy, "copy")                                     \
  X(cut, "cut")                                       \
  X(paste, "paste")

enum class Key : uint32_t {
// Keeps the identifier of an entry and drops its string; key.cpp expands the same list with a
// macro that does the reverse, which is what keeps enumerators and names in step. The two halves
// differ for one entry: delete is a C++ keyword, so its enumerator is delete_ while its name is
// "delete". Hence fromName("delete") gives Key::delete_, and fromName("delete_") gives nothing.
// The helper is undefined right after use so that it does not leak into including files, whereas
// the list macro stays defined because key.cpp needs it.
#define NUVIX_KEY_ENUMERATOR(ident, name) ident,
  // Each entry X(key_a, "key_a") becomes "key_a," here, so the list itself carries no separators,
  // and the comma left after paste is legal in an enum. No entry sets an explicit value, which
  // makes the numbers run from 0 without gaps. The lookup tables depend on that: name() reads its
  // array directly at the key's number, fromName() casts the matching index straight back to a
  // Key, and the encoder's per-key tables are plain arrays of kKeyCount elements. An explicit
  // value on one entry would shift it and its successors away from their names.
  NUVIX_INPUT_KEYS(NUVIX_KEY_ENUMERATOR)
#undef NUVIX_KEY_ENUMERATOR
};

// One more than the last value: paste is 175, so an index below 176 is a listed key, and name() of
// 176 is already empty. It bounds the checks in name() and codepoint(), ends the scan in
// fromName() and sizes the tables of key_encode.cpp. The number is written by hand and must change
// together with the list; a static_assert in key.cpp stops the build when the two differ. That
// check compares only the count, so swapping two entries still compiles although it exchanges
// their numbers.
inline constexpr size_t kKeyCount = 176;

// The name of a key (its text form everywhere); "" for a number outside the list.
std::string_view name(Key k);
// The key with exactly this name, case-sensitive.
std::optional<Key> fromName(std::string_view name);
// A W3C key code name: first with ASCII letters lowered ("F1", "KEY_A"), then converted
// from CamelCase ("KeyA" is key_a, "ArrowUp" arrow_up, "LaunchApp1" launch_app_1).
std::optional<Key> fromW3C(std::string_view name);

// The physical key of a host's native key code (the macOS virtual key codes); a code
// without a key, and the few whose row names no key, give `unidentified`.
Key fromNative(uint32_t keycode);

}  // namespace nuvix::input::key
