// +show-face: which face draws a codepoint, or each codepoint of a text.
#include "cli/show_face.h"

#include <unistd.h>

#include <vector>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/config_load.h"
#include "cli/writer.h"
#include "config/process.h"
#include "font/grid_key.h"
#include "font/shared_grid_set.h"
#include "unicode/utf8.h"

namespace nuvix::cli {

// Reads an optional sign, then a base prefix, then the digits, and gives up at the first rule that
// fails. "0x41" gives 4 * 16 + 1 = 65 and "0b101" gives 5; "-0" gives 0, while "-1" is parsed in
// full and refused at the end.
std::optional<uint64_t> parseCodepoint(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  // The sign is already gone, so "+0x41" works too. A bare "0x" leaves an empty text, which the
  // next check refuses.
  if (text.size() >= 2 && text[0] == '0') {
    const char p = text[1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) text.remove_prefix(2);
  }
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  uint64_t v = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      // The text does not begin with "_", so there is a character at i - 1. "1_000" passes and
      // "1__000" does not.
      if (text[i - 1] == '_') return std::nullopt;
      continue;
    }
    // 99 lies above each base, so a character that is no digit fails the test below, as does a
    // digit too large for the base, such as "8" after "0o".
    unsigned d = 99;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    if (d >= base) return std::nullopt;
    v = v * base + d;
    // Testing after each digit keeps v small enough that the next v * base + d cannot overflow,
    // however long the text is.
    if (v > 0x1FFFFF) return std::nullopt;
  }
  if (negative && v != 0) return std::nullopt;
  return v;
}

std::string codepointLabel(uint32_t cp) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  std::string digits;
  // Digits come off the low end and go in front, padded to two: 0xA gives "0A" and 0x1F600 gives
  // "1F600".
  for (uint32_t v = cp; v != 0 || digits.size() < 2; v >>= 4)
    digits.insert(digits.begin(), kUpper[v & 0xF]);
  std::string label = "U+" + digits;
  label.append(" \xC2\xAB ");
  // The values escaped here and in the next branch are below 0x100, so cp >> 4 stays within the
  // digit table and two digits are enough.
  if (cp < 0x20 || cp == 0x7F) {
    static constexpr char kHex[] = "0123456789abcdef";
    label.append("\\x");
    label.push_back(kHex[cp >> 4]);
    label.push_back(kHex[cp & 0xF]);
  } else if (cp >= 0x80 && cp <= 0x9F) {
    static constexpr char kHex[] = "0123456789abcdef";
    label.append("\\u{");
    label.push_back(kHex[cp >> 4]);
    label.push_back(kHex[cp & 0xF]);
    label.push_back('}');
  } else {
    const bool valid = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    unicode::appendUtf8(label, valid ? cp : 0xFFFD);
  }
  return label;
}

