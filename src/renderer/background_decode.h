// The background picture read and decoded on a thread of its own, one per load, so that
// a large picture never holds up the thread that configures the renderer (the surface's
// creation, a configuration change). The renderer takes the pixels at its next frame.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "renderer/file_read.h"
#include "renderer/image.h"

namespace nuvix::renderer {

class BackgroundDecode {
 public:
  struct Done {
    std::string path;
    FileStamp stamp;
    // None: the file could not be had or decoded (logged); the picture before stays.
    std::optional<image::Pending> pixels;
  };

  BackgroundDecode() = default;
  ~BackgroundDecode() { cancel(); }
  BackgroundDecode(const BackgroundDecode&) = delete;
  BackgroundDecode& operator=(const BackgroundDecode&) = delete;

  // Starts loading `path` (whose file is `stamp`), giving up the load before, if any.
  void start(const std::string& path, const FileStamp& stamp);
  // Gives up the load running (its result is dropped) and waits for its thread to end.
  void cancel();
  // Whether a load of `path` with `stamp` runs or waits to be taken.
  bool loading(const std::string& path, const FileStamp& stamp) const;
  // The finished load, once.
  std::optional<Done> take();
  // Waits up to `bound` for the load running to finish; true when none runs.
  bool wait(std::chrono::milliseconds bound) const;
  // Called on the decoding thread when a load finished (none: nobody is told). Setting it
  // waits for a call in progress.
  void setReady(std::function<void()> ready);

 private:
  void run(std::string path, FileStamp stamp);

  mutable std::mutex mutex_;
  mutable std::condition_variable done_cv_;
  std::thread thread_;
  std::atomic<bool> cancelled_ = false;
  bool running_ = false;  // guarded by mutex_, as the fields below
  std::optional<std::string> path_;
  FileStamp stamp_;
  std::optional<Done> done_;
  std::function<void()> ready_;
};

}  // namespace nuvix::renderer
