/*
 * Finds, opens and reads configuration files into a Config. A path is opened as an owned
 * descriptor, checked with fstat to be a regular file, and passed to loadFsFile, which parses the
 * lines and expands the paths they named. loadDefaultFiles does this for the two default files and
 * writes a template when neither exists. loadRecursiveFiles works through config.config_file, so
 * it has to run after the loads that fill that list. Most unreadable files become diagnostics in
 * the config's arena instead of ending the load. The remaining functions choose the file to edit
 * and walk the theme folders.
 */
#include "config/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "config/load.h"
#include "config/process.h"
#include "os/log.h"
#include "os/path.h"
#include "os/xdg.h"

namespace nuvix::config {

namespace {

constexpr log::Scoped kLog{"config"};

// Only a missing home folder keeps its identity; whatever else the lookup reports becomes
// OutOfMemory, so a new kind of lookup error would need its own case here.
LoadError fromXdg(os::xdg::Error e) {
  return e == os::xdg::Error::NoHomeDir ? LoadError::NoHomeDir : LoadError::OutOfMemory;
}

// Hands out a few bytes already read, then reads on from the file.
class PrefixReader final : public Reader {
 public:
  // The length must not exceed 3, the size of the buffer. loadFsFile keeps to this by passing what
  // is left of its own three-byte array. A length of 0 is fine and sends the first read straight
  // to the file.
  PrefixReader(int fd, const char* prefix, size_t len) : fd_(fd), len_(len) {
    std::memcpy(prefix_, prefix, len);
  }
  // A call returns either saved bytes or file bytes, not a mix, so the caller has to accept short
  // reads. With 3 saved bytes and a 4096-byte buffer the first call returns 3 and the second one
  // reads the file. The end of the file and read errors come from the descriptor's reader
  // unchanged.
  Result<size_t, Error> read(char* buf, size_t len) override {
    if (pos_ < len_) {
      const size_t n = std::min(len, len_ - pos_);
      std::memcpy(buf, prefix_ + pos_, n);
      pos_ += n;
      return n;
    }
    return fd_.read(buf, len);
  }

 private:
  // Works on the caller's descriptor, which already stands behind the saved bytes, so the file
  // goes on exactly where the prefix ends.
  FdReader fd_;
  char prefix_[3] = {};
  size_t len_;
  size_t pos_ = 0;
};

// Records a message about a whole file, so it carries no location and no key. It goes into two
// lists, the diagnostics and the replay steps, so that the steps hold the message as well. The
// config's arena must exist already: it is used without a check, which is why the callers create
// it first.
Result<void, Error> addIncludeDiagnostic(Config& config, std::string message) {
  Arena& arena = *config._arena;
  // The message is the caller's temporary string. The diagnostic needs a copy in the arena, which
  // lasts as long as the lists that refer to it.
  auto text = arena.dupeZ(message);
  if (!text) return Err(Error::OutOfMemory);
  const Diagnostic d{Location::none(), {}, *text};
  if (auto r = config._diagnostics.append(arena, d); !r) return r;
  auto step = ReplayStep::diagnosticStep(arena, d);
  if (!step || !config._replay_steps.append(arena, *step)) return Err(Error::OutOfMemory);
  return ok();
}

constexpr std::string_view kDocsAddress = "https://nuvix.dev/docs/config";

}  // namespace

// Closes the descriptor held so far before taking the other one, or it would leak. The source is
// set to -1 so that its destructor does not close what this object now owns. Without the
// self-check, an assignment to itself would close the descriptor and then lose its number.
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

// A negative descriptor means that the object owns nothing, as after a move.
File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// Takes the st_mode of fstat and masks out the permission bits. For a folder with mode 040755 the
// mask leaves 040000, which is S_IFDIR, so the result is "directory". A regular file has no case
// and gives "unknown"; the callers here ask only after S_ISREG has failed.
std::string_view fileKindName(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFBLK:
      return "block_device";
    case S_IFCHR:
      return "character_device";
    case S_IFDIR:
      return "directory";
    case S_IFIFO:
      return "named_pipe";
    case S_IFLNK:
      return "sym_link";
    case S_IFSOCK:
      return "unix_domain_socket";
    default:
      return "unknown";
  }
}

