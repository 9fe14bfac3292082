// +new-window and +boo: actions that exist everywhere but do nothing on this platform.
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/writer.h"
#include "config/process.h"

namespace nuvix::cli {

namespace {

// Flushes what the routine wrote to standard error (a failed flush is ignored) and
// returns its result.
Outcome finish(Writer& err, Outcome result) {
  (void)err.flush();
  return result;
}

}  // namespace

Outcome runNewWindow() {
  Writer err(STDERR_FILENO, 1024);
  std::optional<std::string> class_name;
  std::optional<std::vector<std::string>> command;
  std::vector<args::Diagnostic> diagnostics;
  const args::Option options[] = {args::Option::string("class", class_name)};
  args::ArgsIterator it(config::process::args());

  // "-e" makes every later argument a word of the command, even "--help".
  auto hook = [&command](std::string_view arg, args::ArgsIterator& rest) {
    if (arg != "-e") return args::HookResult::pass;
    command.emplace();
    while (auto word = rest.next())
      command->emplace_back(*word);
    return args::HookResult::stop;
  };
  auto parsed = args::parse({.options = options, .diagnostics = &diagnostics, .hook = hook}, it);
  if (!parsed) {
    if (parsed.error() == errors::ActionHelpRequested) return finish(err, Err(parsed.error()));
    std::string line = "Error parsing args: error.";
    line.append(parsed.error().name).push_back('\n');
    if (auto r = err.write(line); !r) return Err(r.error());
    return finish(err, uint8_t{1});
  }

  auto printed = args::printDiagnostics(options, diagnostics, err);
  if (!printed) return Err(printed.error());
  if (*printed > 0) return finish(err, uint8_t{1});

  std::string_view message = "+new-window is not supported on this platform.\n";
  if (command && command->empty())
    message = "The -e flag was specified on the command line, but no other arguments were found.\n";
  if (auto r = err.write(message); !r) return Err(r.error());
  return finish(err, uint8_t{1});
}

Outcome runBoo() {
  return uint8_t{1};
}

}  // namespace nuvix::cli
