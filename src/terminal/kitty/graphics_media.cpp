// The file, temporary-file and shared-memory media of image loading. Reached only under
// MediaPolicy::local_files: files are opened without following links and without
// blocking (a FIFO must not stall the terminal), and read only once fstat says they are
// regular files.
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/fs_error.h"
#include "os/log.h"
#include "terminal/kitty/graphics_image.h"

namespace nuvix::terminal::kitty {
namespace {

constexpr log::Scoped kLog{"kitty_gfx"};

// Failures of a file read that are not errors of the read call.
enum class ReadError : uint8_t { StreamTooLong, OutOfMemory };
std::string_view errorName(ReadError e) {
  return e == ReadError::StreamTooLong ? "StreamTooLong" : "OutOfMemory";
}

// Serves only the warning about a file that is not regular, which is why it has no value for a
// regular one.
enum class FileKind : uint8_t {
  block_device,
  character_device,
  directory,
  named_pipe,
  sym_link,
  unix_domain_socket,
  unknown,
};
std::string_view enumName(FileKind k) {
  switch (k) {
    case FileKind::block_device:
      return "block_device";
    case FileKind::character_device:
      return "character_device";
    case FileKind::directory:
      return "directory";
    case FileKind::named_pipe:
      return "named_pipe";
    case FileKind::sym_link:
      return "sym_link";
    case FileKind::unix_domain_socket:
      return "unix_domain_socket";
    case FileKind::unknown:
      break;
  }
  return "unknown";
}

FileKind kindOf(mode_t mode) {
  if (S_ISBLK(mode)) return FileKind::block_device;
  if (S_ISCHR(mode)) return FileKind::character_device;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISFIFO(mode)) return FileKind::named_pipe;
  if (S_ISLNK(mode)) return FileKind::sym_link;
  if (S_ISSOCK(mode)) return FileKind::unix_domain_socket;
  return FileKind::unknown;
}

// Remote-controlled names are logged escaped.
log::Escaped shown(std::string_view name) {
  return log::Escaped{name, 256};
}

// substr clamps to the length of `s`, so a string shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// True when `path` lies below the directory `dir`, comparing whole path components:
// "/tmpfoo/x" is not inside "/tmp".
bool inDirectory(std::string_view path, std::string_view dir) {
  // "/tmp//" becomes "/tmp" and "/" becomes empty, so the separator is looked for at one known
  // place.
  while (!dir.empty() && dir.back() == '/')
    dir.remove_suffix(1);
  if (dir.empty()) return !path.empty() && path[0] == '/';  // the root
  // At least one character must follow the separator: for "/tmp", "/tmp/a" is inside, while "/tmp"
  // and "/tmp/" are not.
  return path.size() > dir.size() + 1 && startsWith(path, dir) && path[dir.size()] == '/';
}

// The real path of `path` into `out` (PATH_MAX bytes); false when it is too long or
// cannot be resolved, with errno set.
bool resolve(std::string_view path, char* out) {
  // The limit is exclusive to leave room in `z` for the terminating NUL.
  if (path.size() >= kMaxPathBytes) {
    errno = ENAMETOOLONG;
    return false;
  }
  char z[kMaxPathBytes];
  std::memcpy(z, path.data(), path.size());
  z[path.size()] = '\0';
  // realpath follows links and removes "..", and fails for a path that does not exist. Checks made
  // on its result therefore see where the file really is.
  return ::realpath(z, out) != nullptr;
}

// Expects a path already resolved. The fixed directories come first, then the one from the
// environment, as written and finally with its links resolved.
bool inTempDir(std::string_view path) {
  if (inDirectory(path, "/tmp") || inDirectory(path, "/dev/shm")) return true;
  const char* env = std::getenv("TMPDIR");
  // TMP counts only when TMPDIR is not set.
  if (env == nullptr) env = std::getenv("TMP");
  const std::string_view dir = env != nullptr ? env : "/tmp";
  if (inDirectory(path, dir)) return true;
  char real[PATH_MAX];
  // If TMPDIR is "/t" and that is a link to "/data/t", a file arrives here as "/data/t/x" and
  // matches only the directory's real path.
  return resolve(dir, real) && inDirectory(path, real);
}

// Reads an open regular file from its current position: `size` bytes (or fewer at the
// end) when 0 < size < the cap, else to the end, where reaching the cap fails. A file
// already that large fails before anything is allocated.
bool readInto(int fd, ByteBuffer& data, uint64_t available, uint32_t size) {
  // A size of 0 or one at the cap or above means reading to the end of the file.
  const bool bounded = size > 0 && size < kMaxImageBytes;
  const uint64_t want = bounded ? size : kMaxImageBytes;
  if (!bounded && available >= kMaxImageBytes) {
    kLog.warn("failed to read temporary file: {}", ReadError::StreamTooLong);
    return false;
  }
  // Reserves no more than the file can deliver: a size of 1000 with 300 bytes available reserves
  // 300.
  if (!data.reserve(static_cast<size_t>(available < want ? available : want))) {
    kLog.warn("failed to read temporary file: {}", ReadError::OutOfMemory);
    return false;
  }
  // `data` must be empty on entry, since its whole size is counted against `want`. A short read
  // just leads to another round; with full reads, 100000 bytes come as 65536 and then 34464.
  while (data.size() < want) {
    const uint64_t left = want - data.size();
    const size_t chunk = left < 65536 ? static_cast<size_t>(left) : 65536;
    if (!data.ensureSpare(chunk, kMaxImageBytes)) {
      kLog.warn("failed to read temporary file: {}", ReadError::OutOfMemory);
      return false;
    }
    const ssize_t n = ::read(fd, data.spare().data(), chunk);
    // A signal interrupted the call before any byte came, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      kLog.warn("failed to read temporary file: {}", os::fsErrorFromErrno(errno));
      return false;
    }
    // The file ended. With a bounded size this is still a success, with fewer bytes than asked
    // for.
    if (n == 0) break;
    data.commit(static_cast<size_t>(n));
  }
  // The size from fstat may be outdated: a file that grew while being read is caught here.
  if (!bounded && data.size() >= kMaxImageBytes) {
    kLog.warn("failed to read temporary file: {}", ReadError::StreamTooLong);
    return false;
  }
  return true;
}

