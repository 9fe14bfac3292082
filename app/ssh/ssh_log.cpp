/*
 * Escapes text for the log one byte at a time. The cut comes before the escaping, so 128 input
 * bytes can grow to 512 characters plus the dots.
 */
#include "ssh/ssh_log.h"

namespace velmoterm::ssh {

std::string escapedText(std::string_view text, size_t max) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const std::string_view shown = text.substr(0, max);
  out.reserve(shown.size() + 3);
  for (const char ch : shown) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (text.size() > max) out += "...";
  return out;
}

}  // namespace velmoterm::ssh
