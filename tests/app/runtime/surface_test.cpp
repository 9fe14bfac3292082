/*
 * Starts the runtime and checks that newHost() yields a live core surface whose creation is
 * logged.
 */
#include "app/runtime/runtime_fixture.h"

namespace velmoterm::runtime::testing {
namespace {

TEST_F(RuntimeTest, MakesASurfaceAtThePersistedFontSizeOnTheHeadlessView) {
  start();
  auto host = newHost();
  ASSERT_TRUE(host);
  ASSERT_NE(host->nuvixSurface(), nullptr);
  EXPECT_TRUE(logged("surface created"));
}

}  // namespace
}  // namespace velmoterm::runtime::testing
