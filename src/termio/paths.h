// Paths the child-side preparation composes: built in a fixed 1024-byte buffer (a path
// that does not fit is NoSpaceLeft) and tested by opening them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "datastruct/result.h"
#include "os/fs_error.h"
#include "termio/env_map.h"

namespace nuvix::termio::paths {

inline constexpr size_t kBufferSize = 1024;

// The pieces joined, or NoSpaceLeft when they take more than kBufferSize bytes.
Result<std::string, Error> join(std::initializer_list<std::string_view> pieces);

// Whether the path opens as a directory (openat with O_DIRECTORY | O_CLOEXEC), or as a
// file. A path of kBufferSize bytes or more is NameTooLong.
Result<void, os::FsError> openDir(const std::string& path);
Result<void, os::FsError> openFile(const std::string& path);

}  // namespace nuvix::termio::paths
