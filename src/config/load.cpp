/*
 * Turns a stream of arguments from the command line, a file or an earlier record into settings in
 * a Config. loadIter makes sure there is an arena and runs applyArguments, which pulls from an
 * ArgSource, records arguments as replay steps, parses them into fields and turns bad ones into
 * diagnostics so that the load goes on. loadCliArgs builds on this: it may replay its own steps
 * onto a default record, and it ends with expandPaths, which resolves relative paths against a
 * base directory and records that as a step too.
 */
#include "config/load.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/process.h"
#include "os/log.h"
#include "os/passwd.h"

namespace nuvix::config {

namespace {

constexpr log::Scoped kLog{"config"};
constexpr log::Scoped kCliLog{"cli"};

// The old keys that set the terminal's colours (the current ones carry the appearance
// trait in the key table).
constexpr std::string_view kAppearanceCompatibilityKeys[] = {
    "selection-invert-fg-bg",
    "cursor-invert-fg-bg",
};

std::string_view keyOf(std::string_view argument) {
  // The argument must have at least two characters, or substr throws; callers test for the dashes
  // first. Without a = the find gives npos and the whole rest is the key, so --font-size=12 and
  // --font-size both give font-size.
  std::string_view rest = argument.substr(2);
  return rest.substr(0, rest.find('='));
}

Result<std::string_view, Error> dupe(Arena& arena, std::string_view s) {
  auto copy = arena.dupeZ(s);
  if (!copy) return Err(Error::OutOfMemory);
  return *copy;
}

Result<void, Error> addDiagnostic(Config& config, ArgSource& source, std::string_view key,
                                  std::string_view message) {
  Arena& arena = *config._arena;
  if (config._diagnostics.full()) return config._diagnostics.drop(arena);
  auto where = source.location(arena);
  if (!where) return Err(where.error());
  auto key_copy = dupe(arena, key);
  if (!key_copy) return Err(key_copy.error());
  auto text = dupe(arena, message);
  if (!text) return Err(text.error());
  return config._diagnostics.append(arena, Diagnostic{*where, *key_copy, *text});
}

// The message for a failed dispatch, or nothing when the load must stop (OutOfMemory).
std::optional<std::string> dispatchMessage(std::string_view key, Value value, Error error) {
  // Building the full text may itself run out of memory. The catch then falls back to a short text
  // without the details, so one bad value does not end the load; other errors give nullopt, which
  // the caller turns into OutOfMemory.
  try {
    std::string message;
    switch (error) {
      case Error::InvalidField:
        return std::string("unknown field");
      case Error::ValueRequired:
        message = "value required";
        formatValues(key, message);
        return message;
      case Error::InvalidValue:
        formatInvalidValue(value, message);
        formatValues(key, message);
        return message;
      case Error::OutOfMemory:
        return std::nullopt;
      default:
        message = "unknown error error.";
        message += errorName(error);
        return message;
    }
  } catch (const std::bad_alloc&) {
    if (error == Error::ValueRequired) return std::string("value required");
    if (error == Error::InvalidValue) return std::string("invalid value");
    return std::nullopt;
  }
}

// "-e" and everything after it: the command to run first.
Result<void, Error> loadCommand(Config& config, ArgSource& source) {
  Arena& arena = *config._arena;
  // A step of its own, because a replay hands out -e again at this point and so comes back into
  // this function with the arguments that follow.
  if (!config._replay_steps.append(arena, ReplayStep::commandStart()))
    return Err(Error::OutOfMemory);
  ArenaList<std::string_view> command;
  for (;;) {
    auto next = source.next(config);
    if (!next) return Err(next.error());
    if (!*next) break;
    auto copy = dupe(arena, **next);
    if (!copy) return Err(copy.error());
    if (!config._replay_steps.append(arena, ReplayStep::argument(*copy)) ||
        !command.append(arena, *copy))
      return Err(Error::OutOfMemory);
  }
  if (command.empty()) return addDiagnostic(config, source, "", "missing command after -e");
  Command direct;
  direct.tag = Command::Tag::direct;
  direct.args = command;
  config.initial_command = direct;
  config.gtk_single_instance = GtkSingleInstance::false_;
  config.quit_after_last_window_closed = true;
  config.quit_after_last_window_closed_delay.reset();
  if (config.shell_integration != ShellIntegration::none)
    config.shell_integration = ShellIntegration::detect;
  return ok();
}

// Keys that hold, after the same argument twice in a row, what they held after the
// first: those replaced whole, and those that an argument sets a part of (an entry of the
// key bindings, the palette or the environment, flags of a set, one of the scroll
// multipliers or quick terminal sizes). Lists that every argument adds to are not among
// them.
template <class T>
constexpr bool kSetInPlace =
    std::is_same_v<T, Keybinds> || std::is_same_v<T, Palette> ||
    std::is_same_v<T, RepeatableStringMap> || ConfigFlags<T> ||
    std::is_same_v<T, MouseScrollMultiplier> || std::is_same_v<T, QuickTerminalSize>;

// replacedWhole decides first; the macro then expands to one comparison per key of the table,
// answered by the type of the field. A key found by neither gives false, so its arguments are
// recorded each time.
bool sameTwiceIsOnce(std::string_view key) {
  if (replacedWhole(key)) return true;
#define NUVIX_CONFIG_SET_IN_PLACE(field, name, type, def, traits) \
  if (key == name) return kSetInPlace<type>;
  NUVIX_CONFIG_KEYS(NUVIX_CONFIG_SET_IN_PLACE)
#undef NUVIX_CONFIG_SET_IN_PLACE
  return false;
}

// What one load has seen, so that memory follows the distinct values of a source rather
// than its lines: one copy of each argument text, and for each key above the step that
// last set it. That key given again the same way is not recorded again at all. For a key
// replaced whole, a later step also makes the earlier one superfluous (nothing else
// writes the key, and nothing reads it in between), so the earlier one is dropped. A
// replay of the steps still builds the same record. Only the steps of this load are
// touched: those before it may be replayed on their own.
class SeenArguments {
 public:
  explicit SeenArguments(Config& config) : config_(config), start_(config._replay_steps.size()) {}
  SeenArguments(const SeenArguments&) = delete;
  SeenArguments& operator=(const SeenArguments&) = delete;
  ~SeenArguments() { compact(); }

