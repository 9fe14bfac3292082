// The documentation texts of the configuration keys, in three tables by concern: fonts
// and colours, the terminal and its input, the window and the platforms. keyDocs()
// (formatter.h) finds a key's text in them.
#pragma once

#include <span>
#include <string_view>

#include "config/config.h"

namespace nuvix::config::formatter::docs {

struct KeyDoc {
  KeyId key;
  std::string_view text;
};

std::span<const KeyDoc> fontAndColorDocs();
std::span<const KeyDoc> terminalDocs();
std::span<const KeyDoc> windowDocs();

}  // namespace nuvix::config::formatter::docs
