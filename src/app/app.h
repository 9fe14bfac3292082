// The core app: the host's callbacks, the app's own copy of the configuration, the
// surfaces, the font-grid cache they share, and the mailbox through which every core
// thread reaches the host.
//
// Core threads never call the host. They push an App::Message and the host, woken by its
// wakeup callback, calls tick() on its own thread, which turns each message into a
// surface's handling or a host action.
//
//   auto app = App::create(runtime, config);
//   (*app)->pushSurfaceMessage(surface, msg, PushTimeout::instant());  // any thread
//   (*app)->tick();                                                   // host thread
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "config/config.h"
#include "datastruct/blocking_queue.h"
#include "datastruct/result.h"
#include "font/shared_grid_set.h"
#include "input/binding.h"
#include "nuvix.h"
#include "surface/host_action.h"
#include "surface/message.h"
#include "surface/surface.h"

namespace nuvix::app {

using surface::PushTimeout;

enum class Error : uint8_t { OutOfMemory };
std::string_view errorName(Error e);

struct Message {
  enum class Tag : uint8_t {
    open_config = 0,
    new_window = 1,
    close = 2,
    quit = 3,
    surface_message = 4,
    redraw_surface = 5,
    redraw_inspector = 6,
  };
  Tag tag = Tag::quit;
  surface::Surface* surface = nullptr;  // the target or the new window's parent
  surface::Message message;             // surface_message
};

class App final : public surface::Host {
 public:
  static constexpr uint32_t kMailboxCapacity = 64;
  using Mailbox = datastruct::BlockingQueue<Message, kMailboxCapacity>;

  // `handle` is what the host's action callback receives as the app. On failure nothing
  // stays allocated.
  static Result<std::unique_ptr<App>, Error> create(const nuvix_runtime_config_s& runtime,
                                                    const config::Config& config, void* handle);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const nuvix_runtime_config_s& runtime() const { return runtime_; }
  const config::Config& config() const { return config_; }
  void* handle() const { return handle_; }
  font::SharedGridSet& gridSet() { return grid_set_; }
  surface::NotificationLimit& notifications() { return notifications_; }
  const config::conditional::State& conditionalState() const { return conditional_; }
  bool focused() const { return focused_; }
  bool first() const { return first_; }
  void clearFirst() { first_ = false; }
  surface::Surface* focusedSurface() const { return focused_surface_; }
  const std::vector<surface::Surface*>& surfaces() const { return surfaces_; }
  // The thread that ticks the app (the creating thread until the first tick).
  const surface::HostThread& hostThread() const { return host_thread_; }
  bool registered(const surface::Surface* s) const;
  // The clock of the surfaces' timing (monotonic nanoseconds); tests set their own.
  std::function<uint64_t()> clock;

  // ---- surfaces ----
  // The list of surfaces changes, and surfaces are destroyed, under this lock; the tick
  // holds it throughout, so that a free from another thread waits for the tick to end.
  std::recursive_mutex& surfacesLock() { return surfaces_lock_; }
  void addSurface(surface::Surface* s);
  // Forgets `s` (as focused surface too); when none is left the host's quit timer starts.
  void deleteSurface(surface::Surface* s);
  // Destroys a surface the list no longer holds, with surfacesLock() held. Inside a tick
  // (a callback of the tick freed it) the surface stops handling anything at once and is
  // destroyed when the tick ends, since the tick's own frames still use it; the same
  // holds for an action on every surface and a configuration change.
  void destroySurface(std::unique_ptr<surface::Surface> s);
  void setFocusedSurface(surface::Surface* s) {
    if (registered(s)) focused_surface_ = s;
  }

  // Held while the app runs surfaces' work that may call the host (a tick, an action on
  // every surface, a configuration change, a key or binding action, a close request):
  // surfaces the host frees from its callbacks meanwhile are destroyed when the
  // outermost one ends.
  class Running {
   public:
    explicit Running(App& app);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    App& app_;
    std::lock_guard<std::recursive_mutex> lock_;
  };

  // ---- mailbox ----
  // Any thread. Returns the queue length after the push, 0 when it was dropped; wakes the
  // host in both cases.
  uint32_t push(const Message& message, PushTimeout timeout);
  uint32_t pushSurfaceMessage(surface::Surface* surface, const surface::Message& message,
                              PushTimeout timeout) override;
  // The host thread: handles what is queued, also what is pushed while it runs.
  void tick();

  // ---- host actions ----
  bool performAction(surface::Target target, const surface::HostAction& action) override;
  bool redrawInspector(surface::Surface* surface) override;
  // The app-scoped binding actions, by their place among them; the result is dropped.
  void performAppAction(uint8_t scoped_index) override;
  // A binding marked "all:": app-scoped actions once, the others on every surface.
  void performAllAction(const input::Binding::Action& action) override;
  // Asks the host for a new window, with `parent` (when registered) as its parent.
  void newWindow(surface::Surface* parent) override;

  // ---- keys ----
  // A host key event at app level: only app and global bindings are looked at. True
  // when a binding was performed.
  bool keyEvent(const input::KeyEvent& event);
  // Whether the event hits any entry of the app's binding set.
  bool keyIsBinding(const input::KeyEvent& event) const;

  // ---- state ----
  void setFocus(bool focused) { focused_ = focused; }
  void setColorScheme(int scheme);
  bool needsConfirmQuit() const;
  bool hasGlobalKeybinds() const;
  // Applies `config` to every surface, then announces it (the app keeps a clone).
  void updateConfig(nuvix_config_t config);

 private:
  App(const nuvix_runtime_config_s& runtime, void* handle);
  void handle(Message& message, bool& stop);
  void tickLocked();

  nuvix_runtime_config_s runtime_;
  void* handle_;
  config::Config config_;
  std::recursive_mutex surfaces_lock_;
  std::vector<surface::Surface*> surfaces_;
  // Surfaces freed by a host callback inside a Running scope; destroyed when it ends.
  std::vector<std::unique_ptr<surface::Surface>> retired_;
  uint32_t running_depth_ = 0;  // Running scopes on the thread holding surfaces_lock_
  surface::HostThread host_thread_;
  surface::Surface* focused_surface_ = nullptr;
  Mailbox mailbox_;
  font::SharedGridSet grid_set_;
  surface::NotificationLimit notifications_;
  bool focused_ = true;
  config::conditional::State conditional_;
  bool first_ = true;
};

}  // namespace nuvix::app
