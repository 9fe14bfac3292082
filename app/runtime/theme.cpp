/*
 * Turns the core's configuration and an optional theme file into one set of colours. The
 * configuration is asked for each known key; the file adds the palette and the colours under keys
 * outside that list. Missing base colours come from the built-in fallback, and missing selection
 * and cursor colours are then derived from the base pair, so the base must be settled first. File
 * lines that do not parse are skipped without an error. The getter is passed down, so a substitute
 * serves the lookups and the diagnostics alike.
 */
#include "runtime/theme.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/text.h"
#include "runtime/velmo_log.h"

namespace velmoterm::runtime {

using platform::log::pub;

const std::array<NuvixNamedColorKey, kNamedColorKeyCount>& allNamedColorKeys() {
  using K = NuvixNamedColorKey;
  static const std::array<K, kNamedColorKeyCount> keys = {K::background,
                                                          K::foreground,
                                                          K::selectionBackground,
                                                          K::selectionForeground,
                                                          K::cursorColor,
                                                          K::cursorText,
                                                          K::searchForeground,
                                                          K::searchBackground,
                                                          K::searchSelectedForeground,
                                                          K::searchSelectedBackground,
                                                          K::splitDividerColor,
                                                          K::boldColor,
                                                          K::windowTitlebarBackground,
                                                          K::windowTitlebarForeground};
  return keys;
}

std::string_view rawValue(NuvixNamedColorKey key) {
  // Indexed by the enumerator's value, so the order must match the enum exactly. A new key means
  // changing the enum, the count, this table and allNamedColorKeys together.
  static constexpr std::array<std::string_view, kNamedColorKeyCount> names = {
      "background",
      "foreground",
      "selection-background",
      "selection-foreground",
      "cursor-color",
      "cursor-text",
      "search-foreground",
      "search-background",
      "search-selected-foreground",
      "search-selected-background",
      "split-divider-color",
      "bold-color",
      "window-titlebar-background",
      "window-titlebar-foreground"};
  return names[static_cast<size_t>(key)];
}

std::optional<NuvixNamedColorKey> namedColorKey(std::string_view raw) {
  for (NuvixNamedColorKey k : allNamedColorKeys())
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

bool isRequired(NuvixNamedColorKey key) {
  return key == NuvixNamedColorKey::background || key == NuvixNamedColorKey::foreground;
}

NuvixConfigColorLookupResult resolveColorLookup(std::string_view key, nuvix_config_t config,
                                                ConfigGetter get) {
  NuvixConfigColorLookupResult r;
  r.key = std::string(key);
  // The getter is given the result's own copy of the key, which is null-terminated even when the
  // caller's view is not.
  r.didResolve = get(config, &r.color, r.key.c_str(), r.key.size());
  // The getter may have written to the colour before failing, so it is reset to black.
  if (!r.didResolve) r.color = {0, 0, 0};
  return r;
}

std::optional<Color> colorFromHex(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  uint32_t v = 0;
  // Tests all the digits, including an alpha pair that the conversion does not read. from_chars
  // alone would stop at a bad character and still succeed: "#12345G" would give 0x12345.
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
  const auto r = std::from_chars(text.data(), text.data() + 6, v, 16);
  if (r.ec != std::errc()) return std::nullopt;
  // "#282C34" gives v = 0x282C34; the shifts and the casts to one byte leave 0x28, 0x2C and 0x34,
  // which are 40, 44 and 52.
  return Color::fromBytes(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v));
}

// A later line for the same key or palette index replaces an earlier one. Palette entries are
// gathered by index first, because the file may list them in any order.
DiscoveredThemeFileData parseThemeFile(std::string_view text) {
  DiscoveredThemeFileData data;
  std::map<int, Color> indexed;
  for (std::string_view raw : nonEmptyLines(text)) {
    const std::string_view line = trimUnicodeSpace(raw);
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimUnicodeSpace(line.substr(0, eq));
    const std::string_view value = trimUnicodeSpace(line.substr(eq + 1));
    if (key.empty()) continue;
    if (key == "palette") {
      // A palette value has an equals sign of its own: "palette = 3=#FF0000" was split at the
      // first one into key and value, and is split here into 3 and the colour.
      const size_t eq2 = value.find('=');
      if (eq2 == std::string_view::npos) continue;
      const std::string_view index = trimUnicodeSpace(value.substr(0, eq2));
      int n = -1;
      const auto r = std::from_chars(index.data(), index.data() + index.size(), n, 10);
      // The whole index must be a plain decimal number from 0 to 255. "12x" fails on r.ptr, and
      // "-0" parses as 0, so the sign needs its own test.
      if (index.empty() || r.ec != std::errc() || r.ptr != index.data() + index.size() ||
          index.front() == '-' || n < 0 || n > 255)
        continue;
      if (auto c = colorFromHex(trimUnicodeSpace(value.substr(eq2 + 1)))) indexed[n] = *c;
      continue;
    }
    if (auto c = colorFromHex(value)) data.namedColors[std::string(key)] = *c;
  }
  // Stops at the first gap so that a position in palette is also its index: entries 0, 1 and 3
  // give a palette of two.
  for (int i = 0; i < 256; ++i) {
    auto it = indexed.find(i);
    if (it == indexed.end()) break;
    data.palette.push_back(it->second);
  }
  return data;
}

DiscoveredThemeFileData discoverThemeFileData(std::string_view themeName) {
  if (themeName.empty()) return {};
  const char* dir = std::getenv("NUVIX_RESOURCES_DIR");
  // An unset variable gives empty data without a log line; a failed read is logged.
  if (dir == nullptr) return {};
  const std::string path = std::string(dir) + "/themes/" + std::string(themeName);
  std::string text;
  std::string error;
  if (!readUtf8File(path, text, error)) {
    VelmoLog::nuvix.error("failed to read bundled nuvix theme file at {}: {}", pub(path),
                          pub(error));
    return {};
  }
  return parseThemeFile(text);
}

const NuvixResolvedTheme& NuvixResolvedTheme::fallback() {
  static const NuvixResolvedTheme theme{Color::fromBytes(40, 44, 52),
                                        Color{1, 1, 1, 1},
                                        Color{0.2, 0.38, 0.65, 1},
                                        Color{1, 1, 1, 1},
                                        {},
                                        {},
                                        {}};
  return theme;
}

std::string hexString(const Color& c) {
  // Rounding brings back the byte that fromBytes divided by 255, where truncation could land one
  // lower. Components must lie between 0 and 1 to give two digits each.
  const auto byte = [](double v) { return static_cast<int>(std::lround(v * 255.0)); };
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", byte(c.red), byte(c.green), byte(c.blue));
  return buf;
}

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

void logMissingRequiredColorDiagnostics(const std::vector<std::string>& missing,
                                        const std::set<std::string>& discovered,
                                        nuvix_config_t config, ConfigGetter get) {
  // The set merges both lists without duplicates and puts the log lines in alphabetical order.
  std::set<std::string> probes(missing.begin(), missing.end());
  for (NuvixNamedColorKey k : allNamedColorKeys())
    probes.emplace(rawValue(k));
  VelmoLog::nuvix.error("nuvix named-color probe: missing_required={} discovered_count={}",
                        pub(joined(missing)), discovered.size());
  for (const std::string& key : probes) {
    const NuvixConfigColorLookupResult r = resolveColorLookup(key, config, get);
    VelmoLog::nuvix.error(
        "nuvix_config_get probe key={} resolved={} rgb=({},{},{}) in_theme_file={}", pub(key),
        r.didResolve, unsigned{r.color.r}, unsigned{r.color.g}, unsigned{r.color.b},
        discovered.count(key) != 0);
  }
}

}  // namespace

