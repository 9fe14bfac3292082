// The main thread hears of every chunk written into the surface once, in order, with one
// job for all that came before the job ran, and a job again for what comes after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ssh/written_chunks.h"

namespace velmoterm::ssh {
namespace {

TEST(WrittenChunks, OneJobHearsOfEveryChunkWrittenBeforeItRuns) {
  WrittenChunks chunks;
  std::vector<std::string> heard;
  const auto note = [&](const std::string& c) { heard.push_back(c); };
  EXPECT_TRUE(chunks.add(std::make_shared<const std::string>("a")));
  EXPECT_FALSE(chunks.add(std::make_shared<const std::string>("b")));
  EXPECT_FALSE(chunks.add(std::make_shared<const std::string>("c")));
  chunks.drain(note);
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "c"}));
  // After the job ran, the next chunk needs a job of its own.
  EXPECT_TRUE(chunks.add(std::make_shared<const std::string>("d")));
  chunks.drain(note);
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "c", "d"}));
  // A job with nothing left hears of nothing.
  chunks.drain(note);
  EXPECT_EQ(heard.size(), 4u);
}

// A writer thread adding while the main thread drains: no chunk is lost or heard twice,
// and a chunk is never left without a job on its way.
TEST(WrittenChunks, NoChunkIsLostWhileTheMainThreadDrains) {
  constexpr int kChunks = 20000;
  WrittenChunks chunks;
  std::mutex lock;
  std::deque<int> jobs;  // posted, not yet run
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < kChunks; ++i) {
      if (chunks.add(std::make_shared<const std::string>(std::to_string(i)))) {
        std::lock_guard guard(lock);
        jobs.push_back(i);
      }
    }
    done = true;
  });
  std::vector<int> heard;
  size_t ran = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    bool job = false;
    {
      std::lock_guard guard(lock);
      if (!jobs.empty()) {
        jobs.pop_front();
        job = true;
      }
    }
    if (job) {
      ++ran;
      chunks.drain([&](const std::string& c) { heard.push_back(std::stoi(c)); });
    } else if (done) {
      std::lock_guard guard(lock);
      if (jobs.empty()) break;
    }
  }
  writer.join();
  ASSERT_EQ(heard.size(), size_t{kChunks});
  for (int i = 0; i < kChunks; ++i)
    ASSERT_EQ(heard[size_t(i)], i);
  EXPECT_LE(ran, size_t{kChunks});
}

}  // namespace
}  // namespace velmoterm::ssh
