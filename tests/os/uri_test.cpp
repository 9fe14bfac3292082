/*
 * Checks the MAC address test against a table: six pairs of hex digits in either case, with colons
 * between them and nothing after the last.
 */
#include "os/uri.h"

#include <gtest/gtest.h>

#include <ostream>

namespace nuvix::os {
namespace {

struct MacCase {
  std::string_view text;
  bool valid;
};

void PrintTo(const MacCase& c, std::ostream* os) {
  *os << "\"" << c.text << "\"";
}

class MacAddress : public ::testing::TestWithParam<MacCase> {};

TEST_P(MacAddress, SixHexPairsSeparatedByColons) {
  EXPECT_EQ(uri::isValidMacAddress(GetParam().text), GetParam().valid) << GetParam().text;
}

// "001A:2B:3C:4D:5E:" has the 17 characters of a valid address, so length alone does not decide;
// the colons must also stand in the right places.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacAddress,
    ::testing::Values(MacCase{"00:1A:2b:3C:4d:5E", true}, MacCase{"ff:ff:ff:ff:ff:ff", true},
                      MacCase{"00-1A-2B-3C-4D-5E", false}, MacCase{"0:1A:2B:3C:4D:5E", false},
                      MacCase{"00:1A:2B:3C:4D:5G", false}, MacCase{"00:1A:2B:3C:4D:5E:", false},
                      MacCase{"001A:2B:3C:4D:5E:", false}, MacCase{"", false},
                      MacCase{"localhost", false}));

}  // namespace
}  // namespace nuvix::os
