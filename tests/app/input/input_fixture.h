// A router on an in-memory pasteboard with a keyboard state on a manual clock, and a sink
// that records every call it gets, in order.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "input/terminal_input_router.h"
#include "keyboard/keyboard_state.h"
#include "platform/dispatch/main_queue.h"
#include "platform/ui/pasteboard.h"

namespace velmoterm::input::testing {

using namespace std::chrono_literals;
using keyboard::KeyboardState;
using platform::dispatch::ManualClock;
using Kind = KeyAction::Kind;

struct SinkCall {
  enum class What { bytes, dictationText, clipboardText, clipboardImage };
  What what;
  Bytes bytes;       // the bytes sent, the fallback bytes, or the image data
  std::string text;  // the text, or the image's extension
  Bytes fallback;

  bool operator==(const SinkCall&) const = default;
};

class RecordingSink final : public TerminalInputSink {
 public:
  void sendTerminalBytes(const std::vector<uint8_t>& bytes) override {
    calls.push_back({SinkCall::What::bytes, bytes, {}, {}});
  }
  void insertDictationText(const std::string& text, const std::vector<uint8_t>& fallback) override {
    calls.push_back({SinkCall::What::dictationText, {}, text, fallback});
  }
  void insertClipboardText(const std::string& text, const std::vector<uint8_t>& fallback) override {
    calls.push_back({SinkCall::What::clipboardText, {}, text, fallback});
  }
  void insertClipboardImage(const std::vector<uint8_t>& data, const std::string& extension,
                            const std::vector<uint8_t>& fallback) override {
    calls.push_back({SinkCall::What::clipboardImage, data, extension, fallback});
  }

  // The byte arrays sent raw, in order.
  std::vector<Bytes> sentBytes() const {
    std::vector<Bytes> out;
    for (const SinkCall& c : calls)
      if (c.what == SinkCall::What::bytes) out.push_back(c.bytes);
    return out;
  }

  std::vector<SinkCall> calls;
};

class RouterFixture : public ::testing::Test {
 protected:
  RouterFixture() { router.attach(sink); }

  void press(const KeyAction& action) { router.handleKeyAction(action, state); }
  void type(const std::string& text) { press(KeyAction::character(text)); }
  // A modifier tap well clear of any earlier one, so that it is no double tap.
  void tap(Kind modifier) {
    clock.advance(1s);
    press(modifier);
  }
  void lock(Kind modifier) {
    tap(modifier);
    clock.advance(100ms);
    press(modifier);
  }

  ManualClock clock;
  KeyboardState state{clock};
  platform::ui::MemoryPasteboard pasteboard;
  TerminalInputRouter router{pasteboard};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

}  // namespace velmoterm::input::testing
