// A libFuzzer target for testing scripts/fuzz-run itself. What it does with every input
// follows from the name it runs under: toy_hang never returns, toy_oom allocates until the
// memory limit stops it, toy_crash aborts, any other name returns at once. (Taking it
// from the input instead would let the fuzzer find the other behaviours.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {
std::string_view behaviour;
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
  const std::string_view name = (*argv)[0];
  behaviour = name.substr(name.find_last_of('/') + 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* /*data*/, size_t /*size*/) {
  if (behaviour == "toy_hang") {
    for (volatile bool forever = true; forever;) {
    }
  }
  if (behaviour == "toy_oom") {
    static std::vector<char*> held;
    for (;;) {
      char* block = static_cast<char*>(std::malloc(4 << 20));
      std::memset(block, 1, 4 << 20);
      held.push_back(block);
    }
  }
  if (behaviour == "toy_crash") std::abort();
  return 0;
}
