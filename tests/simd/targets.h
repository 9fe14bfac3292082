// Runs a check once per Highway target that the library compiled and this processor
// supports, with the dispatching functions forced onto that target.
#pragma once

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>

#include "simd/text.h"

namespace nuvix::testing {

template <class Fn>
void forEachTarget(Fn&& fn) {
  for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    ASSERT_EQ(simd::dispatchedTarget(), target);
    fn();
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace nuvix::testing
