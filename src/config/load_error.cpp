/*
 * Folds file-system, parser and errno failures into LoadError and spells its names from one macro
 * list.
 */
#include "config/load_error.h"

namespace nuvix::config {

std::string_view errorName(LoadError e) {
  switch (e) {
#define NUVIX_CONFIG_LOAD_ERROR_NAME(name) \
  case LoadError::name:                    \
    return #name;
    NUVIX_CONFIG_LOAD_ERRORS(NUVIX_CONFIG_LOAD_ERROR_NAME)
#undef NUVIX_CONFIG_LOAD_ERROR_NAME
  }
  return "Unexpected";
}

LoadError loadError(os::FsError e) {
  // The file-system errors come first in the same order.
  static_assert(static_cast<int>(os::FsError::Unexpected) ==
                static_cast<int>(LoadError::Unexpected));
  // Both lists must change together: the assertion compares one position, so two earlier names
  // swapped in one list would still compile.
  return static_cast<LoadError>(static_cast<uint8_t>(e));
}

LoadError loadError(Error e) {
  return e == Error::ReadFailed ? LoadError::ReadFailed : LoadError::OutOfMemory;
}

LoadError loadErrorFromErrno(int err) {
  return loadError(os::fsErrorFromErrno(err));
}

}  // namespace nuvix::config
