/*
 * Decides whether text clicked in the terminal may be opened, refusing whatever it does not
 * recognise. The text is first sorted by scheme, then each accepted form passes its own check
 * before it is returned unchanged. No state is kept; the file system is consulted only for bare
 * paths.
 */
#include "surface/link_open.h"

#include <sys/stat.h>

namespace nuvix::surface {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The URL's scheme in lower case (RFC 3986: a letter, then letters, digits, "+", "-"
// or "."), or none when the text has no scheme.
std::optional<std::string> schemeOf(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return std::nullopt;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') {
      std::string scheme;
      for (size_t j = 0; j < i; ++j)
        scheme.push_back(lower(s[j]));
      return scheme;
    }
    // Any other character before the first colon means there is no scheme: "src/a.c:12" stops at
    // the slash and is then refused as a relative path, while "a.c:12" yields the unknown scheme
    // "a.c".
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }
  return std::nullopt;
}

bool hasControl(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

bool localFileExists(const std::string& path) {
  // Any successful stat counts, so a directory passes and a dangling symbolic link does not.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> linkOpenTarget(std::string_view link) {
  if (link.empty()) return std::nullopt;
  const std::optional<std::string> scheme = schemeOf(link);
  if (!scheme) {
    // A bare path: only an absolute one, and only when it names a file here.
    if (link[0] != '/' || hasControl(link)) return std::nullopt;
    std::string path(link);
    if (!localFileExists(path)) return std::nullopt;
    return path;
  }
  if (*scheme == "http" || *scheme == "https") {
    const std::string_view rest = link.substr(scheme->size());
    if (rest.size() <= 3 || rest.substr(0, 3) != "://") return std::nullopt;
    return std::string(link);
  }
  if (*scheme == "mailto") return std::string(link);
  if (*scheme != "file") return std::nullopt;
  std::string_view rest = link.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    std::string host_lower;
    for (char c : host)
      host_lower.push_back(lower(c));
    if (!host_lower.empty() && host_lower != "localhost") return std::nullopt;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  return std::string(link);
}

}  // namespace nuvix::surface
