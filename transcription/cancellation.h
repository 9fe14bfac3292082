// Cancels a transcription from another thread. Copies share one flag: the caller keeps a
// copy, hands another to `transcribe`, and calls cancel() when the user gives up. A request
// in flight ends with the HTTPS client's cancellation error (within about a second), a
// wait between two requests ends at once with CancellationError.
#pragma once

#include <chrono>
#include <memory>

namespace velmoterm::transcription {

class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool isCancelled() const;
  // Waits `duration` unless cancelled first; true when cancelled (before or during it).
  bool waitFor(std::chrono::nanoseconds duration) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velmoterm::transcription
