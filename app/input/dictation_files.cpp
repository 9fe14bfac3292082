/*
 * Makes uniquely named recording files in a private directory that is created by the first
 * create() and reused by later ones. Deleting a file is up to the caller, through remove(). The
 * destructor's rmdir works only on an empty directory, so a recording still in it keeps the
 * directory too.
 */
#include "input/dictation_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace velmoterm::input {

DictationFiles::DictationFiles(std::string parent) : parent_(std::move(parent)) {}

DictationFiles::~DictationFiles() {
  if (!directory_.empty()) ::rmdir(directory_.c_str());
}

runtime::Result<std::string, std::string> DictationFiles::create() {
  using R = runtime::Result<std::string, std::string>;
  if (directory_.empty()) {
    std::string pattern = parent_ + "/velmoterm-dictation-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ended by a zero
    // byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)  // 0700
      return R::failure(std::string("could not create the dictation directory: ") +
                        std::strerror(errno));
    directory_ = buffer.data();
  }
  const std::string path = directory_ + "/velmoterm-dictation-" + makeUuid() + ".m4a";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return R::failure(std::string("could not create the recording file: ") + std::strerror(errno));
  ::close(fd);
  return path;
}

std::string DictationFiles::remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return std::strerror(errno);
}

std::string makeUuid() {
  std::array<unsigned char, 16> b{};
  // A failed or short read has all 16 bytes drawn again from random_device.
  if (::getrandom(b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) {
    std::random_device device;
    for (unsigned char& c : b)
      c = static_cast<unsigned char>(device());
  }
  // Sets the version and variant bits and keeps the rest: 0xAB in byte 6 becomes 0x4B, and 0xFF in
  // byte 8 becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  char hex[3];
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(hex, sizeof hex, "%02X", b[i]);
    out += hex;
  }
  return out;
}

}  // namespace velmoterm::input