// Steps from open to read; every failure is InvalidData after its warning.
Result<void, ImageError> readOpenFile(const char* path, const Transmission& t, ByteBuffer& data) {
  // The path comes in resolved, so O_NOFOLLOW fails the open only if its last component has become
  // a link since. O_CLOEXEC keeps the descriptor out of programs the process starts.
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    kLog.warn("failed to open temporary file: {}", os::fsErrorFromErrno(errno));
    return Err(ImageError::InvalidData);
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  // Asks about the open descriptor rather than the path, so the answer describes the very file
  // that will be read.
  if (::fstat(fd, &st) != 0) {
    kLog.warn("failed to stat file: {}", os::fsErrorFromErrno(errno));
    return Err(ImageError::InvalidData);
  }
  if (!S_ISREG(st.st_mode)) {
    kLog.warn("file is not a regular file kind={}", kindOf(st.st_mode));
    return Err(ImageError::InvalidData);
  }
  if (t.offset != 0 && ::lseek(fd, t.offset, SEEK_SET) < 0) {
    kLog.warn("failed to seek to offset {}: {}", t.offset, os::fsErrorFromErrno(errno));
    return Err(ImageError::InvalidData);
  }
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  // An offset past the end must not wrap: a file of 100 bytes has 60 available at offset 40 and
  // none at offset 150.
  const uint64_t available = file_size > t.offset ? file_size - t.offset : 0;
  if (!readInto(fd, data, available, t.size)) return Err(ImageError::InvalidData);
  return ok();
}

// The symbolic name of an errno value without its E ("NOENT").
std::string_view errnoName(int err) {
  const char* name = ::strerrorname_np(err);
  // strerrorname_np returns null for a number it does not know.
  if (name == nullptr || name[0] != 'E') return "UNEXPECTED";
  return name + 1;
}

}  // namespace

// Every check is made on the resolved path, and that same path is opened and deleted, not the one
// the command sent.
Result<void, ImageError> LoadingImage::readFile(std::string_view path, const Transmission& t) {
  char real[PATH_MAX];
  if (!resolve(path, real)) {
    kLog.warn("failed to get absolute path: {}", os::fsErrorFromErrno(errno));
    return Err(ImageError::InvalidData);
  }
  const std::string_view resolved(real);
  // Opening a device or a kernel file can have effects of its own, so these trees are refused
  // before the open. /dev/shm holds ordinary files and stays allowed.
  if (startsWith(resolved, "/proc/") || startsWith(resolved, "/sys/") ||
      (startsWith(resolved, "/dev/") && !startsWith(resolved, "/dev/shm/")))
    return Err(ImageError::InvalidData);

  const bool temporary = t.medium == Medium::temporary_file;
  // Both tests come before the read because a temporary file is deleted afterwards: one that fails
  // either is neither read nor removed.
  if (temporary) {
    if (!inTempDir(resolved)) return Err(ImageError::TemporaryFileNotInTempDir);
    if (resolved.find("tty-graphics-protocol") == std::string_view::npos)
      return Err(ImageError::TemporaryFileNotNamedCorrectly);
  }
  auto r = readOpenFile(real, t, data);
  // Deleted even when reading failed. A failed deletion is only logged and does not change the
  // result.
  if (temporary && ::unlink(real) != 0)
    kLog.warn("failed to delete temporary file: {}", os::fsErrorFromErrno(errno));
  return r;
}

