// +list-actions: the names of the key-binding actions, optionally with their texts.
#include <unistd.h>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/writer.h"
#include "config/process.h"
#include "input/helpgen_actions.h"

namespace nuvix::cli {

// Parses the one flag, has the key-binding help generator build the whole listing in a string, and
// only then writes it to standard output, so a bad argument ends the action before any output.
Outcome runListActions() {
  bool docs = false;
  const args::Option options[] = {args::Option::flag("docs", docs)};
  args::ArgsIterator it(config::process::args());
  if (auto r = args::parse({.options = options}, it); !r) return Err(r.error());

  std::string text;
  input::helpgen_actions::generate(text, input::helpgen_actions::Format::plain, docs);
  Writer out(STDOUT_FILENO, 4096);
  if (auto r = out.write(text); !r) return Err(r.error());
  if (auto r = out.flush(); !r) return Err(r.error());
  return uint8_t{0};
}

}  // namespace nuvix::cli
