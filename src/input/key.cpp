/*
 * Turns key values into names and back over one table expanded from the key list, so a name's
 * position is its key's number. The exact lookup scans that table; the W3C lookup normalises its
 * text in a stack buffer and hands it to the exact one, at most twice.
 */
#include "input/key.h"

#include <array>

namespace nuvix::input::key {

namespace {

constexpr std::string_view kNames[] = {
#define NUVIX_KEY_NAME(ident, name) name,
    NUVIX_INPUT_KEYS(NUVIX_KEY_NAME)
#undef NUVIX_KEY_NAME
};
static_assert(std::size(kNames) == kKeyCount);

constexpr char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

std::string_view name(Key k) {
  const auto i = static_cast<uint32_t>(k);
  return i < kKeyCount ? kNames[i] : std::string_view{};
}

std::optional<Key> fromName(std::string_view text) {
  for (uint32_t i = 0; i < kKeyCount; ++i)
    if (kNames[i] == text) return static_cast<Key>(i);
  return std::nullopt;
}

std::optional<Key> fromW3C(std::string_view text) {
  constexpr size_t kMax = 128;
  if (text.size() > kMax || text.empty()) return std::nullopt;
  std::array<char, kMax> buf{};
  for (size_t i = 0; i < text.size(); ++i)
    buf[i] = lower(text[i]);
  // "F1" has to match here, since the conversion below would make it "f_1", which names no key.
  if (auto k = fromName({buf.data(), text.size()})) return k;

  // CamelCase to snake case: every upper-case letter or digit after the first character
  // starts a new word.
  auto isLetterOrDigit = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!isLetterOrDigit(text[0])) return std::nullopt;
  size_t n = 0;
  buf[n++] = lower(text[0]);
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'a' && c <= 'z') {
      if (n + 1 > kMax) return std::nullopt;
      buf[n++] = c;
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      // A new word takes two bytes, so text within the length limit can still outgrow the buffer.
      if (n + 2 > kMax) return std::nullopt;
      buf[n++] = '_';
      buf[n++] = lower(c);
    } else {
      return std::nullopt;
    }
  }
  return fromName({buf.data(), n});
}

}  // namespace nuvix::input::key
