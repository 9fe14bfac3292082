// The option string of a benchmark: words of "--key=value", lexed like a command line.
//
// Words are separated by runs of space, tab, LF and CR. A double quote toggles quoting
// (inside quotes the separators are ordinary) and is removed. Backslashes are ordinary
// unless a run of them stands before a double quote: 2n backslashes then give n and the
// quote toggles quoting; 2n+1 give n and a literal quote. Single quotes are ordinary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "benchmark/runner.h"
#include "cli/args.h"
#include "termio/command.h"

namespace nuvix::benchmark {

// The option string's words, split as a command line is.
using termio::splitWords;

// An unsigned 16-bit integer literal: an optional "+", decimal digits or a "0x", "0o",
// "0b" prefix (either case) and digits of that base, "_" allowed between digits.
std::optional<uint64_t> parseU16(std::string_view text);

// Applies every word of `text` to `options` ("--key=value"; "--key=" restores the
// default). The first bad word ends the parse with InvalidField, ValueRequired or
// InvalidValue.
Res parseOptions(std::span<const cli::args::Option> options, std::string_view text);

}  // namespace nuvix::benchmark
