// Shell integration: whether and how the child's shell loads the core's integration
// scripts from the resources directory, and the variables those scripts read.
//
// The shell comes from the configured mode or, for `detect`, from the command's
// executable name. bash gets its command rewritten (ENV points at the script, "--posix"
// makes bash read it); elvish and fish find theirs through XDG_DATA_DIRS; zsh through
// ZDOTDIR. NUVIX_SHELL_FEATURES names the enabled features.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/keys.h"
#include "datastruct/result.h"
#include "termio/command.h"
#include "termio/env_map.h"

namespace nuvix::termio::shell_integration {

enum class Shell : uint8_t { bash, elvish, fish, zsh };
std::string_view enumName(Shell s);

struct Integration {
  std::optional<Shell> shell;  // none: not integrated
  Command command;             // the command to run
};

// Puts NUVIX_SHELL_FEATURES ("cursor,path,title"); nothing when no feature is enabled.
Result<void, Error> setupFeatures(EnvMap& env, const config::ShellIntegrationFeatures& features);

// Points XDG_DATA_DIRS first at <resources>/shell-integration when that directory opens.
// Returns whether it did; NoSpaceLeft when the path does not fit.
Result<bool, Error> setupXdgDataDirs(std::string_view resources_dir, EnvMap& env);

// The whole step: selection, per-shell set-up, features and the outcome's log line.
Result<Integration, Error> setup(std::optional<std::string_view> resources_dir,
                                 const Command& command, EnvMap& env, config::ShellIntegration mode,
                                 const config::ShellIntegrationFeatures& features);

// The detected shell name of a command: its executable's last path component.
std::string_view executableName(const Command& command);

}  // namespace nuvix::termio::shell_integration
