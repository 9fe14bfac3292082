/*
 * Turns a record into configuration text by walking the keys in index order and appending each
 * key's lines to the caller's string. When only changes are wanted, a finalized default record is
 * built as the baseline and unchanged keys are skipped. Key bindings have two writers, one for
 * listing and one for reloading, which share the code for key tables. The first failed write stops
 * further output and is returned.
 */
#include "config/formatter.h"

#include "config/finalize.h"
#include "input/action_docs.h"
#include "input/binding_format.h"

namespace nuvix::config::formatter {

namespace {

// "# piece\n" for each piece of the text between line feeds.
void comments(std::string& out, std::string_view text, std::string_view lead) {
  // "a\nb" with the lead "# " gives "# a" and "# b". An empty text still gives one line, holding
  // just the lead.
  while (true) {
    const size_t nl = text.find('\n');
    out.append(lead).append(text.substr(0, nl)).push_back('\n');
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

Result<void, Error> tableLines(std::string& out, std::string_view name, const Keybinds& kb,
                               bool empty_tables) {
  for (const auto& table : kb.tables) {
    std::string prefix(table.name);
    prefix.push_back('/');
    if (table.set == nullptr || table.set->empty()) {
      if (empty_tables)
        if (auto r = writeLine(out, name, prefix); !r) return r;
      continue;
    }
    // The callback cannot leave the loops around it, so the first error is kept here and later
    // calls write nothing.
    Result<void, Error> result = ok();
    for (const auto& [trigger, value] : input::sortedEntries(*table.set)) {
      input::forEachBinding(prefix, *trigger, *value, [&](const input::BindingText& b) {
        if (result) result = writeLine(out, name, b.text);
      });
    }
    if (!result) return result;
  }
  return ok();
}

}  // namespace

Result<void, Error> formatKeybinds(std::string& out, std::string_view name, const Keybinds& kb,
                                   bool docs) {
  const bool main_empty = kb.set == nullptr || kb.set->empty();
  if (main_empty && kb.tables.empty()) return writeLine(out, name, "");
  Result<void, Error> result = ok();
  if (!main_empty) {
    for (const auto& [trigger, value] : input::sortedEntries(*kb.set)) {
      input::forEachBinding("", *trigger, *value, [&](const input::BindingText& b) {
        // Checked before the documentation is added, so that no comment lines are appended after a
        // failed write.
        if (!result) return;
        if (docs) {
          out.push_back('\n');
          if (b.action != nullptr) {
            out.append("# ").append(input::Binding::Action::name(b.action->tag)).push_back('\n');
            comments(out, input::actionDoc(b.action->tag), "#   ");
          }
        }
        result = writeLine(out, name, b.text);
      });
      if (!result) return result;
    }
  }
  return tableLines(out, name, kb, false);
}

Result<void, Error> formatKeybindsComplete(std::string& out, std::string_view name,
                                           const Keybinds& kb) {
  // The clear line must come first, as it would otherwise remove the bindings written before it.
  if (auto r = writeLine(out, name, "clear"); !r) return r;
  Result<void, Error> result = ok();
  if (kb.set != nullptr) {
    for (const auto& [trigger, value] : input::sortedEntries(*kb.set)) {
      input::forEachBinding("", *trigger, *value, [&](const input::BindingText& b) {
        if (result) result = writeLine(out, name, b.text);
      });
      if (!result) return result;
    }
  }
  return tableLines(out, name, kb, true);
}

Result<void, Error> FileFormatter::format(std::string& out) const {
  std::optional<Config> defaults;
  if (changes_only) {
    auto made = Config::makeDefault(allocator);
    if (!made) return Err(Error::WriteFailed);
    defaults = *made;
    // The baseline is what a record holds after loading nothing: the defaults,
    // finalised like every loaded record, so that finalisation alone is no change.
    if (auto r = finalize(*defaults); !r) {
      defaults->deinit();
      return Err(Error::WriteFailed);
    }
  }
  Result<void, Error> result = ok();
  for (size_t i = 0; i < kKeyCount && result; ++i) {
    const auto key = static_cast<KeyId>(i);
    // Without `changes_only` there is no baseline and no key is skipped.
    if (defaults && !changed(*config, *defaults, key)) continue;
    const auto text = docs ? keyDocs(key) : std::nullopt;
    if (text) comments(out, *text, "# ");
    result = formatKey(out, *config, key);
    if (result && text) out.push_back('\n');
  }
  // A failed key ends the loop instead of returning, so the baseline is released on that path too.
  if (defaults) defaults->deinit();
  return result;
}

}  // namespace nuvix::config::formatter
