// The reference of the key-binding actions: their names, one per line, or each name
// with its documentation indented below it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuvix::input::helpgen_actions {

enum class Format : uint8_t { plain };

// "name:\n"
void formatFieldName(Format format, std::string& out, std::string_view name);
// "  line\n"
void formatDocLine(Format format, std::string& out, std::string_view line);

// Appends the list of every action to `out`. With docs: for each action an empty line,
// its heading and its documentation lines; the list ends with the last line of the
// last action's text.
void generate(std::string& out, Format format, bool docs);

}  // namespace nuvix::input::helpgen_actions
