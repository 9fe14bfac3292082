// The core's configuration record: one field per key (in the key table's order), plus
// private fields that hold the record's arena, diagnostics, load history and the
// conditional state it was built for.
//
//   auto cfg = config::Config::makeDefault(Allocator::heap());
//   config::parseIntoField(*cfg, "font-size", "14");   // one key, one value
//   cfg->deinit();
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/diagnostics.h"
#include "config/error.h"
#include "config/keys.h"
#include "config/replay.h"
#include "datastruct/result.h"

namespace nuvix::config {

// A value in one of three states: absent (no "="), empty (reset to the default), text.
using Value = std::optional<std::string_view>;

struct Config {
#define NUVIX_CONFIG_FIELD(field, key, type, def, traits) type field = def;
  NUVIX_CONFIG_KEYS(NUVIX_CONFIG_FIELD)
#undef NUVIX_CONFIG_FIELD

  // Private fields: never matched as keys.
  Arena* _arena = nullptr;
  DiagnosticList _diagnostics;
  conditional::State _conditional_state;
  conditional::Set _conditional_set;
  ArenaList<ReplayStep> _replay_steps;
  bool _xdg_terminal_exec = false;

  // Every default of the key table, the default bindings, the 87 command-palette entries
  // and the default link, in a new arena over `allocator`. On failure nothing stays
  // allocated.
  static Result<Config, Error> makeDefault(Allocator allocator);
  // Releases the arena and everything in it. The values must not be read afterwards.
  void deinit();
};

// Applies one key and its value to the record (the key without its leading "--").
Result<void, Error> parseIntoField(Config& config, std::string_view key, Value value);

// True for a key whose value is replaced whole by each assignment (a number, a switch,
// a choice, a colour, a duration, a text) and that no other key or argument writes: given
// again with the value it holds, it changes nothing.
bool replacedWhole(std::string_view key);

// The compatibility handlers for old keys and old values: true when the argument was
// applied. Loading offers an argument here after parseIntoField failed for it.
bool applyCompatibility(Config& config, std::string_view key, Value value);

// ", valid values are: " and the names of a plain enumeration key, or nothing.
void formatValues(std::string_view key, std::string& out);

// The message of an invalid value: "invalid value ", then the text (null when absent)
// in double quotes.
void formatInvalidValue(Value value, std::string& out);

// The default bindings, back in a set emptied of everything else; key tables dropped.
Result<void, Error> initKeybinds(Arena& arena, Keybinds& keybinds);
// The 87 default command-palette entries, replacing the list.
Result<void, Error> initCommands(Arena& arena, RepeatableCommand& commands);
// The default URL link appended to the list.
Result<void, Error> appendDefaultLink(Arena& arena, RepeatableLink& links);

// One default command-palette entry as text: its binding action, title and description.
struct DefaultCommand {
  std::string_view action;
  std::string_view title;
  std::string_view description;
};
// The 87 default entries in their order (constant data).
std::span<const DefaultCommand> defaultCommands();

// The default link's regular expression.
extern const std::string_view kDefaultLinkRegex;

}  // namespace nuvix::config
