// What the build says about itself: the version text, the optimisation mode and the
// application identifier (the system-log subsystem and the translation domain).
#pragma once

#include <cstdint>
#include <string_view>

namespace nuvix::global {

enum class BuildMode : uint8_t { Debug = 0, ReleaseSafe = 1, ReleaseFast = 2, ReleaseSmall = 3 };
std::string_view enumName(BuildMode mode);

BuildMode buildMode();
std::string_view version();
// NUL-terminated.
const char* appId();

}  // namespace nuvix::global
