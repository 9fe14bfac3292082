// The objects loaded into the process (the program and its shared libraries), for a crash
// report that a person can symbolise later: each object's path, its GNU build id and
// where it was mapped.
//
// The list is built outside the signal handler, into static storage, and rebuilt by
// refreshModules() when the loader's counters say objects came or went since the last
// build; the handler only reads the list that was current when it ran.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nuvix::crash::sentry {

struct Module {
  std::string_view path;      // absolute path of the file
  std::string_view build_id;  // lower-case hex; empty when the object has none
  uint64_t image_addr = 0;    // run-time address of its lowest loaded segment
  uint64_t image_size = 0;    // bytes from image_addr to the end of its highest segment
  uint64_t image_vmaddr = 0;  // that segment's address in the file (0 for a shared object)
};

// Rebuilds the list when objects were loaded or unloaded since the last call (the first
// call always builds it). Takes the loader's lock: never call it from a signal handler.
void refreshModules();

// The list as last built; safe to read in a signal handler.
std::span<const Module> modules();

}  // namespace nuvix::crash::sentry
