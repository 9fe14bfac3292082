// A URL parsed far enough to summarise it and to decide whether to open it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoterm::runtime {

struct ParsedUrl {
  std::string scheme;               // as written; empty for a relative reference
  std::optional<std::string> host;  // none without an authority or with an empty host
  bool hasQuery = false;
};

// None when the text is no URL: it holds a control character, a space or one of
// " < > \ ^ ` { | }, a "%" not followed by two hex digits, a second "#", a scheme that is
// not a letter followed by letters, digits, "+", "-" or ".", or a port that is not a
// number.
std::optional<ParsedUrl> parseUrl(std::string_view text);

}  // namespace velmoterm::runtime
