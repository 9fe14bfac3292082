#pragma once
// Runs this test binary again as a child for a test that must end its process (a crash
// handler test). The child runs only `test_filter`, with the environment of the parent
// minus the variables named in `drop`, plus `add` ("NAME=value"), no core dump, and
// AddressSanitizer told to leave SIGSEGV to the handler under test.

#include <string>
#include <vector>

namespace nuvix::testing {

// The child's wait status, or -1 when it did not end within `timeout_s` seconds (it is
// then killed).
int rerunSelf(const std::string& test_filter, const std::vector<std::string>& add,
              const std::vector<std::string>& drop = {}, int timeout_s = 60);

}  // namespace nuvix::testing
