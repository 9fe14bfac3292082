// How the actions obtain a configuration: the built-in defaults, or the full load the
// core does at start-up.
#pragma once

#include <span>
#include <string_view>

#include "cli/error.h"
#include "cli/writer.h"
#include "config/config.h"

namespace nuvix::cli {

// Defaults, the default files, the process's arguments, the files they include, then
// finalisation. The caller releases the record with deinit().
Result<config::Config, Error> loadConfig();
// The defaults alone (nothing read, not finalised).
Result<config::Config, Error> defaultConfig();

// Writes the problems the load recorded to `err`, one per line after `prefix`, except
// those about the action's own options (the loader reads the same arguments as the
// action).
Result<void, Error> printLoadDiagnostics(const config::Config& config,
                                         std::span<const std::string_view> own_options, Writer& err,
                                         std::string_view prefix = "");

}  // namespace nuvix::cli
