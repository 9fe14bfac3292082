/*
 * Checks parentDirectory against a table: trailing slashes are dropped before the last name, so
 * "/etc//" gives "/", and a name without a slash gives an empty parent.
 */
#include "os/path.h"

#include <gtest/gtest.h>

namespace nuvix::os {
namespace {

TEST(ParentDirectory, Table) {
  struct Case {
    std::string_view path, parent;
  };
  for (const Case& c : {Case{"/etc/nuvix/config", "/etc/nuvix"}, Case{"/etc/nuvix/", "/etc"},
                        Case{"/etc//", "/"}, Case{"/config", "/"}, Case{"/", "/"},
                        Case{"config", ""}, Case{"", ""}, Case{"themes/dark", "themes"}}) {
    EXPECT_EQ(parentDirectory(c.path), c.parent) << c.path;
  }
}

}  // namespace
}  // namespace nuvix::os
