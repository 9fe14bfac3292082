// Reading the app's settings files: the JSON settings and the secret files beside it.
#pragma once

#include <cstdint>
#include <string>

#include "datastruct/result.h"

namespace velmoterm::ssh {

enum class FileError : uint8_t { Missing, Unreadable, TooOpen };
std::string_view errorName(FileError e);

// The whole content of a regular file (at most 1 MiB); anything else (a FIFO, a device,
// a folder) is Unreadable, without waiting.
nuvix::Result<std::string, FileError> readSettingsFile(const std::string& path);
// As readSettingsFile, but refused with TooOpen when group or others may read or write the
// file.
// Intermediate buffers are wiped; the caller owns (and should wipe) the result.
nuvix::Result<std::string, FileError> readSecretFile(const std::string& path);

}  // namespace velmoterm::ssh
