// The child side of the surface's I/O: what a child running the command would be given
// (environment, arguments, working directory, shell integration). No child is started
// on this platform; the preparation runs once per surface for its checks and log lines,
// and the record lives until the surface is freed.
#include "os/log.h"
#include "os/resourcesdir.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

constexpr log::Scoped kLog{"surface"};
constexpr log::Scoped kExecLog{"io_exec"};

// The process environment less what a child must not inherit from this process.
termio::EnvMap childEnvironment() {
  termio::EnvMap env;
  if (auto got = termio::EnvMap::fromProcess(); !got) {
    kLog.warn("error getting env map for surface err={}", got.error());
    if (auto again = termio::EnvMap::fromProcess(); again) env = std::move(*again);
  } else {
    env = std::move(*got);
    if (env.get("__XCODE_BUILT_PRODUCTS_DIR_PATHS") != nullptr) {
      for (const char* name : {"__XCODE_BUILT_PRODUCTS_DIR_PATHS", "__XPC_DYLD_LIBRARY_PATH",
                               "DYLD_FRAMEWORK_PATH", "DYLD_INSERT_LIBRARIES", "DYLD_LIBRARY_PATH",
                               "LD_LIBRARY_PATH", "SECURITYSESSIONID", "XPC_SERVICE_NAME"})
        env.remove(name);
    }
    env.remove("NUVIX_MAC_LAUNCH_SOURCE");
    env.remove("LANGUAGE");
  }
  env.remove("NUVIX_LOG");
  return env;
}

}  // namespace

void Surface::prepareSubprocess(const config::Config& config) {
  termio::exec::SubprocessOptions o;
  const std::optional<config::Command>& command =
      first_ && config.initial_command ? config.initial_command : config.command;
  if (command) {
    auto copy = termio::Command::from(*command);
    if (!copy) {
      kExecLog.warn("error preparing the command err={}", copy.error());
      return;
    }
    o.command = std::move(*copy);
  }
  o.environment = childEnvironment();
  for (const config::RepeatableStringMap::Entry& e : config.env.list)
    o.env_overrides.emplace_back(std::string(e.key), std::string(e.value));
  if (config.working_directory && !config.working_directory->empty())
    o.working_directory = std::string(*config.working_directory);
  if (auto dir = os::resourcesdir::find(); dir && *dir) o.resources_dir = std::move(**dir);
  o.term = std::string(config.term);
  o.shell_integration = config.shell_integration;
  o.features = config.shell_integration_features;
  // A record nobody starts a child from costs the surface nothing when it cannot be made.
  auto prepared = termio::exec::Subprocess::init(o);
  if (!prepared) {
    kExecLog.warn("error preparing the subprocess err={}", prepared.error());
    return;
  }
  subprocess_.emplace(std::move(*prepared));
}

}  // namespace nuvix::surface
