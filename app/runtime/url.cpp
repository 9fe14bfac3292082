/*
 * Works on views into the caller's text and copies a part only once it is accepted. The whole text
 * is scanned for forbidden characters first, then the scheme is cut off the front, then the query
 * is looked for, and last the authority is split into host and port. An error in one of these
 * steps returns none for the whole URL. Empty text passes and gives an empty result.
 */
#include "runtime/url.h"

#include <cctype>

namespace velmoterm::runtime {

namespace {

bool isAlpha(char c) {
  // The cast matters: the cctype functions are undefined for negative values, which a plain char
  // can hold for bytes above 0x7F.
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool allowedCharacters(std::string_view t) {
  bool fragment = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c <= 0x20 || c == 0x7F) return false;
    switch (c) {
      case '"':
      case '<':
      case '>':
      case '\\':
      case '^':
      case '`':
      case '{':
      case '|':
      case '}':
        return false;
      case '%':
        // Both digits must lie inside the text: "%41" passes, "%4" at the end does not.
        if (i + 2 >= t.size() || !isHex(t[i + 1]) || !isHex(t[i + 2])) return false;
        break;
      case '#':
        if (fragment) return false;
        fragment = true;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::optional<ParsedUrl> parseUrl(std::string_view text) {
  if (!allowedCharacters(text)) return std::nullopt;
  ParsedUrl url;
  std::string_view rest = text;
  const size_t colon = rest.find(':');
  const size_t delim = rest.find_first_of("/?#");
  // A colon counts as the end of a scheme only before the first "/", "?" or "#", so "a/b:c" is
  // relative, while "host:22" yields the scheme "host".
  if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim)) {
    const std::string_view scheme = rest.substr(0, colon);
    if (scheme.empty() || !isAlpha(scheme.front())) return std::nullopt;
    for (char c : scheme)
      if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    url.scheme = std::string(scheme);
    rest.remove_prefix(colon + 1);
  }
  const size_t hash = rest.find('#');
  // Without a "#" the length is npos and the view covers everything. A "?" after the "#" belongs
  // to the fragment and sets no query.
  const std::string_view beforeFragment = rest.substr(0, hash);
  url.hasQuery = beforeFragment.find('?') != std::string_view::npos;
  if (rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // User information is dropped up to the last "@": "u@x@h" leaves "h".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // Brackets keep the colons of an IPv6 address out of the port search: "[::1]:22" gives the
    // host "::1" and the port "22".
    if (!authority.empty() && authority.front() == '[') {
      const size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(1, close - 1);
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else if (const size_t c = authority.rfind(':'); c != std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
    // An empty port, as in "h:", passes; its range is not checked.
    for (char c : port)
      if (!isDigit(c)) return std::nullopt;
    if (!host.empty()) url.host = std::string(host);
  }
  return url;
}

}  // namespace velmoterm::runtime
