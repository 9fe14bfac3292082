/*
 * Completes a loaded record in place. A theme comes first, because loading one builds a fresh
 * record, applies the theme's file, replays the user's recorded steps on top and swaps the result
 * in, which would discard earlier adjustments. Fonts, terminal name, shell, working directory and
 * numeric limits are then settled on the record that remains. The recorded steps also serve the
 * rebuild for another light or dark state, and the set of conditional keys filled here decides
 * whether that rebuild is needed.
 */
#include "config/finalize.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "config/files.h"
#include "config/load.h"
#include "config/process.h"
#include "os/log.h"
#include "os/passwd.h"

namespace nuvix::config {

namespace {

constexpr log::Scoped kLog{"config"};

// The message is copied into the record's arena, so the diagnostic does not depend on the
// temporary strings callers pass. The arena must already exist.
Result<void, LoadError> addThemeDiagnostic(Config& config, const std::string& message) {
  auto text = config._arena->dupeZ(message);
  if (!text) return Err(LoadError::OutOfMemory);
  if (auto r = config._diagnostics.append(*config._arena, Diagnostic{Location::none(), {}, *text});
      !r)
    return Err(LoadError::OutOfMemory);
  return ok();
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

// Loads the opened theme file under the record's own steps; the record is replaced.
Result<void, LoadError> loadTheme(Config& config, int fd, std::string_view path) {
  auto fresh_r = Config::makeDefault(config._arena->backing());
  if (!fresh_r) return Err(loadError(fresh_r.error()));
  Config fresh = *fresh_r;
  fresh._conditional_state = config._conditional_state;
  // Failures from here on release the half-built record; the caller's record is still untouched.
  auto fail = [&fresh](LoadError e) -> Result<void, LoadError> {
    fresh.deinit();
    return Err(e);
  };
  FdReader reader(fd);
  LineIterator lines(reader, path);
  FileArgs source(lines);
  if (auto r = loadIter(fresh, fresh._arena->backing(), source, LoadOptions{true}); !r)
    return fail(loadError(r.error()));

  // The theme's values apply only under the theme state they were loaded for.
  const conditional::Conditional cond{conditional::Key::theme, conditional::Conditional::Op::eq,
                                      conditional::themeName(config._conditional_state.theme)};
  // Under a dark state, a plain argument from the theme becomes conditional on theme == dark, and
  // a step with conditions gets that one in front of its own. This must happen before the user's
  // steps are replayed, or steps recorded then would be tied to the theme state too.
  for (ReplayStep& step : fresh._replay_steps) {
    if (step.kind == ReplayStep::Kind::command_start) break;
    if (step.kind == ReplayStep::Kind::argument) {
      step.kind = ReplayStep::Kind::conditional_argument;
      step.conditions = {};
      if (!step.conditions.append(*fresh._arena, cond)) return fail(LoadError::OutOfMemory);
    } else if (step.kind == ReplayStep::Kind::conditional_argument) {
      ArenaList<conditional::Conditional> list;
      if (!list.append(*fresh._arena, cond)) return fail(LoadError::OutOfMemory);
      for (const auto& c : step.conditions)
        if (!list.append(*fresh._arena, c)) return fail(LoadError::OutOfMemory);
      step.conditions = list;
    }
  }
  // The user's steps run last so that their values win over the theme's. They are read from the
  // old record, which therefore cannot be released until this load has finished.
  ReplayIterator replay(config._replay_steps.span());
  if (auto r = loadIter(fresh, fresh._arena->backing(), replay); !r)
    return fail(loadError(r.error()));
  config.deinit();
  config = fresh;
  return ok();
}

// Opens and checks the theme file; problems that are the user's become diagnostics.
Result<void, LoadError> themeFromFile(Config& config, std::string_view name, File file,
                                      std::string_view path) {
  // The kind is checked on the open descriptor, so the answer concerns the very file that is then
  // read, even if the path has been replaced meanwhile.
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0)
    return addThemeDiagnostic(config, "not reading theme from " + quoted(name) + ": error." +
                                          std::string(errorName(loadErrorFromErrno(errno))));
  if (!S_ISREG(st.st_mode))
    return addThemeDiagnostic(config, "not reading theme from " + quoted(name) + ": it is a " +
                                          std::string(fileKindName(st.st_mode)));
  return loadTheme(config, file.fd(), path);
}

Result<void, LoadError> applyTheme(Config& config, std::string_view name) {
  if (name.starts_with("/")) {
    auto file = openReadOnly(name);
    if (!file) {
      if (file.error() == LoadError::FileNotFound)
        return addThemeDiagnostic(config, "failed to load theme from the path " + quoted(name));
      return addThemeDiagnostic(config, "failed to load theme from the path " + quoted(name) +
                                            ": error." + std::string(errorName(file.error())));
    }
    return themeFromFile(config, name, std::move(*file), name);
  }
  // Trailing slashes are dropped for this test alone: "a/b" and "a/b/" are both refused, while
  // "a/" passes and is searched for with its slash.
  std::string_view trimmed = name;
  while (!trimmed.empty() && trimmed.back() == '/')
    trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  if (slash != std::string_view::npos && trimmed.substr(slash + 1) != name)
    return addThemeDiagnostic(config, "theme " + quoted(name) +
                                          " cannot include path separators unless it is an "
                                          "absolute path");
  theme::LocationIterator locations;
  // The first location holding the name wins, so a user's theme hides one of the same name in the
  // resources. Only FileNotFound moves on to the next location; another open error ends the search
  // with a diagnostic.
  for (;;) {
    auto loc = locations.next();
    if (!loc) return Err(loc.error());
    if (!*loc) break;
    const std::string path = (*loc)->dir + "/" + std::string(name);
    auto file = openReadOnly(path);
    if (!file) {
      if (file.error() == LoadError::FileNotFound) continue;
      return addThemeDiagnostic(config, "failed to load theme " + quoted(name) + " from the file " +
                                            quoted(path) + ": error." +
                                            std::string(errorName(file.error())));
    }
    return themeFromFile(config, name, std::move(*file), path);
  }
  // Nothing was found, so a second pass reports each tried path. Reporting in the first pass would
  // leave a diagnostic even for a theme found in the second location.
  locations.reset();
  for (;;) {
    auto loc = locations.next();
    if (!loc) return Err(loc.error());
    if (!*loc) break;
    const std::string path = (*loc)->dir + "/" + std::string(name);
    if (auto r = addThemeDiagnostic(
            config, "theme " + quoted(name) + " not found, tried path " + quoted(path));
        !r)
      return r;
  }
  return ok();
}

// The command in its structural debug form: .{ .shell = { 108, 115 } } for a shell
// command, .{ .direct = { { 108, 115 }, { 45, 108 } } } for a direct one, every byte of
// a text as a decimal number.
std::string commandDebugForm(const Command& c) {
  auto bytes = [](std::string& out, std::string_view text) {
    out += "{ ";
    for (size_t i = 0; i < text.size(); ++i) {
      if (i > 0) out += ", ";
      // The cast keeps bytes above 127 positive: 0xC3 is written as 195, not as -61 where char is
      // signed.
      out += std::to_string(static_cast<unsigned char>(text[i]));
    }
    out += text.empty() ? "}" : " }";
  };
  std::string out;
  if (c.tag == Command::Tag::shell) {
    out = ".{ .shell = ";
    bytes(out, c.shell);
  } else {
    out = ".{ .direct = { ";
    for (size_t i = 0; i < c.args.size(); ++i) {
      if (i > 0) out += ", ";
      bytes(out, c.args[i]);
    }
    out += c.args.size() == 0 ? "}" : " }";
  }
  out += " }";
  return out;
}

// A NaN ends as the lower bound, because fmax returns its other argument when one is NaN.
double clamp(double v, double lo, double hi) {
  return std::fmin(std::fmax(v, lo), hi);
}

// Fills in a missing command and resolves "home". `wd` is an output that finalize tests
// afterwards; with nothing configured it starts as "inherit" for a command-line launch and as
// "home" otherwise. The early returns skip the password lookup once a command is known and no home
// directory is wanted.
Result<void, LoadError> shellAndWorkingDirectory(Config& config, bool cli_launch,
                                                 std::string_view& wd) {
  Arena& arena = *config._arena;
  wd = config.working_directory ? *config.working_directory
                                : std::string_view{cli_launch ? "inherit" : "home"};
  const bool home = wd == "home";
  if (config.command && !home) return ok();
  if (config.command) {
    try {
      kLog.info("shell src=config value={}", commandDebugForm(*config.command));
    } catch (const std::bad_alloc&) {
      // The line is informational: without memory for it, finalisation goes on.
    }
  }
  // A command-line launch takes the shell from the environment first; the password
  // entry is still read for the home directory.
  if (!config.command && cli_launch) {
    if (const char* shell = std::getenv("SHELL")) {
      auto copy = arena.dupeZ(shell);
      if (!copy) return Err(LoadError::OutOfMemory);
      kLog.info("default shell source=env value={}", *copy);
      Command c;
      c.tag = Command::Tag::shell;
      c.shell = *copy;
      config.command = c;
      if (!home) return ok();
    }
  }
  auto entry = os::passwd::get();
  if (!entry) return Err(LoadError::OutOfMemory);
  if (!config.command && entry->shell) {
    auto copy = arena.dupeZ(*entry->shell);
    if (!copy) return Err(LoadError::OutOfMemory);
    kLog.info("default shell src=passwd value={}", *copy);
    Command c;
    c.tag = Command::Tag::shell;
    c.shell = *copy;
    config.command = c;
  }
  // The word "home" gives way to the real directory in both the record and `wd`; if the entry has
  // no home, both stay as they were.
  if (entry->home && home) {
    auto copy = arena.dupeZ(*entry->home);
    if (!copy) return Err(LoadError::OutOfMemory);
    kLog.info("default working directory src=passwd value={}", *copy);
    config.working_directory = *copy;
    wd = *copy;
  }
  if (!config.command) kLog.warn("no default shell found, will default to using sh");
  return ok();
}

}  // namespace

// Takes as many of the largest unit as fit and carries the remainder down: 90,061 seconds give "1d
// 1h 1m 1s". Units that do not fit are skipped, which is why zero appends nothing. A year counts
// as 365 days.
void formatDuration(Duration d, std::string& out) {
  struct Unit {
    std::string_view name;
    uint64_t ns;
  };
  static constexpr Unit kUnits[] = {
      {"y", 365ull * 24 * 3600 * 1'000'000'000},
      {"w", 7ull * 24 * 3600 * 1'000'000'000},
      {"d", 24ull * 3600 * 1'000'000'000},
      {"h", 3600ull * 1'000'000'000},
      {"m", 60ull * 1'000'000'000},
      {"s", 1'000'000'000},
      {"ms", 1'000'000},
      {"\xC2\xB5s", 1'000},
      {"ns", 1},
  };
  uint64_t rest = d.ns;
  bool first = true;
  for (const auto& u : kUnits) {
    if (rest < u.ns) continue;
    if (!first) out += ' ';
    out += std::to_string(rest / u.ns);
    out += u.name;
    rest %= u.ns;
    first = false;
  }
}

Result<void, LoadError> finalize(Config& config) {
  // The steps below allocate from the arena and dereference it unchecked, so a record without one
  // gets it first.
  if (config._arena == nullptr) {
    config._arena = Arena::create(Allocator::heap());
    if (config._arena == nullptr) return Err(LoadError::OutOfMemory);
  }
  try {
    if (config.theme) {
      const Theme theme = *config.theme;
      // The comparison and the owned copy of the name are made before applyTheme, which may
      // release the arena behind `theme`.
      const bool same = theme.light == theme.dark;
      const std::string name(
          config._conditional_state.theme == conditional::Theme::dark ? theme.dark : theme.light);
      if (auto r = applyTheme(config, name); !r) return r;
      // This has to follow applyTheme, which may have replaced the record. With light "a" and dark
      // "b" the result depends on the state, and the inserted key is what lets
      // changeConditionalState notice a switch.
      if (!same) {
        if (config.window_theme == WindowTheme::auto_) config.window_theme = WindowTheme::system;
        config._conditional_set.insert(conditional::Key::theme);
      }
    }
    const char* term_program = std::getenv("TERM_PROGRAM");
    const bool cli_launch =
        (term_program != nullptr && term_program[0] != '\0') || process::args().size() >= 2;

    // A style with families of its own keeps them; an empty one gets a copy of the regular list,
    // including families that came from the theme.
    if (!config.font_family.list.empty()) {
      for (RepeatableString* styled :
           {&config.font_family_bold, &config.font_family_italic, &config.font_family_bold_italic})
        if (styled->list.empty()) {
          RepeatableString copy;
          for (std::string_view s : config.font_family.list) {
            auto z = config._arena->dupeZ(s);
            if (!z || !copy.list.append(*config._arena, *z)) return Err(LoadError::OutOfMemory);
          }
          *styled = copy;
        }
    }
    if (config.term.empty()) config.term = "xterm-nuvix";

    std::string_view wd;
    if (auto r = shellAndWorkingDirectory(config, cli_launch, wd); !r) return r;
    // "inherit" is stored as no value, whether it was configured or chosen for this launch.
    if (wd == "inherit") config.working_directory.reset();

    // These limits must come after the theme step, which replays the user's values as they were
    // recorded.
    if (config.click_repeat_interval == 0) config.click_repeat_interval = 500;
    config.mouse_scroll_multiplier.precision =
        clamp(config.mouse_scroll_multiplier.precision, 0.01, 10000);
    config.mouse_scroll_multiplier.discrete =
        clamp(config.mouse_scroll_multiplier.discrete, 0.01, 10000);
    config.unfocused_split_opacity = clamp(config.unfocused_split_opacity, 0.15, 1);
    config.minimum_contrast = clamp(config.minimum_contrast, 1, 21);
    // Zero is left alone: a width of 3 becomes 10, but a width of 0 stays 0.
    if (config.window_width != 0 && config.window_width < 10) config.window_width = 10;
    if (config.window_height != 0 && config.window_height < 4) config.window_height = 4;
    if (!config.link_url && !config.link.list.empty()) config.link.list.erase(0);
    // The value is kept and only logged: 4s gives the warning, 5s does not.
    if (config.quit_after_last_window_closed_delay &&
        config.quit_after_last_window_closed_delay->ns < 5'000'000'000ull) {
      std::string text;
      formatDuration(*config.quit_after_last_window_closed_delay, text);
      kLog.warn(
          "quit-after-last-window-closed-delay is set to a very short value ({}), which "
          "might cause problems",
          text);
    }
    if (!config.auto_update_channel) config.auto_update_channel = AutoUpdateChannel::tip;
    // Here a NaN ends as 1, unlike in clamp, because fmin runs first and returns the 1.0.
    config.faint_opacity = std::fmax(std::fmin(config.faint_opacity, 1.0), 0.0);
    return ok();
  } catch (const std::bad_alloc&) {
    return Err(LoadError::OutOfMemory);
  }
}

Result<std::optional<Config>, LoadError> changeConditionalState(const Config& config,
                                                                conditional::State state) {
  // A difference counts only when the record's set holds that key. Going from light to dark
  // therefore gives an empty optional if one theme serves both.
  const auto& set = config._conditional_set;
  const bool needed =
      (set.contains(conditional::Key::theme) && config._conditional_state.theme != state.theme) ||
      (set.contains(conditional::Key::os) && config._conditional_state.os != state.os);
  if (!needed) return std::optional<Config>{};
  const Allocator allocator = config._arena ? config._arena->backing() : Allocator::heap();
  auto fresh = Config::makeDefault(allocator);
  if (!fresh) return Err(loadError(fresh.error()));
  // The state is set before the replay and finalize, since finalize picks the theme's name by it.
  fresh->_conditional_state = state;
  ReplayIterator replay(config._replay_steps.span());
  if (auto r = loadIter(*fresh, allocator, replay); !r) {
    fresh->deinit();
    return Err(loadError(r.error()));
  }
  if (auto r = finalize(*fresh); !r) {
    fresh->deinit();
    return Err(r.error());
  }
  // The new record has its own arena, which the caller releases with deinit.
  return std::optional<Config>{*fresh};
}

}  // namespace nuvix::config
