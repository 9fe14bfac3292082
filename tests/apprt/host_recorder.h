// A host for the C interface's tests: it records every wake-up and every action it is
// asked to perform, and answers actions as told.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "nuvix.h"

namespace nuvix::testing {

// Fills a runtime config with callbacks that store what they are given, so a test can run the
// library and then look at what it asked for. App-level callbacks find the recorder through the
// app's userdata, surface-level ones through a pointer to a pointer. The callbacks that append to
// the vectors take the mutex, as do ofTag(), tags() and clear(), while wake-ups use an atomic
// counter. The config holds this object's address, so the recorder must stay in place for as long
// as an app uses it.
class HostRecorder {
 public:
  struct Action {
    nuvix_target_s target;
    nuvix_action_s action;
    // The copied action keeps its raw string pointers, which may not outlive the callback, so
    // tests should read text instead.
    std::string text;  // the title, pwd or notification title, copied
  };

  HostRecorder() {
    runtime.userdata = this;
    // Lambdas without captures convert to the C function pointers, so the recorder has to come in
    // through userdata.
    runtime.wakeup_cb = [](void* self) { static_cast<HostRecorder*>(self)->wakeups++; };
    runtime.action_cb = [](nuvix_app_t app, nuvix_target_s target, nuvix_action_s action) {
      auto* self = static_cast<HostRecorder*>(nuvix_app_userdata(app));
      Action a{target, action, {}};
      if (action.tag == NUVIX_ACTION_SET_TITLE && action.action.set_title.title)
        a.text = action.action.set_title.title;
      if (action.tag == NUVIX_ACTION_PWD && action.action.pwd.pwd) a.text = action.action.pwd.pwd;
      // Title and body share one string: "Build" and "done" are stored as "Build|done".
      if (action.tag == NUVIX_ACTION_DESKTOP_NOTIFICATION)
        a.text = std::string(action.action.desktop_notification.title) + "|" +
                 action.action.desktop_notification.body;
      std::lock_guard lock(self->mutex);
      self->actions.push_back(a);
      // With handled empty, each action is still recorded but answered false.
      return self->handled.count(action.tag) != 0;
    };
    runtime.read_clipboard_cb = [](void* surface_userdata, nuvix_clipboard_e clipboard,
                                   void* state) {
      HostRecorder* self = *static_cast<HostRecorder**>(surface_userdata);
      std::lock_guard lock(self->mutex);
      self->clipboard_reads.push_back({clipboard, state});
    };
    runtime.write_clipboard_cb = [](void* surface_userdata, nuvix_clipboard_e clipboard,
                                    const nuvix_clipboard_content_s* content, size_t count,
                                    bool confirm) {
      HostRecorder* self = *static_cast<HostRecorder**>(surface_userdata);
      std::lock_guard lock(self->mutex);
      // Each content entry becomes its own record, so a write with two MIME types adds two and a
      // count of 0 adds none.
      for (size_t i = 0; i < count; ++i)
        self->clipboard_writes.push_back({clipboard, content[i].mime, content[i].data, confirm});
    };
    runtime.confirm_read_clipboard_cb = [](void* surface_userdata, const char* text, void* state,
                                           nuvix_clipboard_request_e) {
      HostRecorder* self = *static_cast<HostRecorder**>(surface_userdata);
      std::lock_guard lock(self->mutex);
      self->confirmations.push_back({text, state});
    };
  }

  // Returns copies in arrival order, so the caller can go through them without holding the mutex.
  std::vector<Action> ofTag(uint32_t tag) const {
    std::lock_guard lock(mutex);
    std::vector<Action> out;
    for (const Action& a : actions)
      if (a.action.tag == tag) out.push_back(a);
    return out;
  }
  std::vector<uint32_t> tags() const {
    std::lock_guard lock(mutex);
    std::vector<uint32_t> out;
    for (const Action& a : actions)
      out.push_back(a.action.tag);
    return out;
  }
  // Drops just the actions; clipboard records, wakeups and handled stay as they were.
  void clear() {
    std::lock_guard lock(mutex);
    actions.clear();
  }

  // Clipboard callbacks reach the host through the surface's userdata, which must point
  // to a pointer to this recorder.
  struct ClipboardRead {
    nuvix_clipboard_e clipboard;
    void* state;
  };
  struct Confirmation {
    std::string text;
    void* state;
  };
  std::vector<ClipboardRead> clipboard_reads;
  struct ClipboardWrite {
    nuvix_clipboard_e clipboard;
    std::string mime;
    std::string data;
    bool confirm;
  };
  std::vector<ClipboardWrite> clipboard_writes;
  std::vector<Confirmation> confirmations;

  nuvix_runtime_config_s runtime{};
  std::atomic<int> wakeups{0};
  std::set<uint32_t> handled;  // the tags the host says it handled
  mutable std::mutex mutex;
  std::vector<Action> actions;
};

}  // namespace nuvix::testing
