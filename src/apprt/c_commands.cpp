// The key-trigger look-up of the configuration and the command-palette table.
#include <algorithm>
#include <array>
#include <string_view>

#include "config/c_handle.h"
#include "config/config.h"
#include "input/binding.h"
#include "nuvix.h"
#include "os/log.h"

using namespace nuvix;

namespace {

// Answers two host queries: which key is bound to an action given as text, and which commands the
// palette can offer. The first parses the text and asks the keybind set of the passed
// configuration, with a zeroed record for each miss. The second hands out one table, built and
// sorted from the default commands on first use and shared by later calls.
constexpr log::Scoped kConfigLog{"config"};

// The default entries as C records; every text is a NUL-terminated literal.
std::array<nuvix_command_s, 87> buildCommands() {
  std::array<nuvix_command_s, 87> out{};
  const auto defaults = config::defaultCommands();
  for (size_t i = 0; i < out.size() && i < defaults.size(); ++i) {
    const config::DefaultCommand& d = defaults[i];
    auto action = input::Binding::Action::parse(d.action);
    // A text that does not parse keeps its row, with an empty key.
    const std::string_view key =
        action ? input::Binding::Action::name(action->tag) : std::string_view("");
    out[i] = {key.data(), d.action.data(), d.title.data(), d.description.data()};
  }
  // The palette lists its entries by title, without regard to letter case.
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  // "Copy" and "copy" compare equal, and the stable sort then leaves them in their default order.
  std::stable_sort(out.begin(), out.end(), [&](const nuvix_command_s& a, const nuvix_command_s& b) {
    const std::string_view x = a.title, y = b.title;
    return std::lexicographical_compare(
        x.begin(), x.end(), y.begin(), y.end(), [&](char p, char q) {
          return lower(static_cast<unsigned char>(p)) < lower(static_cast<unsigned char>(q));
        });
  });
  return out;
}

}  // namespace

extern "C" {

NUVIX_API nuvix_input_trigger_s nuvix_config_trigger(nuvix_config_t config, const char* action,
                                                     size_t len) {
  auto parsed = input::Binding::Action::parse({action, len});
  if (!parsed) {
    kConfigLog.err("error finding trigger err={}", parsed.error());
    return {};
  }
  const input::Binding::Set* set = config::fromHandle(config).keybind.set;
  if (set == nullptr) return {};
  const std::optional<input::Binding::Trigger> t = set->getTrigger(*parsed);
  if (!t) return {};
  uint32_t key = t->key;
  // A codepoint needs 21 bits at most: 0x61 and 0x10FFFF both pass the mask unchanged.
  if (t->tag == input::Binding::Trigger::Tag::unicode) key &= 0x1FFFFF;
  return {static_cast<uint32_t>(t->tag), key, t->mods};
}

NUVIX_API void nuvix_surface_commands(nuvix_surface_t, nuvix_command_s** commands, size_t* count) {
  // The caller gets a pointer into this static array and must not free it.
  static std::array<nuvix_command_s, 87> table = buildCommands();
  *commands = table.data();
  *count = table.size();
}

}  // extern "C"
