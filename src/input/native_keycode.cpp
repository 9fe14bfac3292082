// The host's native key codes (the macOS virtual key codes) and the physical keys they
// stand for. The codes of the ISO section key, the volume keys and the Japanese keys
// (0x0A, 0x48–0x4A, 0x5D–0x5F, 0x66, 0x68) are known but name no key here; the fn key
// (0x3F) is not a key event of its own.
#include <array>
#include <utility>

#include "input/key.h"

namespace nuvix::input::key {

namespace {

// These rows are read only while the lookup table below is built, so their order does not affect a
// lookup. The codes do not run in the order of the key names: 0x16 is digit_6 but 0x17 is digit_5,
// and f1 to f4 are 0x7A, 0x78, 0x63 and 0x76. A code must stay below 128 to fit the table and
// appear once, because a later row would overwrite an earlier one.
constexpr std::pair<uint8_t, Key> kNative[] = {
    {0x00, Key::key_a},
    {0x01, Key::key_s},
    {0x02, Key::key_d},
    {0x03, Key::key_f},
    {0x04, Key::key_h},
    {0x05, Key::key_g},
    {0x06, Key::key_z},
    {0x07, Key::key_x},
    {0x08, Key::key_c},
    {0x09, Key::key_v},
    {0x0A, Key::unidentified},
    {0x0B, Key::key_b},
    {0x0C, Key::key_q},
    {0x0D, Key::key_w},
    {0x0E, Key::key_e},
    {0x0F, Key::key_r},
    {0x10, Key::key_y},
    {0x11, Key::key_t},
    {0x12, Key::digit_1},
    {0x13, Key::digit_2},
    {0x14, Key::digit_3},
    {0x15, Key::digit_4},
    {0x16, Key::digit_6},
    {0x17, Key::digit_5},
    {0x18, Key::equal},
    {0x19, Key::digit_9},
    {0x1A, Key::digit_7},
    {0x1B, Key::minus},
    {0x1C, Key::digit_8},
    {0x1D, Key::digit_0},
    {0x1E, Key::bracket_right},
    {0x1F, Key::key_o},
    {0x20, Key::key_u},
    {0x21, Key::bracket_left},
    {0x22, Key::key_i},
    {0x23, Key::key_p},
    {0x24, Key::enter},
    {0x25, Key::key_l},
    {0x26, Key::key_j},
    {0x27, Key::quote},
    {0x28, Key::key_k},
    {0x29, Key::semicolon},
    {0x2A, Key::backslash},
    {0x2B, Key::comma},
    {0x2C, Key::slash},
    {0x2D, Key::key_n},
    {0x2E, Key::key_m},
    {0x2F, Key::period},
    {0x30, Key::tab},
    {0x31, Key::space},
    {0x32, Key::backquote},
    {0x33, Key::backspace},
    {0x35, Key::escape},
    {0x36, Key::meta_right},
    {0x37, Key::meta_left},
    {0x38, Key::shift_left},
    {0x39, Key::caps_lock},
    {0x3A, Key::alt_left},
    {0x3B, Key::control_left},
    {0x3C, Key::shift_right},
    {0x3D, Key::alt_right},
    {0x3E, Key::control_right},
    {0x40, Key::f17},
    {0x41, Key::numpad_decimal},
    {0x43, Key::numpad_multiply},
    {0x45, Key::numpad_add},
    {0x47, Key::num_lock},
    {0x48, Key::unidentified},
    {0x49, Key::unidentified},
    {0x4A, Key::unidentified},
    {0x4B, Key::numpad_divide},
    {0x4C, Key::numpad_enter},
    {0x4E, Key::numpad_subtract},
    {0x4F, Key::f18},
    {0x50, Key::f19},
    {0x51, Key::numpad_equal},
    {0x52, Key::numpad_0},
    {0x53, Key::numpad_1},
    {0x54, Key::numpad_2},
    {0x55, Key::numpad_3},
    {0x56, Key::numpad_4},
    {0x57, Key::numpad_5},
    {0x58, Key::numpad_6},
    {0x59, Key::numpad_7},
    {0x5A, Key::f20},
    {0x5B, Key::numpad_8},
    {0x5C, Key::numpad_9},
    {0x5D, Key::unidentified},
    {0x5E, Key::unidentified},
    {0x5F, Key::unidentified},
    {0x60, Key::f5},
    {0x61, Key::f6},
    {0x62, Key::f7},
    {0x63, Key::f3},
    {0x64, Key::f8},
    {0x65, Key::f9},
    {0x66, Key::unidentified},
    {0x67, Key::f11},
    {0x68, Key::unidentified},
    {0x69, Key::f13},
    {0x6A, Key::f16},
    {0x6B, Key::f14},
    {0x6D, Key::f10},
    {0x6E, Key::context_menu},
    {0x6F, Key::f12},
    {0x71, Key::f15},
    {0x72, Key::insert},
    {0x73, Key::home},
    {0x74, Key::page_up},
    {0x75, Key::delete_},
    {0x76, Key::f4},
    {0x77, Key::end},
    {0x78, Key::f2},
    {0x79, Key::page_down},
    {0x7A, Key::f1},
    {0x7B, Key::arrow_left},
    {0x7C, Key::arrow_right},
    {0x7D, Key::arrow_down},
    {0x7E, Key::arrow_up},
};
// A row lost or added by accident stops the build here. The count is of rows, including those that
// name unidentified, so it has to change together with the table.
static_assert(std::size(kNative) == 119);

// Turns the pairs into an array indexed by code, at compile time, so a lookup is one bounds test
// and one read with no search.
constexpr auto kByCode = [] {
  std::array<Key, 128> t{};
  // The nine codes below 128 without a row, such as 0x34 and 0x3F, keep this value. Filling
  // explicitly means the result does not depend on which Key has the value zero.
  t.fill(Key::unidentified);
  for (const auto& [code, k] : kNative)
    t[code] = k;
  // A code of 128 or more in the rows would index past the array, which is an error in a constant
  // expression and so fails the build.
  return t;
}();

}  // namespace

Key fromNative(uint32_t keycode) {
  // The argument is wider than the table, so the test has to come before the read: 0x24 gives
  // enter, while 0x80 is already 128 and gives unidentified.
  return keycode < kByCode.size() ? kByCode[keycode] : Key::unidentified;
}

}  // namespace nuvix::input::key
