/*
 * Builds the configuration record the actions work on and reports what a load could not apply.
 * loadConfig starts from defaultConfig and lets each later source work on the same record, so the
 * order of its steps decides which setting prevails. Errors from the configuration code leave here
 * under their own names, as the command line's error type.
 */
#include "cli/config_load.h"

#include "config/files.h"
#include "config/finalize.h"
#include "config/load.h"

namespace nuvix::cli {

namespace {

template <class E>
Error named(E e) {
  return Error{config::errorName(e)};
}

}  // namespace

Result<config::Config, Error> defaultConfig() {
  auto made = config::Config::makeDefault(Allocator::heap());
  if (!made) return Err(named(made.error()));
  return *made;
}

Result<config::Config, Error> loadConfig() {
  auto made = defaultConfig();
  if (!made) return made;
  config::Config cfg = *made;
  // From here on the record must be released on failure, so every failing step goes through this
  // helper; on success ownership passes to the caller.
  auto fail = [&cfg](Error e) -> Result<config::Config, Error> {
    cfg.deinit();
    return Err(e);
  };
  const Allocator heap = Allocator::heap();
  if (auto r = config::loadDefaultFiles(cfg, heap); !r) return fail(named(r.error()));
  if (auto r = config::loadCliArgs(cfg, heap); !r) return fail(named(r.error()));
  if (auto r = config::loadRecursiveFiles(cfg, heap); !r) return fail(named(r.error()));
  if (auto r = config::finalize(cfg); !r) return fail(named(r.error()));
  return cfg;
}

Result<void, Error> printLoadDiagnostics(const config::Config& cfg,
                                         std::span<const std::string_view> own_options, Writer& err,
                                         std::string_view prefix) {
  const auto& list = cfg._diagnostics;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& d = list[i];
    bool own = false;
    // Only problems from outside a file can concern the action's own options: a bad "docs" key
    // inside a configuration file is still printed.
    if (d.location.kind != config::Location::Kind::file)
      for (std::string_view o : own_options)
        if (d.key == o) own = true;
    if (own) continue;
    std::string line(prefix);
    line.append(list.text(i));
    line.push_back('\n');
    if (auto r = err.write(line); !r) return r;
  }
  return ok();
}

}  // namespace nuvix::cli
