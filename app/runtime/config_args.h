// The app's built-in choices for the core (theme, cursor, window padding) as the core's
// --key=value configuration arguments, and the check of the core manual page shipped in
// the app's resources against the core revision the app was built with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoterm::runtime {

struct VelmoTermNuvixConfig {
  enum class CursorStyle : uint8_t { block, bar, underline, blockHollow };
  enum class WindowPaddingBalance : uint8_t { disabled, balanced };
  enum class WindowPaddingColor : uint8_t { background, extend, extendAlways };
  static std::string_view rawValue(CursorStyle s);
  static std::string_view rawValue(WindowPaddingBalance b);
  static std::string_view rawValue(WindowPaddingColor c);

  struct WindowPadding {
    uint32_t topLeft = 0;
    uint32_t bottomRight = 0;
    // "2" for equal sides, else "2,4" (top or left first).
    std::string cliValue() const;
    bool operator==(const WindowPadding&) const = default;
  };

  class ThemeName {
   public:
    // Trims white space and line breaks from both ends; aborts with "nuvix theme name
    // must be non-empty" when nothing is left (a programming error: names are constants).
    explicit ThemeName(std::string_view text);
    const std::string& value() const { return value_; }
    bool operator==(const ThemeName&) const = default;

   private:
    std::string value_;
  };

  struct Initialization {
    ThemeName themeName;
    CursorStyle cursorStyle;
    WindowPadding windowPaddingX;
    WindowPadding windowPaddingY;
    WindowPaddingBalance windowPaddingBalance;
    WindowPaddingColor windowPaddingColor;

    const std::string& normalizedThemeName() const { return themeName.value(); }
    // The six arguments, in the fixed order theme, cursor style, padding x, padding y,
    // balance, padding colour.
    std::vector<std::string> cliArguments() const;
    bool operator==(const Initialization&) const = default;
  };

  // Theme "Red Sands", cursor bar, padding 2 on every side, balanced, background colour.
  static const Initialization& appInitialization();

  // The core revision the app was built with (40 lower-case hex digits).
  static std::string_view pinnedUpstreamCommit();
  // The revision id of the manual page `text`: the run of at least 8 hex digits right
  // after the first "+" of its first non-empty line; none otherwise.
  static std::optional<std::string> commitHashFromManualPage(std::string_view text);
  // Once per process: reads <resources>/doc/nuvix.5.md (resources being the core
  // resource folder, none when the app has none) and logs whether its revision matches
  // the pinned one. Later calls do nothing.
  static void logBundledReferenceDriftIfNeeded(const std::optional<std::string>& resources);
  // The check itself, without the once-per-process guard (tests).
  static void checkBundledReference(const std::optional<std::string>& resources,
                                    std::string_view pinned);
};

}  // namespace velmoterm::runtime