namespace {

// showFace casts the chosen position to font::Style, so the order here must follow that
// enumeration. Position 0 is also the default when --style is absent.
constexpr std::string_view kStyles[] = {"regular", "bold", "italic", "bold_italic"};
// Cast to font::Presentation in the same way, so this order matters too.
constexpr std::string_view kPresentations[] = {"text", "emoji"};
// Repeats the names in showFace's option table; a change to one list needs the same change in the
// other.
constexpr std::string_view kOwnOptions[] = {"cp", "string", "style", "presentation"};

// Writes a report on its own line.
Result<void, Error> report(Writer& reports, std::string_view text, std::string_view name = {}) {
  std::string line(text);
  if (!name.empty()) line.append("error.").append(name);
  line.push_back('\n');
  return reports.write(line);
}

// The face of one codepoint: a result line, or a report and exit status 1.
Result<std::optional<uint8_t>, Error> lookup(Writer& results, Writer& reports,
                                             font::SharedGrid& grid, font::Style style,
                                             std::optional<font::Presentation> presentation,
                                             uint32_t cp) {
  using Found = std::optional<uint8_t>;
  // The result has two layers. An outer error is reported and gives status 1; an inner empty value
  // means that no face was found, which is an ordinary result line and lets the caller go on.
  auto index = grid.getIndex(cp, style, presentation);
  if (!index) {
    if (auto r = report(reports, "Unable to get face: ", font::errorName(index.error())); !r)
      return Err(r.error());
    return Found{1};
  }
  std::string line = codepointLabel(cp);
  // Shared by the three places that can discover a sprite: a special index, and either collection
  // call failing with SpecialHasNoFace. The empty Found it returns means "carry on".
  auto sprite = [&]() -> Result<Found, Error> {
    line.append(" \xC2\xBB is handled by Nuvix's internal sprites.\n");
    if (auto r = results.write(line); !r) return Err(r.error());
    return Found{};
  };
  if (!*index) {
    line.append(" \xC2\xBB not found.\n");
    if (auto r = results.write(line); !r) return Err(r.error());
    return Found{};
  }
  if ((*index)->special()) return sprite();
  std::string family;
  {
    // The collection is read under the grid's lock. The name is copied into `family`, so the
    // output can be written after the lock is released.
    std::unique_lock lock(grid.lock);
    auto& collection = grid.resolver().collection;
    auto entry = collection.getEntry(**index);
    if (!entry) {
      if (entry.error() == font::Error::SpecialHasNoFace) return sprite();
      if (auto r = report(reports, "Unable to get face: ", font::errorName(entry.error())); !r)
        return Err(r.error());
      return Found{1};
    }
    auto face = collection.getFaceFromEntry(**entry);
    if (!face) {
      if (face.error() == font::Error::SpecialHasNoFace) return sprite();
      if (auto r = report(reports, "Unable to get face: ", font::errorName(face.error())); !r)
        return Err(r.error());
      return Found{1};
    }
    family = (*face)->name();
  }
  line.append(" \xC2\xBB found in face \xE2\x80\x9C").append(family).append("\xE2\x80\x9D.\n");
  if (auto r = results.write(line); !r) return Err(r.error());
  return Found{};
}

// Takes the options through config and font grid to one lookup per codepoint. Bad input or a
// failed load ends in a report and status 1; an Err is returned for the help request and for
// output that could not be written.
Outcome showFace(Writer& results, Writer& reports) {
  std::optional<uint64_t> cp;
  std::optional<std::string> text;
  std::optional<size_t> style = 0;
  std::optional<size_t> presentation;
  std::vector<args::Diagnostic> diagnostics;
  const args::Option options[] = {
      args::Option::number("cp", cp, parseCodepoint), args::Option::string("string", text),
      args::Option::oneOf("style", style, kStyles),
      args::Option::oneOf("presentation", presentation, kPresentations, true)};
  args::ArgsIterator it(config::process::args());
  auto parsed = args::parse({.options = options, .diagnostics = &diagnostics}, it);
  if (!parsed) {
    if (parsed.error() == errors::ActionHelpRequested) return Err(parsed.error());
    if (auto r = report(reports, "Error parsing args: ", parsed.error().name); !r)
      return Err(r.error());
    return uint8_t{1};
  }
  auto printed = args::printDiagnostics(options, diagnostics, reports);
  if (!printed) return Err(printed.error());
  if (*printed > 0) return uint8_t{1};
  if (!cp && !text) {
    if (auto r =
            report(reports, "You must specify a codepoint with --cp or a string with --string");
        !r)
      return Err(r.error());
    return uint8_t{1};
  }

  auto loaded = loadConfig();
  if (!loaded) {
    if (auto r = report(reports, "Unable to load config: ", loaded.error().name); !r)
      return Err(r.error());
    return uint8_t{1};
  }
  // Runs deinit on each way out below. It is declared before the grid set, and locals are
  // destroyed in reverse order, so the config outlives the set.
  struct Holder {
    config::Config c;
    ~Holder() { c.deinit(); }
  } holder{*loaded};
  if (auto r = printLoadDiagnostics(holder.c, kOwnOptions, reports, "config error: "); !r)
    return Err(r.error());

  font::SharedGridSet set;
  auto grid = set.ref(font::FontConfig::fromConfig(holder.c),
                      font::RequestedSize{holder.c.font_size, 96, 96});
  if (!grid) {
    if (auto r = report(reports, "Unable to get font grid: ", font::errorName(grid.error())); !r)
      return Err(r.error());
    return uint8_t{1};
  }
  const auto face_style = static_cast<font::Style>(*style);
  std::optional<font::Presentation> wanted;
  if (presentation) wanted = static_cast<font::Presentation>(*presentation);

  // Collects the outcome instead of returning at once, because the grid reference must be given
  // back at the end of the function first.
  Outcome result = uint8_t{0};
  // Returns true to go on; before returning false it has stored the final outcome in `result`.
  auto one = [&](uint32_t codepoint) {
    auto r = lookup(results, reports, *grid->grid, face_style, wanted, codepoint);
    if (!r) {
      result = Err(r.error());
      return false;
    }
    if (*r) {
      result = **r;
      return false;
    }
    return true;
  };
  // parseCodepoint's limit makes the cast to 32 bits lossless. With both options given, --cp goes
  // first and a failure there skips the text.
  bool go_on = !cp || one(static_cast<uint32_t>(*cp));
  if (go_on && text) {
    // The whole text is checked before its first lookup, so a bad byte near the end yields no
    // result lines for the characters before it. The loop relies on this check: it uses what
    // decodeUtf8 returns without testing it.
    if (!unicode::validUtf8(*text)) {
      if (auto r = report(reports, "Unable to parse string as unicode: ", "InvalidUtf8"); !r)
        result = Err(r.error());
      else
        result = uint8_t{1};
    } else {
      std::string_view rest = *text;
      while (!rest.empty()) {
        const auto d = unicode::decodeUtf8(rest);
        if (!one(d->cp)) break;
        rest.remove_prefix(d->len);
      }
    }
  }
  set.deref(grid->key);
  return result;
}

}  // namespace

Outcome runShowFace() {
  // Results on standard output; every report on standard error, each on a line.
  Writer results(STDOUT_FILENO, 1024);
  Writer reports(STDERR_FILENO, 1024);
  // showFace returns from many places, so both writers are flushed here, after success and failure
  // alike. A failed flush does not change the outcome.
  auto outcome = showFace(results, reports);
  (void)results.flush();
  (void)reports.flush();
  return outcome;
}

}  // namespace nuvix::cli
