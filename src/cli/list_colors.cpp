// +list-colors: every X11 colour name with its colour, in ASCII case-insensitive order.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/text_order.h"
#include "cli/writer.h"
#include "config/process.h"
#include "terminal/ansi/color.h"

namespace nuvix::cli {

// Sorts pointers to the entries of the colour table and writes one "name = #rrggbb" line for each.
// Arguments are parsed first, so a bad one ends the action before any output.
Outcome runListColors() {
  bool plain = false;  // accepted; the listing is plain text in every case
  const args::Option options[] = {args::Option::flag("plain", plain)};
  args::ArgsIterator it(config::process::args());
  if (auto r = args::parse({.options = options}, it); !r) return Err(r.error());

  const auto table = terminal::ansi::x11ColorNames();
  // The sorted pointers refer into this table, so it has to outlive the output loop; sorting
  // pointers leaves the table's own order untouched.
  std::vector<const terminal::ansi::NamedColor*> sorted;
  sorted.reserve(table.size());
  for (const auto& entry : table)
    sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return asciiCaseLess(a->name, b->name); });

  static constexpr char kHex[] = "0123456789abcdef";
  Writer out(STDOUT_FILENO, 4096);
  std::string line;
  for (const auto* entry : sorted) {
    line.assign(entry->name).append(" = #");
    for (uint8_t channel : {entry->rgb.r, entry->rgb.g, entry->rgb.b}) {
      // High four bits first, then the low four, so each channel gives exactly two digits: 200 is
      // 12 and 8, written "c8", and 5 becomes "05".
      line.push_back(kHex[channel >> 4]);
      line.push_back(kHex[channel & 0xF]);
    }
    line.push_back('\n');
    if (auto r = out.write(line); !r) return Err(r.error());
  }
  if (auto r = out.flush(); !r) return Err(r.error());
  return uint8_t{0};
}

}  // namespace nuvix::cli
