// The cell metrics of a grid: the whole-pixel lattice text is drawn into, computed from
// the primary face's metrics and adjusted by the user's adjust-* modifiers.
//
//   Metrics m = Metrics::calc(face.getMetrics());
//   m.apply(modifiers);   // adjust-cell-height = 2 and the like
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/config.h"
#include "config/types.h"
#include "config/values.h"
#include "datastruct/result.h"
#include "datastruct/wyhash.h"

namespace nuvix::font {

// What a face knows about itself, in pixels at its size; vertical values upward from the
// baseline (descent is negative below it).
struct FaceMetrics {
  double px_per_em = 0;
  double cell_width = 0;
  double ascent = 0;
  double descent = 0;
  double line_gap = 0;
  std::optional<double> underline_position;
  std::optional<double> underline_thickness;
  std::optional<double> strikethrough_position;
  std::optional<double> strikethrough_thickness;
  std::optional<double> cap_height;
  std::optional<double> ex_height;
  std::optional<double> ascii_height;
  std::optional<double> ic_width;

  double lineHeight() const { return ascent - descent + line_gap; }
};

struct Metrics {
  // The fields, in order; an adjustment names the field it changes.
  enum class Key : uint8_t {
    cell_width,
    cell_height,
    cell_baseline,
    underline_position,
    underline_thickness,
    strikethrough_position,
    strikethrough_thickness,
    overline_position,
    overline_thickness,
    box_thickness,
    cursor_thickness,
    cursor_height,
    icon_height,
    icon_height_single,
    face_width,
    face_height,
    face_y,
  };
  static constexpr size_t kKeyCount = 17;

  // A factor ("20%" is 1.2) or pixels to add; the configuration parses it.
  using Modifier = config::MetricModifier;
  static Result<Modifier, config::Error> parseModifier(config::Value text) {
    return config::parseMetricModifier(text);
  }
  static void hashModifier(const Modifier& m, datastruct::Wyhash& hasher);

  // At most one modifier per field.
  struct ModifierSet {
    std::array<std::optional<Modifier>, kKeyCount> by_key{};
    void set(Key k, Modifier m) { by_key[size_t(k)] = m; }
    const std::optional<Modifier>& get(Key k) const { return by_key[size_t(k)]; }
    size_t count() const;
    // The adjust-* keys of a configuration, each under the field it adjusts.
    static ModifierSet fromConfig(const config::Config& config);
  };

  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  uint32_t cell_baseline = 0;
  uint32_t underline_position = 0;
  uint32_t underline_thickness = 0;
  uint32_t strikethrough_position = 0;
  uint32_t strikethrough_thickness = 0;
  int32_t overline_position = 0;
  uint32_t overline_thickness = 0;
  uint32_t box_thickness = 0;
  uint32_t cursor_thickness = 0;
  uint32_t cursor_height = 0;
  double icon_height = 0;
  double icon_height_single = 0;
  double face_width = 0;
  double face_height = 0;
  double face_y = 0;

  static Metrics calc(const FaceMetrics& face);
  void apply(const ModifierSet& modifiers);
  void applyOne(Key key, const Modifier& modifier);
};

}  // namespace nuvix::font
