// The process environment the core expects, prepared once before the core starts and
// before any thread does (SDL's included): XDG_CONFIG_HOME names the core's own
// configuration home inside the app's data folder, HOME is set when missing, and
// NUVIX_RESOURCES_DIR names the core's resources shipped with the app.
#pragma once

#include <optional>
#include <string>

namespace velmoterm::runtime {

// Where the app keeps its data and finds its resources.
struct AppPaths {
  // The app's data folder ($XDG_DATA_HOME/velmoterm, else ~/.local/share/velmoterm);
  // none when neither variable gives one.
  std::optional<std::string> applicationSupport;
  // The app's resource folder (<executable>/../share/velmoterm); none when unknown.
  std::optional<std::string> resources;
  // The home directory to give HOME when it is unset (the user entry's).
  std::string homeDirectory;

  // The paths of this process, from the environment and the executable's place.
  static AppPaths forProcess();
  // The core's resource folder: <resources>/nuvix.
  std::optional<std::string> coreResources() const;
};

// Creates <applicationSupport>/nuvix-xdg and points XDG_CONFIG_HOME at it, sets HOME
// when unset, and points NUVIX_RESOURCES_DIR at the core's resource folder when that
// holds "themes". Every failure is logged; none stops the start-up.
void configureEmbeddedEnvironment(const AppPaths& paths);

}  // namespace velmoterm::runtime
