/*
 * Finds the resources directory from the environment or by probing upwards from the running
 * executable. find() returns a non-empty variable as it stands, without checking that the
 * directory exists; otherwise it resolves /proc/self/exe and passes the path to walkFrom(). That
 * takes each parent directory in turn and asks maybeDir() about the probes until one exists. All
 * probes share one stack buffer, so a hit is copied into a string before it is returned.
 */
#include "os/resourcesdir.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nuvix::os::resourcesdir {

std::string_view errorName(Error e) {
  switch (e) {
    case Error::NoSpaceLeft:
      return "NoSpaceLeft";
    case Error::OutOfMemory:
      return "OutOfMemory";
  }
  return "NoSpaceLeft";
}

Result<std::optional<std::string_view>, Error> maybeDir(Buffer& buffer, std::string_view base,
                                                        std::string_view sub,
                                                        std::string_view sentinel) {
  // base "/" sub "/" sentinel and the terminating NUL.
  const size_t dir_len = base.size() + 1 + sub.size();
  // For "/usr", "share" and "terminfo/n/nuvix", dir_len is 10 and total 27, so the buffer needs 28
  // bytes.
  const size_t total = dir_len + 1 + sentinel.size();
  if (total + 1 > buffer.size()) return Err(Error::NoSpaceLeft);
  // copy_n, unlike memcpy, is defined for the empty base of the root (a null data()).
  char* p = buffer.data();
  std::copy_n(base.data(), base.size(), p);
  p[base.size()] = '/';
  std::copy_n(sub.data(), sub.size(), p + base.size() + 1);
  p[dir_len] = '/';
  std::copy_n(sentinel.data(), sentinel.size(), p + dir_len + 1);
  p[total] = '\0';
  // Any failure counts as absent, including a directory that may not be searched.
  if (::faccessat(AT_FDCWD, p, F_OK, 0) != 0) return std::optional<std::string_view>{};
  // The view leaves out the sentinel, giving "/usr/share", and holds only until the buffer is
  // written again.
  return std::optional<std::string_view>{std::string_view{p, dir_len}};
}

Result<std::optional<std::string>, Error> find() {
  const char* env = std::getenv("NUVIX_RESOURCES_DIR");
  if (env != nullptr && env[0] != '\0') {
    try {
      return std::optional<std::string>{std::string(env)};
    } catch (const std::bad_alloc&) {
      return Err(Error::OutOfMemory);
    }
  }
  char resolved[PATH_MAX];
  if (::realpath("/proc/self/exe", resolved) == nullptr) return std::optional<std::string>{};
  // An executable path longer than the probe buffer counts as nothing found, not as an error.
  if (std::strlen(resolved) > kBufferSize) return std::optional<std::string>{};
  return detail::walkFrom(resolved);
}

namespace detail {

Result<std::optional<std::string>, Error> walkFrom(std::string_view executable) {
  struct Probe {
    std::string_view sub;
    std::string_view sentinel;
  };
  // Order matters: within one directory Contents/Resources wins over share.
  static constexpr Probe kProbes[] = {
      {"Contents/Resources", "terminfo/n/nuvix"},
      {"Contents/Resources", "terminfo/x/xterm-nuvix"},
      {"share", "terminfo/n/nuvix"},
      {"share", "terminfo/x/xterm-nuvix"},
  };
  auto trimSlashes = [](std::string_view s) {
    while (s.size() > 1 && s.back() == '/')
      s.remove_suffix(1);
    return s;
  };
  // The directory holding the executable, then each parent; "/" is the last one.
  auto parent = [&](std::string_view s) -> std::optional<std::string_view> {
    s = trimSlashes(s);
    if (s == "/") return std::nullopt;
    const size_t slash = s.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return slash == 0 ? std::string_view{"/"} : s.substr(0, slash);
  };
  Buffer buffer;
  // "/usr/bin/nuvix" tries "/usr/bin", "/usr" and "/"; parent("/") is empty and ends the loop.
  for (auto dir = parent(executable); dir; dir = parent(*dir)) {
    // The root is written as the empty base so that paths start with a single "/".
    const std::string_view base = *dir == "/" ? std::string_view{} : *dir;
    for (const auto& probe : kProbes) {
      auto hit = maybeDir(buffer, base, probe.sub, probe.sentinel);
      // NoSpaceLeft ends the whole walk; only an absent path moves on to the next probe.
      if (!hit) return Err(hit.error());
      if (!*hit) continue;
      try {
        std::string out(**hit);
        out += "/nuvix";
        return std::optional<std::string>{std::move(out)};
      } catch (const std::bad_alloc&) {
        return Err(Error::OutOfMemory);
      }
    }
  }
  return std::optional<std::string>{};
}

}  // namespace detail

}  // namespace nuvix::os::resourcesdir
