// Small text helpers for UTF-8: Unicode white space at the ends, line breaks, lower case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmoterm::runtime {

// `text` without white space and line breaks (tab, LF, VT, FF, CR, U+0085 and every
// Unicode space, line or paragraph separator) at either end.
std::string_view trimUnicodeSpace(std::string_view text);
// The stretches of text between line breaks (LF, CR, CR LF as one, VT, FF, U+0085,
// U+2028, U+2029), empty ones dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text);
// ASCII letters lowered; other bytes kept.
std::string asciiLower(std::string_view text);
// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);
// The whole of a small UTF-8 text file (at most 1 MiB): true with the text in `out`, or
// false with the reason in `error` (the system's words, "file too large" or "not valid
// UTF-8").
bool readUtf8File(const std::string& path, std::string& out, std::string& error);
// Whether an environment switch's value means on: trimmed and lowered, "1", "true",
// "yes" or "on". Null (unset) is off.
bool isSwitchOn(const char* value);

}  // namespace velmoterm::runtime
