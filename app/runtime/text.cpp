/*
 * Decodes UTF-8 by hand to trim, split, repair and check text. One strict decoder serves both
 * trimming and repair, and repair in turn is the validity test for files and the first step for
 * switch values. Trimming and splitting return views into the caller's text, which must outlive
 * them.
 */
#include "runtime/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace velmoterm::runtime {

namespace {

bool isSpaceCodepoint(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The length of the well-formed UTF-8 sequence at the start of `s` and its code point;
// 0 when the sequence is ill-formed.
size_t decodeOne(std::string_view s, uint32_t& cp) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  if (s.empty()) return 0;
  const uint8_t c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n;
  // The smallest code point that needs n bytes. It catches overlong forms: C0 80 decodes to 0,
  // which is below 0x80, and is refused.
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The start of the last code point of `s` (s not empty).
size_t lastStart(std::string_view s) {
  size_t i = s.size() - 1;
  // A sequence has at most four bytes, so three steps back are enough to reach its lead byte.
  for (size_t k = 0; k < 3 && i > 0 && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80; ++k)
    --i;
  return i;
}

}  // namespace

std::string_view trimUnicodeSpace(std::string_view text) {
  uint32_t cp = 0;
  while (!text.empty()) {
    const size_t n = decodeOne(text, cp);
    if (n == 0 || !isSpaceCodepoint(cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    const size_t at = lastStart(text);
    const size_t n = decodeOne(text.substr(at), cp);
    // The sequence must end exactly where text ends. With a space followed by a stray 0x80, the
    // decoded space ends one byte early, and removing a byte would cut the wrong one.
    if (n == 0 || at + n != text.size() || !isSpaceCodepoint(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  size_t i = 0;
  // Moves past the break even when the line is empty. For a, CR LF, LF, b, the first cut yields
  // "a", the second yields nothing, and "b" is left for the tail after the loop.
  const auto cut = [&](size_t end, size_t breakLen) {
    if (end > start) out.push_back(text.substr(start, end - start));
    i = end + breakLen;
    start = i;
  };
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f') {
      cut(i, 1);
    } else if (c == '\r') {
      cut(i, i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) == 0x85) {
      cut(i, 2);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<uint8_t>(text[i + 1]) == 0x80 &&
               (static_cast<uint8_t>(text[i + 2]) == 0xA8 ||
                static_cast<uint8_t>(text[i + 2]) == 0xA9)) {
      cut(i, 3);
    } else {
      ++i;
    }
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    uint32_t cp = 0;
    const size_t n = decodeOne(bytes, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // E2 82 41 becomes one U+FFFD and "A": E2 is dropped here and 82 in the loop below.
      bytes.remove_prefix(1);
      // The continuation bytes of the same broken sequence make one replacement.
      while (!bytes.empty() && (static_cast<uint8_t>(bytes[0]) & 0xC0) == 0x80 &&
             decodeOne(bytes, cp) == 0)
        bytes.remove_prefix(1);
      continue;
    }
    out.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return out;
}

bool readUtf8File(const std::string& path, std::string& out, std::string& error) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  char buf[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    // Appends to what out already holds, which then counts towards the limit and the UTF-8 check,
    // so callers should pass an empty string. A failure can leave part of the file in out.
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > (1u << 20)) {
      error = "file too large";
      ok = false;
      break;
    }
  }
  ::close(fd);
  // Repair leaves well-formed text unchanged, so a difference means an ill-formed sequence.
  if (ok && repairUtf8(out) != out) {
    error = "not valid UTF-8";
    ok = false;
  }
  return ok;
}

bool isSwitchOn(const char* value) {
  if (value == nullptr) return false;
  // The trimmed view points into the temporary from repairUtf8, which lives until the end of this
  // statement; asciiLower copies the text before then.
  const std::string v = asciiLower(trimUnicodeSpace(repairUtf8(value)));
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

}  // namespace velmoterm::runtime
