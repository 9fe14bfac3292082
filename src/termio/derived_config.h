// The I/O side's copy of the configuration values it applies: what the stream handler
// copies (answerback, cursor defaults, the colour report format, the clipboard policy)
// and what a configuration change gives the terminal (palette, default colours, the
// kitty image limit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/config.h"
#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/ansi/color.h"
#include "terminal/handlers/live.h"

namespace nuvix::termio {

struct DerivedConfig {
  std::string enquiry_response;
  terminal::handlers::LiveHandler::CursorDefault cursor_style =
      terminal::handlers::LiveHandler::CursorDefault::block;
  std::optional<bool> cursor_blink;
  terminal::handlers::LiveHandler::ColorReportFormat osc_color_report_format =
      terminal::handlers::LiveHandler::ColorReportFormat::bits16;
  terminal::handlers::LiveHandler::ClipboardWrite clipboard_write =
      terminal::handlers::LiveHandler::ClipboardWrite::allow;
  terminal::ansi::Palette palette = terminal::ansi::kDefaultPalette;
  terminal::ansi::RGB background{};
  terminal::ansi::RGB foreground{};
  // The cursor colour when it is configured as a plain colour.
  std::optional<terminal::ansi::RGB> cursor_color;
  uint32_t image_storage_limit = 320'000'000;
  // Whether the remote side may put the surface into tmux control mode (DCS 1000 p): the
  // surface then mirrors the session and writes the mirror's tmux commands back. Always
  // on for a surface; no configuration key or host call turns it off.
  bool tmux_control_mode = true;

  static DerivedConfig fromConfig(const config::Config& config);
};

// A heap copy of `config` made with `allocator`, as a change_config message carries it.
Result<DerivedConfig*, datastruct::AllocError> newDerivedConfig(const Allocator& allocator,
                                                                const DerivedConfig& config);
void destroyDerivedConfig(const Allocator& allocator, DerivedConfig* config);

}  // namespace nuvix::termio
