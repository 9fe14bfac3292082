// The outcome of a command-line action: an exit status, or an error that the dispatcher
// logs as "error." and the error's name before it exits with status 1.
#pragma once

#include <cstdint>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::cli {

// An error is its name: the core's areas name their errors alike (OutOfMemory,
// FileNotFound, …), so an error of any area passes through an action by its name.
struct Error {
  std::string_view name = "Unexpected";
  friend bool operator==(const Error& a, const Error& b) { return a.name == b.name; }
};
inline std::string_view errorName(Error e) {
  return e.name;
}

namespace errors {
inline constexpr Error ActionHelpRequested{"ActionHelpRequested"};
inline constexpr Error InvalidField{"InvalidField"};
inline constexpr Error ValueRequired{"ValueRequired"};
inline constexpr Error InvalidValue{"InvalidValue"};
inline constexpr Error OutOfMemory{"OutOfMemory"};
inline constexpr Error WriteFailed{"WriteFailed"};
inline constexpr Error NoSpaceLeft{"NoSpaceLeft"};
}  // namespace errors

// The exit status of an action, or its error.
using Outcome = Result<uint8_t, Error>;

}  // namespace nuvix::cli
