// vt-replay: feeds raw terminal output through the VT stream and the read-only handler
// into a terminal and prints the screen that results.
//
//   vt-replay [--cols N] [--rows N] [--resize COLSxROWS] [--scrollback] [--styles] [FILE]
//
// FILE holds the bytes a program wrote to its terminal (for example recorded with
// script(1)); without FILE, or with "-", standard input is read. The terminal is 80x24
// unless --cols/--rows say otherwise (1-1000 each). --resize resizes the terminal once
// the whole input has been fed (the primary screen reflows when wraparound is on), so
// reflow can be checked on recorded output; the output then has the new size. Nothing
// is ever answered: queries in the input are ignored.
//
// Output (UTF-8, each line ended by "\n"):
//   - with --scrollback, first every row of the scrollback, oldest first;
//   - then exactly ROWS lines, the rows of the active screen (the alternate screen when
//     the program left it active), top to bottom;
//   - then one line "cursor ROW COL", the cursor position, 1-based.
// A row is its cells' text as the plain-text formatter writes it: empty cells are spaces,
// a wide character stands for both of its cells, combining marks follow their base
// character; trailing spaces are removed.
// Colours and other attributes are not printed, unless --styles asks: the rows are then
// written as the VT formatter writes them, each cell's attributes as SGR sequences.
// Soft-wrapped rows print as separate rows.
//
// Exit status: 0 when the screen was printed; 2 for a bad option or an unreadable file
// (with a message on standard error); 1 when the terminal could not be built or resized.
// What the terminal refuses while fed is logged (on standard error when NUVIX_LOG asks)
// and the rest of the input applies, as in a surface.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "os/log.h"
#include "terminal/format/formatter.h"
#include "terminal/handlers/readonly.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace {

using nuvix::Allocator;
using nuvix::terminal::Screen;
using nuvix::terminal::Terminal;

constexpr nuvix::log::Scoped kFeedLog{"io_exec"};

struct Size {
  uint16_t cols = 0;
  uint16_t rows = 0;
};

struct Options {
  uint16_t cols = 80;
  uint16_t rows = 24;
  std::optional<Size> resize;  // applied after the whole input
  bool scrollback = false;
  bool styles = false;         // rows with their attributes, as SGR sequences
  const char* path = nullptr;  // nullptr: standard input
};

constexpr const char* kUsage =
    "usage: vt-replay [--cols N] [--rows N] [--resize COLSxROWS] [--scrollback] [--styles] "
    "[FILE]\n";

int usageError(const char* what, std::string_view arg) {
  std::fprintf(stderr, "vt-replay: %s: %.*s\n%s", what, static_cast<int>(arg.size()), arg.data(),
               kUsage);
  return 2;
}

std::optional<uint16_t> parseSize(std::string_view text) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 1000)
    return std::nullopt;
  return static_cast<uint16_t>(v);
}

std::optional<Size> parseGrid(std::string_view text) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto cols = parseSize(text.substr(0, x));
  const auto rows = parseSize(text.substr(x + 1));
  if (!cols || !rows) return std::nullopt;
  return Size{*cols, *rows};
}

// Returns 0 and fills `o`, or the exit status of a usage error (after its message).
int parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--scrollback") {
      o.scrollback = true;
    } else if (arg == "--styles") {
      o.styles = true;
    } else if (arg == "--cols" || arg == "--rows") {
      if (i + 1 >= argc) return usageError("missing value for", arg);
      const auto v = parseSize(argv[++i]);
      if (!v) return usageError("not a size from 1 to 1000", argv[i]);
      (arg == "--cols" ? o.cols : o.rows) = *v;
    } else if (arg == "--resize") {
      if (i + 1 >= argc) return usageError("missing value for", arg);
      o.resize = parseGrid(argv[++i]);
      if (!o.resize) return usageError("not COLSxROWS with sizes from 1 to 1000", argv[i]);
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option", arg);
    } else if (o.path != nullptr) {
      return usageError("more than one file", arg);
    } else {
      o.path = argv[i];
    }
  }
  if (o.path != nullptr && std::strcmp(o.path, "-") == 0) o.path = nullptr;
  return 0;
}

