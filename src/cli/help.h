// The texts of +help: the usage before the list of actions and the closing lines after.
#pragma once

#include <string_view>

namespace nuvix::cli {

extern const std::string_view kUsageText;
extern const std::string_view kClosingText;

}  // namespace nuvix::cli
