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

class DiagnosticList {
 public:
  // Adds the diagnostic and its zero-terminated text; OutOfMemory changes neither list.
  Result<void, Error> append(Arena& arena, const Diagnostic& diagnostic);

  size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const Diagnostic& operator[](size_t i) const { return list_[i]; }
  // The text of diagnostic i; the empty text for an index past the end.
  std::string_view text(size_t i) const { return i < texts_.size() ? texts_[i] : ""; }
  std::span<const Diagnostic> items() const { return list_.span(); }

 private:
  ArenaList<Diagnostic> list_;
  ArenaList<std::string_view> texts_;
};

}  // namespace nuvix::config
