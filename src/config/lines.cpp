/*
 * Pulls bytes from a Reader through one buffer and cuts them into lines, rewriting each setting in
 * a second buffer whose first two bytes hold the dashes for good. next() drives this: it collects
 * a line with nextByte() and hands a failed read to failure(), which either reports it or stops. A
 * returned argument is a view into that second buffer, so it must be used or copied before next()
 * runs again.
 */
#include "config/lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/log.h"

namespace nuvix::config {

namespace {

constexpr log::Scoped kCliLog{"cli"};

// The carriage return is included so that a line ending in \r\n loses its \r too; isBlank can
// leave it out because the whole line is trimmed first.
bool isLineSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s, bool (*drop)(char)) {
  while (!s.empty() && drop(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && drop(s.back()))
    s.remove_suffix(1);
  return s;
}

}  // namespace

Result<size_t, Error> StringReader::read(char* buf, size_t len) {
  const size_t n = std::min(len, text_.size());
  std::memcpy(buf, text_.data(), n);
  text_.remove_prefix(n);
  return n;
}

Result<size_t, Error> FdReader::read(char* buf, size_t len) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf, len);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Err(Error::ReadFailed);
  }
}

LineIterator::LineIterator(Reader& reader, std::string_view filepath)
    : reader_(reader), filepath_(filepath) {
  entry_[0] = '-';
  entry_[1] = '-';
}

std::optional<char> LineIterator::nextByte() {
  // A failed read leaves pos_ equal to len_, so the next call asks the reader again, while eof_
  // makes the end final.
  if (pos_ == len_) {
    if (eof_) return std::nullopt;
    auto n = reader_.read(buf_.data(), buf_.size());
    if (!n) {
      read_failed_ = true;
      read_error_ = n.error();
      return std::nullopt;
    }
    pos_ = 0;
    len_ = *n;
    if (len_ == 0) {
      eof_ = true;
      return std::nullopt;
    }
    failed_without_progress_ = false;
  }
  return buf_[pos_++];
}

// Reports a first failure as a line of its own and lets the next call try again. Only a refill
// that brings bytes resets failed_without_progress_, so a second failure in a row ends the
// iteration.
std::optional<LineIterator::Line> LineIterator::failure() {
  read_failed_ = false;
  // A reader that fails again before yielding a byte has nothing more to give.
  if (failed_without_progress_) {
    stopped_ = true;
    return std::nullopt;
  }
  failed_without_progress_ = true;
  ++line_;
  kCliLog.warn("cannot read from \"{}\": {}", filepath_, read_error_);
  return Line{Kind::read_error, {}, read_error_};
}

std::optional<LineIterator::Line> LineIterator::next() {
  for (;;) {
    if (stopped_) return std::nullopt;
    // Step 1: the end, when nothing is buffered and reading yields nothing.
    auto first = nextByte();
    if (!first) {
      if (read_failed_) return failure();
      return std::nullopt;
    }

    // Step 2: the line's bytes up to its line feed.
    size_t n = 0;
    bool too_long = false;
    for (std::optional<char> c = first; c; c = nextByte()) {
      if (*c == '\n') break;
      // entry_ has 4096 bytes, two of them taken by the dashes, so a line of 4094 bytes fits and
      // the 4095th byte marks it as too long.
      if (n == kMaxLine) {
        too_long = true;  // keep consuming: the rest of this line is skipped
        continue;
      }
      entry_[2 + n++] = *c;
    }
    if (read_failed_) return failure();  // the partial line is dropped
    ++line_;                             // Step 3: every line counts.
    if (too_long) {
      kCliLog.warn("cannot read from \"{}\": {}", filepath_, Error::WriteFailed);
      return Line{Kind::too_long, {}, Error::WriteFailed};
    }

    // Steps 4 and 5: blank lines and comments are skipped.
    std::string_view text = trim({entry_.data() + 2, n}, isLineSpace);
    // Only a # at the start of the trimmed line makes a comment: in a = b # c the value is b # c.
    if (text.empty() || text.front() == '#') continue;

    // Step 6: a key alone.
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
      std::memmove(entry_.data() + 2, text.data(), text.size());
      return Line{Kind::argument, {entry_.data(), text.size() + 2}, {}};
    }
    // Steps 7 to 9: key, "=", value, rewritten in place.
    const std::string_view key = trim(text.substr(0, eq), isBlank);
    std::string_view value = trim(text.substr(eq + 1), isBlank);
    // One pair of quotes is removed and blanks inside it stay: font-size = "12" becomes
    // --font-size=12. The size check keeps a lone quote as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    char* out = entry_.data() + 2;
    // The order matters: each piece moves left or stays, and the key's new end never passes the
    // old =, so the value is still intact when its turn comes.
    std::memmove(out, key.data(), key.size());
    out[key.size()] = '=';
    std::memmove(out + key.size() + 1, value.data(), value.size());
    return Line{Kind::argument, {entry_.data(), 2 + key.size() + 1 + value.size()}, {}};
  }
}

Result<Location, Error> LineIterator::location(Arena& arena) const {
  if (filepath_.empty()) return Location::none();
  char* copy = static_cast<char*>(arena.alloc(filepath_.size(), 1));
  if (copy == nullptr) return Err(Error::OutOfMemory);
  std::memcpy(copy, filepath_.data(), filepath_.size());
  return Location::file({copy, filepath_.size()}, line_);
}

Result<Diagnostic, Error> LineIterator::problemDiagnostic(Arena& arena, const Line& line) const {
  auto where = location(arena);
  if (!where) return Err(where.error());
  std::string message;
  if (line.kind == Kind::too_long) {
    message = "line longer than 4094 bytes, skipped";
  } else {
    message = "cannot read line: error.";
    message += errorName(line.error);
  }
  auto text = arena.dupeZ(message);
  if (!text) return Err(Error::OutOfMemory);
  return Diagnostic{*where, {}, *text};
}

}  // namespace nuvix::config
