/*
 * Checks that fromNative() maps native key codes, the macOS virtual key codes, to physical keys
 * and gives unidentified for the rest.
 */
#include <gtest/gtest.h>

#include "input/key.h"

namespace nuvix::input::key {
namespace {

TEST(NativeKeycode, HostCodesNameTheirPhysicalKeys) {
  // Code 0 is a real key, A, so zero cannot serve as a mark for no key. The largest 32-bit value
  // makes sure that the lookup checks its range before indexing.
  const struct {
    uint32_t code;
    Key key;
  } cases[] = {
      {0x00, Key::key_a},
      {0x1E, Key::bracket_right},
      {0x24, Key::enter},
      {0x30, Key::tab},
      {0x31, Key::space},
      {0x33, Key::backspace},
      {0x35, Key::escape},
      {0x37, Key::meta_left},
      {0x38, Key::shift_left},
      {0x3A, Key::alt_left},
      {0x3B, Key::control_left},
      {0x53, Key::numpad_1},
      {0x7A, Key::f1},
      {0x7E, Key::arrow_up},
      {0x75, Key::delete_},
      // Codes whose row names no key, a code of no row, and codes past the table.
      {0x0A, Key::unidentified},
      {0x48, Key::unidentified},
      {0x5E, Key::unidentified},
      {0x68, Key::unidentified},
      {0x34, Key::unidentified},
      {0x7F, Key::unidentified},
      {0xFFFF, Key::unidentified},
      {0xFFFFFFFF, Key::unidentified},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fromNative(c.code), c.key) << std::hex << c.code;
}

}  // namespace
}  // namespace nuvix::input::key