  // The set holds views of the arena copies themselves, so a repeated text finds its first copy
  // and takes no new arena memory. The result stays valid as long as the arena.
  Result<std::string_view, Error> copy(Arena& arena, std::string_view argument) {
    try {
      if (auto it = texts_.find(argument); it != texts_.end()) return *it;
      auto copied = dupe(arena, argument);
      if (copied) texts_.insert(*copied);
      return copied;
    } catch (const std::bad_alloc&) {
      return Err(Error::OutOfMemory);
    }
  }
  // The key already holds what `argument` sets.
  bool repeats(std::string_view key, std::string_view argument) const {
    // Only the key's latest applied step is compared. With the values 1, 2, 1 the third differs
    // from the second and is recorded; with 1, 1 the second is skipped.
    auto it = last_.find(key);
    return it != last_.end() && config_._replay_steps[it->second].text == argument;
  }
  // The step just recorded for `key` applied.
  Result<void, Error> applied(std::string_view key) {
    if (!sameTwiceIsOnce(key)) return ok();
    // Takes the last step as the key's own, so this must run right after the append and the parse,
    // before another step is added. The key must be a view into the arena copy, because last_
    // keeps it for the whole load.
    const size_t index = config_._replay_steps.size() - 1;
    try {
      auto [it, added] = last_.try_emplace(key, index);
      if (!added) {
        // Keys set in part keep their earlier steps, since one of those may have set an entry that
        // the later step does not touch.
        if (replacedWhole(key)) dead_.push_back(it->second);
        it->second = index;
      }
    } catch (const std::bad_alloc&) {
      return Err(Error::OutOfMemory);
    }
    const size_t steps = config_._replay_steps.size() - start_;
    // Waiting until at least half of this load's steps are dead means a pass keeps no more steps
    // than it removes, so repeated passes stay cheap. With 64 dead it runs at up to 128 steps; at
    // 200 steps it waits for 100 dead.
    if (dead_.size() >= 64 && dead_.size() * 2 >= steps) compact();
    return ok();
  }

