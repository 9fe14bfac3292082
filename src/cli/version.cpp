// +version: the core's version and the choices its build was made with.
#include <unistd.h>

#include <string>

#include "cli/action.h"
#include "cli/writer.h"
#include "global/build_info.h"

namespace nuvix::cli {

namespace {

#if defined(__clang__)
constexpr std::string_view kToolchainLabel = "clang";
#else
constexpr std::string_view kToolchainLabel = "g++";
#endif

// "  - <label padded to 14>: <value>\n"
void line(std::string& out, std::string_view label, std::string_view value) {
  out.append("  - ").append(label);
  // Labels of 14 bytes or more skip the padding; without the test the unsigned subtraction would
  // wrap to a huge count. "renderer" has 8 bytes and gets 6 spaces.
  if (label.size() < 14) out.append(14 - label.size(), ' ');
  out.append(": ").append(value).push_back('\n');
}

}  // namespace

Outcome runVersion() {
  Writer out(STDOUT_FILENO, 1024);
  const bool tty = ::isatty(STDOUT_FILENO) == 1;
  std::string text;
  // On a terminal the title line becomes an OSC 8 hyperlink to the commit, closed below by the
  // same sequence with an empty target; piped output stays free of escape bytes.
  if (tty) text.append("\x1b]8;;").append(NUVIX_COMMIT_URL).append(NUVIX_COMMIT).append("\x1b\\");
  text.append("Nuvix ").append(global::version()).append("\n\n");
  if (tty) text.append("\x1b]8;;\x1b\\");
  text.append("Version\n");
  text.append("  - version: ").append(global::version()).push_back('\n');
  text.append("  - channel: tip\n");
  text.append("Build Config\n");
  line(text, kToolchainLabel, __VERSION__);
  std::string mode = ".";
  mode.append(global::enumName(global::buildMode()));
  line(text, "build mode", mode);
  line(text, "app runtime", ".none");
  line(text, "font engine", ".freetype");
  line(text, "renderer", "renderer.generic.Renderer(renderer.OpenGL)");
  line(text, "libuv", "epoll");
  if (auto r = out.write(text); !r) return Err(r.error());
  // Writer has no destructor that flushes, so output still in the 1024-byte buffer would be lost
  // without this call.
  if (auto r = out.flush(); !r) return Err(r.error());
  return uint8_t{0};
}

}  // namespace nuvix::cli
