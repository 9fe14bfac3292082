// The last step of every load: the theme with the user's values on top, the styled
// font fallbacks, the terminal name, shell and working directory, and the clamps of a
// few numeric keys; and the rebuild of a record for another light or dark state.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"
#include "config/load_error.h"

namespace nuvix::config {

// Theme problems become diagnostics; errors are OutOfMemory and failures of loading.
// With a theme the record is replaced by a fresh one (its old arena is released).
Result<void, LoadError> finalize(Config& config);

// "1h 30m", "1s 500ms"; nothing for 0.
void formatDuration(Duration d, std::string& out);

// A new record built for `state`, or nothing when the record does not depend on what
// changed. The given record is never changed.
Result<std::optional<Config>, LoadError> changeConditionalState(const Config& config,
                                                                conditional::State state);

}  // namespace nuvix::config
