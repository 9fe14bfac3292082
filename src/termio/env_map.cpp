/*
 * Keeps an environment as an ordered map of owned strings, filled from the process environment and
 * then edited by name. Lookups take a string_view directly, because the map's transparent
 * comparison needs no temporary key.
 */
#include "termio/env_map.h"

#include <new>

extern char** environ;

namespace nuvix::termio {

std::string_view errorName(Error e) {
  switch (e) {
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::NoSpaceLeft:
      return "NoSpaceLeft";
    case Error::NameTooLong:
      return "NameTooLong";
    case Error::WriteFailed:
      return "WriteFailed";
  }
  return "OutOfMemory";
}

Result<EnvMap, Error> EnvMap::fromProcess() {
  EnvMap env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    // Entries without a name or without '=' are skipped. The first '=' splits, so "A=b=c" gives A
    // the value "b=c"; a repeated name keeps its last value.
    if (eq == std::string_view::npos || eq == 0) continue;
    if (auto put = env.put(entry.substr(0, eq), entry.substr(eq + 1)); !put)
      return Err(put.error());
  }
  return env;
}

Result<void, Error> EnvMap::put(std::string_view name, std::string_view value) {
  try {
    if (auto it = map_.find(name); it != map_.end())
      it->second.assign(value);
    else
      map_.emplace(std::string(name), std::string(value));
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  return ok();
}

void EnvMap::remove(std::string_view name) {
  if (auto it = map_.find(name); it != map_.end()) map_.erase(it);
}

// The pointer refers into the map: a later put() of the same name changes the text behind it, and
// remove() ends it.
const std::string* EnvMap::get(std::string_view name) const {
  const auto it = map_.find(name);
  return it == map_.end() ? nullptr : &it->second;
}

}  // namespace nuvix::termio
