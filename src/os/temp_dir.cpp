/*
 * Makes a randomly named directory and later removes it with its contents, reaching entries
 * through open directory descriptors. init() opens the parent, draws names until one can be
 * created, and passes both descriptors to the object, whose parent_ stays open because deinit()
 * deletes by name relative to it. deleteTree() and emptyDir() call each other, so each level of
 * nesting keeps one more descriptor open.
 */
#include "os/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "os/log.h"

namespace nuvix::os {
namespace {

constexpr log::Scoped kLog{"tempdir"};

const char* parentPath() {
  if (const char* dir = std::getenv("TMPDIR")) return dir;
  if (const char* dir = std::getenv("TMP")) return dir;
  return "/tmp";
}

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Empties the open directory `fd` depth first. Takes ownership of `fd`.
Result<void, FsError> emptyDir(int fd) {
  // On success the stream owns the descriptor and closedir() closes it; only the failure path
  // closes it directly.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return Err(fsErrorFromErrno(err));
  }
  Result<void, FsError> result = ok();
  for (;;) {
    // readdir() returns null both at the end and on failure, and only errno tells them apart, so
    // it is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) result = Err(fsErrorFromErrno(errno));
      break;
    }
    const char* name = entry->d_name;
    // Following these two would recurse into the directory itself or climb out of the tree.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (auto r = deleteTree(::dirfd(dir), name); !r) {
      result = r;
      break;
    }
  }
  ::closedir(dir);
  return result;
}

}  // namespace

Result<void, FsError> deleteTree(int parent_fd, const char* name) {
  struct stat st {};
  // A symbolic link is examined as itself, so it takes the unlink branch even when it points to a
  // directory.
  if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Err(fsErrorFromErrno(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parent_fd, name, 0) != 0) return Err(fsErrorFromErrno(errno));
    return ok();
  }
  // O_NOFOLLOW: if the entry was swapped for a link since the stat, the open fails
  // instead of descending into the link's target.
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Err(fsErrorFromErrno(errno));
  if (auto r = emptyDir(fd); !r) return r;
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) return Err(fsErrorFromErrno(errno));
  return ok();
}

std::array<char, TempDir::kNameLength + 1> TempDir::encodeName(
    const uint8_t (&bytes)[kRandomBytes]) {
  std::array<char, kNameLength + 1> name{};
  size_t out = 0;
  size_t i = 0;
  // Five rounds turn 15 bytes into 20 characters and leave i at 15; bytes 0, 0, 1 give "AAAB".
  for (; i + 3 <= kRandomBytes; i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    name[out++] = b64_encoder[(v >> 18) & 63];
    name[out++] = b64_encoder[(v >> 12) & 63];
    name[out++] = b64_encoder[(v >> 6) & 63];
    name[out++] = b64_encoder[v & 63];
  }
  // 16 bytes leave one: two characters, no padding.
  const uint32_t v = uint32_t{bytes[i]} << 16;
  // A last byte of 255 gives indices 63 and 48, "_w".
  name[out++] = b64_encoder[(v >> 18) & 63];
  name[out++] = b64_encoder[(v >> 12) & 63];
  name[out] = '\0';
  return name;
}

Result<TempDir, FsError> TempDir::init() {
  const char* parent_path = parentPath();
  if (std::strlen(parent_path) >= kMaxParentPath) return Err(FsError::NameTooLong);

  const int parent = ::open(parent_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return Err(fsErrorFromErrno(errno));

  std::array<char, kNameLength + 1> name{};
  for (;;) {
    uint8_t bytes[kRandomBytes];
    ::arc4random_buf(bytes, sizeof bytes);
    name = encodeName(bytes);
    if (::mkdirat(parent, name.data(), 0755) == 0) break;
    const int err = errno;
    // The name is taken, so draw another. mkdirat() never adopts an existing entry: success means
    // the directory is new.
    if (err == EEXIST) continue;
    closeFd(parent);
    return Err(fsErrorFromErrno(err));
  }

  const int dir = ::openat(parent, name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    const int err = errno;
    // Leave nothing behind: the directory was ours and is still empty.
    ::unlinkat(parent, name.data(), AT_REMOVEDIR);
    closeFd(parent);
    return Err(fsErrorFromErrno(err));
  }
  return TempDir(dir, parent, name);
}

// The source is left with parent_ at -1, which makes its deinit() do nothing.
TempDir::TempDir(TempDir&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      parent_(std::exchange(other.parent_, -1)),
      name_(other.name_) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    deinit();
    dir_ = std::exchange(other.dir_, -1);
    parent_ = std::exchange(other.parent_, -1);
    name_ = other.name_;
  }
  return *this;
}

void TempDir::deinit() {
  if (parent_ < 0) return;
  closeFd(std::exchange(dir_, -1));
  if (auto r = deleteTree(parent_, name_.data()); !r) {
    kLog.err("error deleting temp dir err={}", r.error());
  }
  closeFd(std::exchange(parent_, -1));
}

}  // namespace nuvix::os
