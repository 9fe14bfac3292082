/*
 * Fills an action's fields from the process arguments by way of a table of options. parse pulls
 * arguments from the iterator, offers each to the hook, splits it into key and value, and hands
 * both to parseIntoField, which writes through the pointer stored in the matching option. A
 * problem either leaves a sentence with setFailureDetail and ends the parse, or becomes a
 * Diagnostic that printDiagnostics later filters against a table. Options only point at fields,
 * names and choices, so those must outlive the table.
 */
#include "cli/args.h"

#include <cstring>

namespace nuvix::cli::args {

std::optional<std::string_view> ArgsIterator::next() {
  while (next_ < argv_.size()) {
    const char* raw = argv_[next_];
    // Set before the selector check, so the index counts skipped arguments too: in {nuvix, +boo,
    // --x} the argument --x has index 2. Once next returns nothing, this may name a trailing
    // selector.
    taken_ = next_;
    ++next_;
    // A null entry becomes an empty argument and is returned, not taken as the end; parse then
    // reports it as an invalid field unless a hook claims it.
    const std::string_view arg = raw == nullptr ? std::string_view() : std::string_view(raw);
    if (!arg.empty() && arg.front() == '+') continue;
    return arg;
  }
  return std::nullopt;
}

std::optional<bool> parseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "true") return true;
  if (text == "0" || text == "f" || text == "F" || text == "false") return false;
  return std::nullopt;
}

std::optional<uint64_t> parseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, because the product itself could wrap. With v =
    // 1844674407370955161, digit 5 gives a bound equal to v and yields UINT64_MAX, while digit 6
    // lowers the bound by one and the text is refused.
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

Option Option::flag(std::string_view name, bool& field) {
  Option o;
  o.name = name;
  o.kind = Kind::boolean;
  o.boolean = &field;
  o.boolean_default = field;
  return o;
}

// Stores no default, unlike the other kinds: "--key=" clears the field even if it held a value
// when the table was built.
Option Option::string(std::string_view name, std::optional<std::string>& field) {
  Option o;
  o.name = name;
  o.kind = Kind::text;
  o.text = &field;
  return o;
}

Option Option::oneOf(std::string_view name, std::optional<size_t>& field,
                     std::span<const std::string_view> choices, bool optional) {
  Option o;
  o.name = name;
  o.kind = optional ? Kind::optional_choice : Kind::choice;
  o.choice = &field;
  o.choice_default = field;
  o.choices = choices;
  return o;
}

Option Option::number(std::string_view name, std::optional<uint64_t>& field, IntParser parse) {
  Option o;
  o.name = name;
  o.kind = Kind::integer;
  o.integer = &field;
  o.integer_default = field;
  o.parse_int = parse;
  return o;
}

void Diagnostic::format(std::string& out) const {
  out.append("cli:").append(std::to_string(index)).append(":");
  if (key.empty())
    out.append(" ");
  else
    out.append(key).append(": ");
  out.append(message);
}

namespace {

const Option* find(std::span<const Option> options, std::string_view key) {
  for (const auto& o : options)
    if (o.name == key) return &o;
  return nullptr;
}

// The message of a problem with `key`, as a collecting parse records it.
std::string message(std::span<const Option> options, Error e, std::string_view key,
                    std::optional<std::string_view> value) {
  std::string m;
  if (e == errors::InvalidField) {
    m = "unknown field";
  } else if (e == errors::ValueRequired) {
    m = "value required";
    formatValues(options, key, m);
  } else {
    m.append("invalid value \"").append(value.value_or("")).append("\"");
    formatValues(options, key, m);
  }
  return m;
}

// What the entry says about the argument a failing parse stopped at.
std::string failureText(std::span<const Option> options, std::string_view arg, Error e,
                        std::string_view key, std::optional<std::string_view> value) {
  std::string m = "argument \"";
  m.append(arg).append("\": ");
  if (e == errors::InvalidField) {
    if (arg.starts_with("--"))
      m.append("no option \"").append(key).append("\"");
    else
      m.append("not an option (options are written --key=value)");
    if (options.empty()) {
      m.append("; this action takes no options");
    } else {
      m.append("; the options are");
      for (size_t i = 0; i < options.size(); ++i)
        m.append(i == 0 ? " --" : ", --").append(options[i].name);
    }
    return m;
  }
  m.append(message(options, e, key, value));
  return m;
}

}  // namespace

