// Screen, history and selection files, and opening URLs and paths through the host.
//
// Each file goes into a private folder of its own (0700, a random name under the
// temporary folder). The folders belong to the surface and are deleted with it: the
// paths stay valid while the surface that handed them out lives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "os/log.h"
#include "surface/link_open.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

// Writes a part of the terminal's contents to a file and hands the file's path to the clipboard,
// the write queue or the host's opener. writeScreenFile makes the folder and the file first, picks
// the range and formats it through FileWriter under the renderer lock, then flushes, resolves the
// path and runs the action. The folder stays in a local until the last step, so an earlier return
// takes folder and file away again. The open action goes through openUrl, whose failure therefore
// also discards the file.
constexpr log::Scoped kLog{"surface"};

namespace format = terminal::format;
using WriteScreenAction = input::Binding::Action::WriteScreenAction;
using WriteScreenFormat = input::Binding::Action::WriteScreenFormat;

// Folds file system errors into the surface's smaller set: a full disk and a used-up quota look
// the same to the caller, as do the descriptor limits of the process and of the system. The log
// lines print the finer error before it is lost here.
Error fromFs(os::FsError e) {
  switch (e) {
    case os::FsError::NoSpaceLeft:
    case os::FsError::DiskQuota:
      return Error::NoSpaceLeft;
    case os::FsError::SystemResources:
    case os::FsError::ProcessFdQuotaExceeded:
    case os::FsError::SystemFdQuotaExceeded:
      return Error::SystemResources;
    default:
      return Error::Unexpected;
  }
}

// A file written through a 4096-byte buffer, drained whenever it is full.
class FileWriter final : public format::Writer {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}

  // Fills the buffer and drains it only when more bytes arrive, so a full buffer may stay pending
  // after a successful return. For 5000 bytes into an empty buffer, 4096 are copied and flushed,
  // and the other 904 wait. The caller must call flush() at the end, since there is no destructor
  // to do it.
  Result<void, format::Error> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (len_ == sizeof buf_) {
        if (auto r = flush(); !r) return r;
      }
      const size_t n = std::min(bytes.size(), sizeof buf_ - len_);
      std::memcpy(buf_ + len_, bytes.data(), n);
      len_ += n;
      bytes.remove_prefix(n);
    }
    return ok();
  }

  // Repeats the write until the whole buffer is out, because a single call may take only part of
  // it. With 4096 bytes pending and 1000 accepted, the next call starts at offset 1000 with 3096
  // left.
  Result<void, format::Error> flush() {
    size_t done = 0;
    while (done < len_) {
      const ssize_t n = ::write(fd_, buf_ + done, len_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns 0 sets no errno, so EIO stands in for it; otherwise the caller
        // would report a stale value.
        errno_ = n < 0 ? errno : EIO;
        return Err(format::Error::WriteFailed);
      }
      done += static_cast<size_t>(n);
    }
    len_ = 0;
    return ok();
  }
  int lastErrno() const { return errno_; }

 private:
  int fd_;
  int errno_ = 0;
  size_t len_ = 0;
  char buf_[4096];
};

std::string_view baseName(Surface::ScreenFileLocation location) {
  switch (location) {
    case Surface::ScreenFileLocation::screen:
      return "screen";
    case Surface::ScreenFileLocation::history:
      return "history";
    case Surface::ScreenFileLocation::selection:
      return "selection";
  }
  return "screen";
}

format::Format emitOf(WriteScreenFormat f) {
  switch (f) {
    case WriteScreenFormat::plain:
      return format::Format::plain;
    case WriteScreenFormat::vt:
      return format::Format::vt;
    case WriteScreenFormat::html:
      return format::Format::html;
  }
  return format::Format::plain;
}

// The range a location covers on the active screen, in reading order; none when there
// is nothing to save.
std::optional<terminal::page::Selection> rangeOf(const terminal::Terminal& t,
                                                 Surface::ScreenFileLocation location) {
  using terminal::page::Tag;
  const terminal::page::PageList& pages = t.screen().pages();
  std::optional<terminal::page::Selection> range;
  switch (location) {
    case Surface::ScreenFileLocation::screen:
      if (auto br = pages.getBottomRight(Tag::screen))
        range = terminal::page::Selection(pages.getTopLeft(Tag::screen), *br, false);
      break;
    case Surface::ScreenFileLocation::history:
      // The alternate screen yields no history range, so the request ends as nothing to save.
      if (t.isAlternateActive()) break;
      if (auto br = pages.getBottomRight(Tag::history))
        range = terminal::page::Selection(pages.getTopLeft(Tag::history), *br, false);
      break;
    case Surface::ScreenFileLocation::selection:
      // A selection can be dragged in either direction; taking its top left and bottom right gives
      // the range in reading order, and the rectangle flag is carried over so that a block
      // selection stays a block.
      if (const auto& sel = t.screen().selection())
        range =
            terminal::page::Selection(sel->topLeft(pages), sel->bottomRight(pages), sel->rectangle);
      break;
  }
  return range;
}

}  // namespace

