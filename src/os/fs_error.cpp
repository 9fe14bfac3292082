/*
 * Turns errno values into a small error enum and the enum into names for logs. The two functions
 * are independent, stateless lookups: a caller converts errno right after a failed call, keeps the
 * FsError, and asks for its name only when it needs text. The conversion goes one way, since
 * several errno values share one error.
 */
#include "os/fs_error.h"

#include <cerrno>

namespace nuvix::os {

// The views point at string literals, so they stay valid for the whole run and can be kept without
// copying.
std::string_view errorName(FsError e) {
  switch (e) {
    case FsError::AccessDenied:
      return "AccessDenied";
    case FsError::BadPathName:
      return "BadPathName";
    case FsError::DirNotEmpty:
      return "DirNotEmpty";
    case FsError::DiskQuota:
      return "DiskQuota";
    case FsError::FileBusy:
      return "FileBusy";
    case FsError::FileNotFound:
      return "FileNotFound";
    case FsError::FileSystem:
      return "FileSystem";
    case FsError::InputOutput:
      return "InputOutput";
    case FsError::IsDir:
      return "IsDir";
    case FsError::NameTooLong:
      return "NameTooLong";
    case FsError::NoSpaceLeft:
      return "NoSpaceLeft";
    case FsError::NotDir:
      return "NotDir";
    case FsError::PathAlreadyExists:
      return "PathAlreadyExists";
    case FsError::ProcessFdQuotaExceeded:
      return "ProcessFdQuotaExceeded";
    case FsError::ReadOnlyFileSystem:
      return "ReadOnlyFileSystem";
    case FsError::SymLinkLoop:
      return "SymLinkLoop";
    case FsError::SystemFdQuotaExceeded:
      return "SystemFdQuotaExceeded";
    case FsError::SystemResources:
      return "SystemResources";
    case FsError::Unexpected:
      return "Unexpected";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Unexpected";
}

// Expects the positive errno value; 0 or a negated code such as -ENOENT falls through to
// Unexpected. EACCES and EPERM merge into AccessDenied, and EBUSY and ETXTBSY into FileBusy, while
// the two descriptor limits stay apart: EMFILE is the process's own, ENFILE the whole system's.
FsError fsErrorFromErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return FsError::AccessDenied;
    case EINVAL:
      return FsError::BadPathName;
    case ENOTEMPTY:
      return FsError::DirNotEmpty;
    case EDQUOT:
      return FsError::DiskQuota;
    case EBUSY:
    case ETXTBSY:
      return FsError::FileBusy;
    case ENOENT:
      return FsError::FileNotFound;
    case EUCLEAN:
      return FsError::FileSystem;
    case EIO:
      return FsError::InputOutput;
    case EISDIR:
      return FsError::IsDir;
    case ENAMETOOLONG:
      return FsError::NameTooLong;
    case ENOSPC:
      return FsError::NoSpaceLeft;
    case ENOTDIR:
      return FsError::NotDir;
    case EEXIST:
      return FsError::PathAlreadyExists;
    case EMFILE:
      return FsError::ProcessFdQuotaExceeded;
    case EROFS:
      return FsError::ReadOnlyFileSystem;
    case ELOOP:
      return FsError::SymLinkLoop;
    case ENFILE:
      return FsError::SystemFdQuotaExceeded;
    case ENOMEM:
      return FsError::SystemResources;
    default:
      return FsError::Unexpected;
  }
}

}  // namespace nuvix::os