 private:
  // Drops the superseded steps, keeping the order of the others. A superseded step that
  // stays (without memory for the move) is still a valid step, only a needless one.
  void compact() noexcept {
    if (dead_.empty()) return;
    auto& steps = config_._replay_steps;
    // dead_ is filled in order of replacement, not of index: a at 0, b at 1, b at 2, a at 3 gives
    // 1, 0. The loop below walks it with one cursor and needs it ascending.
    std::sort(dead_.begin(), dead_.end());
    std::vector<size_t> moved_to;
    try {
      moved_to.resize(steps.size() - start_);
    } catch (const std::bad_alloc&) {
      return;
    }
    size_t out = start_;
    size_t next_dead = 0;
    for (size_t i = start_; i < steps.size(); ++i) {
      if (next_dead < dead_.size() && dead_[next_dead] == i) {
        ++next_dead;
        continue;
      }
      moved_to[i - start_] = out;
      steps[out++] = steps[i];
    }
    steps.len = out;
    // last_ holds only the latest step of a key, which is never in dead_, so each index looked up
    // here was given its new place in the loop above.
    for (auto& [key, index] : last_)
      index = moved_to[index - start_];
    dead_.clear();
  }

  Config& config_;
  size_t start_;
  std::unordered_set<std::string_view> texts_;
  std::unordered_map<std::string_view, size_t> last_;
  std::vector<size_t> dead_;
};

Result<void, Error> applyArguments(Config& config, ArgSource& source, LoadOptions options) {
  SeenArguments seen(config);
  for (;;) {
    auto next = source.next(config);
    if (!next) return Err(next.error());
    if (!*next) return ok();
    const std::string_view argument = **next;
    Arena& arena = *config._arena;

    if (argument == "-e") return loadCommand(config, source);

    const bool dashed = argument.size() >= 2 && argument.starts_with("--");
    if (options.appearance_only && dashed && !isAppearanceKey(keyOf(argument))) {
      if (auto r = addDiagnostic(config, source, keyOf(argument), "key cannot be set by a theme");
          !r)
        return r;
      continue;
    }

    if (dashed && seen.repeats(keyOf(argument), argument)) continue;
    // The source's text may be gone after its next call, as with the lines of a file, so from here
    // on the key and the value point into the arena copy.
    auto copy = seen.copy(arena, argument);
    if (!copy) return Err(copy.error());
    // Recorded before parsing, so an argument that fails stays in the record and a replay produces
    // its diagnostic again.
    if (!config._replay_steps.append(arena, ReplayStep::argument(*copy)))
      return Err(Error::OutOfMemory);

    if (!dashed) {
      if (auto r = addDiagnostic(config, source, argument, "invalid field"); !r) return r;
      continue;
    }
    const std::string_view rest = copy->substr(2);
    const size_t eq = rest.find('=');
    const std::string_view key = rest.substr(0, eq);
    const Value value = eq == std::string_view::npos ? Value{} : Value{rest.substr(eq + 1)};

    auto applied = parseIntoField(config, key, value);
    if (applied) {
      if (auto r = seen.applied(key); !r) return r;
      continue;
    }
    if (applyCompatibility(config, key, value)) {
      kCliLog.info(
          "compatibility handler for {} handled error, you may be using a deprecated "
          "field: {}",
          key, applied.error());
      continue;
    }
    auto message = dispatchMessage(key, value, applied.error());
    if (!message) return Err(Error::OutOfMemory);
    if (auto r = addDiagnostic(config, source, key, *message); !r) return r;
  }
}

// After a failed load in an arena the load made itself: back to the defaults, so that
// nothing in the record points into the released arena.
void resetAfterFailure(Config& config, Allocator allocator) {
  // Saved before the record is overwritten, then put back twice: on the plain Config{} that
  // remains if makeDefault fails, and on the fresh default otherwise.
  const conditional::State state = config._conditional_state;
  Arena::destroy(config._arena);
  config = Config{};
  config._conditional_state = state;
  if (auto fresh = Config::makeDefault(allocator)) {
    config = *fresh;
    config._conditional_state = state;
  }
}

void setFontMarks(Config& config, bool on) {
  config.font_family.replace_next = on;
  config.font_family_bold.replace_next = on;
  config.font_family_italic.replace_next = on;
  config.font_family_bold_italic.replace_next = on;
}

std::optional<std::string> homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home);
  auto entry = os::passwd::get();
  if (!entry) return std::nullopt;
  return entry->home;
}

