// The documentation texts of the key-binding actions, shared by the key-binding writer
// (list-keybinds --docs) and the action reference (list-actions --docs).
#pragma once

#include <span>
#include <string_view>

#include "input/binding.h"

namespace nuvix::input {

struct ActionDoc {
  std::string_view name;
  // Lines separated by "\n"; a few texts end with one.
  std::string_view docs;
};

// One row per action, in the order of Binding::Action::Tag.
std::span<const ActionDoc> actionDocs();

inline std::string_view actionDoc(Binding::Action::Tag tag) {
  return actionDocs()[static_cast<size_t>(tag)].docs;
}

}  // namespace nuvix::input
