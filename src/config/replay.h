// How a record was built: the steps recorded while it was loaded, and the conditional
// state (light or dark, operating system) that values may depend on.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <string_view>

#include "config/arena.h"
#include "config/diagnostics.h"

namespace nuvix::config {

namespace conditional {

enum class Theme : uint8_t { light, dark };
std::string_view themeName(Theme t);

// The operating systems, numbered as the core's build targets number them.
// clang-format off
#define NUVIX_CONFIG_OS_TAGS(X) \
  X(freestanding) X(other) X(contiki) X(fuchsia) X(hermit) X(aix) X(haiku) X(hurd) \
  X(linux_) X(plan9) X(rtems) X(serenity) X(zos) X(dragonfly) X(freebsd) X(netbsd) \
  X(openbsd) X(driverkit) X(ios) X(macos) X(tvos) X(visionos) X(watchos) X(illumos) \
  X(solaris) X(windows) X(uefi) X(ps3) X(ps4) X(ps5) X(emscripten) X(wasi) \
  X(amdhsa) X(amdpal) X(cuda) X(mesa3d) X(nvcl) X(opencl) X(opengl) X(vulkan)
// clang-format on

enum class Os : uint8_t {
#define NUVIX_CONFIG_OS_ENUMERATOR(id) id,
  NUVIX_CONFIG_OS_TAGS(NUVIX_CONFIG_OS_ENUMERATOR)
#undef NUVIX_CONFIG_OS_ENUMERATOR
};
// The tag's name ("ios", "linux"); "other" for a number outside the list.
std::string_view osName(Os os);

// The system the core is built for is the one it runs on; the app's platform is iOS.
inline constexpr Os kBuildOs = Os::ios;

struct State {
  Theme theme = Theme::light;
  Os os = kBuildOs;
  friend bool operator==(const State&, const State&) = default;
};

enum class Key : uint8_t { theme, os };

struct Conditional {
  enum class Op : uint8_t { eq, ne };
  Key key = Key::theme;
  Op op = Op::eq;
  std::string_view value;

  // eq: the state's name for the key equals the value byte for byte; ne: it differs.
  bool match(const State& state) const;
};

// Which parts of the state loaded values depend on: bit 0 theme, bit 1 os.
struct Set {
  uint8_t bits = 0;
  void insert(Key k) { bits |= static_cast<uint8_t>(1u << static_cast<uint8_t>(k)); }
  bool contains(Key k) const { return (bits >> static_cast<uint8_t>(k)) & 1u; }
  bool empty() const { return bits == 0; }
};

}  // namespace conditional

// One recorded step of a record's load history.
struct ReplayStep {
  enum class Kind : uint8_t {
    argument,
    expand_paths,
    conditional_argument,
    diagnostic,
    command_start
  };
  Kind kind = Kind::argument;
  std::string_view text;  // argument, expand_paths (the base), conditional_argument
  ArenaList<conditional::Conditional> conditions;  // conditional_argument
  // diagnostic: in the record's arena. A pointer keeps every step small: a record holds
  // one step per argument it was ever given.
  const Diagnostic* diagnostic = nullptr;

  static ReplayStep argument(std::string_view arg) { return {Kind::argument, arg, {}, {}}; }
  static ReplayStep expandPaths(std::string_view base) {
    return {Kind::expand_paths, base, {}, {}};
  }
  static ReplayStep commandStart() { return {Kind::command_start, {}, {}, {}}; }
  // A step that adds `d` again, holding a copy made in `arena` (its texts are not
  // copied); nothing when memory runs out.
  static std::optional<ReplayStep> diagnosticStep(Arena& arena, const Diagnostic& d) {
    void* mem = arena.alloc(sizeof(Diagnostic), alignof(Diagnostic));
    if (mem == nullptr) return std::nullopt;
    return ReplayStep{Kind::diagnostic, {}, {}, new (mem) Diagnostic(d)};
  }

  // A conditional argument applies when every condition matches (no conditions: always).
  bool applies(const conditional::State& state) const;
};

}  // namespace nuvix::config
