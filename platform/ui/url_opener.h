// Opening a URL with the desktop's handler. The Linux backend runs `xdg-open URL` as a
// child process, spawned directly with an argument vector (no shell ever sees the URL);
// the recording one keeps what it was asked to open, for tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::ui {

class UrlOpener {
 public:
  // Receives whether the URL was opened; may be called on any thread.
  using Completion = std::function<void(bool opened)>;
  virtual ~UrlOpener() = default;
  virtual void open(const std::string& url, Completion done) = 0;
};

class XdgUrlOpener final : public UrlOpener {
 public:
  // `program` is looked up on PATH unless it holds a slash.
  explicit XdgUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  ~XdgUrlOpener() override;  // waits for the children it started
  // Reports false at once when the URL is empty, starts with "-" (an option to the
  // program) or holds a NUL, or when the program cannot be started; otherwise whether it
  // exited with status 0.
  void open(const std::string& url, Completion done) override;

 private:
  std::string program_;
  std::mutex lock_;
  std::vector<std::thread> waiters_;
};

class RecordingUrlOpener final : public UrlOpener {
 public:
  explicit RecordingUrlOpener(bool result = true) : result_(result) {}
  // Records the URL and reports the configured result at once.
  void open(const std::string& url, Completion done) override;
  std::vector<std::string> opened() const;

 private:
  bool result_;
  mutable std::mutex lock_;
  std::vector<std::string> opened_;
};

}  // namespace platform::ui
