/*
 * Shows desktop notifications through libnotify, loaded at run time and driven from a GLib main
 * loop on its own thread. The first show loads the library and starts that thread, which connects
 * to the notification server and then runs the loop. Each show becomes a task on the loop's
 * context, and a click travels back as a task on the main queue. The loop object is shared by both
 * sides and is freed only after its thread has been joined. A failed load or an absent server is
 * remembered, and later shows are dropped.
 */
#include "platform/notify/libnotify_notifier.h"

#include <libnotify/notify.h>

#include <atomic>
#include <thread>

#include "platform/log/logger.h"
#include "platform/log/shared_library.h"

namespace platform::notify {

namespace {
constexpr log::Logger kNotifyLog{"app"};
}  // namespace

// libnotify, opened at the first notification: linked at build time it would bring its
// image, D-Bus and I/O libraries into every start of the app. GObject comes with it.
#define VELMOTERM_NOTIFY_FUNCTIONS(X) \
  X(notify_init)                      \
  X(notify_uninit)                    \
  X(notify_is_initted)                \
  X(notify_get_server_info)           \
  X(notify_notification_new)          \
  X(notify_notification_add_action)   \
  X(notify_notification_show)         \
  X(g_object_unref)                   \
  X(g_signal_connect_data)

// One function pointer for each name in the list, typed from the libnotify and GObject headers. A
// function must be in the list before it can be called through this table.
struct NotifyApi {
#define VELMOTERM_NOTIFY_POINTER(name) decltype(&::name) name = nullptr;
  VELMOTERM_NOTIFY_FUNCTIONS(VELMOTERM_NOTIFY_POINTER)
#undef VELMOTERM_NOTIFY_POINTER
  std::string error;  // why libnotify cannot be used, empty when it can
};

// Opened once, for the process.
const NotifyApi& notifyApi() {
  // Initialisation of a local static runs once even when several threads arrive together. The
  // pointers stay valid after the local library object goes, since its handle is never closed.
  static const NotifyApi api = [] {
    NotifyApi a;
    log::SharedLibrary library = log::SharedLibrary::open("libnotify.so.4");
#define VELMOTERM_NOTIFY_BIND(name) library.bind(#name, a.name);
    VELMOTERM_NOTIFY_FUNCTIONS(VELMOTERM_NOTIFY_BIND)
#undef VELMOTERM_NOTIFY_BIND
    if (!library.ok()) a.error = library.error();
    return a;
  }();
  return api;
}
#undef VELMOTERM_NOTIFY_FUNCTIONS

// State shared between the notifier and the loop's thread. Members are initialised in declaration
// order, so the context must stay above the loop built from it.
struct LibnotifyNotifier::Loop {
  dispatch::MainQueue& queue;
  const NotifyApi& api = notifyApi();
  // Set by the loop's thread when no notification server answers: shows are dropped.
  std::atomic<bool> unavailable{false};
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  explicit Loop(dispatch::MainQueue& q) : queue(q) {}
  ~Loop() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  // Runs `task` on the loop's thread.
  void invoke(std::function<void()> task) {
    // The GLib callback takes only a plain pointer, so the task moves to the heap. The destroy
    // callback frees it whether it ran or was discarded with the context.
    auto* heap = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

namespace {

// Data of one notification's action, owned by libnotify through the free function given in show.
struct Activation {
  dispatch::MainQueue* queue;
  std::shared_ptr<bool> alive;
  std::function<void()> onActivate;
};

// Runs on the loop's thread. The task copies what it needs, because the activation data may be
// freed before the main queue gets to it; the flag is tested there, just before the callback.
void activated(NotifyNotification*, char*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  a->queue->post([alive = a->alive, f = a->onActivate] {
    if (*alive && f) f();
  });
}

// Releases the reference that show obtained on creation. When showing fails, show releases it
// itself instead.
void closed(NotifyNotification* n, gpointer) {
  notifyApi().g_object_unref(n);
}

}  // namespace

// Makes the body literal for servers that read it as markup. Ampersands are escaped even where the
// text already holds an entity, so it appears as typed.
std::string escapeMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '\'':
        out.append("&apos;");
        break;
      case '"':
        out.append("&quot;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::unique_ptr<LibnotifyNotifier> LibnotifyNotifier::create(dispatch::MainQueue& queue,
                                                             const std::string& appName) {
  return std::unique_ptr<LibnotifyNotifier>(new LibnotifyNotifier(queue, appName));
}

LibnotifyNotifier::LibnotifyNotifier(dispatch::MainQueue& queue, std::string appName)
    : queue_(queue), appName_(std::move(appName)) {}

// Quitting goes through the context as a task, so it is not lost when the thread has not yet
// entered its loop: it waits and runs once the loop does. If the server was absent the loop never
// runs, and the join simply finds the thread finished.
LibnotifyNotifier::~LibnotifyNotifier() {
  if (!loop_) return;
  *loop_->alive = false;
  Loop* l = loop_.get();
  loop_->invoke([l] { g_main_loop_quit(l->loop); });
  loop_->thread.join();
}

// True means the loop was started, not that a server has answered; a show accepted before a
// negative answer is never displayed. Neither kind of failure is retried.
bool LibnotifyNotifier::start() {
  if (loop_) return !loop_->unavailable;
  if (failed_) return false;
  if (const std::string& error = notifyApi().error; !error.empty()) {
    kNotifyLog.error("desktop notifications unavailable: {}", log::pub(error));
    failed_ = true;
    return false;
  }
  loop_ = std::make_unique<Loop>(queue_);
  Loop* l = loop_.get();
  // The server is asked on the loop's thread; what is shown meanwhile waits in its queue.
  loop_->thread = std::thread([l, appName = appName_] {
    // Makes this context the thread's default before libnotify connects, so that its D-Bus
    // signals, such as clicks and closings, are dispatched by this loop.
    g_main_context_push_thread_default(l->context);
    const NotifyApi& api = l->api;
    const bool ok = api.notify_init(appName.c_str()) &&
                    api.notify_get_server_info(nullptr, nullptr, nullptr, nullptr);
    if (ok) {
      g_main_loop_run(l->loop);
    } else {
      l->unavailable = true;
      kNotifyLog.info("desktop notifications unavailable: no notification server");
    }
    // Also covers the case where initialisation succeeded but the server query failed.
    if (api.notify_is_initted()) api.notify_uninit();
    g_main_context_pop_thread_default(l->context);
  });
  return true;
}

// Title "Build" with subtitle "main" gives the summary "Build — main". Only the body is escaped,
// since the summary is plain text.
void LibnotifyNotifier::show(const Notification& notification, std::function<void()> onActivate) {
  std::string summary = notification.content.title;
  if (!notification.content.subtitle.empty())
    summary.append(" — ").append(notification.content.subtitle);
  const std::string body = escapeMarkup(notification.content.body);
  if (!start()) return;
  Loop* l = loop_.get();
  // The raw loop pointer stays valid because the destructor joins the thread before the loop is
  // freed.
  loop_->invoke([l, summary, body, onActivate = std::move(onActivate)] {
    const NotifyApi& api = l->api;
    NotifyNotification* n = api.notify_notification_new(summary.c_str(), body.c_str(), nullptr);
    auto* a = new Activation{&l->queue, l->alive, onActivate};
    api.notify_notification_add_action(n, "default", "Open", activated, a, [](gpointer data) {
      delete static_cast<Activation*>(data);
    });
    api.g_signal_connect_data(n, "closed", G_CALLBACK(closed), nullptr, nullptr, GConnectFlags(0));
    GError* error = nullptr;
    if (!api.notify_notification_show(n, &error)) {
      kNotifyLog.error("desktop notification failed: {}",
                       log::pub(error != nullptr ? error->message : "unknown"));
      if (error != nullptr) g_error_free(error);
      api.g_object_unref(n);
    }
  });
}

}  // namespace platform::notify