// base/path with "." dropped, ".." applied and repeated "/" collapsed.
std::string joinNormalized(std::string_view base, std::string_view path) {
  std::string joined(base);
  joined += '/';
  joined += path;
  const bool absolute = joined.front() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // A .. removes the part before it, is dropped at the root and is kept at the start of a
    // relative path: /a with ../../b gives /b, while a with ../../b gives ../b.
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return absolute ? "/" : ".";
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (absolute || i != 0) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

bool isAppearanceKey(std::string_view key) {
  if (auto id = keyId(key)) return hasTrait(*id, key_traits::appearance);
  for (std::string_view k : kAppearanceCompatibilityKeys)
    if (k == key) return true;
  return false;
}

Result<std::optional<std::string_view>, Error> ArgsIterator::next(Config&) {
  while (index_ < argv_.size()) {
    const char* arg = argv_[index_++];
    // Counted before the skips, so the position given by location() includes null and + arguments.
    ++count_;
    if (arg == nullptr) continue;
    if (arg[0] == '+') continue;
    return std::optional<std::string_view>{std::string_view{arg}};
  }
  return std::optional<std::string_view>{};
}

Result<Location, Error> ArgsIterator::location(Arena&) const {
  return Location::cli(count_);
}

// Problem lines do not reach the caller: they become diagnostics here and reading goes on, so
// applyArguments sees settings only. When the list is full, the diagnostic is not even built.
Result<std::optional<std::string_view>, Error> FileArgs::next(Config& config) {
  while (auto line = lines_.next()) {
    if (line->kind == LineIterator::Kind::argument)
      return std::optional<std::string_view>{line->argument};
    if (config._diagnostics.full()) {
      if (auto r = config._diagnostics.drop(*config._arena); !r) return Err(r.error());
      continue;
    }
    auto d = lines_.problemDiagnostic(*config._arena, *line);
    if (!d) return Err(d.error());
    if (auto r = config._diagnostics.append(*config._arena, *d); !r) return Err(r.error());
  }
  return std::optional<std::string_view>{};
}

// Steps that carry an argument are handed to the caller; the others take effect on target inside
// the loop. Failures of those are only logged, and the replay goes on.
Result<std::optional<std::string_view>, Error> ReplayIterator::next(Config& target) {
  while (index_ < steps_.size()) {
    const ReplayStep& step = steps_[index_++];
    switch (step.kind) {
      case ReplayStep::Kind::argument:
        return std::optional<std::string_view>{step.text};
      case ReplayStep::Kind::command_start:
        return std::optional<std::string_view>{std::string_view{"-e"}};
      case ReplayStep::Kind::expand_paths:
        if (auto r = expandPaths(target, step.text); !r)
          kLog.warn("error expanding paths err={}", r.error());
        break;
      case ReplayStep::Kind::conditional_argument:
        // Judged by the state of the target, so its _conditional_state must be set before the
        // replay begins.
        if (step.applies(target._conditional_state))
          return std::optional<std::string_view>{step.text};
        break;
      case ReplayStep::Kind::diagnostic: {
        Arena& arena = *target._arena;
        Diagnostic d = *step.diagnostic;
        // The step's texts belong to the record being replayed, which may be released while target
        // lives on, as in loadCliArgs; hence the copies.
        auto path = arena.dupeZ(d.location.path);
        auto key = arena.dupeZ(d.key);
        auto message = arena.dupeZ(d.message);
        if (!path || !key || !message) {
          kLog.warn("error cloning diagnostic err={}", Error::OutOfMemory);
          break;
        }
        if (d.location.kind == Location::Kind::file) d.location.path = *path;
        d.key = *key;
        d.message = *message;
        if (auto r = target._diagnostics.append(arena, d); !r)
          kLog.warn("error appending diagnostic err={}", r.error());
        break;
      }
    }
  }
  return std::optional<std::string_view>{};
}

Result<void, Error> loadIter(Config& config, Allocator allocator, ArgSource& source,
                             LoadOptions options) {
  // Only an arena made here is given up on failure. One that was there before stays with its
  // owner, along with what the load had applied up to the error.
  const bool created = config._arena == nullptr;
  if (created) {
    config._arena = Arena::create(allocator);
    if (config._arena == nullptr) {
      resetAfterFailure(config, allocator);
      return Err(Error::OutOfMemory);
    }
  }
  auto r = applyArguments(config, source, options);
  if (!r && created) resetAfterFailure(config, allocator);
  return r;
}

Result<void, LoadError> loadCliArgs(Config& config, Allocator allocator) {
  // Set first so that only the command line decides: a false left by an earlier load does not
  // count.
  config.config_default_files = true;
  // Steps from here on are the command line's. Compaction in SeenArguments starts at this same
  // index, so the position still holds after the load.
  const size_t first_step = config._replay_steps.size();
  setFontMarks(config, true);
  // Holds a reference, so the marks are cleared on each return, also after config has been
  // overwritten with the fresh record.
  struct ClearMarks {
    Config& config;
    ~ClearMarks() { setFontMarks(config, false); }
  } clear_marks{config};

  ArgsIterator args(process::args());
  if (auto r = loadIter(config, allocator, args); !r) return Err(loadError(r.error()));

  if (!config.config_default_files && config._replay_steps.size() > first_step) {
    kLog.info("config-default-files unset, discarding configuration from default files");
    auto fresh = Config::makeDefault(allocator);
    if (!fresh) return Err(loadError(fresh.error()));
    fresh->_conditional_state = config._conditional_state;
    const auto steps = config._replay_steps.span().subspan(first_step);
    // The replay reads the steps of the old record, so that record is released only once the
    // replay has succeeded. On failure the half-filled one goes instead and config keeps its
    // settings.
    ReplayIterator replay(steps);
    if (auto r = loadIter(*fresh, allocator, replay); !r) {
      fresh->deinit();
      return Err(loadError(r.error()));
    }
    config.deinit();
    config = *fresh;
  }

  char cwd[PATH_MAX];
  // Relative paths from the command line start at the working directory. Paths that are already
  // absolute are left alone by expandPath.
  if (::realpath(".", cwd) == nullptr) return Err(loadErrorFromErrno(errno));
  return expandPaths(config, cwd);
}

Result<void, LoadError> expandPaths(Config& config, std::string_view base) {
  if (config._arena == nullptr) {
    config._arena = Arena::create(Allocator::heap());
    if (config._arena == nullptr) return Err(LoadError::OutOfMemory);
  }
  Arena& arena = *config._arena;
  auto copy = arena.dupeZ(base);
  // The base is recorded before the fields are expanded, so a replay expands at the same point and
  // paths set by later steps are resolved against their own base.
  if (!copy || !config._replay_steps.append(arena, ReplayStep::expandPaths(*copy)))
    return Err(LoadError::OutOfMemory);

  // Every field of a path type, in key order.
  auto one = [&](Path& p) { return expandPath(p, arena, *copy, config._diagnostics); };
  auto field = [&](auto& value) -> Result<void, LoadError> {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::optional<Path>>) {
      if (value) return one(*value);
    } else if constexpr (std::is_same_v<T, RepeatablePath>) {
      for (Path& p : value.list)
        if (auto r = one(p); !r) return r;
    }
    return ok();
  };
#define NUVIX_CONFIG_EXPAND(name, key, type, def, traits) \
  if (auto r = field(config.name); !r) return r;
  NUVIX_CONFIG_KEYS(NUVIX_CONFIG_EXPAND)
#undef NUVIX_CONFIG_EXPAND
  return ok();
}

