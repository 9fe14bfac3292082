// Cancels a transcription from another thread. Copies share one flag: the caller keeps a
// copy, hands another to `transcribe`, and calls cancel() when the user gives up. A request
// in flight ends at once with the HTTPS client's cancellation error, a wait between two
// requests ends at once with CancellationError.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velmoterm::transcription {

class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool isCancelled() const;
  // Waits `duration` unless cancelled first; true when cancelled (before or during it).
  bool waitFor(std::chrono::nanoseconds duration) const;

  // Runs `wake` inside cancel(), on the cancelling thread, for as long as the returned
  // handle lives (at once, here, when already cancelled). `wake` must be quick and must
  // not call back into the token.
  [[nodiscard]] std::shared_ptr<void> onCancel(std::function<void()> wake) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velmoterm::transcription
