/*
 * Translates the configuration into the values the I/O side applies, and makes and frees heap
 * copies of the result. fromConfig maps the configuration's enums to the stream handler's own
 * through three switches and copies the rest. A copy from newDerivedConfig has to go back through
 * destroyDerivedConfig with the same allocator, since a plain delete would bypass it.
 */
#include "termio/derived_config.h"

#include <new>

namespace nuvix::termio {

namespace {
using Live = terminal::handlers::LiveHandler;

Live::CursorDefault cursorDefault(config::CursorStyle s) {
  switch (s) {
    case config::CursorStyle::bar:
      return Live::CursorDefault::bar;
    case config::CursorStyle::block:
      return Live::CursorDefault::block;
    case config::CursorStyle::underline:
      return Live::CursorDefault::underline;
    case config::CursorStyle::block_hollow:
      return Live::CursorDefault::block_hollow;
  }
  // Reached only by a value outside the enumerators; the result is then the same as the default of
  // DerivedConfig::cursor_style.
  return Live::CursorDefault::block;
}

Live::ColorReportFormat reportFormat(config::OscColorReportFormat f) {
  switch (f) {
    case config::OscColorReportFormat::none:
      return Live::ColorReportFormat::none;
    case config::OscColorReportFormat::_8_bit:
      return Live::ColorReportFormat::bits8;
    case config::OscColorReportFormat::_16_bit:
      return Live::ColorReportFormat::bits16;
  }
  return Live::ColorReportFormat::bits16;
}

Live::ClipboardWrite clipboardWrite(config::ClipboardWrite w) {
  switch (w) {
    case config::ClipboardWrite::allow:
      return Live::ClipboardWrite::allow;
    case config::ClipboardWrite::deny:
      return Live::ClipboardWrite::deny;
    case config::ClipboardWrite::ask:
      return Live::ClipboardWrite::ask;
  }
  return Live::ClipboardWrite::allow;
}
}  // namespace

DerivedConfig DerivedConfig::fromConfig(const config::Config& c) {
  DerivedConfig d;
  // Copies the text, so the result does not depend on the configuration's storage; the allocation
  // may throw std::bad_alloc, which passes to the caller.
  d.enquiry_response = std::string(c.enquiry_response);
  d.cursor_style = cursorDefault(c.cursor_style);
  d.cursor_blink = c.cursor_style_blink;
  d.osc_color_report_format = reportFormat(c.osc_color_report_format);
  d.clipboard_write = clipboardWrite(c.clipboard_write);
  d.palette = c.palette;
  d.background = c.background;
  d.foreground = c.foreground;
  // A cursor colour of another kind than a plain colour is left out, so cursor_color stays empty
  // just as when none is configured.
  if (c.cursor_color && c.cursor_color->tag == config::TerminalColor::Tag::color)
    d.cursor_color = c.cursor_color->color;
  d.image_storage_limit = c.image_storage_limit;
  return d;
}

Result<DerivedConfig*, datastruct::AllocError> newDerivedConfig(const Allocator& allocator,
                                                                const DerivedConfig& config) {
  void* mem = allocator.alloc(sizeof(DerivedConfig), alignof(DerivedConfig));
  if (mem == nullptr) return Err(datastruct::AllocError::OutOfMemory);
  // The raw block has no owner yet. If copying the answerback text throws, no object exists to
  // destroy, so the catch returns just the memory.
  try {
    return new (mem) DerivedConfig(config);
  } catch (const std::bad_alloc&) {
    allocator.free(mem, sizeof(DerivedConfig), alignof(DerivedConfig));
    return Err(datastruct::AllocError::OutOfMemory);
  }
}

void destroyDerivedConfig(const Allocator& allocator, DerivedConfig* config) {
  if (config == nullptr) return;
  config->~DerivedConfig();
  // Size and alignment repeat those of the allocation; the destructor runs first because it
  // releases the text held inside the block.
  allocator.free(config, sizeof(DerivedConfig), alignof(DerivedConfig));
}

}  // namespace nuvix::termio
