/*
 * Decides whether a recorded step applies, by comparing the state's theme or system name with each
 * condition's text.
 */
#include "config/replay.h"

namespace nuvix::config {

namespace conditional {

std::string_view themeName(Theme t) {
  return t == Theme::dark ? "dark" : "light";
}

namespace {
constexpr std::string_view kOsNames[] = {
#define NUVIX_CONFIG_OS_NAME(id) #id,
    NUVIX_CONFIG_OS_TAGS(NUVIX_CONFIG_OS_NAME)
#undef NUVIX_CONFIG_OS_NAME
};
static_assert(std::size(kOsNames) == 40);
}  // namespace

std::string_view osName(Os os) {
  const auto i = static_cast<size_t>(os);
  if (i >= std::size(kOsNames)) return "other";
  // The tag carries an underscore, so its stringised name would never equal "linux".
  if (os == Os::linux_) return "linux";
  return kOsNames[i];
}

bool Conditional::match(const State& state) const {
  const std::string_view name = key == Key::theme ? themeName(state.theme) : osName(state.os);
  // Dark theme against "light" with ne: false == false, so it matches.
  return (name == value) == (op == Op::eq);
}

}  // namespace conditional

bool ReplayStep::applies(const conditional::State& state) const {
  for (const auto& c : conditions)
    if (!c.match(state)) return false;
  return true;
}

}  // namespace nuvix::config
