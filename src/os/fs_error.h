// Errors of file-system calls, as values.
//
// The core names file-system failures by what went wrong rather than by errno, so that
// log lines read "error.AccessDenied" and callers can match on a small enum.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuvix::os {

enum class FsError : uint8_t {
  AccessDenied,
  BadPathName,
  DirNotEmpty,
  DiskQuota,
  FileBusy,
  FileNotFound,
  FileSystem,
  InputOutput,
  IsDir,
  NameTooLong,
  NoSpaceLeft,
  NotDir,
  PathAlreadyExists,
  ProcessFdQuotaExceeded,
  ReadOnlyFileSystem,
  SymLinkLoop,
  SystemFdQuotaExceeded,
  SystemResources,
  Unexpected,
};

std::string_view errorName(FsError e);

// The error an errno value of open, mkdir, unlink and their *at forms stands for.
FsError fsErrorFromErrno(int err);

}  // namespace nuvix::os