Result<void, LoadError> expandPath(Path& path, Arena& arena, std::string_view base,
                                   DiagnosticList& diagnostics) {
  const std::string_view text = path.path;
  // Absolute paths need no base. The empty check also passes over a path that was cleared below
  // after a failed resolution, when expansion runs again.
  if (text.empty() || text.front() == '/') return ok();
  try {
    // Only the ~/ form means home. With HOME=/home/u, ~/a.png becomes /home/u/a.png, with no check
    // that it exists; a bare ~ is resolved like other relative names.
    if (text.size() >= 2 && text.starts_with("~/")) {
      auto home = homeDirectory();
      if (!home) return ok();  // no home directory: the path stays as it was
      std::string expanded = *home;
      if (expanded.empty() || expanded.back() != '/') expanded += '/';
      expanded += text.substr(2);
      auto copy = arena.dupeZ(expanded);
      if (!copy) return Err(LoadError::OutOfMemory);
      path.path = *copy;
      return ok();
    }
    if (base.size() >= 1024) return Err(LoadError::NameTooLong);
    if (base.empty()) return Err(LoadError::FileNotFound);
    const std::string base_z(base);
    // Opening the directory tests the base itself. Without this a missing base would look like a
    // missing file in the ENOENT case below and be accepted.
    const int dir = ::open(base_z.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Err(loadErrorFromErrno(errno));
    struct CloseDir {
      int fd;
      ~CloseDir() { ::close(fd); }
    } close_dir{dir};

    std::string joined = base_z;
    joined += '/';
    joined += text;
    char resolved[PATH_MAX];
    if (::realpath(joined.c_str(), resolved) != nullptr) {
      auto copy = arena.dupeZ(resolved);
      if (!copy) return Err(LoadError::OutOfMemory);
      path.path = *copy;
      return ok();
    }
    const int err = errno;
    // A file that does not exist yet still gets a full path, worked out from the text alone:
    // /home/u/cfg with ../img/a.png gives /home/u/img/a.png.
    if (err == ENOENT) {
      auto copy = arena.dupeZ(joinNormalized(base, text));
      if (!copy) return Err(LoadError::OutOfMemory);
      path.path = *copy;
      return ok();
    }
    std::string message = "error resolving file path ";
    message += text;
    message += ": error.";
    message += errorName(loadErrorFromErrno(err));
    auto copy = arena.dupeZ(message);
    if (!copy) return Err(LoadError::OutOfMemory);
    if (auto r = diagnostics.append(arena, Diagnostic{Location::none(), {}, *copy}); !r)
      return Err(LoadError::OutOfMemory);
    // The path that could not be resolved is emptied rather than failing the call, so the
    // remaining fields are still expanded.
    path = Path{Path::Kind::required, ""};
    return ok();
  } catch (const std::bad_alloc&) {
    return Err(LoadError::OutOfMemory);
  }
}

}  // namespace nuvix::config
