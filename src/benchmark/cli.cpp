/*
 * Runs one named benchmark from two texts, the action and its options. The action is looked up in
 * a table and dispatched to its runner, which creates the benchmark object, parses the options
 * into that object's fields, prepares a terminal where one is needed, and runs once. Errors travel
 * up as results until runCli logs them and reduces the outcome to a bool for the C entry point.
 */
#include "benchmark/cli.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "benchmark/options.h"
#include "benchmark/parser_stream.h"
#include "benchmark/screen_clone.h"
#include "benchmark/unicode.h"
#include "nuvix.h"

namespace nuvix::benchmark {
namespace {

using cli::args::Option;

// Used in both directions, by findAction for the name and by actionName for the log. A new action
// needs a row here, a larger array size and a case in `run`.
constexpr std::array<std::pair<std::string_view, Action>, 7> kActions{{
    {"codepoint-width", Action::codepoint_width},
    {"grapheme-break", Action::grapheme_break},
    {"screen-clone", Action::screen_clone},
    {"terminal-parser", Action::terminal_parser},
    {"terminal-stream", Action::terminal_stream},
    {"is-symbol", Action::is_symbol},
    {"osc-parser", Action::osc_parser},
}};

// The match is exact, including letter case: "osc-parser" is found, "OSC-parser" is not.
std::optional<Action> findAction(std::string_view name) {
  for (const auto& [n, a] : kActions)
    if (n == name) return a;
  return std::nullopt;
}

// Drops the measured value and passes on only success or the error.
Res runOnce(Benchmark b) {
  auto r = b.run(Benchmark::Once{});
  if (!r) return Err(r.error());
  return ok();
}

Res runTerminalParser(std::string_view text) {
  auto b = std::make_unique<TerminalParser>();
  // The option is tied to the object's own field, so parsing has to be finished before the
  // benchmark starts; an error there returns without running anything.
  const Option options[] = {Option::string("data", b->data)};
  if (auto r = parseOptions(options, text); !r) return r;
  return runOnce(b->benchmark());
}

Res runOscParser(std::string_view text) {
  auto b = std::make_unique<OscParser>();
  const Option options[] = {Option::string("data", b->data)};
  if (auto r = parseOptions(options, text); !r) return r;
  return runOnce(b->benchmark());
}

Res runTerminalStream(std::string_view text) {
  auto b = std::make_unique<TerminalStream>();
  const Option options[] = {Option::string("data", b->data),
                            Option::number("terminal-rows", b->rows, &parseU16),
                            Option::number("terminal-cols", b->cols, &parseU16)};
  if (auto r = parseOptions(options, text); !r) return r;
  // Built only after parsing, because the options may change the rows and columns. Note that the
  // columns are passed first.
  if (auto r = initBenchTerminal(b->terminal, b->cols, b->rows); !r) return r;
  return runOnce(b->benchmark());
}

Res runCodepointWidth(std::string_view text) {
  auto b = std::make_unique<CodepointWidth>();
  const Option options[] = {Option::string("data", b->data),
                            Option::oneOf("mode", b->mode, kCodepointWidthModes)};
  if (auto r = parseOptions(options, text); !r) return r;
  return runOnce(b->benchmark());
}

Res runGraphemeBreak(std::string_view text) {
  auto b = std::make_unique<GraphemeBreak>();
  const Option options[] = {Option::string("data", b->data),
                            Option::oneOf("mode", b->mode, kGraphemeBreakModes)};
  if (auto r = parseOptions(options, text); !r) return r;
  return runOnce(b->benchmark());
}

Res runIsSymbol(std::string_view text) {
  auto b = std::make_unique<IsSymbol>();
  const Option options[] = {Option::string("data", b->data),
                            Option::oneOf("mode", b->mode, kIsSymbolModes)};
  if (auto r = parseOptions(options, text); !r) return r;
  return runOnce(b->benchmark());
}

Res runScreenClone(std::string_view text) {
  auto b = std::make_unique<ScreenClone>();
  const Option options[] = {Option::string("data", b->data),
                            Option::oneOf("mode", b->mode, kScreenCloneModes),
                            Option::number("terminal-rows", b->rows, &parseU16),
                            Option::number("terminal-cols", b->cols, &parseU16)};
  if (auto r = parseOptions(options, text); !r) return r;
  // The terminal that gets cloned must exist before the run, and its size is known only once the
  // options are parsed.
  if (auto r = initBenchTerminal(b->terminal, b->cols, b->rows); !r) return r;
  return runOnce(b->benchmark());
}

Res run(Action action, std::string_view text) {
  // Without a default case the compiler can warn about an action that has no runner. The return
  // after the switch covers a value outside the enumerators.
  switch (action) {
    case Action::codepoint_width:
      return runCodepointWidth(text);
    case Action::grapheme_break:
      return runGraphemeBreak(text);
    case Action::terminal_parser:
      return runTerminalParser(text);
    case Action::osc_parser:
      return runOscParser(text);
    case Action::terminal_stream:
      return runTerminalStream(text);
    case Action::is_symbol:
      return runIsSymbol(text);
    case Action::screen_clone:
      return runScreenClone(text);
  }
  return Err(cli::errors::InvalidField);
}

std::string_view actionName(Action action) {
  for (const auto& [n, a] : kActions)
    if (a == action) return n;
  return "unknown";
}

}  // namespace

bool runCli(std::string_view action_text, std::string_view options) {
  const auto action = findAction(action_text);
  if (!action) {
    // The text comes from the caller, so it is escaped for the log; the warning below can use the
    // table's own name instead.
    kBenchmarkLog.warn("unknown action={}", log::Escaped{action_text});
    return false;
  }
  if (auto r = run(*action, options); !r) {
    kBenchmarkLog.warn("failed to run action={} err={}", actionName(*action), r.error());
    return false;
  }
  return true;
}

}  // namespace nuvix::benchmark

extern "C" NUVIX_API bool nuvix_benchmark_cli(const char* action, const char* options) {
  // Checked before the call, since building a string_view from a null pointer is undefined. Both
  // texts must end in NUL.
  if (action == nullptr || options == nullptr) return false;
  return nuvix::benchmark::runCli(action, options);
}
