// The size report: written when its outcome changes, at most 15 times without verbose
// logging, remainders never below 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log/logger.h"
#include "view/quantization_report.h"

namespace velmoterm::view {
namespace {

// Drives the size report with hand-made surface sizes and reads back what it logs. Each test gets
// a fresh report object and a capture sink, so the remembered outcome and the count start anew.
// The helper feeds sizes in, and the captured texts are filtered down to the reports, each a
// single text of several lines.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable belongs to the whole process, so a value left in the environment would let
    // repeated outcomes through.
    unsetenv("VELMOTERM_VERBOSE_LOGGING");
    platform::log::setSink(&log_);
  }
  void TearDown() override {
    // Detached here because the sink is a member and is destroyed with the fixture.
    platform::log::setSink(nullptr);
    unsetenv("VELMOTERM_VERBOSE_LOGGING");
  }
  // A 100 × 50 cell grid of 8 × 16 pixel cells, reported at `width` × `height`.
  void report(uint32_t width, uint32_t height, uint32_t reportedWidth = 0) {
    // A reported width of 0 stands for the requested width.
    const nuvix_surface_size_s s{100, 50, reportedWidth ? reportedWidth : width, height, 8, 16};
    report_.log({width / 2.0, height / 2.0}, 2.0, {width, height}, s);
  }
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const std::string& l : log_.texts("nuvix"))
      if (l.rfind("quantization requested_pt=", 0) == 0) out.push_back(l);
    return out;
  }

  platform::log::CaptureSink log_;
  QuantizationReport report_;
};

TEST_F(ReportTest, TheSameOutcomeTwiceIsReportedOnceAndTwiceWithVerboseLogging) {
  report(806, 805);
  report(806, 805);
  EXPECT_EQ(reports().size(), 1u);
  // Set between two calls on the same object, so the third call must see the change.
  setenv("VELMOTERM_VERBOSE_LOGGING", "1", 1);
  report(806, 805);
  EXPECT_EQ(reports().size(), 2u);
}

TEST_F(ReportTest, OnlyTheLastOutcomeIsRemembered) {
  report(806, 805);
  report(900, 805);
  report(806, 805);
  EXPECT_EQ(reports().size(), 3u);
  EXPECT_EQ(report_.count(), 3);
}

TEST_F(ReportTest, TheReportGivesTheLossTheGridAndTheRemaindersNeverBelowZero) {
  // 403.3 pt at scale 2 requested 806 px; the grid is 800 × 800; the core reports 790 wide.
  const nuvix_surface_size_s s{100, 50, 790, 805, 8, 16};
  report_.log({403.3, 402.5}, 2.0, {806, 805}, s);
  ASSERT_EQ(reports().size(), 1u);
  const std::string line = reports()[0];
  EXPECT_NE(line.find("requested_pt=403.300000x402.500000 scale=2.000000 "
                      "raw_px=806.600000x805.000000 cast_loss_px=0.600000x0.000000 "
                      "requested_px=806x805 reported_px=790x805\n"),
            std::string::npos)
      << line;
  // Requested leaves 806 - 800 = 6 and 805 - 800 = 5; the reported width gives 790 - 800 = -10,
  // shown as 0.
  EXPECT_NE(line.find("quantization grid cols=100 rows=50 cell_px=8x16 grid_px=800x800 "
                      "remainder_requested_px=6x5 remainder_reported_px=0x5\n"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("quantization config padding_x=2 padding_y=2 padding_balance=true "
                      "padding_color=background"),
            std::string::npos)
      << line;
  ASSERT_TRUE(report_.lastSignature());
  EXPECT_EQ(report_.lastSignature()->requestedRemainderWidthPx, 6);
}

TEST_F(ReportTest, TheSixteenthChangeIsCountedButNotWritten) {
  // Widths 806 to 822 are 17 different outcomes, two more than may be written.
  for (uint32_t i = 0; i < 17; ++i)
    report(806 + i, 805);
  EXPECT_EQ(reports().size(), 15u);
  EXPECT_EQ(report_.count(), 17);
  // The remembered outcome keeps moving after writing stops: 806 + 16 = 822.
  EXPECT_EQ(report_.lastSignature()->requestedWidthPx, 822);
}

}  // namespace
}  // namespace velmoterm::view
