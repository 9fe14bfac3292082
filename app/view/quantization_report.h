// The size report: how a requested size became pixels and then a cell grid, with the
// pixels the grid leaves over. Reports are written when the outcome changes (every time
// with verbose logging) and only for the first 15 changes in the view's life.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "nuvix.h"
#include "view/size_rules.h"

namespace velmoterm::view {

struct QuantizationSignature {
  int64_t requestedWidthPx = 0;
  int64_t requestedHeightPx = 0;
  int64_t reportedWidthPx = 0;
  int64_t reportedHeightPx = 0;
  int64_t columns = 0;
  int64_t rows = 0;
  int64_t cellWidthPx = 0;
  int64_t cellHeightPx = 0;
  int64_t requestedRemainderWidthPx = 0;
  int64_t requestedRemainderHeightPx = 0;
  friend bool operator==(const QuantizationSignature&, const QuantizationSignature&) = default;
};

class QuantizationReport {
 public:
  static constexpr int64_t kLogLimit = 15;

  // Writes the report for one size change (to the nuvix logger) when it is due.
  void log(SizePoints requested, double scale, PixelExtent requestedPx,
           const nuvix_surface_size_s& reported);

  int64_t count() const { return quantizationLogCount_; }
  const std::optional<QuantizationSignature>& lastSignature() const {
    return lastLoggedQuantizationSignature_;
  }

 private:
  int64_t quantizationLogCount_ = 0;
  std::optional<QuantizationSignature> lastLoggedQuantizationSignature_;
};

}  // namespace velmoterm::view