// Opens whatever the path names, including folders and devices, so a caller that wants to read a
// configuration has to check the type itself. The returned File owns the descriptor.
Result<File, LoadError> openReadOnly(std::string_view path) {
  // A string_view need not end in a zero byte, which open() requires, so the path is copied first.
  std::string z;
  try {
    z.assign(path);
  } catch (const std::bad_alloc&) {
    return Err(LoadError::OutOfMemory);
  }
  // O_NONBLOCK keeps the open of a named pipe without a writer from hanging the start. O_NOCTTY
  // keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps the
  // descriptor out of the programs started later.
  const int fd = ::open(z.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Err(loadErrorFromErrno(errno));
  return File(fd);
}

// The strict form of opening: on success the file is regular and had at least one byte when it was
// checked. A missing file, a wrong type and an empty file each have their own error, so that
// callers can treat them differently. Other failures are logged with their cause and then merged
// into FileOpenFailed.
Result<File, LoadError> openConfigFile(std::string_view path) {
  auto file = openReadOnly(path);
  if (!file) {
    if (file.error() == LoadError::FileNotFound) return Err(LoadError::FileNotFound);
    kLog.warn("unexpected file open error path={} err={}", path, file.error());
    return Err(LoadError::FileOpenFailed);
  }
  struct stat st {};
  // The check uses the open descriptor rather than the path, so it describes the very file that
  // will be read even if the path is replaced in the meantime.
  if (::fstat(file->fd(), &st) != 0) {
    kLog.warn("error getting file stat path={} err={}", path, loadErrorFromErrno(errno));
    return Err(LoadError::FileOpenFailed);
  }
  if (!S_ISREG(st.st_mode)) return Err(LoadError::NotAFile);
  if (st.st_size == 0) return Err(LoadError::FileIsEmpty);
  return std::move(*file);
}

// Something that is not a regular file, such as a folder, is skipped with a warning and counts as
// success. An empty file is an error here (FileIsEmpty), unlike in loadDefaultFile, where it
// counts as loaded.
Result<void, LoadError> loadFile(Config& config, Allocator allocator, std::string_view path) {
  auto file = openConfigFile(path);
  if (!file) {
    if (file.error() == LoadError::NotAFile) {
      kLog.warn("config-file {}: not reading because it is not a file", path);
      return ok();
    }
    return Err(file.error());
  }
  return loadFsFile(config, allocator, file->fd(), path);
}

// Reads from the descriptor's current position and does not close it; the caller's File does that.
// The path is used for the log, for the line source and for the folder handed to expandPaths, not
// for opening anything. Neither the type nor the size is checked here, so callers do that first.
Result<void, LoadError> loadFsFile(Config& config, Allocator allocator, int fd,
                                   std::string_view path) {
  log::unscoped.info("reading configuration file path={}", path);
  // The first three bytes, to drop a UTF-8 byte order mark.
  char head[3];
  size_t got = 0;
  FdReader raw(fd);
  // One read may return fewer bytes than asked for, so the loop goes on until it has three or the
  // file ends. A file of two bytes leaves got at 2, and an empty one leaves it at 0.
  while (got < sizeof head) {
    auto n = raw.read(head + got, sizeof head - got);
    if (!n) return Err(LoadError::ReadFailed);
    if (*n == 0) break;
    got += *n;
  }
  size_t skip = 0;
  if (got == 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0) {
    kLog.info("skipping UTF-8 byte order mark");
    skip = 3;
  }
  // The bytes read for the check must not be lost. For a file starting with "ab=" all three are
  // handed back to the parser; after a byte order mark skip is 3 and the length passed is 0.
  PrefixReader reader(fd, head + skip, got - skip);
  LineIterator lines(reader, path);
  FileArgs source(lines);
  if (auto r = loadIter(config, allocator, source); !r) return Err(loadError(r.error()));
  // Paths are expanded only after the whole file has been parsed, and against the folder of this
  // file, so each file's relative paths have their own base. This has to happen before another
  // file is loaded with a different folder.
  return expandPaths(config, os::parentDirectory(path));
}

// Turns each outcome into a value, so the caller never has to handle an error. Every failure other
// than a missing file is logged here and reported as `failed`. That includes an empty file, while
// a path that is not a regular file comes back as `loaded`, because loadFile accepts it.
OptionalFileResult loadOptionalFile(Config& config, Allocator allocator, std::string_view path) {
  auto r = loadFile(config, allocator, path);
  if (r) return OptionalFileResult::loaded;
  if (r.error() == LoadError::FileNotFound) return OptionalFileResult::not_found;
  log::unscoped.warn("error reading optional config file, not loading err={} path={}", r.error(),
                     path);
  return OptionalFileResult::failed;
}

// Builds the path without looking at the disk, so the file need not exist. The two default files
// differ only in their last part: `config` for the legacy one and `config.nuvix` for the other.
Result<std::string, LoadError> defaultFilePath(bool legacy) {
  os::xdg::Options options;
  options.subdir = legacy ? std::string_view{"config"} : std::string_view{"config.nuvix"};
  auto path = os::xdg::dir(options, ".config");
  if (!path) return Err(fromXdg(path.error()));
  return std::move(*path);
}

// Each line of the text is blank or starts with `#`, so a freshly written template sets nothing
// when it is loaded at the next start. Lines added here have to keep to that. The path is shown in
// the text so that the user can find the file.
std::string templateText(std::string_view path) {
  std::string t;
  t += "# This is the configuration file for Nuvix.\n#\n";
  t += "# This template file has been automatically created at the following\n";
  t += "# path since Nuvix couldn't find any existing config files on your system:\n#\n";
  t += "#   ";
  t += path;
  t += "\n#\n";
  t += "# The template does not set any default options, since Nuvix ships\n";
  t += "# with sensible defaults for all options.\n";
  t += "# Note that you should not paste the output of `nuvix +show-config\n";
  t += "# --default` into your config: some default options actually conflict with each other\n";
  t += "# when explicitly set in a configuration file. Instead, only set the\n";
  t += "# options you actually need.\n#\n";
  t += "# Run `nuvix +show-config --default --docs` to view a list of\n";
  t += "# all available config options and their default values.\n#\n";
  t += "# Additionally, each config option is also explained in detail\n";
  t += "# on Nuvix's website, at ";
  t += kDocsAddress;
  t += ".\n#\n";
  t += "# Nuvix can reload the configuration while running by using the menu\n";
  t += "# options or the bound key (default: Command + Shift + comma on macOS and\n";
  t += "# Control + Shift + comma on other platforms). Not all config options can be\n";
  t += "# reloaded while running; some only apply to new windows and others may require\n";
  t += "# a full restart to take effect.\n\n";
  t += "# Config syntax crash course\n# ==========================\n";
  t += "# # The config file consists of simple key-value pairs,\n";
  t += "# # separated by equals signs.\n";
  t += "# font-family = Iosevka\n# window-padding-x = 2\n#\n";
  t += "# # Spacing around the equals sign does not matter.\n";
  t += "# # All of these are identical:\n";
  t += "# key=value\n# key= value\n# key =value\n# key = value\n#\n";
  t += "# # Any line beginning with a # is a comment. It's not possible to put\n";
  t += "# # a comment after a config option, since it would be interpreted as a\n";
  t += "# # part of the value. For example, this will have a value of \"#123abc\":\n";
  t += "# background = #123abc\n#\n";
  t += "# # Empty values are used to reset config keys to default.\n# key =\n#\n";
  t += "# # Some config options have unique syntaxes for their value,\n";
  t += "# # which is explained in the docs for that config option.\n";
  t += "# # Just for example:\n";
  t += "# resize-overlay-duration = 4s 200ms\n";
  return t;
}

// Creates the folder and its missing parents, one prefix at a time from the left. For
// "/home/u/.config" it tries "/home", "/home/u" and then the whole path. An empty argument creates
// nothing and succeeds.
Result<void, LoadError> makePath(std::string_view dir) {
  try {
    std::string path(dir);
    // Starting at 1 passes over the slash of an absolute path, which would otherwise give an empty
    // first prefix. The loop runs up to and including size(), because the last component has no
    // slash after it; the test against size() comes first so that path[i] is not read there.
    for (size_t i = 1; i <= path.size(); ++i) {
      if (i != path.size() && path[i] != '/') continue;
      const std::string prefix = path.substr(0, i);
      // EEXIST is the usual case for the upper folders and also covers another process creating
      // the same folder at the same moment. It does not tell a folder from a file: a file in the
      // middle of the path makes the next mkdir fail instead.
      if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
        return Err(loadErrorFromErrno(errno));
    }
    return ok();
  } catch (const std::bad_alloc&) {
    return Err(LoadError::OutOfMemory);
  }
}

namespace {

// Creates the file new, never replacing or following what is already there.
Result<void, LoadError> writeTemplate(const std::string& path) {
  const std::string_view dir = os::parentDirectory(path);
  if (!dir.empty())
    if (auto r = makePath(dir); !r) return r;
  // O_EXCL makes the open fail if anything has appeared at the path since the earlier look, so a
  // user's file cannot be overwritten by the template.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Err(loadErrorFromErrno(errno));
  // From here on the descriptor is closed on each way out; the loop below goes on using the bare
  // number.
  File file(fd);
  std::string text;
  try {
    text = templateText(path);
  } catch (const std::bad_alloc&) {
    return Err(LoadError::OutOfMemory);
  }
  std::string_view rest = text;
  // write() may take only part of the text, so the part written is cut off and the rest is tried
  // again. If 1000 of 3000 bytes go out, the next round offers the remaining 2000. A signal
  // (EINTR) before anything was written just repeats the call.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(loadErrorFromErrno(errno));
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

}  // namespace

namespace {

// One default file. Missing or empty, it sets nothing; one that exists and cannot be
// read (no permission, a named pipe, a loop of links) becomes a diagnostic as well as a
// warning: the terminal starts without it, and +validate-config must not call it valid.
Result<OptionalFileResult, LoadError> loadDefaultFile(Config& config, Allocator allocator,
                                                      const std::string& path) {
  // Collects the text of the failure. The branches that end well, or that must stop the load,
  // return directly, so whatever gets past the block has a problem to report.
  std::string problem;
  auto file = openReadOnly(path);
  if (!file) {
    if (file.error() == LoadError::FileNotFound) return OptionalFileResult::not_found;
    problem =
        "error reading config file " + path + ": error." + std::string(errorName(file.error()));
  } else {
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) {
      problem = "error reading config file " + path + ": error." +
                std::string(errorName(loadErrorFromErrno(errno)));
    } else if (!S_ISREG(st.st_mode)) {
      problem = "not reading config file " + path + ": file type is " +
                std::string(fileKindName(st.st_mode));
    } else if (st.st_size == 0) {
      // An empty file counts as loaded, not as missing. loadDefaultFiles therefore does not go on
      // to create a template when the user keeps an empty file on purpose.
      return OptionalFileResult::loaded;
    } else if (auto r = loadFsFile(config, allocator, file->fd(), path); !r) {
      // Running out of memory is the one read failure that ends the load, since a diagnostic would
      // need memory too. Lines taken over before another kind of failure are not undone here.
      if (r.error() == LoadError::OutOfMemory) return Err(r.error());
      problem =
          "error reading config file " + path + ": error." + std::string(errorName(r.error()));
    } else {
      return OptionalFileResult::loaded;
    }
  }
  log::unscoped.warn("{}", problem);
  // If the failure came before any file was parsed, the config may have no arena yet, and
  // addIncludeDiagnostic needs one.
  if (config._arena == nullptr) {
    config._arena = Arena::create(allocator);
    if (config._arena == nullptr) return Err(LoadError::OutOfMemory);
  }
  if (auto r = addIncludeDiagnostic(config, std::move(problem)); !r)
    return Err(loadError(r.error()));
  return OptionalFileResult::failed;
}

}  // namespace

// Both paths are worked out before anything is loaded, so a missing home folder fails the call
// with the config untouched. A file that cannot be read does not stop the other one; only an error
// returned by loadDefaultFile does.
Result<void, LoadError> loadDefaultFiles(Config& config, Allocator allocator) {
  auto legacy = defaultFilePath(true);
  if (!legacy) return Err(legacy.error());
  auto fresh = defaultFilePath(false);
  if (!fresh) return Err(fresh.error());
  // The legacy file is read first and the newer one second. Swapping the calls would change the
  // order of their settings and make the message below untrue.
  auto loaded_legacy = loadDefaultFile(config, allocator, *legacy);
  if (!loaded_legacy) return Err(loaded_legacy.error());
  auto loaded_fresh = loadDefaultFile(config, allocator, *fresh);
  if (!loaded_fresh) return Err(loaded_fresh.error());
  const auto a = *loaded_legacy;
  const auto b = *loaded_fresh;
  // `failed` counts as existing here. A legacy file without read permission next to a good new one
  // still gives this warning.
  if (a != OptionalFileResult::not_found && b != OptionalFileResult::not_found) {
    kLog.warn("both config files `{}` and `{}` exist.", *legacy, *fresh);
    kLog.warn("loading them both in that order");
  }
  // Both must be truly missing: with an unreadable or empty file in either place no template is
  // written. A template that cannot be created, for example in a read-only home, is only worth a
  // warning, because the program runs on its defaults.
  if (a == OptionalFileResult::not_found && b == OptionalFileResult::not_found) {
    kLog.info("creating template config file: path={}", *fresh);
    if (auto r = writeTemplate(*fresh); !r)
      kLog.warn("error creating template config file err={}", r.error());
  }
  return ok();
}

// Loads the files named by `config-file` entries, including those that the loaded files name
// themselves. Most problems with a single file become diagnostics and the next file is tried;
// running out of memory and a failing fstat end the call. With no entries it returns before
// creating an arena.
Result<void, LoadError> loadRecursiveFiles(Config& config, Allocator allocator) {
  if (config.config_file.list.empty()) return ok();
  if (config._arena == nullptr) {
    config._arena = Arena::create(allocator);
    if (config._arena == nullptr) return Err(LoadError::OutOfMemory);
  }
  try {
    // The command after "-e" stays last.
    std::vector<ReplayStep> moved;
    auto& steps = config._replay_steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].kind != ReplayStep::Kind::command_start) continue;
      // The steps are copied before the list is cut, so if the copy throws, the list is still
      // whole. With 10 steps and command_start at index 7, steps 7 to 9 move out and the length
      // becomes 7. The included files then append from index 7, and the three steps return behind
      // them.
      moved.assign(steps.begin() + i, steps.end());
      steps.len = i;
      break;
    }
    // Appends the moved steps again when the block is left, which covers the early error returns
    // and exceptions as well as the normal end. It refers to `moved`, so it has to be declared
    // after it: locals are destroyed in reverse order, and the vector must still be alive at that
    // moment.
    struct PutBack {
      Config& config;
      std::vector<ReplayStep>& moved;
      bool failed = false;
      ~PutBack() {
        for (const auto& s : moved)
          if (!config._replay_steps.append(*config._arena, s)) failed = true;
      }
    } put_back{config, moved};

    // Holds the paths already handled, compared as text. The transparent comparison lets a
    // string_view be looked up without building a string.
    std::set<std::string, std::less<>> seen;
    // The size is read again in each round because loading a file can add entries. With the list
    // a, b and a file a that names c, the order is a, b, c: files named by a file come after those
    // already waiting.
    for (size_t i = 0; i < config.config_file.list.size(); ++i) {
      // Copied rather than referenced, since the list may grow and move its storage while this
      // entry's file is being loaded.
      const Path entry = config.config_file.list[i];
      const std::string_view path = entry.path;
      if (path.empty()) continue;
      // This check is what makes the loop end when files name each other. If a names b and b names
      // a, the second a is reported and not opened. A path that is simply listed twice gets the
      // same message.
      if (seen.contains(path)) {
        std::string message = "config-file ";
        message += path;
        message += ": cycle detected";
        if (auto r = addIncludeDiagnostic(config, std::move(message)); !r)
          return Err(loadError(r.error()));
        continue;
      }
      // Marked before the open, so a file that names itself is caught, and a path that cannot be
      // opened is not tried twice.
      seen.emplace(path);
      auto file = openReadOnly(path);
      if (!file) {
        // The optional mark forgives only absence. An optional file that exists but may not be
        // opened is still reported, and so is a required one that is missing.
        if (file.error() == LoadError::FileNotFound && entry.kind == Path::Kind::optional) continue;
        std::string message = "error opening config-file ";
        message += path;
        message += ": error.";
        message += errorName(file.error());
        if (auto r = addIncludeDiagnostic(config, std::move(message)); !r)
          return Err(loadError(r.error()));
        continue;
      }
      struct stat st {};
      if (::fstat(file->fd(), &st) != 0) return Err(loadErrorFromErrno(errno));
      if (!S_ISREG(st.st_mode)) {
        std::string message = "config-file ";
        message += path;
        message += ": not reading because file type is ";
        message += fileKindName(st.st_mode);
        if (auto r = addIncludeDiagnostic(config, std::move(message)); !r)
          return Err(loadError(r.error()));
        continue;
      }
      // A file that opens but cannot be read (such as /proc/self/mem) is the user's
      // problem, not the load's: the later files are still loaded.
      if (auto r = loadFsFile(config, allocator, file->fd(), path); !r) {
        if (r.error() == LoadError::OutOfMemory) return r;
        std::string message = "error reading config-file ";
        message += path;
        message += ": error.";
        message += errorName(r.error());
        if (auto d = addIncludeDiagnostic(config, std::move(message)); !d)
          return Err(loadError(d.error()));
      }
    }
    return ok();
  } catch (const std::bad_alloc&) {
    return Err(LoadError::OutOfMemory);
  }
}

