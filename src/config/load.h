// Loading arguments into a record: the applier shared by every source of "--key=value"
// arguments (the command line, configuration file lines, recorded steps), the command
// line itself, the replay of recorded steps and the expansion of relative paths.
//
//   auto cfg = Config::makeDefault(Allocator::heap());
//   StringReader text("font-size = 14\n");
//   LineIterator lines(text, "");
//   FileArgs source(lines);
//   loadIter(*cfg, Allocator::heap(), source);   // problems become diagnostics
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "config/config.h"
#include "config/lines.h"
#include "config/load_error.h"

namespace nuvix::config {

// A source of arguments for loadIter.
class ArgSource {
 public:
  virtual ~ArgSource() = default;
  // The next argument, or nothing at the end. A source may add diagnostics of its own
  // (a line it could not read) to the record on the way; that can fail only with
  // OutOfMemory.
  virtual Result<std::optional<std::string_view>, Error> next(Config& config) = 0;
  // Where the argument returned last came from.
  virtual Result<Location, Error> location(Arena& arena) const = 0;
};

// The process's arguments after the program name; elements beginning with "+" name
// command-line actions and are skipped. Locations count every element taken.
class ArgsIterator final : public ArgSource {
 public:
  explicit ArgsIterator(std::span<const char* const> argv) : argv_(argv) {}
  Result<std::optional<std::string_view>, Error> next(Config& config) override;
  Result<Location, Error> location(Arena& arena) const override;

 private:
  std::span<const char* const> argv_;
  size_t index_ = 1;
  size_t count_ = 0;
};

// The lines of a file or a text.
class FileArgs final : public ArgSource {
 public:
  explicit FileArgs(LineIterator& lines) : lines_(lines) {}
  Result<std::optional<std::string_view>, Error> next(Config& config) override;
  Result<Location, Error> location(Arena& arena) const override { return lines_.location(arena); }

 private:
  LineIterator& lines_;
};

// Recorded steps applied to a target record: arguments are returned, the other kinds of
// step are carried out on the target on the way. The steps must not belong to the
// target (its list grows while it is loaded).
class ReplayIterator final : public ArgSource {
 public:
  explicit ReplayIterator(std::span<const ReplayStep> steps) : steps_(steps) {}
  Result<std::optional<std::string_view>, Error> next(Config& target) override;
  Result<Location, Error> location(Arena&) const override { return Location::none(); }

 private:
  std::span<const ReplayStep> steps_;
  size_t index_ = 0;
};

struct LoadOptions {
  // Theme files: only keys of the terminal's colours are applied; any other key is a
  // diagnostic and is neither applied nor recorded.
  bool appearance_only = false;
};

// True for the keys a theme file may set.
bool isAppearanceKey(std::string_view key);

// Applies every argument of the source. Bad arguments become diagnostics; only running
// out of memory ends the load. When the record had no arena, one is made over
// `allocator`; if the load then fails, the record is put back to its defaults (never
// left pointing into released memory).
Result<void, Error> loadIter(Config& config, Allocator allocator, ArgSource& source,
                             LoadOptions options = {});

// Applies the process's arguments (config::process::args()), then makes relative paths
// absolute against the working directory.
Result<void, LoadError> loadCliArgs(Config& config, Allocator allocator);

// Makes the record's paths absolute against `base` and records the step.
Result<void, LoadError> expandPaths(Config& config, std::string_view base);

// Expands one path in place (texts copied into the arena). A path that cannot be
// resolved becomes a diagnostic and an empty required path; errors are a base of 1024
// bytes or more, a base that cannot be opened as a directory, and OutOfMemory.
// "~/" at the start is the home directory ($HOME, else the account's).
Result<void, LoadError> expandPath(Path& path, Arena& arena, std::string_view base,
                                   DiagnosticList& diagnostics);

}  // namespace nuvix::config
