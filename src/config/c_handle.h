// The record behind a nuvix_config_t: the C interface's configuration handle, for the
// other C entry points of the core that take one.
#pragma once

#include "config/config.h"
#include "nuvix.h"

struct nuvix_config_s {
  nuvix::config::Config config;
};

namespace nuvix::config {

inline Config& fromHandle(nuvix_config_t handle) {
  return handle->config;
}

}  // namespace nuvix::config
