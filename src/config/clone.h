// A deep copy of a whole record in a fresh arena: it outlives its source.
#pragma once

#include "config/config.h"

namespace nuvix::config {

// The copy is built over `allocator`; on failure nothing of it stays allocated.
Result<Config, Error> clone(const Config& source, Allocator allocator);

}  // namespace nuvix::config
