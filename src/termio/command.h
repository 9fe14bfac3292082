// The command a child would run, as the I/O side keeps it: a copy of the configured
// `command` value that owns its texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/types.h"
#include "datastruct/result.h"
#include "termio/env_map.h"

namespace nuvix::termio {

struct Command {
  enum class Tag : uint8_t { direct, shell };
  Tag tag = Tag::shell;
  std::vector<std::string> args;  // direct
  std::string shell;              // shell: one command text

  static Command makeShell(std::string_view text);
  static Command makeDirect(std::vector<std::string> args);
  // A deep copy of a configuration value.
  static Result<Command, Error> from(const config::Command& command);

  // The arguments in order: a direct command's elements, or a shell command's words (see
  // splitWords).
  Result<std::vector<std::string>, Error> arguments() const;

  friend bool operator==(const Command&, const Command&) = default;
};

// The words of a command text: split at unquoted blanks, tabs, carriage returns and line
// feeds. Double quotes group and are dropped; 2n backslashes before a double quote give n
// backslashes and the quote toggles grouping, 2n+1 give n backslashes and a literal
// quote; other backslashes and single quotes are literal. The text ends at a NUL byte.
std::vector<std::string> splitWords(std::string_view text);

}  // namespace nuvix::termio