Result<void, ImageError> LoadingImage::readSharedMemory(std::string_view name,
                                                        const Transmission& t) {
  if (name.size() >= kMaxPathBytes) return Err(ImageError::InvalidData);
  char z[kMaxPathBytes];
  std::memcpy(z, name.data(), name.size());
  z[name.size()] = '\0';

  const int fd = ::shm_open(z, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) {
    // Saved at once, because the calls made for the warning may change errno.
    const int err = errno;
    kLog.warn("unable to open shared memory {}: .{}", shown(name), errnoName(err));
    return Err(ImageError::InvalidData);
  }
  // Once opened, the object goes whatever happens.
  struct Cleanup {
    int fd;
    // Points into `z`, which is declared earlier and so outlives this object.
    const char* name;
    ~Cleanup() {
      ::shm_unlink(name);
      ::close(fd);
    }
  } cleanup{fd, z};

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const os::FsError e = errno == EACCES   ? os::FsError::AccessDenied
                          : errno == ENOMEM ? os::FsError::SystemResources
                                            : os::FsError::Unexpected;
    kLog.warn("unable to fstat shared memory {}: {}", shown(name), e);
    return Err(ImageError::InvalidData);
  }
  if (!S_ISREG(st.st_mode)) {
    kLog.warn("file is not a regular file kind={}", kindOf(st.st_mode));
    return Err(ImageError::InvalidData);
  }
  // An empty object has nothing to load, and mmap rejects a length of 0.
  if (st.st_size < 1) return Err(ImageError::InvalidData);
  const uint64_t object_size = static_cast<uint64_t>(st.st_size);

  // A PNG takes the whole object. Raw pixels take only what width, height and bpp call for, so an
  // object larger than the image is fine and its excess is ignored.
  uint64_t expected = object_size;
  if (image.format != Format::png) {
    const uint64_t bpp = Transmission::bpp(image.format);
    // Two 32-bit factors fit in 64 bits, but the bpp may push the product over. The maximum then
    // stands in for it and fails the size comparison below.
    if (__builtin_mul_overflow(uint64_t{image.width} * image.height, bpp, &expected))
      expected = UINT64_MAX;
  }
  if (object_size < expected) {
    kLog.warn("shared memory size too small expected={} actual={}", expected, object_size);
    return Err(ImageError::InvalidData);
  }
  // With 1000 bytes expected and an offset of 200, a size of 300 ends at 500, a size of 900 is cut
  // to 1000, and a size of 0 also runs to 1000.
  const uint64_t end =
      t.size == 0
          ? expected
          : (uint64_t{t.offset} + t.size < expected ? t.offset + uint64_t{t.size} : expected);
  // Keeps `end - t.offset` from wrapping in the lines below.
  if (t.offset > end) return Err(ImageError::InvalidData);
  if (end - t.offset > kMaxImageBytes) {
    kLog.warn("image data too large max_size={}", kMaxImageBytes);
    return Err(ImageError::InvalidData);
  }

  // Mapped from the start, as mmap takes only page-aligned offsets; the command's offset is added
  // to the pointer instead.
  void* map = ::mmap(nullptr, static_cast<size_t>(object_size), PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    kLog.warn("unable to mmap shared memory {}: {}", shown(name), os::fsErrorFromErrno(errno));
    return Err(ImageError::InvalidData);
  }
  const auto* bytes = static_cast<const uint8_t*>(map) + t.offset;
  // The range lies within the mapping, since offset <= end <= expected <= object_size. Copying
  // gives the image bytes of its own, which outlast the mapping and which the sender cannot
  // change.
  const bool copied = data.append({bytes, static_cast<size_t>(end - t.offset)}).ok();
  ::munmap(map, static_cast<size_t>(object_size));
  if (!copied) return Err(ImageError::OutOfMemory);
  return ok();
}

}  // namespace nuvix::terminal::kitty
