// Problems found while loading a configuration: where (nowhere in particular, a
// command-line argument or a file line), which key, and a message. The list keeps each
// diagnostic's text form beside it, formatted once when it is appended.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/arena.h"
#include "config/error.h"
#include "datastruct/result.h"

namespace nuvix::config {

struct Location {
  enum class Kind : uint8_t { none, cli, file };
  Kind kind = Kind::none;
  size_t index = 0;       // cli: the argument number
  std::string_view path;  // file
  size_t line = 0;        // file

  static Location none() { return {}; }
  static Location cli(size_t index) { return {Kind::cli, index, {}, 0}; }
  static Location file(std::string_view path, size_t line) { return {Kind::file, 0, path, line}; }
};

// The texts must live as long as the record: constants or copies in its arena.
struct Diagnostic {
  Location location;
  std::string_view key;  // empty when it concerns no key
  std::string_view message;

  // "path:line:key: message", "cli:index:key: message", "key: message", and without a
  // key one space after the location ("path:line: message") or the message alone.
  void format(std::string& out) const;
  std::string toString() const {
    std::string s;
    format(s);
    return s;
  }
};

// The first kMaxKept diagnostics are kept whole; any further ones are only counted, and
// one last diagnostic without location or key says how many were not kept, so a file
// of garbage cannot grow the list without bound.
class DiagnosticList {
 public:
  static constexpr size_t kMaxKept = 1000;

  // Adds the diagnostic and its zero-terminated text, or counts it once the list is
  // full. OutOfMemory changes nothing.
  Result<void, Error> append(Arena& arena, const Diagnostic& diagnostic);
  // Counts `n` diagnostics that are not kept (a full list's overflow).
  Result<void, Error> drop(Arena& arena, size_t n = 1);
  // True when a further diagnostic would only be counted: callers may skip preparing it.
  bool full() const { return kept_ >= kMaxKept; }
  size_t dropped() const { return dropped_; }

  // Every diagnostic, the count of those not kept last when there were any.
  size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const Diagnostic& operator[](size_t i) const { return list_[i]; }
  // The text of diagnostic i; the empty text for an index past the end.
  std::string_view text(size_t i) const { return i < texts_.size() ? texts_[i] : ""; }
  std::span<const Diagnostic> items() const { return list_.span(); }
  // The diagnostics kept whole, without the count of the others.
  std::span<const Diagnostic> kept() const { return list_.span().first(kept_); }

 private:
  ArenaList<Diagnostic> list_;
  ArenaList<std::string_view> texts_;
  size_t kept_ = 0;
  size_t dropped_ = 0;
  char* summary_ = nullptr;  // the text of the count, rewritten in place
};

}  // namespace nuvix::config
