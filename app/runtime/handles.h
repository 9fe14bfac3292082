// The userdata the runtime hands to the core: small numbers naming entries of a process
// table, never object addresses. A callback turns one back into weak references, so a
// callback that arrives after its object is gone finds nothing instead of freed memory.
#pragma once

#include <memory>
#include <optional>

namespace platform::dispatch {
class MainQueue;
}

namespace velmoterm::runtime {

class NuvixRuntime;
class NuvixSurfaceProvider;

struct HandleEntry {
  // The queue the callbacks continue on; it outlives every runtime that uses it.
  platform::dispatch::MainQueue* queue = nullptr;
  std::weak_ptr<NuvixRuntime> runtime;
  std::weak_ptr<NuvixSurfaceProvider> provider;  // empty for the runtime's own handle
};

struct Handles {
  // Thread-safe, all of them. The handle is never null.
  static void* add(HandleEntry entry);
  static std::optional<HandleEntry> find(void* handle);
  static void remove(void* handle);
};

}  // namespace velmoterm::runtime
