/*
 * Answers two questions about key text in UTF-8: whether it begins with a letter, and what it is
 * in upper case. The first decodes one scalar by hand and asks ICU for its class; the second runs
 * ICU's case mapping through a map shared by the whole process. Failures are never reported:
 * undecodable text is no letter, and text that cannot be mapped comes back unchanged.
 */
#include "keyboard/key_text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <memory>

namespace velmoterm::keyboard {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale's case map (no Turkish or Lithuanian rules); none when ICU refuses.
const UCaseMap* rootCaseMap() {
  // Opened once, on first use; a failure is kept too, so later calls get null without another try.
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) {
      ucasemap_close(m);
      m = nullptr;
    }
    return std::unique_ptr<UCaseMap, CaseMapCloser>(m);
  }();
  return map.get();
}

// The first scalar of well-formed UTF-8; none for empty or ill-formed text.
}  // namespace

std::optional<char32_t> firstScalar(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // Lead bytes C0 and C1 are left out because they could only begin overlong forms, and those
  // above F4 because they pass U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1Fu, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0Fu, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0u) != 0x80u) return std::nullopt;
    // Each following byte adds six bits: C3 A9 gives 3, then 3 × 64 + 0x29 = 0xE9.
    value = (value << 6) | (b & 0x3Fu);
  }
  // Turns away overlong forms (E0 80 80 decodes to 0, under 0x800), surrogates and values past the
  // last scalar. Bytes after the first scalar are not checked.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return value;
}

bool beginsWithLetter(std::string_view text) {
  const std::optional<char32_t> first = firstScalar(text);
  return first && u_isalpha(static_cast<UChar32>(*first));
}

std::string upperCased(std::string_view text) {
  const UCaseMap* map = rootCaseMap();
  if (text.empty() || map == nullptr) return std::string(text);
  const auto inLength = static_cast<int32_t>(text.size());
  // Full upper case grows a scalar to at most three, each no longer than four bytes.
  std::string out(text.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucasemap_utf8ToUpper(map, out.data(), static_cast<int32_t>(out.size()),
                                        text.data(), inLength, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow ICU returns the length it needs, so the second call gets exactly that. The
    // status must be reset first, as ICU does nothing when handed a failure.
    out.assign(static_cast<size_t>(length), '\0');
    status = U_ZERO_ERROR;
    length = ucasemap_utf8ToUpper(map, out.data(), length, text.data(), inLength, &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  // Cuts the spare zero bytes off the buffer, which would otherwise stay in the string.
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace velmoterm::keyboard