NuvixResolvedTheme buildResolvedNuvixTheme(nuvix_config_t config, std::string_view themeName,
                                           ConfigGetter get) {
  const DiscoveredThemeFileData file = discoverThemeFileData(themeName);
  std::set<std::string> discovered;
  for (const auto& [key, color] : file.namedColors)
    discovered.insert(key);

  std::map<NuvixNamedColorKey, Color> named;
  for (NuvixNamedColorKey k : allNamedColorKeys()) {
    const NuvixConfigColorLookupResult r = resolveColorLookup(rawValue(k), config, get);
    if (r.didResolve) named[k] = Color::fromBytes(r.color.r, r.color.g, r.color.b);
  }
  std::map<std::string, Color> extra;
  // Keys the enum knows are left out even when the file sets them; their colours come from the
  // configuration or the fallbacks below.
  for (const auto& [key, color] : file.namedColors)
    if (!namedColorKey(key)) extra[key] = color;

  std::vector<std::string> missing;
  for (NuvixNamedColorKey k : allNamedColorKeys())
    if (isRequired(k) && named.count(k) == 0) missing.emplace_back(rawValue(k));
  std::sort(missing.begin(), missing.end());
  if (!missing.empty()) logMissingRequiredColorDiagnostics(missing, discovered, config, get);

  const NuvixResolvedTheme& fb = NuvixResolvedTheme::fallback();
  const auto bgIt = named.find(NuvixNamedColorKey::background);
  const auto fgIt = named.find(NuvixNamedColorKey::foreground);
  // The base fallbacks fill only the background and foreground fields; named gets no entry for a
  // base colour the core did not resolve.
  const Color background = bgIt != named.end() ? bgIt->second : fb.background;
  const Color foreground = fgIt != named.end() ? fgIt->second : fb.foreground;
  if (!missing.empty()) {
    VelmoLog::nuvix.error("falling back to default base colors for missing nuvix keys: {}",
                          pub(joined(missing)));
  }

  std::vector<std::string> synthesized;
  // Prefers the resolved colour; otherwise it stores the fallback in named, so later readers of
  // the map find it, and notes the key for the log.
  const auto resolveOrSynthesize = [&](NuvixNamedColorKey key, const Color& fallback) {
    if (auto it = named.find(key); it != named.end()) return it->second;
    synthesized.emplace_back(rawValue(key));
    named[key] = fallback;
    return fallback;
  };
  // With a background of 40, 44, 52 and no other colour resolved, the foreground falls back to
  // white, selection and cursor become white too, and the text on them becomes 40, 44, 52, which
  // keeps it readable.
  const Color selection = resolveOrSynthesize(NuvixNamedColorKey::selectionBackground, foreground);
  const Color cursor = resolveOrSynthesize(NuvixNamedColorKey::cursorColor, foreground);
  // The results are dropped because the theme has no separate fields for these two colours; they
  // are reached through named.
  resolveOrSynthesize(NuvixNamedColorKey::selectionForeground, background);
  resolveOrSynthesize(NuvixNamedColorKey::cursorText, background);
  if (!synthesized.empty()) {
    std::sort(synthesized.begin(), synthesized.end());
    VelmoLog::nuvix.info("synthesized missing nuvix semantic colors: {}", pub(joined(synthesized)));
  }
  return NuvixResolvedTheme{background, foreground, selection, cursor, named, extra, file.palette};
}

}  // namespace velmoterm::runtime
