/*
 * Keeps at most one handle per provider, removing it on replacement or destruction but not when
 * the same handle is set again.
 */
#include "runtime/surface_provider.h"

#include "runtime/handles.h"

namespace velmoterm::runtime {

NuvixSurfaceProvider::~NuvixSurfaceProvider() {
  if (handle_ != nullptr) Handles::remove(handle_);
}

void NuvixSurfaceProvider::setSurfaceHandle(void* handle) {
  if (handle_ != nullptr && handle_ != handle) Handles::remove(handle_);
  handle_ = handle;
}

}  // namespace velmoterm::runtime
