// The terminal theme's colours for the app's own interface: read back from the finalised
// core configuration, completed from the theme file in the core's resources, with
// fallback base colours and derived selection and cursor colours.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nuvix.h"

namespace velmoterm::runtime {

// An RGB colour with components from 0 to 1 (alpha kept at 1 by everything here).
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const Color&) const = default;
  static Color fromBytes(uint8_t r, uint8_t g, uint8_t b) {
    return {r / 255.0, g / 255.0, b / 255.0, 1};
  }
};

// The 14 named colour keys of the core configuration, in their fixed order.
enum class NuvixNamedColorKey : uint8_t {
  background,
  foreground,
  selectionBackground,
  selectionForeground,
  cursorColor,
  cursorText,
  searchForeground,
  searchBackground,
  searchSelectedForeground,
  searchSelectedBackground,
  splitDividerColor,
  boldColor,
  windowTitlebarBackground,
  windowTitlebarForeground,
};
inline constexpr size_t kNamedColorKeyCount = 14;
const std::array<NuvixNamedColorKey, kNamedColorKeyCount>& allNamedColorKeys();
std::string_view rawValue(NuvixNamedColorKey key);
std::optional<NuvixNamedColorKey> namedColorKey(std::string_view raw);
bool isRequired(NuvixNamedColorKey key);

// One key looked up in the configuration; the colour is 0, 0, 0 when not resolved.
struct NuvixConfigColorLookupResult {
  std::string key;
  bool didResolve = false;
  nuvix_config_color_s color{0, 0, 0};
};
// The core's configuration getter (nuvix_config_get); tests give one of their own.
using ConfigGetter = bool (*)(nuvix_config_t, void*, const char*, size_t);
NuvixConfigColorLookupResult resolveColorLookup(std::string_view key, nuvix_config_t config,
                                                ConfigGetter get = &nuvix_config_get);

// What the theme file holds: colours by the file's key texts, and the palette dense from
// entry 0.
struct DiscoveredThemeFileData {
  std::map<std::string, Color> namedColors;
  std::vector<Color> palette;
};
// "#RRGGBB" or "#RRGGBBAA" (the alpha pair ignored); none for anything else.
std::optional<Color> colorFromHex(std::string_view text);
DiscoveredThemeFileData parseThemeFile(std::string_view text);
// Reads $NUVIX_RESOURCES_DIR/themes/<theme name>; empty data (and one error line when
// the file cannot be read) when there is none.
DiscoveredThemeFileData discoverThemeFileData(std::string_view themeName);

// The terminal theme as the interface sees it.
struct NuvixResolvedTheme {
  Color background;
  Color foreground;
  Color selectionBackground;
  Color cursorColor;
  std::map<NuvixNamedColorKey, Color> namedColors;
  std::map<std::string, Color> extraNamedColors;
  std::vector<Color> palette;
  // Dark grey ground (40, 44, 52), white text, a blue selection, a white cursor.
  static const NuvixResolvedTheme& fallback();
};

// Six upper-case hex digits, components rounded half away from zero.
std::string hexString(const Color& c);

// Builds the theme from `config` and the theme file of `themeName`, logging missing
// required colours and the colours it derived.
NuvixResolvedTheme buildResolvedNuvixTheme(nuvix_config_t config, std::string_view themeName,
                                           ConfigGetter get = &nuvix_config_get);

}  // namespace velmoterm::runtime
