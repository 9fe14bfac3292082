/*
 * Turns diagnostics into text and keeps a bounded list of them. Appending formats a diagnostic
 * once, copies that text into the arena and stores record and text at the same index of two
 * parallel lists. Once kMaxKept are stored, append hands over to drop, which raises a counter and
 * rewrites one summary entry that stays last in both lists.
 */
#include "config/diagnostics.h"

#include <cstdio>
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
  if (full()) return drop(arena);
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
    // Takes the record back out, since index i must mean the same diagnostic in list_ and texts_.
    list_.erase(list_.size() - 1);
    return Err(Error::OutOfMemory);
  }
  ++kept_;
  return ok();
}

namespace {
constexpr size_t kSummarySize = 96;
}  // namespace

Result<void, Error> DiagnosticList::drop(Arena& arena, size_t n) {
  if (n == 0) return ok();
  if (summary_ == nullptr) {
    char* buffer = static_cast<char*>(arena.alloc(kSummarySize, 1));
    if (buffer == nullptr) return Err(Error::OutOfMemory);
    buffer[0] = '\0';
    if (!list_.append(arena, Diagnostic{Location::none(), {}, {buffer, 0}}))
      return Err(Error::OutOfMemory);
    if (!texts_.append(arena, {buffer, 0})) {
      list_.erase(list_.size() - 1);
      return Err(Error::OutOfMemory);
    }
    summary_ = buffer;
  }
  dropped_ += n;
  // The text fits in kSummarySize: 58 fixed characters, at most 20 digits for a 64-bit count and
  // the terminator make 79 bytes.
  const int len = std::snprintf(summary_, kSummarySize,
                                "%zu more diagnostics not shown (only the first %zu are kept)",
                                dropped_, kMaxKept);
  const std::string_view text{summary_, static_cast<size_t>(len)};
  list_[list_.size() - 1].message = text;
  texts_[texts_.size() - 1] = text;
  return ok();
}

}  // namespace nuvix::config
