/*
 * Validates, shortens, substitutes and percent-encodes byte strings, and generates random UUIDs.
 * The functions keep no state between calls. isValidUtf8() advances by the lengths that
 * sequenceLength() reports, while percentEncodedPathSegment() judges one byte at a time and needs
 * no valid UTF-8.
 */
#include "transcription/text.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace velmoterm::transcription {

namespace {

// The length of the UTF-8 sequence that starts at text[i], or 0 when none does.
size_t sequenceLength(std::string_view text, size_t i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and pass the
  // ASCII test.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to text[i + n - 1].
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 A6 gives 0x2, 0x80, then 0x2026.
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;  // overlong
  // The lead byte alone can't rule these out: ED A0 80 decodes to 0xD800 and F4 90 80 80 to
  // 0x110000.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool isUnreservedOrSegmentSafe(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':  // sub-delimiters
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string truncatedForDisplay(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[end] is the first byte dropped, and it exists because the text is longer than max_bytes.
  // The ellipsis comes on top of the limit, so the result can reach max_bytes + 3 bytes.
  size_t end = max_bytes;
  // Back up over continuation bytes so that no character is cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  std::string out(text.substr(0, end));
  out += "\xE2\x80\xA6";  // …
  return out;
}

std::string replacingAll(std::string_view text, std::string_view needle,
                         std::string_view replacement) {
  // An empty needle would match at `from` again and again without advancing, and the loop would
  // never end.
  if (needle.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    // Continues after the match in the source, so replacements are not searched again: "aaa" with
    // "aa" replaced by "b" gives "ba".
    from = at + needle.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string percentEncodedPathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // ".." becomes "%2E%2E", while "a.b" keeps its dot.
  const bool dots_only = text == "." || text == "..";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreservedOrSegmentSafe(c) && !(dots_only && c == '.')) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string randomUuidString() {
  std::array<uint8_t, 16> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    // An interrupted call is retried; a short read just continues from `got`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < bytes.size()) {  // no kernel randomness: the library's own generator
    std::random_device device;
    for (auto& b : bytes)
      b = static_cast<uint8_t>(device());
  }
  // Overwrites only the top bits: 0xFF becomes 0x4F here and 0xBF in byte 8.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace velmoterm::transcription
