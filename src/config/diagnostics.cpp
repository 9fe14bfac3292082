#include "config/diagnostics.h"

#include <new>

namespace nuvix::config {

void Diagnostic::format(std::string& out) const {
  switch (location.kind) {
    case Location::Kind::none:
      break;
    case Location::Kind::cli:
      out += "cli:";
      out += std::to_string(location.index);
      out += ':';
      break;
    case Location::Kind::file:
      out += location.path;
      out += ':';
      out += std::to_string(location.line);
      out += ':';
      break;
  }
  if (!key.empty()) {
    out += key;
    out += ": ";
  } else if (location.kind != Location::Kind::none) {
    out += ' ';
  }
  out += message;
}

Result<void, Error> DiagnosticList::append(Arena& arena, const Diagnostic& diagnostic) {
  std::string text;
  try {
    diagnostic.format(text);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  auto copy = arena.dupeZ(text);
  if (!copy) return Err(Error::OutOfMemory);
  if (!list_.append(arena, diagnostic)) return Err(Error::OutOfMemory);
  if (!texts_.append(arena, *copy)) {
    list_.erase(list_.size() - 1);
    return Err(Error::OutOfMemory);
  }
  return ok();
}

}  // namespace nuvix::config
