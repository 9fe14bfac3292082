// One command-palette entry: an action with a title and a description.
#pragma once

#include <string_view>

#include "input/binding.h"

namespace nuvix::input {

struct Command {
  Binding::Action action;
  std::string_view title;
  std::string_view description;
};

}  // namespace nuvix::input
