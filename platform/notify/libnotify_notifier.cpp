#include "platform/notify/libnotify_notifier.h"

#include <libnotify/notify.h>

#include <future>
#include <thread>

#include "platform/log/logger.h"

namespace platform::notify {

namespace {
constexpr log::Logger kNotifyLog{"app"};
}  // namespace

struct LibnotifyNotifier::Loop {
  dispatch::MainQueue& queue;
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

struct Activation {
  dispatch::MainQueue* queue;
  std::shared_ptr<bool> alive;
  std::function<void()> onActivate;
};

void activated(NotifyNotification*, char*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  a->queue->post([alive = a->alive, f = a->onActivate] {
    if (*alive && f) f();
  });
}

void closed(NotifyNotification* n, gpointer) {
  g_object_unref(n);
}

}  // namespace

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
  auto loop = std::make_unique<Loop>(queue);
  std::promise<bool> started;
  std::future<bool> ready = started.get_future();
  Loop* l = loop.get();
  loop->thread = std::thread([l, appName, &started] {
    g_main_context_push_thread_default(l->context);
    const bool ok =
        notify_init(appName.c_str()) && notify_get_server_info(nullptr, nullptr, nullptr, nullptr);
    started.set_value(ok);
    if (ok) g_main_loop_run(l->loop);
    if (notify_is_initted()) notify_uninit();
    g_main_context_pop_thread_default(l->context);
  });
  if (!ready.get()) {
    loop->thread.join();
    kNotifyLog.info("desktop notifications unavailable: no notification server");
    return nullptr;
  }
  return std::unique_ptr<LibnotifyNotifier>(new LibnotifyNotifier(std::move(loop)));
}

LibnotifyNotifier::LibnotifyNotifier(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

LibnotifyNotifier::~LibnotifyNotifier() {
  *loop_->alive = false;
  Loop* l = loop_.get();
  loop_->invoke([l] { g_main_loop_quit(l->loop); });
  loop_->thread.join();
}

void LibnotifyNotifier::show(const Notification& notification, std::function<void()> onActivate) {
  std::string summary = notification.content.title;
  if (!notification.content.subtitle.empty())
    summary.append(" — ").append(notification.content.subtitle);
  const std::string body = escapeMarkup(notification.content.body);
  Loop* l = loop_.get();
  loop_->invoke([l, summary, body, onActivate = std::move(onActivate)] {
    NotifyNotification* n = notify_notification_new(summary.c_str(), body.c_str(), nullptr);
    auto* a = new Activation{&l->queue, l->alive, onActivate};
    notify_notification_add_action(n, "default", "Open", activated, a,
                                   [](gpointer data) { delete static_cast<Activation*>(data); });
    g_signal_connect(n, "closed", G_CALLBACK(closed), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
      kNotifyLog.error("desktop notification failed: {}",
                       log::pub(error != nullptr ? error->message : "unknown"));
      if (error != nullptr) g_error_free(error);
      g_object_unref(n);
    }
  });
}

}  // namespace platform::notify
