/*
 * Answers questions about the build from the macros NUVIX_BUILD_MODE, NUVIX_VERSION_STRING and
 * NUVIX_APP_ID, which are fixed at compile time.
 */
#include "global/build_info.h"

namespace nuvix::global {

std::string_view enumName(BuildMode mode) {
  switch (mode) {
    case BuildMode::Debug:
      return "Debug";
    case BuildMode::ReleaseSafe:
      return "ReleaseSafe";
    case BuildMode::ReleaseFast:
      return "ReleaseFast";
    case BuildMode::ReleaseSmall:
      return "ReleaseSmall";
  }
  // Covers a value outside the enumerators, which the unchecked cast in buildMode could yield.
  return "ReleaseFast";
}

BuildMode buildMode() {
  // The macro's number must follow the values of BuildMode: 2 means ReleaseFast.
  return static_cast<BuildMode>(NUVIX_BUILD_MODE);
}

std::string_view version() {
  return NUVIX_VERSION_STRING;
}

const char* appId() {
  return NUVIX_APP_ID;
}

}  // namespace nuvix::global
