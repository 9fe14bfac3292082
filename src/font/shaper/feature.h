// OpenType feature settings from the font-feature configuration values.
//
// A value holds settings separated by commas; each is a four-letter tag with an optional
// sign or value: "liga", "+liga", "liga on", "liga=1" enable; "-liga", "liga off",
// "liga=0" disable; "aalt=2", "aalt = 3", "aalt 4" set a value. Quotes around or inside
// the tag are ignored, as CSS writes them. A setting that cannot be read is logged and
// skipped; the others still apply.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/text/shape.h"

namespace nuvix::font::shaper {

using Feature = platform::text::Feature;

// Appends the settings of one value to `out`.
void parseFeatures(std::string_view value, std::vector<Feature>& out);

// The features every run is shaped with: liga on, then the configured ones in order (so
// a configured liga setting wins).
std::vector<Feature> featureList(std::span<const std::string_view> values);

}  // namespace nuvix::font::shaper
