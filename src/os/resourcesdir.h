// Where the core's resources (terminfo, themes, shell integration) live.
//
// $NUVIX_RESOURCES_DIR names the directory when it is set and not empty. Otherwise the
// directories from the executable's own up to the root are tried: the first that holds
// Contents/Resources or share with the core's terminfo entry gives
// <dir>/Contents/Resources/nuvix or <dir>/share/nuvix.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::os::resourcesdir {

enum class Error : uint8_t { NoSpaceLeft, OutOfMemory };
std::string_view errorName(Error e);

inline constexpr size_t kBufferSize = 1024;
using Buffer = std::array<char, kBufferSize>;

// Writes base/sub/sentinel into `buffer`; when that path exists, returns base/sub (a
// view into the buffer), else nothing. NoSpaceLeft when the text does not fit.
Result<std::optional<std::string_view>, Error> maybeDir(Buffer& buffer, std::string_view base,
                                                        std::string_view sub,
                                                        std::string_view sentinel);

// The resources directory, or nothing when none is found.
Result<std::optional<std::string>, Error> find();

namespace detail {
// find() walking up from the given executable path (already resolved), ignoring the
// environment.
Result<std::optional<std::string>, Error> walkFrom(std::string_view executable);
}  // namespace detail

}  // namespace nuvix::os::resourcesdir
