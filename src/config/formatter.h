// The configuration as configuration-file text: one "key = value" line per value, in
// the key table's order, optionally only the keys that differ from the defaults and
// optionally with each key's documentation as comment lines above it.
//
//   std::string text;
//   config::formatter::FileFormatter f{Allocator::heap(), cfg, /*docs=*/false,
//                                      /*changes_only=*/true};
//   if (auto r = f.format(text); !r) ...
//
// Every value is written so that loading the text gives the same value back: a value
// that would lose its surrounding blanks or quotes on reading is put in quotes, and a
// value that cannot stand on one line (it holds a line feed that no escape of its key
// can carry) fails the write with InvalidValue rather than change the file's meaning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace nuvix::config::formatter {

struct FileFormatter {
  Allocator allocator = Allocator::heap();
  const Config* config = nullptr;
  bool docs = false;
  bool changes_only = false;

  // Appends the text to `out`. On failure the text of the keys before the failing one
  // stays in `out`.
  Result<void, Error> format(std::string& out) const;
};

// The documentation of a key, or nothing for the keys another key's text covers.
std::optional<std::string_view> keyDocs(KeyId key);

// "name = value\n", with the value protected as the loader needs it (see above).
Result<void, Error> writeLine(std::string& out, std::string_view name, std::string_view value);

// The lines of one key's value (nothing for `link`, which has no text form).
Result<void, Error> formatKey(std::string& out, const Config& config, KeyId key);

// Floats as the shortest decimal text that reads back to the same number, without an
// exponent: 12, 0.7, -0, 0.0000001, nan, inf, -inf.
void appendFloat(std::string& out, double value);
void appendFloat(std::string& out, float value);

// "U+00E9", at least four upper-case digits.
void appendCodepoint(std::string& out, uint32_t cp);

// Whether the key's value differs between the two records.
bool changed(const Config& config, const Config& other, KeyId key);

// Writes the bindings of `keybind`: the main set, then each key table's bindings as
// "table/trigger=action", each set in trigger order, a binding's flags as its prefixes.
// With docs, a main-set binding gets an empty line and its action's documentation as
// comments above it. Without any binding or table: the one line "keybind = ".
Result<void, Error> formatKeybinds(std::string& out, std::string_view name,
                                   const Keybinds& keybinds, bool docs);
// The same as configuration text that loads back to exactly these bindings: a first
// line "keybind = clear" (loading otherwise adds to the default bindings), and an empty
// key table as "keybind = table/".
Result<void, Error> formatKeybindsComplete(std::string& out, std::string_view name,
                                           const Keybinds& keybinds);

// Two command-palette entries are equal when their actions, titles and descriptions are.
bool equalCommand(const input::Command& a, const input::Command& b);

// Structural equality of two binding sets: the same triggers with equal values (equal
// actions, parameters and flags; sequences compared step by step).
bool equalSet(const input::Binding::Set& a, const input::Binding::Set& b);

}  // namespace nuvix::config::formatter
