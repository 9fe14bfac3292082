// The person's answer to the clipboard requests the core holds back for consent: a paste
// it judged unsafe, or a program reading the clipboard. Asked with the app's alert: what
// is asked, the text's first line, "Deny" and "Allow" (a tap beside the box denies). One
// question at a time: a request that comes while one is open is refused at once, so a
// program cannot stack questions and nothing of them is kept.
//
//   ClipboardConsentAlert consent(alert);
//   runtime->services().clipboardConsent = consent.consent();
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "nuvix.h"
#include "runtime/nuvix_runtime.h"
#include "shell/alert_view.h"

namespace velmoterm::view {

class ClipboardConsentAlert {
 public:
  // Characters of the text's first line shown at most.
  static constexpr size_t kPreviewCharacters = 60;

  explicit ClipboardConsentAlert(shell::AlertView& alert) : alert_(alert) {}
  ~ClipboardConsentAlert();
  ClipboardConsentAlert(const ClipboardConsentAlert&) = delete;
  ClipboardConsentAlert& operator=(const ClipboardConsentAlert&) = delete;

  // Asks about `text`; `answer` runs once, on the main thread: at once (refused) while
  // another question is open, else when the person answers.
  void ask(const std::string& text, nuvix_clipboard_request_e kind,
           std::function<void(bool allowed)> answer);
  // `ask` as the runtime's consent function; it does nothing once this object is gone.
  runtime::ClipboardConsent consent();
  bool asking() const { return asking_; }

  // What the alert says: its title, and the message around the text's first line (control
  // characters as spaces, ill-formed UTF-8 repaired, cut at kPreviewCharacters, the
  // number of further lines).
  static std::string title(nuvix_clipboard_request_e kind);
  static std::string message(std::string_view text, nuvix_clipboard_request_e kind);
  static std::string preview(std::string_view text);

 private:
  shell::AlertView& alert_;
  bool asking_ = false;
  std::shared_ptr<ClipboardConsentAlert*> self_ = std::make_shared<ClipboardConsentAlert*>(this);
};

}  // namespace velmoterm::view
