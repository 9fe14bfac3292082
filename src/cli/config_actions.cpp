// +show-config, +list-keybinds and +validate-config: the configuration as text, its key
// bindings, and the problems its files have.
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/config_load.h"
#include "cli/writer.h"
#include "config/files.h"
#include "config/finalize.h"
#include "config/formatter.h"
#include "config/load.h"
#include "config/process.h"
#include "os/fs_error.h"

namespace nuvix::cli {

namespace {

// The record of an action, released on every way out.
struct ConfigHolder {
  config::Config config;
  ~ConfigHolder() { config.deinit(); }
};

Outcome writeText(std::string_view text, size_t buffer) {
  Writer out(STDOUT_FILENO, buffer);
  if (auto r = out.write(text); !r) return Err(r.error());
  if (auto r = out.flush(); !r) return Err(r.error());
  return uint8_t{0};
}

}  // namespace

Outcome runShowConfig() {
  bool use_default = false;
  bool changes_only = true;
  bool docs = false;
  const args::Option options[] = {args::Option::flag("default", use_default),
                                  args::Option::flag("changes-only", changes_only),
                                  args::Option::flag("docs", docs)};
  args::ArgsIterator it(config::process::args());
  if (auto r = args::parse({.options = options}, it); !r) return Err(r.error());

  auto loaded = use_default ? defaultConfig() : loadConfig();
  if (!loaded) return Err(loaded.error());
  ConfigHolder holder{*loaded};

  // What the loader could not apply would otherwise vanish from the output unexplained.
  Writer err(STDERR_FILENO, 1024);
  static constexpr std::string_view kOwn[] = {"default", "changes-only", "docs"};
  if (auto r = printLoadDiagnostics(holder.config, kOwn, err); !r) return Err(r.error());
  (void)err.flush();

  const config::formatter::FileFormatter formatter{Allocator::heap(), &holder.config, docs,
                                                   changes_only && !use_default};
  std::string text;
  auto formatted = formatter.format(text);
  if (!formatted) {
    // The text of the keys before the failing one is still shown.
    (void)writeText(text, 4096);
    return Err(Error{config::errorName(formatted.error())});
  }
  return writeText(text, 4096);
}

Outcome runListKeybinds() {
  bool use_default = false;
  bool docs = false;
  bool plain = false;  // accepted; the listing is plain text in every case
  const args::Option options[] = {args::Option::flag("default", use_default),
                                  args::Option::flag("docs", docs),
                                  args::Option::flag("plain", plain)};
  args::ArgsIterator it(config::process::args());
  if (auto r = args::parse({.options = options}, it); !r) return Err(r.error());

  auto loaded = use_default ? defaultConfig() : loadConfig();
  if (!loaded) return Err(loaded.error());
  ConfigHolder holder{*loaded};
  Writer err(STDERR_FILENO, 1024);
  static constexpr std::string_view kOwn[] = {"default", "docs", "plain"};
  if (auto r = printLoadDiagnostics(holder.config, kOwn, err); !r) return Err(r.error());
  (void)err.flush();

  std::string text;
  if (auto r = config::formatter::formatKeybinds(text, "keybind", holder.config.keybind, docs); !r)
    return Err(Error{config::errorName(r.error())});
  return writeText(text, 1024);
}

Outcome runValidateConfig() {
  std::optional<std::string> config_file;
  const args::Option options[] = {args::Option::string("config-file", config_file)};
  args::ArgsIterator it(config::process::args());
  if (auto r = args::parse({.options = options}, it); !r) return Err(r.error());

  std::optional<std::string> path;
  if (config_file) {
    // The one file asked for, named by its resolved path; a missing file or anything
    // other than a regular file is a failure, not an empty configuration.
    char resolved[PATH_MAX];
    if (::realpath(config_file->c_str(), resolved) == nullptr)
      return Err(Error{os::errorName(os::fsErrorFromErrno(errno))});
    struct stat st {};
    if (::stat(resolved, &st) != 0) return Err(Error{os::errorName(os::fsErrorFromErrno(errno))});
    if (!S_ISREG(st.st_mode)) return Err(Error{"NotAFile"});
    path = resolved;
  }

  auto made = defaultConfig();
  if (!made) return Err(made.error());
  ConfigHolder holder{*made};
  if (path) {
    const Allocator heap = Allocator::heap();
    auto loaded = [&]() -> Result<void, config::LoadError> {
      if (auto r = config::loadFile(holder.config, heap, *path); !r) return r;
      if (auto r = config::loadRecursiveFiles(holder.config, heap); !r) return r;
      return config::finalize(holder.config);
    }();
    if (!loaded) return Err(Error{config::errorName(loaded.error())});
  } else {
    // The full load finalises the record itself.
    auto full = loadConfig();
    if (!full) return Err(full.error());
    holder.config.deinit();
    holder.config = *full;
  }

  Writer out(STDOUT_FILENO, 1024);
  const auto& list = holder.config._diagnostics;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string line(list.text(i));
    line.push_back('\n');
    if (auto r = out.write(line); !r) return Err(r.error());
  }
  if (auto r = out.flush(); !r) return Err(r.error());
  return static_cast<uint8_t>(list.empty() ? 0 : 1);
}

}  // namespace nuvix::cli
