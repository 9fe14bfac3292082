// A uniquely named temporary directory that deletes itself with everything in it.
//
//   auto tmp = os::TempDir::init();
//   if (!tmp) return Err(tmp.error());
//   int fd = openat(tmp->dirFd(), "screen.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
//   ...
//   tmp->deinit();   // or let it go out of scope
//
// The directory is created under $TMPDIR, else $TMP, else "/tmp", with a name of 22
// random characters from the URL-safe base64 alphabet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datastruct/result.h"
#include "os/fs_error.h"

namespace nuvix::os {

class TempDir {
 public:
  // The alphabet of directory names (RFC 4648's URL-safe base64, no padding).
  static constexpr std::string_view b64_encoder =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  static constexpr size_t kRandomBytes = 16;
  static constexpr size_t kNameLength = 22;
  // Parent paths this long or longer fail with NameTooLong.
  static constexpr size_t kMaxParentPath = 1024;

  // Creates the directory. Every failure is returned; nothing is logged.
  static Result<TempDir, FsError> init();

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { deinit(); }

  // Closes the directory and deletes it with everything in it, depth first, without
  // following symbolic links. A failed deletion is logged; the directory may remain.
  // Calling it again does nothing.
  void deinit();

  int dirFd() const { return dir_; }
  int parentFd() const { return parent_; }
  std::string_view name() const { return {name_.data(), kNameLength}; }
  // The NUL-terminated name, for the *at calls.
  const char* nameZ() const { return name_.data(); }

  // The name made of 16 random bytes.
  static std::array<char, kNameLength + 1> encodeName(const uint8_t (&bytes)[kRandomBytes]);

 private:
  TempDir(int dir, int parent, const std::array<char, kNameLength + 1>& name)
      : dir_(dir), parent_(parent), name_(name) {}

  int dir_ = -1;
  int parent_ = -1;
  std::array<char, kNameLength + 1> name_{};
};

// Deletes `name` inside the directory `parent_fd`: a file or symbolic link is unlinked
// (a link's target is left alone), a directory is emptied depth first and removed.
Result<void, FsError> deleteTree(int parent_fd, const char* name);

}  // namespace nuvix::os
