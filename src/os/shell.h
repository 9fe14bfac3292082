// Composition of a shell command line from words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::os::shell {

enum class Error : uint8_t { OutOfMemory };
std::string_view errorName(Error e);

// A growing command line. Words are joined with one blank and appended as they are:
// the text is meant for a shell to split, so a word that holds blanks or shell
// characters reaches the command line unchanged.
class ShellCommandBuilder {
 public:
  // Appends a blank (unless the text is empty) and the argument. An empty argument
  // changes nothing. On OutOfMemory the text is left as it was.
  Result<void, Error> appendArg(std::string_view argument);

  std::string_view text() const { return buffer_; }
  // The NUL-terminated text.
  const char* textZ() const { return buffer_.c_str(); }

 private:
  std::string buffer_;
};

}  // namespace nuvix::os::shell
