// Splits arbitrary command texts into words: never a crash, and no word ever holds one
// of the separators unless it came from inside double quotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "termio/command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto words = nuvix::termio::splitWords(text);
  if (text.find('"') == std::string_view::npos) {
    for (const auto& w : words) {
      if (w.find_first_of(" \t\r\n") != std::string::npos) std::abort();
      if (w.empty()) std::abort();  // without quotes there are no empty words
    }
  }
  return 0;
}