// Chooses the configuration file to edit and makes sure that it exists, creating it empty together
// with its folders if needed. It returns the path and leaves nothing open. Unlike
// loadDefaultFiles, it does not write the template.
Result<std::string, LoadError> openPath() {
  auto preferred = defaultFilePath(false);
  if (!preferred) return Err(preferred.error());
  auto legacy = defaultFilePath(true);
  if (!legacy) return Err(legacy.error());
  // -1 missing, else the size.
  auto probe = [](const std::string& path) -> Result<long long, LoadError> {
    auto file = openReadOnly(path);
    if (!file) {
      // A path that the system rejects as malformed is treated like a missing file, so the other
      // candidate can still be chosen. Errors such as a lack of permission end the call.
      if (file.error() == LoadError::FileNotFound || file.error() == LoadError::BadPathName)
        return -1LL;
      return Err(file.error());
    }
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) return Err(loadErrorFromErrno(errno));
    return static_cast<long long>(st.st_size);
  };
  auto p = probe(*preferred);
  if (!p) return Err(p.error());
  auto l = probe(*legacy);
  if (!l) return Err(l.error());
  std::string chosen;
  // A file with content wins over an empty one, and at equal standing the newer name wins over the
  // legacy one. Sizes 0 and 120 choose the legacy file, because that is where the settings are; 0
  // and 0 choose the newer one; -1 and 0 choose the legacy one; -1 and -1 choose the newer one,
  // which is then created.
  if (*p > 0)
    chosen = *preferred;
  else if (*l > 0)
    chosen = *legacy;
  else if (*p == 0)
    chosen = *preferred;
  else if (*l == 0)
    chosen = *legacy;
  else
    chosen = *preferred;
  const std::string_view dir = os::parentDirectory(chosen);
  if (!dir.empty())
    if (auto r = makePath(dir); !r) return Err(r.error());
  // O_EXCL means that only a missing file is created. EEXIST is the normal result for one that was
  // already there, and its content is left alone.
  const int fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0)
    ::close(fd);
  else if (errno != EEXIST)
    return Err(loadErrorFromErrno(errno));
  return chosen;
}

