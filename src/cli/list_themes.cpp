// +list-themes: the theme files of the user's and the resources' themes directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/config_load.h"
#include "cli/text_order.h"
#include "cli/writer.h"
#include "config/files.h"
#include "config/process.h"
#include "os/fs_error.h"

namespace nuvix::cli {

namespace {

// Gathers theme files from each themes directory, sorts them by name, then loads each one over a
// default configuration to judge its background as dark or light before printing its line. Listing
// goes to standard output and warnings to standard error, through separate writers. A directory
// that cannot be opened is only warned about, but a theme file that cannot be read ends the
// listing unless it is empty. The order of these names matters: --color is stored as an index into
// them.
constexpr std::string_view kColors[] = {"all", "dark", "light"};

struct ThemeEntry {
  config::theme::Location location;
  std::string path;
  std::string name;
};

std::string_view label(config::theme::Location l) {
  return l == config::theme::Location::user ? "user" : "resources";
}

// The name of the error of opening a themes directory.
std::string_view openErrorName(int err) {
  // Any value without a case of its own becomes "Unexpected". From open, collect has already
  // retried EINTR and dropped ENOENT before asking here.
  switch (err) {
    case EPERM:
      return "PermissionDenied";
    case ENOENT:
      return "FileNotFound";
    case ESRCH:
      return "ProcessNotFound";
    case ENXIO:
    case ENODEV:
      return "NoDevice";
    case ENOMEM:
      return "SystemResources";
    case EACCES:
      return "AccessDenied";
    case EBUSY:
      return "DeviceBusy";
    case EEXIST:
      return "PathAlreadyExists";
    case ENOTDIR:
      return "NotDir";
    case EISDIR:
      return "IsDir";
    case EINVAL:
      return "BadPathName";
    case ENFILE:
      return "SystemFdQuotaExceeded";
    case EMFILE:
      return "ProcessFdQuotaExceeded";
    case ETXTBSY:
      return "FileBusy";
    case EFBIG:
    case EOVERFLOW:
      return "FileTooBig";
    case ENOSPC:
      return "NoSpaceLeft";
    case EAGAIN:
      return "WouldBlock";
    case ENOTSUP:
      return "FileLocksNotSupported";
    case ELOOP:
      return "SymLinkLoop";
    case ENAMETOOLONG:
      return "NameTooLong";
    default:
      return "Unexpected";
  }
}

// The theme files of one directory: regular files and links. A link that leads nowhere
// is left out with a warning, since no theme can be read from it.
Result<void, Error> collect(const config::theme::LocationIterator::Entry& location,
                            std::vector<ThemeEntry>& out, Writer& err) {
  // Returns the outcome of writing the warning, not the error it reports, so a directory that
  // cannot be opened counts as done and the caller goes on to the next one.
  auto warn = [&err, &location](std::string_view name) -> Result<void, Error> {
    std::string line = "error trying to open ";
    line.append(location.dir).append(": error.").append(name).push_back('\n');
    if (auto r = err.write(line); !r) return r;
    return err.flush();
  };
  // The longest directory path tried is 1023 bytes; longer ones are reported without calling open.
  if (location.dir.size() >= 1024) return warn("NameTooLong");
  int fd = -1;
  do {
    fd = ::open(location.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A themes directory that does not exist is normal and passes without a warning.
    if (errno == ENOENT) return ok();
    return warn(openErrorName(errno));
  }
  // On success the stream owns fd, so closedir closes both. The descriptor still serves the
  // fstatat calls below until then.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return warn(openErrorName(errno));
  }
  Result<void, Error> result = ok();
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be cleared before each call.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) result = Err(Error{"Unexpected"});
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || name == ".DS_Store") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems do not say what an entry is: ask for its status.
      struct stat st {};
      // Not following links keeps a link a DT_LNK, as d_type would have reported it, so the check
      // for dangling links below still applies. An entry whose status cannot be read is passed
      // over.
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type != DT_REG && type != DT_LNK) continue;
    std::string path = location.dir + "/" + std::string(name);
    if (type == DT_LNK) {
      struct stat target {};
      // Flags of 0 follow the link, so this fails when the target cannot be reached.
      if (::fstatat(fd, e->d_name, &target, 0) != 0) {
        std::string line = "skipping theme ";
        line.append(path).append(": the link leads nowhere\n");
        if (auto r = err.write(line); !r) {
          result = r;
          // Leaves the loop instead of returning, so that closedir still runs.
          break;
        }
        continue;
      }
    }
    // The name is copied because the view points into the directory entry, which the next readdir
    // may overwrite.
    out.push_back({location.location, std::move(path), std::string(name)});
  }
  ::closedir(dir);
  return result;
}

