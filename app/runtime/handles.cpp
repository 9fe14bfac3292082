/*
 * Maps numeric handles to entries in one locked, process-wide table, so that userdata can be
 * checked before use.
 */
#include "runtime/handles.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace velmoterm::runtime {

namespace {

struct Table {
  std::mutex lock;
  std::map<uintptr_t, HandleEntry> entries;
  // Starts at 1 so that no handle is null; numbers only go up, so a removed handle does not come
  // to name a newer entry.
  uintptr_t next = 1;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: core threads may look up at exit
  return *t;
}

}  // namespace

void* Handles::add(HandleEntry entry) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  const uintptr_t id = t.next++;
  t.entries.emplace(id, std::move(entry));
  return reinterpret_cast<void*>(id);
}

std::optional<HandleEntry> Handles::find(void* handle) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.entries.end()) return std::nullopt;
  // Returns a copy, so the caller uses it after the lock is released.
  return it->second;
}

void Handles::remove(void* handle) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  t.entries.erase(reinterpret_cast<uintptr_t>(handle));
}

}  // namespace velmoterm::runtime
