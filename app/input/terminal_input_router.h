// The one object between the on-screen keyboard and the terminal connection: it turns
// each key action into terminal bytes for its sink, pastes the clipboard on Ctrl+V and
// starts and stops dictation on the dictation key. It keeps no terminal state.
//
// Main thread only; no locks. The sink is held weakly: until the terminal view attaches
// itself, and after it is gone, key output is dropped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/clipboard_paste.h"
#include "input/dictation_audio_session.h"
#include "input/dictation_files.h"
#include "input/dictation_texts.h"
#include "input/dictation_transcriber.h"
#include "input/key_encoding.h"
#include "input/terminal_input_sink.h"
#include "keyboard/input_router.h"
#include "keyboard/keyboard_state.h"
#include "platform/dispatch/main_queue.h"
#include "platform/ui/pasteboard.h"

namespace velmoterm::input {

// What dictation stands on. Every member must outlive the router and the work it started.
struct DictationServices {
  DictationAudioSessionBoundary& audioSession;
  AudioRecorderFactory& recorders;
  DictationTranscriber& transcriber;
  platform::dispatch::MainQueue& mainQueue;
  // Runs a task off the main thread (reading a recording, starting its transcription).
  std::function<void(std::function<void()>)> runInBackground;
  // Where the private directory of recordings is made.
  std::string temporaryDirectory;
  // The words and instructions for the speech service.
  DictationParameters parameters = builtInDictationParameters();
};

// Dictation's four observable properties, for the keyboard and the app shell.
enum class DictationProperty : uint8_t { recording, processing, arming, error };

// A transcript as it may be typed: C0 and C1 controls removed (tab, line breaks and the
// other white-space controls become a space, so words stay apart), ill-formed UTF-8
// repaired, white space trimmed at both ends.
std::string typableTranscript(std::string_view transcript);

class TerminalInputRouter final : public keyboard::InputRouter {
 public:
  // Reads the clipboard from `pasteboard`, which must outlive the router. It touches
  // neither the audio session nor the record permission until the first dictation tap.
  TerminalInputRouter(platform::ui::Pasteboard& pasteboard, DictationServices dictation);
  // A recording still held is stopped and its file deleted; a transcription in flight is
  // cancelled and its recording deleted.
  ~TerminalInputRouter() override;
  TerminalInputRouter(const TerminalInputRouter&) = delete;
  TerminalInputRouter& operator=(const TerminalInputRouter&) = delete;

  // Replaces the sink; there is no detach, a freed sink reads as none.
  void attach(std::weak_ptr<TerminalInputSink> sink);

  void handleKeyAction(const KeyAction& action, keyboard::KeyboardState& state) override;

  bool isDictationRecording() const { return isDictationRecording_; }
  bool isDictationProcessing() const override { return isDictationProcessing_; }
  bool isDictationArming() const { return isDictationArming_; }
  bool isDictationCaptureActive() const override {
    return isDictationArming_ || isDictationRecording_;
  }
  // The text of the last dictation failure; the app shell shows it and clears it.
  const std::optional<std::string>& dictationError() const { return dictationError_; }
  void setDictationError(std::optional<std::string> error);
  // Runs after each write of a dictation property, also one that stores an equal value.
  void observeDictation(std::function<void(DictationProperty)> observer);

 private:
  void handleCharacter(const std::string& text, ModifierSet modifiers,
                       keyboard::KeyboardState& state);
  // The Alt rule, then one sink call, then the chord's one-shot modifiers consumed
  // (also when nothing was sent).
  void sendChordBytes(Bytes bytes, ModifierSet modifiers, keyboard::KeyboardState& state);
  void sendBytes(const Bytes& bytes);
  // True when the clipboard held an image or a text and it was handed on.
  bool pasteClipboard(const Bytes& fallbackBytes);

  // Dictation: the tap rule, the start, the stop.
  void handleDictationTap();
  void beginArmingDictation();
  void startDictation();
  void continueStartWithPermission(bool granted);
  void continueStartAfterActivation(const DictationAudioSessionBoundary::Activated& activated);
  void failStart(const std::string& description);
  void registerDictationAudioSessionObserversIfNeeded();
  void beginStoppingDictation();
  void deactivateAudioSession();
  // Interruptions and route changes of a recording.
  void handleDictationAudioInterruption(const AudioSessionNotification& notification);
  void handleDictationAudioRouteChange(const AudioSessionNotification& notification);
  void resumeDictationRecordingIfNeeded(const char* context);
  void giveUpDictationRecording();
  // The transcription of a stopped recording, and its insertion; a tap while it runs
  // cancels it.
  void transcribeStoppedRecording();
  void finishTranscription(const DictationTranscriber::Transcript& result);
  void cancelTranscription();
  void endTranscription();

  // Posts `task` to the main queue; it runs only if the router still exists then.
  void postToMain(std::function<void()> task);
  void setFlag(bool& field, bool value, DictationProperty property);
  void notify(DictationProperty property);

  platform::ui::Pasteboard& pasteboard_;
  std::weak_ptr<TerminalInputSink> sink_;

  bool isDictationRecording_ = false;
  bool isDictationProcessing_ = false;
  bool isDictationArming_ = false;
  std::optional<std::string> dictationError_;
  std::shared_ptr<AudioRecorder> dictationRecorder_;
  std::optional<std::string> dictationFilePath_;
  bool observersRegistered_ = false;
  bool shouldMaintainDictationRecording_ = false;
  bool pausedForDictationRouteLoss_ = false;
  // The stopped recording being transcribed (its file is deleted whatever the end, the
  // router's destruction included) and the token that cancels its transcription.
  struct Transcription {
    uint64_t serial = 0;
    std::string path;
    transcription::CancellationToken cancel;
  };
  std::optional<Transcription> transcription_;
  uint64_t transcriptionSerial_ = 0;

  DictationServices dictation_;
  DictationFiles files_;
  std::vector<std::function<void(DictationProperty)>> observers_;
  // Tasks posted to the main queue hold this weakly and do nothing once it is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velmoterm::input
