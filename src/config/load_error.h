// The errors of loading a configuration: running out of memory, and what opening,
// reading and resolving files can go wrong with.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/error.h"
#include "os/fs_error.h"

namespace nuvix::config {

// X(name): the file-system errors first, in the order of os::FsError.
#define NUVIX_CONFIG_LOAD_ERRORS(X) \
  X(AccessDenied)                   \
  X(BadPathName)                    \
  X(DirNotEmpty)                    \
  X(DiskQuota)                      \
  X(FileBusy)                       \
  X(FileNotFound)                   \
  X(FileSystem)                     \
  X(InputOutput)                    \
  X(IsDir)                          \
  X(NameTooLong)                    \
  X(NoSpaceLeft)                    \
  X(NotDir)                         \
  X(PathAlreadyExists)              \
  X(ProcessFdQuotaExceeded)         \
  X(ReadOnlyFileSystem)             \
  X(SymLinkLoop)                    \
  X(SystemFdQuotaExceeded)          \
  X(SystemResources)                \
  X(Unexpected)                     \
  X(OutOfMemory)                    \
  X(FileOpenFailed)                 \
  X(NotAFile)                       \
  X(FileIsEmpty)                    \
  X(ReadFailed)                     \
  X(NoHomeDir)                      \
  X(BufferTooSmall)

enum class LoadError : uint8_t {
#define NUVIX_CONFIG_LOAD_ERROR_ENUMERATOR(name) name,
  NUVIX_CONFIG_LOAD_ERRORS(NUVIX_CONFIG_LOAD_ERROR_ENUMERATOR)
#undef NUVIX_CONFIG_LOAD_ERROR_ENUMERATOR
};
std::string_view errorName(LoadError e);

// The same error as a load error (file-system errors keep their names).
LoadError loadError(os::FsError e);
// Errors of the value parsers that end a load: OutOfMemory, ReadFailed.
LoadError loadError(Error e);
// The error an errno value stands for.
LoadError loadErrorFromErrno(int err);

}  // namespace nuvix::config
