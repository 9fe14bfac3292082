#include <gtest/gtest.h>

#include "app/e2e/app_e2e_fixture.h"

namespace velmoterm::e2e {
namespace {}  // namespace
}  // namespace velmoterm::e2e