// L of the background: the channels weighted as stored, without linearisation.
float luminance(config::Color c) {
  // The weights add up to 1, so black gives 0 and white 1. A grey of 127 gives about 0.498 and one
  // of 128 about 0.502, on either side of the 0.5 limit used for --color.
  return (static_cast<float>(c.r) / 255.0f * 0.2126f + static_cast<float>(c.g) / 255.0f * 0.7152f) +
         static_cast<float>(c.b) / 255.0f * 0.0722f;
}

}  // namespace

Outcome runListThemes() {
  bool path = false;
  bool plain = false;  // accepted; the listing is plain text in every case
  // Index 0 is "all", so without --color neither filter below applies.
  std::optional<size_t> color = 0;
  const args::Option options[] = {args::Option::flag("path", path),
                                  args::Option::flag("plain", plain),
                                  args::Option::oneOf("color", color, kColors)};
  args::ArgsIterator it(config::process::args());
  if (auto r = args::parse({.options = options}, it); !r) return Err(r.error());

  Writer out(STDOUT_FILENO, 4096);
  Writer err(STDERR_FILENO, 4096);
  // Not fatal: themes from the user's directory can still be listed.
  if (!config::process::resourcesDir()) {
    if (auto r = err.write("Could not find the Nuvix resources directory. Please ensure that "
                           "Nuvix is installed correctly.\n");
        !r)
      return Err(r.error());
  }
  std::vector<ThemeEntry> themes;
  config::theme::LocationIterator locations;
  while (true) {
    auto next = locations.next();
    if (!next) return Err(Error{config::errorName(next.error())});
    if (!*next) break;
    if (auto r = collect(**next, themes, err); !r) return Err(r.error());
  }
  if (themes.empty()) {
    (void)err.write(
        "No themes found, check to make sure that the themes were installed correctly.");
    (void)err.flush();
    // A status instead of an Error, so the dispatcher logs no error name after the message.
    return uint8_t{1};
  }
  (void)err.flush();
  std::sort(themes.begin(), themes.end(),
            [](const auto& a, const auto& b) { return asciiCaseLess(a.name, b.name); });

  for (const auto& theme : themes) {
    // Each theme is judged by its own file over the defaults.
    auto made = defaultConfig();
    if (!made) return Err(made.error());
    // A new record for every theme, so settings from one file cannot carry over into the judgement
    // of the next.
    config::Config record = *made;
    auto loaded = config::loadFile(record, Allocator::heap(), theme.path);
    // Taken before deinit releases the record, and deinit comes before the error check so that
    // failed loads are released too.
    const config::Color background = record.background;
    record.deinit();
    if (!loaded) {
      // An empty file is no theme: it is left out. Any other file that cannot be read
      // ends the listing, naming the file, with the lines before it shown.
      const bool empty = loaded.error() == config::LoadError::FileIsEmpty;
      std::string line = empty ? "skipping theme " : "error reading theme ";
      line.append(theme.path).append(empty ? ": the file is empty\n" : ": error.");
      if (!empty) line.append(config::errorName(loaded.error())).push_back('\n');
      if (auto r = err.write(line); !r) return Err(r.error());
      if (empty) continue;
      (void)out.flush();
      (void)err.flush();
      return Err(Error{config::errorName(loaded.error())});
    }
    const float l = luminance(background);
    // Index 1 keeps dark themes, below 0.5, and index 2 light ones, from 0.5 up, so each theme
    // falls into exactly one of the two.
    if (*color == 1 && !(l < 0.5f)) continue;
    if (*color == 2 && !(l >= 0.5f)) continue;
    std::string line = theme.name;
    line.append(" (").append(label(theme.location)).append(")");
    if (path) line.append(" ").append(theme.path);
    line.push_back('\n');
    if (auto r = out.write(line); !r) return Err(r.error());
  }
  if (auto r = out.flush(); !r) return Err(r.error());
  if (auto r = err.flush(); !r) return Err(r.error());
  return uint8_t{0};
}

}  // namespace nuvix::cli
