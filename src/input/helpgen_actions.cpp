/*
 * Appends the action reference to the caller's string, either as bare names or as headings with
 * indented text, by walking the action table once in its own order.
 */
#include "input/helpgen_actions.h"

#include "input/action_docs.h"

namespace nuvix::input::helpgen_actions {

void formatFieldName(Format, std::string& out, std::string_view name) {
  out.append(name).append(":\n");
}

void formatDocLine(Format, std::string& out, std::string_view line) {
  out.append("  ").append(line).push_back('\n');
}

void generate(std::string& out, Format format, bool docs) {
  for (const auto& row : actionDocs()) {
    if (!docs) {
      out.append(row.name).push_back('\n');
      continue;
    }
    out.push_back('\n');
    formatFieldName(format, out, row.name);
    std::string_view text = row.docs;
    // Every piece between newlines is a line; a text's final newline adds none.
    while (!text.empty()) {
      const size_t nl = text.find('\n');
      formatDocLine(format, out, text.substr(0, nl));
      // Without this break, npos + 1 would wrap to 0, remove nothing and loop forever on "a\nb",
      // whose last piece has no newline.
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
  }
}

}  // namespace nuvix::input::helpgen_actions
