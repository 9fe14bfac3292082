/*
 * Turns the app's typed start-up choices into the argument strings handed to the core, and
 * compares two revision ids. The choices sit in one constant object, and cliArguments joins each
 * key to its text from rawValue, cliValue or the theme name. The reference check runs from
 * resource path to page text to revision id to prefix comparison. Its outcome is only logged, so a
 * mismatch never stops the start-up.
 */
#include "runtime/config_args.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "runtime/text.h"
#include "runtime/velmo_log.h"

#ifndef VELMOTERM_PINNED_CORE_COMMIT
#define VELMOTERM_PINNED_CORE_COMMIT "0000000000000000000000000000000000000000"
#endif

namespace velmoterm::runtime {

using platform::log::pub;

std::string_view VelmoTermNuvixConfig::rawValue(CursorStyle s) {
  switch (s) {
    case CursorStyle::block:
      return "block";
    case CursorStyle::bar:
      return "bar";
    case CursorStyle::underline:
      return "underline";
    case CursorStyle::blockHollow:
      return "block_hollow";
  }
  // Reached only with a value outside the enumerators; without it control would run off the end of
  // the function.
  return "block";
}

std::string_view VelmoTermNuvixConfig::rawValue(WindowPaddingBalance b) {
  return b == WindowPaddingBalance::balanced ? "true" : "false";
}

std::string_view VelmoTermNuvixConfig::rawValue(WindowPaddingColor c) {
  switch (c) {
    case WindowPaddingColor::background:
      return "background";
    case WindowPaddingColor::extend:
      return "extend";
    case WindowPaddingColor::extendAlways:
      return "extend-always";
  }
  return "background";
}

std::string VelmoTermNuvixConfig::WindowPadding::cliValue() const {
  if (topLeft == bottomRight) return std::to_string(topLeft);
  return std::to_string(topLeft) + "," + std::to_string(bottomRight);
}

VelmoTermNuvixConfig::ThemeName::ThemeName(std::string_view text) : value_(trimUnicodeSpace(text)) {
  if (value_.empty()) {
    std::fprintf(stderr, "nuvix theme name must be non-empty\n");
    std::abort();
  }
}

std::vector<std::string> VelmoTermNuvixConfig::Initialization::cliArguments() const {
  // With the app's own choices the list starts --theme=Red Sands, --cursor-style=bar,
  // --window-padding-x=2. The blank in the theme name needs no quoting because each argument is a
  // string of its own.
  return {
      "--theme=" + normalizedThemeName(),
      "--cursor-style=" + std::string(rawValue(cursorStyle)),
      "--window-padding-x=" + windowPaddingX.cliValue(),
      "--window-padding-y=" + windowPaddingY.cliValue(),
      "--window-padding-balance=" + std::string(rawValue(windowPaddingBalance)),
      "--window-padding-color=" + std::string(rawValue(windowPaddingColor)),
  };
}

const VelmoTermNuvixConfig::Initialization& VelmoTermNuvixConfig::appInitialization() {
  // Built at the first call and kept for the life of the process, since callers hold references
  // into it, such as the one normalizedThemeName returns.
  static const Initialization init{ThemeName("Red Sands"),
                                   CursorStyle::bar,
                                   WindowPadding{2, 2},
                                   WindowPadding{2, 2},
                                   WindowPaddingBalance::balanced,
                                   WindowPaddingColor::background};
  return init;
}

std::string_view VelmoTermNuvixConfig::pinnedUpstreamCommit() {
  return VELMOTERM_PINNED_CORE_COMMIT;
}

std::optional<std::string> VelmoTermNuvixConfig::commitHashFromManualPage(std::string_view text) {
  const std::vector<std::string_view> lines = nonEmptyLines(text);
  if (lines.empty()) return std::nullopt;
  const std::string_view first = lines.front();
  const size_t plus = first.find('+');
  if (plus == std::string_view::npos) return std::nullopt;
  size_t end = plus + 1;
  // The cast matters: isxdigit is undefined for negative values, which a plain char outside ASCII
  // can have.
  while (end < first.size() && std::isxdigit(static_cast<unsigned char>(first[end])) != 0)
    ++end;
  // A first line ending in "+1a2b3c4d" leaves 8 digits between plus + 1 and end and is accepted; a
  // run of 7 is refused.
  if (end - (plus + 1) < 8) return std::nullopt;
  return std::string(first.substr(plus + 1, end - plus - 1));
}

void VelmoTermNuvixConfig::checkBundledReference(const std::optional<std::string>& resources,
                                                 std::string_view pinned) {
  // Stays empty in three cases: no resource folder, an unreadable page, or a page without a
  // revision id. An unreadable page therefore logs two errors, the read failure and the parse
  // failure.
  std::optional<std::string> bundled;
  if (resources) {
    const std::string path = *resources + "/doc/nuvix.5.md";
    std::string text;
    std::string error;
    if (readUtf8File(path, text, error)) {
      bundled = commitHashFromManualPage(text);
    } else {
      VelmoLog::nuvix.error("failed to read bundled nuvix.5.md at {}: {}", pub(path), pub(error));
    }
  }
  if (!bundled) {
    VelmoLog::nuvix.error(
        "nuvix doc version parse failed; pinned references may be stale commit={}", pub(pinned));
  } else if (pinned.substr(0, bundled->size()) == *bundled) {
    // The page may carry a shortened id, so only as many leading digits of the pinned one are
    // compared: 8 bundled digits must equal its first 8. Letter case counts.
    VelmoLog::nuvix.info("nuvix reference commit confirmed bundled={}", pub(*bundled));
  } else {
    VelmoLog::nuvix.error("nuvix reference drift detected pinned={} bundled={}", pub(pinned),
                          pub(*bundled));
  }
}

void VelmoTermNuvixConfig::logBundledReferenceDriftIfNeeded(
    const std::optional<std::string>& resources) {
  static bool didCheck = false;
  if (didCheck) return;
  didCheck = true;
  checkBundledReference(resources, pinnedUpstreamCommit());
}

}  // namespace velmoterm::runtime
