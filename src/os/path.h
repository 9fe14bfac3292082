// Pure path text operations (nothing is opened).
#pragma once

#include <string_view>

namespace nuvix::os {

// The directory part of `path`: up to its last slash, trailing slashes ignored; "/" when
// that slash is the first character; empty when there is none.
inline std::string_view parentDirectory(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace nuvix::os