namespace theme {

// Gives one theme folder per call: the user's first, then the one among the program's resources.
// An empty optional marks the end and is repeated by later calls; an error is returned only for
// lack of memory. The folders are not checked for existence.
Result<std::optional<LocationIterator::Entry>, LoadError> LocationIterator::next() {
  while (position_ < 2) {
    // The position moves on before the work is done, so a location that is skipped or fails is not
    // tried again by the next call.
    const int at = position_++;
    if (at == 0) {
      os::xdg::Options options;
      options.subdir = "themes";
      auto dir = os::xdg::dir(options, ".config");
      if (!dir) {
        if (dir.error() == os::xdg::Error::OutOfMemory) return Err(LoadError::OutOfMemory);
        // Without a home folder there are no user themes, but those from the resources can still
        // be found, so the loop goes on to the next location.
        continue;
      }
      return std::optional<Entry>{Entry{std::move(*dir), Location::user}};
    }
    auto resources = process::resourcesDir();
    // Without a resources folder the loop condition fails next, and the search ends normally
    // instead of with an error.
    if (!resources) continue;
    try {
      std::string dir(*resources);
      dir += "/themes";
      return std::optional<Entry>{Entry{std::move(dir), Location::resources}};
    } catch (const std::bad_alloc&) {
      return Err(LoadError::OutOfMemory);
    }
  }
  return std::optional<Entry>{};
}

}  // namespace theme

}  // namespace nuvix::config
