// The error kinds of the configuration: those of the per-key dispatch and those the
// value parsers return, which pass through the dispatch unchanged.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuvix::config {

enum class Error : uint8_t {
  InvalidField,
  ValueRequired,
  InvalidValue,
  OutOfMemory,
  NotImplemented,
  InvalidFormat,
  InvalidAction,
  InvalidCharacter,
  Overflow,
  MissingUnit,
  TooManyArguments,
  UnclosedQuote,
  UnfinishedEscape,
  IllegalEscape,
  InvalidString,
  Utf8CannotEncodeSurrogateHalf,
  WriteFailed,
  ReadFailed,
};

std::string_view errorName(Error e);

}  // namespace nuvix::config
