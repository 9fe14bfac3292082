/*
 * Holds the argument vector and the resources directory in process-wide variables, with no lock
 * around the setters, so set both before other threads read them.
 */
#include "config/process.h"

#include <mutex>

#include "os/log.h"
#include "os/resourcesdir.h"

namespace nuvix::config::process {

namespace {

int g_argc = 0;
const char* const* g_argv = nullptr;

std::once_flag g_resources_once;
bool g_resources_set = false;
std::optional<std::string> g_resources_dir;

}  // namespace

void setArgs(int argc, const char* const* argv) {
  g_argc = argv == nullptr || argc < 0 ? 0 : argc;
  g_argv = argv;
}

std::span<const char* const> args() {
  if (g_argv == nullptr) return {};
  return {g_argv, static_cast<size_t>(g_argc)};
}

void setResourcesDir(std::optional<std::string> dir) {
  g_resources_dir = std::move(dir);
  // Set even when the value is nothing, so a recorded absence also suppresses the search.
  g_resources_set = true;
}

std::optional<std::string_view> resourcesDir() {
  std::call_once(g_resources_once, [] {
    if (g_resources_set) return;
    auto found = os::resourcesdir::find();
    if (!found) {
      log::unscoped.warn("error finding resources directory err={}", found.error());
      // The once flag is spent here too: a failed search is not repeated.
      return;
    }
    g_resources_dir = std::move(*found);
  });
  if (!g_resources_dir) return std::nullopt;
  return std::string_view{*g_resources_dir};
}

}  // namespace nuvix::config::process
