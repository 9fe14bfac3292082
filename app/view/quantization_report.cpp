/*
 * Works out how a size in points became pixels and then whole cells, and logs what rounding and
 * the grid left over. `log` does the arithmetic first, packs the outcome into a signature and
 * compares it with the previous one to drop repeats. An outcome that gets past this updates the
 * signature and the count, and the count then decides whether text is written.
 */
#include "view/quantization_report.h"

#include <algorithm>
#include <cstdio>

#include "runtime/config_args.h"
#include "runtime/diagnostics.h"
#include "runtime/velmo_log.h"

namespace velmoterm::view {
namespace {

using platform::log::pub;
using runtime::VelmoLog;

// A floating-point value as the report writes it: six decimals.
std::string decimal(double v) {
  char text[64];
  // The buffer size bounds the write: a huge value is cut to 63 characters.
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

}  // namespace

void QuantizationReport::log(SizePoints requested, double scale, PixelExtent requestedPx,
                             const nuvix_surface_size_s& reported) {
  // Signed 64-bit copies let the differences below go negative before they are clamped; in
  // uint32_t, 800 - 810 would wrap to a huge number.
  const int64_t w = requestedPx.width;
  const int64_t h = requestedPx.height;
  const int64_t columns = reported.columns;
  const int64_t rows = reported.rows;
  const int64_t cellWidth = reported.cell_width_px;
  const int64_t cellHeight = reported.cell_height_px;
  const int64_t reportedWidth = reported.width_px;
  const int64_t reportedHeight = reported.height_px;
  const int64_t gridWidth = columns * cellWidth;
  const int64_t gridHeight = rows * cellHeight;
  // With 805 pixels and 100 columns of 8, the grid takes 800 and 5 remain. A grid larger than the
  // space gives 0.
  const int64_t requestedRemainderW = std::max<int64_t>(0, w - gridWidth);
  const int64_t requestedRemainderH = std::max<int64_t>(0, h - gridHeight);
  const int64_t reportedRemainderW = std::max<int64_t>(0, reportedWidth - gridWidth);
  const int64_t reportedRemainderH = std::max<int64_t>(0, reportedHeight - gridHeight);
  // Kept untruncated to show what the cast dropped: 100.3 points at scale 2.5 are 250.75 raw
  // pixels, so a request of 250 lost 0.75.
  const double rawWidth = requested.width * scale;
  const double rawHeight = requested.height * scale;

  // Filled by position, and the fields share one type, so a swapped pair would compile unnoticed;
  // keep the struct's order. Sizes in points are left out: two that give the same pixels and grid
  // count as one outcome.
  const QuantizationSignature signature{
      w,    h,         reportedWidth, reportedHeight,      columns,
      rows, cellWidth, cellHeight,    requestedRemainderW, requestedRemainderH};
  // Only the previous outcome is compared, so going from A to B and back to A counts three times.
  if (!runtime::VelmoDiagnostics::verboseLoggingEnabled() &&
      lastLoggedQuantizationSignature_ == signature)
    return;
  // Signature and count change before the limit is tested, so both accessors stay current after
  // writing has stopped.
  lastLoggedQuantizationSignature_ = signature;
  ++quantizationLogCount_;
  if (!runtime::VelmoDiagnostics::shouldLog(quantizationLogCount_, kLogLimit)) return;

  const auto& config = runtime::VelmoTermNuvixConfig::appInitialization();
  VelmoLog::nuvix.info(
      "quantization requested_pt={}x{} scale={} raw_px={}x{} cast_loss_px={}x{} "
      "requested_px={}x{} reported_px={}x{}\n"
      "quantization grid cols={} rows={} cell_px={}x{} grid_px={}x{} "
      "remainder_requested_px={}x{} remainder_reported_px={}x{}\n"
      "quantization config padding_x={} padding_y={} padding_balance={} padding_color={}",
      pub(decimal(requested.width)), pub(decimal(requested.height)), pub(decimal(scale)),
      pub(decimal(rawWidth)), pub(decimal(rawHeight)),
      pub(decimal(rawWidth - static_cast<double>(w))),
      pub(decimal(rawHeight - static_cast<double>(h))), w, h, reportedWidth, reportedHeight,
      columns, rows, cellWidth, cellHeight, gridWidth, gridHeight, requestedRemainderW,
      requestedRemainderH, reportedRemainderW, reportedRemainderH,
      pub(config.windowPaddingX.cliValue()), pub(config.windowPaddingY.cliValue()),
      pub(std::string(runtime::VelmoTermNuvixConfig::rawValue(config.windowPaddingBalance))),
      pub(std::string(runtime::VelmoTermNuvixConfig::rawValue(config.windowPaddingColor))));
}

}  // namespace velmoterm::view
