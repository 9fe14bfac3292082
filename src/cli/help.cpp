// +help: the usage text and the list of every action.
#include <unistd.h>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/help.h"
#include "cli/writer.h"
#include "config/process.h"

namespace nuvix::cli {

Outcome runHelp() {
  // "--help" is an ordinary option here and "-h" is accepted and ignored: both are how
  // a user asks for this very text.
  bool help = false;
  const args::Option options[] = {args::Option::flag("help", help)};
  args::ArgsIterator it(config::process::args());
  auto parsed =
      args::parse({.options = options,
                   .help = false,
                   .hook =
                       [](std::string_view arg, args::ArgsIterator&) {
                         return arg == "-h" ? args::HookResult::skip : args::HookResult::pass;
                       }},
                  it);
  if (!parsed) return Err(parsed.error());

  Writer out(STDOUT_FILENO, 2048);
  if (auto r = out.write(kUsageText); !r) return Err(r.error());
  for (size_t i = 0; i <= static_cast<size_t>(Action::new_window); ++i) {
    std::string line = "  +";
    line.append(global::actionName(static_cast<Action>(i))).push_back('\n');
    if (auto r = out.write(line); !r) return Err(r.error());
  }
  if (auto r = out.write(kClosingText); !r) return Err(r.error());
  if (auto r = out.flush(); !r) return Err(r.error());
  return uint8_t{0};
}

}  // namespace nuvix::cli
