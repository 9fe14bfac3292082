/*
 * Keeps key-value settings in a JSON file, with an in-memory store offering the same calls. The
 * file store caches nothing: object() parses the file on each call, and set() and remove() both go
 * through update(), which reads the whole document, changes one key and replaces the file. A mutex
 * in each store makes its calls exclusive between threads, but not between two stores on one file.
 */
#include "platform/defaults/user_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace platform::defaults {

std::optional<std::string> settingsDirectoryFromEnvironment() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is passed over: with "conf" there and HOME "/home/u", the
  // result is "/home/u/.config/velmoterm".
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/velmoterm";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  return std::string(home) + "/.config/velmoterm";
}

std::optional<std::string> settingsDirectory() {
  // A function-local static is initialised once, even when threads race to the first call; a
  // missing folder is remembered too.
  static const std::optional<std::string> dir = settingsDirectoryFromEnvironment();
  return dir;
}

std::string_view errorName(WriteError e) {
  switch (e) {
    case WriteError::NoFolder:
      return "NoFolder";
    case WriteError::NotAnObject:
      return "NotAnObject";
    case WriteError::Io:
      return "Io";
  }
  return "Io";
}

namespace {

constexpr size_t kMaxFileSize = 1 << 20;

enum class ReadState : uint8_t { Missing, Read, Failed };

// The file's text: Missing when it does not exist; Failed when it is no regular file,
// too large or unreadable.
ReadState readFile(const std::string& path, std::string& out) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The fstat() below then turns both away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadState::Missing : ReadState::Failed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    return ReadState::Failed;
  }
  std::array<char, 4096> chunk;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    // The size is checked again while reading because the file may grow after fstat(). A negative
    // `n` is caught first, so the cast sees only real lengths.
    if (n < 0 || out.size() + static_cast<size_t>(n) > kMaxFileSize) {
      ::close(fd);
      return ReadState::Failed;
    }
    if (n == 0) break;
    out.append(chunk.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadState::Read;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // write() may take only part of the text, hence the loop; a result of 0 counts as failure, as
    // retrying it could go on forever.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Creates `dir` and its missing parents, each mode 0700.
bool makeFolders(const std::string& dir) {
  // Each '/' after the first character, and the end, closes a prefix to create: "/a/b" gives "/a"
  // at 2 and "/a/b" at 4. Folders that exist keep their mode.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir() reports for a plain file of that name, so the last part must be
  // checked to be a directory.
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes `text` to a new temporary file beside `path` (0600), flushes it, and renames it
// over `path`: a reader sees the old file or the new one, never a part.
bool replaceFile(const std::string& folder, const std::string& path, std::string_view text) {
  // The temporary file shares the folder because rename() cannot cross file systems. mkostemp()
  // writes the chosen name into this string, which the later calls use.
  std::string temp = folder + "/.settings.json.XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The data is flushed before the rename, so that a crash does not leave the final name on a file
  // whose contents never reached the disk.
  const bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  // close() stands first so that the descriptor is released even when writing failed; the rename
  // is reached only if everything before it succeeded.
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// A stored null reads like a missing key. Integers become doubles, exact only up to 2^53, and the
// array [1,2] comes back as the text "[1,2]"; setting that text again would store a string, not an
// array.
std::optional<Value> toValue(const nlohmann::json& j) {
  if (j.is_boolean()) return Value(j.get<bool>());
  if (j.is_number()) return Value(j.get<double>());
  if (j.is_string()) return Value(j.get<std::string>());
  if (j.is_null()) return std::nullopt;
  return Value(j.dump());
}

nlohmann::json toJson(const Value& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b;
  if (const double* d = std::get_if<double>(&v)) return *d;
  return std::get<std::string>(v);
}

}  // namespace

std::string JsonFileDefaults::path() const {
  return folder_ + "/" + std::string(kSettingsFileName);
}

std::optional<Value> JsonFileDefaults::object(std::string_view key) {
  std::lock_guard guard(lock_);
  std::string text;
  if (readFile(path(), text) != ReadState::Read) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value, which the next line treats as
  // nothing stored.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find(std::string(key));
  if (it == doc.end()) return std::nullopt;
  return toValue(*it);
}

std::optional<WriteError> JsonFileDefaults::update(std::string_view key, const Value* value) {
  // Held from reading to replacing: otherwise two threads setting different keys could both start
  // from the same document, and the later rename would drop the other's change.
  std::lock_guard guard(lock_);
  if (folder_.empty() || folder_.front() != '/' || !makeFolders(folder_))
    return WriteError::NoFolder;
  std::string text;
  nlohmann::json doc = nlohmann::json::object();
  switch (readFile(path(), text)) {
    case ReadState::Missing:
      break;
    case ReadState::Failed:
      return WriteError::Io;
    case ReadState::Read:
      // An empty file holds nothing yet; anything else must be an object, or the write
      // would lose what the person put there.
      if (text.find_first_not_of(" \t\r\n") == std::string::npos) break;
      doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (doc.is_discarded() || !doc.is_object()) return WriteError::NotAnObject;
      break;
  }
  if (value != nullptr) {
    doc[std::string(key)] = toJson(*value);
  } else {
    // Erasing an absent key does nothing, but the file is still written; with no file yet, the
    // result is an empty object.
    doc.erase(std::string(key));
  }
  // The `replace` handler swaps invalid UTF-8 for U+FFFD, where the default would throw. Other
  // keys keep their values but not their layout: the object is written sorted by key, indented by
  // two.
  const std::string out = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!replaceFile(folder_, path(), out)) return WriteError::Io;
  return std::nullopt;
}

std::optional<WriteError> JsonFileDefaults::set(std::string_view key, const Value& value) {
  return update(key, &value);
}

std::optional<WriteError> JsonFileDefaults::remove(std::string_view key) {
  return update(key, nullptr);
}

std::optional<Value> MemoryDefaults::object(std::string_view key) {
  std::lock_guard guard(lock_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<WriteError> MemoryDefaults::set(std::string_view key, const Value& value) {
  std::lock_guard guard(lock_);
  values_.insert_or_assign(std::string(key), value);
  return std::nullopt;
}

std::optional<WriteError> MemoryDefaults::remove(std::string_view key) {
  std::lock_guard guard(lock_);
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
  return std::nullopt;
}

}  // namespace platform::defaults
