// Small text helpers of the transcription library.
#pragma once

#include <string>
#include <string_view>

namespace velmoterm::transcription {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF).
bool isValidUtf8(std::string_view text);

// `text` cut to at most `max_bytes` bytes at a character boundary, followed by "…" when
// something was cut.
std::string truncatedForDisplay(std::string_view text, size_t max_bytes);

// `text` with every occurrence of `needle` (when not empty) replaced by `replacement`.
std::string replacingAll(std::string_view text, std::string_view needle,
                         std::string_view replacement);

// `text` as one URL path segment: every byte but the unreserved characters, the
// sub-delimiters, ":" and "@" is percent-encoded, and so are the dots of a segment that is
// "." or "..", so that the text can neither add a segment nor climb out of its folder.
std::string percentEncodedPathSegment(std::string_view text);

// A fresh random (version 4) UUID in upper-case text form: 36 characters, hexadecimal
// digits in groups of 8, 4, 4, 4 and 12 separated by hyphens.
std::string randomUuidString();

}  // namespace velmoterm::transcription
