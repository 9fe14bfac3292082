// The options of the command-line actions, read from the process arguments.
//
// Every action but `version` and `boo` declares its options as a table and parses the
// process arguments into them before it does anything else:
//
//   bool docs = false;
//   const args::Option options[] = {args::Option::flag("docs", docs)};
//   args::ArgsIterator it(config::process::args());
//   if (auto r = args::parse({.options = options}, it); !r) return Err(r.error());
//
// Syntax: "--key=value"; a boolean given as "--key" alone is true; "--key=" puts the
// option back to its default; a value is never taken from the next argument.
// Arguments beginning with "+" select actions and are skipped wherever they stand.
// "--help" and "-h" end parsing with ActionHelpRequested.
//
// A failing parse stops at the first bad argument with InvalidField, ValueRequired or
// InvalidValue. A collecting parse (`diagnostics` set) records each problem and goes
// on; the action then prints the problems that name one of its options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/writer.h"

namespace nuvix::cli::args {

// Walks the process arguments after the program name, skipping action selectors.
class ArgsIterator {
 public:
  explicit ArgsIterator(std::span<const char* const> argv)
      : argv_(argv), next_(argv.empty() ? 0 : 1) {}
  std::optional<std::string_view> next();
  // The index in the argument vector of the argument returned last (0 before any).
  size_t taken() const { return taken_; }

 private:
  std::span<const char* const> argv_;
  size_t next_;
  size_t taken_ = 0;
};

// "1", "t", "T", "true" and "0", "f", "F", "false"; anything else is nothing.
std::optional<bool> parseBool(std::string_view text);

// An integer parser of an action: the number, or nothing for text out of range.
using IntParser = std::optional<uint64_t> (*)(std::string_view text);
// Decimal digits only, up to `UINT64_MAX`.
std::optional<uint64_t> parseDecimal(std::string_view text);

// One option of an action: its key and the field it fills. The field's value when the
// table is built is the option's default.
struct Option {
  enum class Kind : uint8_t { boolean, text, choice, optional_choice, integer };
  std::string_view name;
  Kind kind = Kind::boolean;
  bool* boolean = nullptr;
  bool boolean_default = false;
  std::optional<std::string>* text = nullptr;
  std::optional<size_t>* choice = nullptr;
  std::optional<size_t> choice_default;
  std::span<const std::string_view> choices;
  std::optional<uint64_t>* integer = nullptr;
  std::optional<uint64_t> integer_default;
  IntParser parse_int = nullptr;

  static Option flag(std::string_view name, bool& field);
  static Option string(std::string_view name, std::optional<std::string>& field);
  // A choice among `choices` (the index of the name given). A plain choice always has a
  // value and lists its names in messages; an optional one may be unset.
  static Option oneOf(std::string_view name, std::optional<size_t>& field,
                      std::span<const std::string_view> choices, bool optional = false);
  static Option number(std::string_view name, std::optional<uint64_t>& field, IntParser parse);
};

// A problem of a collecting parse: the argument's index, its key and the message.
struct Diagnostic {
  size_t index = 0;
  std::string key;
  std::string message;
  // "cli:<index>:<key>: <message>" (a single blank in place of "<key>:" without a key).
  void format(std::string& out) const;
};

// What the hook of an action does with one argument.
enum class HookResult : uint8_t { pass, skip, stop };

struct Parser {
  std::span<const Option> options = {};
  // "--help" and "-h" request the action's help.
  bool help = true;
  // Collects problems instead of failing.
  std::vector<Diagnostic>* diagnostics = nullptr;
  // Sees every argument first: pass it on, skip it, or end parsing successfully (the
  // hook may take further arguments from the iterator before it stops).
  std::function<HookResult(std::string_view arg, ArgsIterator& it)> hook = nullptr;
};

Result<void, Error> parse(const Parser& parser, ArgsIterator& it);

// Applies one key and value (nothing: no "=" was given).
Result<void, Error> parseIntoField(std::span<const Option> options, std::string_view key,
                                   std::optional<std::string_view> value);

// ", valid values are: " and the names of a plain choice; nothing for other options.
void formatValues(std::span<const Option> options, std::string_view key, std::string& out);

// Writes "config error: " and each diagnostic that names one of the options, each on
// its own line; returns how many it wrote.
Result<size_t, Error> printDiagnostics(std::span<const Option> options,
                                       std::span<const Diagnostic> diagnostics, Writer& out);

}  // namespace nuvix::cli::args
