// +list-fonts: the fonts font discovery finds, one block per family.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/writer.h"
#include "config/process.h"
#include "font/discovery.h"
#include "os/log.h"

namespace nuvix::cli {

namespace {

// Turns the flags into a font descriptor, runs discovery on it, gathers the face names by family,
// and prints each family as a heading with indented faces and a blank line after. Discovery is
// read to its end before anything is written, so an error midway leaves no partial listing.
constexpr log::Scoped kListFontsLog{"list_fonts"};

}  // namespace

Outcome runListFonts() {
  std::optional<std::string> family;
  std::optional<std::string> style;
  bool bold = false;
  bool italic = false;
  const args::Option options[] = {
      args::Option::flag("bold", bold), args::Option::flag("italic", italic),
      args::Option::string("style", style), args::Option::string("family", family)};
  args::ArgsIterator it(config::process::args());
  if (auto r = args::parse({.options = options}, it); !r) return Err(r.error());

  font::Descriptor desc;
  if (family) desc.family = *family;
  if (style) desc.style = *style;
  desc.bold = bold;
  desc.italic = italic;
  // Without --family the search asks for monospaced fonts; a named family is searched whatever its
  // spacing.
  desc.monospace = !family.has_value();

  auto found = font::Discovery{}.discover(desc);
  if (!found) return Err(Error{font::errorName(found.error())});
  // Families in the order they first came, each with its faces in discovery order.
  std::vector<std::string> families;
  std::map<std::string, std::vector<std::string>> faces;
  while (true) {
    auto next = found->next();
    // Two layers: a failed result is an error of discovery and ends the action, while a successful
    // but empty one marks the end of the fonts.
    if (!next) return Err(Error{font::errorName(next.error())});
    if (!*next) break;
    const auto& face = **next;
    std::string family_name = face.font.familyName();
    if (family_name.empty()) family_name = "unknown";
    std::string display = face.name();
    if (display.empty()) {
      kListFontsLog.err("failed to get font name: {}", Error{"InvalidFont"});
      // Skipped before the family gets its slot, so a family with only nameless faces leaves no
      // bare heading.
      continue;
    }
    // The map sorts by key, so the order of first appearance is kept apart in families, which
    // gains a name only when its slot is new.
    auto [slot, fresh] = faces.try_emplace(family_name);
    if (fresh) families.push_back(family_name);
    slot->second.push_back(std::move(display));
  }
  // With --family the discovery order is the priority order and must survive, so neither this sort
  // nor the one of the faces runs.
  if (!family) std::sort(families.begin(), families.end());

  Writer out(STDOUT_FILENO, 2048);
  for (const auto& name : families) {
    auto& list = faces[name];
    if (list.empty()) continue;
    if (!family) std::sort(list.begin(), list.end());
    std::string block = name;
    block.push_back('\n');
    for (const auto& face : list)
      block.append("  ").append(face).push_back('\n');
    block.push_back('\n');
    if (auto r = out.write(block); !r) return Err(r.error());
  }
  if (auto r = out.flush(); !r) return Err(r.error());
  return uint8_t{0};
}

}  // namespace nuvix::cli