// The rows as the VT formatter writes them, attributes as SGR sequences: the whole screen
// with its scrollback, or the active area.
nuvix::Result<std::string, nuvix::terminal::format::Error> styledText(const Screen& s,
                                                                      bool scrollback) {
  namespace format = nuvix::terminal::format;
  format::ScreenFormatter f;
  f.screen = &s;
  f.opts.emit = format::Format::vt;
  f.opts.trim = true;
  if (!scrollback) {
    const auto& pages = s.pages();
    auto br = pages.getBottomRight(nuvix::terminal::page::Tag::active);
    if (!br) return std::string();
    f.content = format::ScreenFormatter::Content{nuvix::terminal::page::Selection(
        pages.getTopLeft(nuvix::terminal::page::Tag::active), *br, false)};
  }
  format::AllocatingWriter w;
  if (auto r = f.format(w); !r) return nuvix::Err(r.error());
  return std::string(w.view());
}

// Prints the screen through the plain-text formatter (or the VT one, with styles), then
// pads with empty lines to the row count the output format promises (the formatter drops
// trailing empty rows).
int printScreen(const Terminal& t, bool scrollback, bool styles, std::FILE* out) {
  namespace format = nuvix::terminal::format;
  const Screen& s = t.screen();
  const auto text =
      styles ? styledText(s, scrollback)
             : format::plainText(s, scrollback ? format::Area::screen : format::Area::active);
  if (!text) {
    std::fprintf(stderr, "vt-replay: cannot format the screen: %s\n",
                 std::string(errorName(text.error())).c_str());
    return 1;
  }
  const size_t total = s.pages().totalRows();
  const size_t want = scrollback || total < t.rows() ? total : t.rows();
  size_t lines = 0;
  if (!text->empty()) {
    std::fwrite(text->data(), 1, text->size(), out);
    std::fputc('\n', out);
    lines = 1 + static_cast<size_t>(std::count(text->begin(), text->end(), '\n'));
  }
  for (; lines < want; ++lines)
    std::fputc('\n', out);
  std::fprintf(out, "cursor %u %u\n", s.cursor().y + 1u, s.cursor().x + 1u);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int status = parseOptions(argc, argv, o); status != 0) return status;

  std::FILE* in = stdin;
  if (o.path != nullptr) {
    in = std::fopen(o.path, "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "vt-replay: cannot open %s: %s\n", o.path, std::strerror(errno));
      return 2;
    }
  }

  // Unsupported sequences are warned about on standard error only when NUVIX_LOG asks.
  nuvix::log::setDestinations(nuvix::log::parseDestinations(std::getenv("NUVIX_LOG")) &
                              nuvix::log::kStderr);

  Terminal t;
  Terminal::Options topts;
  topts.cols = o.cols;
  topts.rows = o.rows;
  if (auto r = t.init(Allocator::heap(), topts); !r) {
    std::fprintf(stderr, "vt-replay: cannot create a %ux%u terminal: %s\n", o.cols, o.rows,
                 std::string(errorName(r.error())).c_str());
    return 1;
  }

  {
    nuvix::terminal::vt::Stream<nuvix::terminal::handlers::ReadonlyHandler> stream(
        nuvix::terminal::handlers::ReadonlyHandler{&t}, Allocator::heap());
    static char buf[1 << 16];
    for (;;) {
      const size_t n = std::fread(buf, 1, sizeof buf, in);
      if (n > 0) {
        // As a surface's feed does: an action the terminal refused (a cluster past its
        // length limit, say) is logged, and the rest of the input still applies.
        if (auto r = stream.nextSlice(std::string_view(buf, n)); !r)
          kFeedLog.err("error processing terminal data: {}", r.error());
      }
      if (n < sizeof buf) break;
    }
    if (std::ferror(in)) {
      std::fprintf(stderr, "vt-replay: cannot read %s: %s\n", o.path ? o.path : "standard input",
                   std::strerror(errno));
      if (in != stdin) std::fclose(in);
      return 2;
    }
  }
  if (in != stdin) std::fclose(in);

  if (o.resize) {
    if (auto r = t.resize(o.resize->cols, o.resize->rows); !r) {
      std::fprintf(stderr, "vt-replay: cannot resize to %ux%u: %s\n", o.resize->cols,
                   o.resize->rows, std::string(errorName(r.error())).c_str());
      return 1;
    }
  }
  if (const int printed = printScreen(t, o.scrollback, o.styles, stdout); printed != 0)
    return printed;
  return 0;
}
