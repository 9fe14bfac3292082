/*
 * Builds a command line in one string, joining arguments with single spaces and skipping empty
 * ones.
 */
#include "os/shell.h"

#include <new>

namespace nuvix::os::shell {

std::string_view errorName(Error e) {
  switch (e) {
    case Error::OutOfMemory:
      return "OutOfMemory";
  }
  return "OutOfMemory";
}

Result<void, Error> ShellCommandBuilder::appendArg(std::string_view argument) {
  if (argument.empty()) return ok();
  try {
    // Reserving first means the appends below need no allocation, so a failure leaves the buffer's
    // text unchanged.
    buffer_.reserve(buffer_.size() + 1 + argument.size());
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  } catch (const std::length_error&) {
    return Err(Error::OutOfMemory);
  }
  if (!buffer_.empty()) buffer_ += ' ';
  buffer_ += argument;
  return ok();
}

}  // namespace nuvix::os::shell
