// Binding texts, triggers and actions from arbitrary bytes: parsing never crashes, and a
// parsed trigger (or an action without escaped text) formats to a text that parses back
// to an equal value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "input/binding.h"

using nuvix::input::Binding;

namespace {

bool plainText(std::string_view s) {
  for (char c : s)
    if (c < 0x20 || c > 0x7E || c == '\\' || c == '"') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Binding::Set set;
  (void)set.parseAndPut(text);
  (void)set.parseAndPut("ctrl+a>b=quit");
  (void)set.parseAndPut(text);
  // A clone's strings belong to its resource, released whole: an arena.
  std::pmr::monotonic_buffer_resource arena;
  auto copy = set.clone(&arena);
  if (!copy) __builtin_trap();
  if (copy->size() != set.size()) __builtin_trap();

  if (auto t = Binding::Trigger::parse(text)) {
    auto again = Binding::Trigger::parse(t->toString());
    if (!again || !(*again == *t) || again->hash() != t->hash()) __builtin_trap();
  }
  if (auto a = Binding::Action::parse(text)) {
    const std::string formatted = a->toString();
    if (plainText(a->str)) {
      auto again = Binding::Action::parse(formatted);
      if (!again || !(*again == *a) || again->hash() != a->hash()) __builtin_trap();
    }
  }
  return 0;
}
