// The configured `input` entries: text and files written toward the remote side when the
// I/O thread starts, before anything else. The I/O state keeps them until the thread
// entry has written them.
#pragma once

#include <string>
#include <vector>

#include "config/types.h"
#include "datastruct/result.h"
#include "termio/backend.h"

namespace nuvix::termio {

class InputEntries {
 public:
  struct Entry {
    bool path = false;  // a file to read; else literal text
    std::string bytes;  // the text, or the path
    int fd = -1;        // the open file, once prepared
  };

  static constexpr size_t kMaxFileBytes = 10'485'760;

  InputEntries() = default;
  explicit InputEntries(const config::RepeatableReadableIO& input);
  InputEntries(InputEntries&& other) noexcept : entries_(std::move(other.entries_)) {
    other.entries_.clear();
  }
  InputEntries& operator=(InputEntries&& other) noexcept;
  ~InputEntries() { closeAll(); }

  bool empty() const { return entries_.empty(); }
  void add(bool path, std::string bytes) { entries_.push_back({path, std::move(bytes), -1}); }

  // Opens every file (relative to the current directory). InputNotFound, logged, when
  // one cannot be opened.
  Result<void, IoError> open();
  // Writes the entries in order: text unchanged, a file's contents read whole (at most
  // kMaxFileBytes). InputFailed, logged, when one cannot be read or written.
  Result<void, IoError> write(Backend& backend);

 private:
  void closeAll();
  std::vector<Entry> entries_;
};

}  // namespace nuvix::termio
