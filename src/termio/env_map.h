// The environment prepared for a child: names to values, each an owned copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::termio {

enum class Error : uint8_t { OutOfMemory, NoSpaceLeft, NameTooLong, WriteFailed };
std::string_view errorName(Error e);

class EnvMap {
 public:
  // The current process environment.
  static Result<EnvMap, Error> fromProcess();

  // Sets `name` to `value`, replacing a value that is there. OutOfMemory on failure.
  Result<void, Error> put(std::string_view name, std::string_view value);
  // Removes `name`; an absent name changes nothing.
  void remove(std::string_view name);
  // The value of `name`, or nullptr.
  const std::string* get(std::string_view name) const;

  size_t size() const { return map_.size(); }
  const std::map<std::string, std::string, std::less<>>& entries() const { return map_; }

 private:
  std::map<std::string, std::string, std::less<>> map_;
};

}  // namespace nuvix::termio