Result<void, Error> parseIntoField(std::span<const Option> options, std::string_view key,
                                   std::optional<std::string_view> value) {
  const Option* o = find(options, key);
  if (o == nullptr) return Err(errors::InvalidField);
  // A missing value and an empty one differ: "--docs" arrives as nothing and sets a flag to true,
  // while "--docs=" arrives as empty text and restores the default.
  const bool reset = value && value->empty();
  switch (o->kind) {
    case Option::Kind::boolean: {
      if (!value) {
        *o->boolean = true;
      } else if (reset) {
        *o->boolean = o->boolean_default;
      } else {
        auto b = parseBool(*value);
        if (!b) return Err(errors::InvalidValue);
        *o->boolean = *b;
      }
      return Ok();
    }
    case Option::Kind::text:
      if (!value) return Err(errors::ValueRequired);
      if (reset)
        o->text->reset();
      else
        *o->text = std::string(*value);
      return Ok();
    case Option::Kind::choice:
    // Both kinds are parsed alike; they differ only in formatValues, which lists the names for a
    // plain choice alone. A refused name leaves the field as it was.
    case Option::Kind::optional_choice: {
      if (!value) return Err(errors::ValueRequired);
      if (reset) {
        *o->choice = o->choice_default;
        return Ok();
      }
      for (size_t i = 0; i < o->choices.size(); ++i) {
        if (o->choices[i] == *value) {
          *o->choice = i;
          return Ok();
        }
      }
      return Err(errors::InvalidValue);
    }
    case Option::Kind::integer: {
      if (!value) return Err(errors::ValueRequired);
      if (reset) {
        *o->integer = o->integer_default;
        return Ok();
      }
      auto n = o->parse_int(*value);
      if (!n) return Err(errors::InvalidValue);
      *o->integer = *n;
      return Ok();
    }
  }
  return Err(errors::InvalidField);
}

void formatValues(std::span<const Option> options, std::string_view key, std::string& out) {
  const Option* o = find(options, key);
  if (o == nullptr || o->kind != Option::Kind::choice) return;
  out.append(", valid values are: ");
  for (size_t i = 0; i < o->choices.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append(o->choices[i]);
  }
}

Result<void, Error> parse(const Parser& parser, ArgsIterator& it) {
  while (auto next = it.next()) {
    const std::string_view arg = *next;
    // The hook runs before the help check and the table, so it can claim "--help" or arguments
    // that are not options. After a stop, whatever it did not take stays unread in the iterator.
    if (parser.hook) {
      const HookResult h = parser.hook(arg, it);
      if (h == HookResult::stop) return Ok();
      if (h == HookResult::skip) continue;
    }
    // Help ends a collecting parse as well. In a failing parse an earlier bad argument wins, since
    // the loop never gets this far.
    if (parser.help && (arg == "--help" || arg == "-h")) return Err(errors::ActionHelpRequested);
    if (!arg.starts_with("--")) {
      if (parser.diagnostics == nullptr) {
        setFailureDetail(failureText(parser.options, arg, errors::InvalidField, arg, {}));
        return Err(errors::InvalidField);
      }
      // The whole argument serves as the key, so printDiagnostics drops it unless it equals an
      // option's name: "docs" typed without dashes is shown if there is an option docs, "foo" is
      // not.
      parser.diagnostics->push_back({it.taken(), std::string(arg), "invalid field"});
      continue;
    }
    const std::string_view rest = arg.substr(2);
    // Only the first "=" separates: "--a=b=c" gives key "a" and value "b=c". Without one, eq is
    // npos, the key is all of rest, and value stays unset.
    const size_t eq = rest.find('=');
    const std::string_view key = rest.substr(0, eq);
    std::optional<std::string_view> value;
    if (eq != std::string_view::npos) value = rest.substr(eq + 1);
    auto applied = parseIntoField(parser.options, key, value);
    if (applied) continue;
    if (parser.diagnostics == nullptr) {
      setFailureDetail(failureText(parser.options, arg, applied.error(), key, value));
      return applied;
    }
    parser.diagnostics->push_back(
        {it.taken(), std::string(key), message(parser.options, applied.error(), key, value)});
  }
  return Ok();
}

Result<size_t, Error> printDiagnostics(std::span<const Option> options,
                                       std::span<const Diagnostic> diagnostics, Writer& out) {
  size_t printed = 0;
  for (const auto& d : diagnostics) {
    // Problems with unknown keys are passed over and not counted, so the result can be 0 although
    // diagnostics is not empty. Flushing is left to the caller.
    if (find(options, d.key) == nullptr) continue;
    std::string line = "config error: ";
    d.format(line);
    line.push_back('\n');
    if (auto r = out.write(line); !r) return Err(r.error());
    ++printed;
  }
  return printed;
}

}  // namespace nuvix::cli::args
