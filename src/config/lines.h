// The configuration file syntax: one "key = value" per line, turned into the argument
// the command line would carry ("--key=value", or "--key" for a key alone), so file lines
// and arguments take one road through the dispatch.
//
//   FdReader reader(fd);
//   LineIterator lines(reader, path);
//   while (auto line = lines.next()) {
//     if (line->kind == LineIterator::Kind::argument) apply(line->argument);
//     else report(lines.problemDiagnostic(arena, *line));   // the file goes on
//   }
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "config/arena.h"
#include "config/diagnostics.h"
#include "config/error.h"
#include "datastruct/result.h"

namespace nuvix::config {

// A source of bytes: read returns the number of bytes read, 0 at the end.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<size_t, Error> read(char* buf, size_t len) = 0;
};

class StringReader final : public Reader {
 public:
  explicit StringReader(std::string_view text) : text_(text) {}
  Result<size_t, Error> read(char* buf, size_t len) override;

 private:
  std::string_view text_;
};

// Reads a file descriptor it does not own; a failed read(2) is ReadFailed.
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<size_t, Error> read(char* buf, size_t len) override;

 private:
  int fd_;
};

class LineIterator {
 public:
  // Room for a line, not counting its line feed.
  static constexpr size_t kMaxLine = 4094;

  enum class Kind : uint8_t {
    argument,    // a setting, as "--key=value" or "--key"
    too_long,    // the line did not fit; it was skipped and the file goes on
    read_error,  // reading failed at this line; the file goes on after it
  };
  struct Line {
    Kind kind = Kind::argument;
    std::string_view argument;  // valid until the next call
    Error error = Error::ReadFailed;
  };

  LineIterator(Reader& reader, std::string_view filepath);
  LineIterator(const LineIterator&) = delete;
  LineIterator& operator=(const LineIterator&) = delete;

  // The next setting or problem; nullopt at the end of the input.
  std::optional<Line> next();
  // Where the line last returned was: the file and its 1-based line number, or none when
  // the iterator has no path. The path is copied into the arena.
  Result<Location, Error> location(Arena& arena) const;
  // The diagnostic for a problem line, at its file and line.
  Result<Diagnostic, Error> problemDiagnostic(Arena& arena, const Line& line) const;

  size_t line() const { return line_; }
  std::string_view filepath() const { return filepath_; }

 private:
  // The next byte of input, or nullopt at the end or on a read error (read_failed_ set).
  std::optional<char> nextByte();
  std::optional<Line> failure();

  Reader& reader_;
  std::string_view filepath_;
  size_t line_ = 0;
  std::array<char, 4096> entry_{};
  std::array<char, 4096> buf_{};
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  bool read_failed_ = false;
  Error read_error_ = Error::ReadFailed;
  bool failed_without_progress_ = false;
  bool stopped_ = false;
};

}  // namespace nuvix::config
