// The outcome of a command-line action: an exit status, or an error that the dispatcher
// logs as "error." and the error's name before it exits with status 1.
#pragma once

#include <cstdint>
#include <string>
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
// The reader of standard output went away (EPIPE): the action ends without a word, as
// a tool in a pipeline does when the program after it has read enough.
inline constexpr Error BrokenPipe{"BrokenPipe"};
}  // namespace errors

// What a failed action names beyond its error (the argument it could not take), for the
// message the entry prints; empty when there is nothing to add.
void setFailureDetail(std::string detail);
std::string_view failureDetail();

// The exit status of an action, or its error.
using Outcome = Result<uint8_t, Error>;

}  // namespace nuvix::cli
