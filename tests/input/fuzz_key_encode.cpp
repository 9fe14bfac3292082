// Key events and encoding options from arbitrary bytes. The encoder never writes past a
// fixed buffer of any size; when it fits, a growing writer produces the same bytes, and
// when it does not, the growing writer holds the whole, longer encoding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/key_encode.h"

using namespace nuvix::input;

namespace {

constexpr size_t kHeader = 12;
constexpr size_t kGuard = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  KeyEvent e;
  e.action = static_cast<KeyEvent::Action>(data[0] % 3);
  e.key = static_cast<key::Key>(data[1] % key::kKeyCount);
  e.mods = static_cast<Mods>(data[2] | (data[3] & 0x03) << 8);
  e.consumed_mods = static_cast<Mods>(data[4]);
  e.unshifted_codepoint = (data[5] | data[6] << 8 | (data[7] & 0x1F) << 16);
  e.composing = data[8] & 1;
  key_encode::Options o;
  o.option_as_alt = static_cast<key_encode::OptionAsAlt>(data[8] >> 1 & 3);
  o.cursor_key_application = data[9] & 1;
  o.keypad_key_application = data[9] & 2;
  o.ignore_keypad_with_numlock = data[9] & 4;
  o.alt_esc_prefix = data[9] & 8;
  o.modify_other_keys_state_2 = data[9] & 16;
  o.kitty_flags = data[10] & key_encode::kitty_flags::all;
  const size_t room = data[11] % 64;
  e.text = std::string_view(reinterpret_cast<const char*>(data + kHeader), size - kHeader);

  char fixed[64 + kGuard];
  std::memset(fixed, 0xA5, sizeof fixed);
  ByteWriter w(std::span(fixed, room));
  const auto r = key_encode::encode(w, e, o);
  for (size_t i = room; i < sizeof fixed; ++i)
    if (static_cast<uint8_t>(fixed[i]) != 0xA5) __builtin_trap();
  if (w.size() > room) __builtin_trap();

  char small[8];
  ByteWriter g(small, nuvix::Allocator::heap());
  if (!key_encode::encode(g, e, o)) __builtin_trap();
  if (r) {
    if (g.bytes() != w.bytes()) __builtin_trap();
  } else {
    if (r.error() != WriteError::NoSpaceLeft || g.size() <= room) __builtin_trap();
  }
  return 0;
}