// Hands the host the target that linkOpenTarget returned, not the raw text. The two failures stay
// distinct for the caller: Unsupported means the URL was refused before the host saw it,
// Unimplemented that the host did not handle the action.
Result<void, Error> Surface::openUrl(uint32_t kind, std::string_view url) {
  const std::optional<std::string> target = linkOpenTarget(url);
  if (!target) {
    kLog.warn("refusing to open URL with a scheme that is not allowed");
    return Err(Error::Unsupported);
  }
  if (performAction(HostAction::openUrl(kind, *target))) return ok();
  kLog.warn("apprt did not handle open URL action, falling back to default opener");
  return Err(Error::Unimplemented);
}

Result<void, Error> Surface::writeScreenFile(uint8_t location_value, WriteScreenAction action,
                                             WriteScreenFormat fmt) {
  // The location arrives as a plain number, so it is checked before the cast; a value above
  // selection would not name any location.
  if (location_value > uint8_t(ScreenFileLocation::selection)) return Err(Error::InvalidEnumTag);
  const auto location = static_cast<ScreenFileLocation>(location_value);

  auto dir = os::TempDir::init();
  if (!dir) {
    kLog.warn("error creating temporary folder for screen file err={}", dir.error());
    return Err(fromFs(dir.error()));
  }
  // Only the user may look into the folder or find the file by its name.
  if (::fchmod(dir->dirFd(), 0700) != 0) {
    const os::FsError e = os::fsErrorFromErrno(errno);
    kLog.warn("error creating temporary folder for screen file err={}", e);
    return Err(fromFs(e));
  }

  std::string name(baseName(location));
  // Plain and vt output share the .txt ending; only html gets its own.
  name += fmt == WriteScreenFormat::html ? ".html" : ".txt";
  // Opening relative to the folder's descriptor keeps the file in the folder just made, whatever
  // happens to the folder's path meanwhile. Mode 0600 limits the file to the user, and O_CLOEXEC
  // keeps the descriptor out of programs started later.
  const int fd = ::openat(dir->dirFd(), name.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const os::FsError e = os::fsErrorFromErrno(errno);
    kLog.warn("error creating screen file err={}", e);
    return Err(fromFs(e));  // the folder goes with `dir`
  }
  // Declared after `dir`, so on every return the descriptor is closed before the folder is
  // removed.
  struct CloseFd {
    int fd;
    ~CloseFd() { ::close(fd); }
  } close_fd{fd};

  FileWriter out(fd);
  {
    // The range points into the terminal's pages, so finding it and formatting it must happen
    // under one hold of the lock. Full buffers are written to disk while it is held; the last
    // flush waits until it is released.
    std::lock_guard lock(renderer_state_lock_);
    const std::optional<terminal::page::Selection> range = rangeOf(terminal_, location);
    if (!range) return ok();  // nothing to save: no file, no folder
    std::vector<format::CodepointMapEntry> map;
    format::ScreenFormatter f;
    f.screen = &terminal_.screen();
    f.opts = formatOptions(emitOf(fmt), false, map);
    f.content = format::ScreenFormatter::Content{*range};
    if (auto r = f.format(out); !r) {
      kLog.warn("error writing screen file err={}", os::fsErrorFromErrno(out.lastErrno()));
      return Err(Error::Unexpected);
    }
  }
  // Must come before the action below, or whoever receives the path could read a file without its
  // tail.
  if (auto r = out.flush(); !r) {
    const os::FsError e = os::fsErrorFromErrno(out.lastErrno());
    kLog.warn("error writing screen file err={}", e);
    return Err(fromFs(e));
  }

  // The real path of the file, through the folder's descriptor.
  const std::string via = "/proc/self/fd/" + std::to_string(dir->dirFd()) + "/" + name;
  // realpath needs room for PATH_MAX bytes when the caller supplies the buffer.
  char resolved[PATH_MAX];
  if (::realpath(via.c_str(), resolved) == nullptr) {
    const os::FsError e = os::fsErrorFromErrno(errno);
    kLog.warn("error resolving screen file path err={}", e);
    return Err(fromFs(e));
  }
  const std::string path(resolved);

  switch (action) {
    case WriteScreenAction::copy:
      setClipboardText(NUVIX_CLIPBOARD_STANDARD, path.c_str(), false);
      break;
    case WriteScreenAction::paste:
      // Only the path's bytes are queued, with no newline after them.
      queueWrite({reinterpret_cast<const uint8_t*>(path.data()), path.size()});
      break;
    case WriteScreenAction::open:
      if (auto r = openUrl(
              fmt == WriteScreenFormat::html ? NUVIX_OPEN_URL_KIND_HTML : NUVIX_OPEN_URL_KIND_TEXT,
              path);
          !r)
        return Err(r.error());
      break;
  }
  // Moving the folder into the surface is what keeps the file on disk after this call.
  screen_file_dirs_.push_back(std::move(*dir));
  return ok();
}

}  // namespace nuvix::surface
