// What the configuration reads of the process: the argument vector the core was started
// with and the core's resources directory.
//
// The core's start-up records both once, before any configuration loads; until then
// the argument vector is empty and the resources directory is looked up on first use
// ($NUVIX_RESOURCES_DIR, else the walk from the executable). Tests set them directly.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuvix::config::process {

// The vector is kept, not copied: it must stay valid for the life of the process (or
// until it is replaced). Element 0 is the program name.
void setArgs(int argc, const char* const* argv);
std::span<const char* const> args();

// Records the resources directory (nothing: there is none).
void setResourcesDir(std::optional<std::string> dir);
// The recorded directory, or the result of looking it up once.
std::optional<std::string_view> resourcesDir();

}  // namespace nuvix::config::process
