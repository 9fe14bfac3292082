// The desktop notifier against a notification server of the test's own on a private
// session bus: libnotify is opened and the server asked for at the first notification,
// which then reaches the server with its body's markup escaped.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/notify/libnotify_notifier.h"

// libnotify keeps the D-Bus proxy of its server past notify_uninit; the leak check sees
// its allocation only as far as GLib's allocator (the fast unwinder stops in the library).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this hook by its C name, hence the C linkage and the attributes that keep
  // the symbol visible. Each "leak:" line drops the reports whose allocation stack has a matching
  // module, function or source file.
  return "leak:libnotify.so\nleak:libglib-2.0.so\n";
}

namespace platform::notify {
namespace {

// GDBus checks calls and replies against these signatures, so they must agree with the values
// built in call(). Summary and body are the fourth and fifth arguments of Notify, which call()
// reads as children 3 and 4.
constexpr const char* kServerInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// A notification server on its own thread and connection: it answers libnotify's calls
// and keeps the summary and body of each notification.
class FakeServer {
 public:
  // Connects, registers the object and asks for the name on the calling thread, and only then
  // starts the loop's thread. Calls that arrive in between wait in the context until the loop
  // runs.
  explicit FakeServer(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers an object's method calls to the context that was thread-default at its
    // registration. Without this push they would go to the global default context, which nothing
    // here iterates.
    g_main_context_push_thread_default(context_);
    // The message bus flag makes the connection introduce itself to the bus daemon, which it must
    // do before the bus routes any message for it.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_ != nullptr) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kServerInterface, nullptr);
      // No property getter or setter, as the interface declares no properties.
      static const GDBusInterfaceVTable vtable{&FakeServer::call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                        node->interfaces[0], &vtable, this, nullptr, nullptr);
      // The registration holds its own reference to the interface description, so the parsed node
      // can go.
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply != nullptr) {
        owned_ = true;
        g_variant_unref(reply);
      }
    }
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      // Thread-default contexts belong to one thread, so the push made in the constructor does not
      // count here.
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~FakeServer() {
    // The quit is queued as a source in the context and so runs inside the loop. Called directly,
    // it could come before g_main_loop_run() on the new thread, which would mark the loop as
    // running again and leave join() waiting forever.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    // The thread uses the loop, the context and, through call(), the members, so it must end
    // before any of them is released.
    thread_.join();
    if (connection_ != nullptr) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool owned() const { return owned_; }

  // The first notification's "summary|body", waiting up to 10 s for it.
  std::string firstNotification() {
    std::unique_lock lock(lock_);
    // The predicate covers a notification that came before the wait as well as spurious wake-ups.
    // A timeout ends in an empty text, so the test fails instead of hanging.
    shown_.wait_for(lock, std::chrono::seconds(10), [this] { return !notifications_.empty(); });
    return notifications_.empty() ? "" : notifications_[0];
  }

 private:
  // Runs on the server's thread, while firstNotification() waits on the test's.
  static void call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    const std::string name = method;
    if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "fake", "velmoterm", "1", "1.2"));
    } else if (name == "GetCapabilities") {
      const char* caps[] = {"body", "actions", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "Notify") {
      const char* summary = nullptr;
      const char* body = nullptr;
      // "&s" lends pointers into `parameters` instead of copying, so the texts are copied into a
      // std::string before the invocation is answered.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      auto* server = static_cast<FakeServer*>(self);
      {
        // Held only for the push, so the waiter woken below does not run straight into a taken
        // lock.
        std::lock_guard guard(server->lock_);
        server->notifications_.push_back(std::string(summary) + "|" + body);
      }
      server->shown_.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else {
      // A null value is the empty reply, which suits CloseNotification as it returns nothing.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  bool owned_ = false;
  std::thread thread_;
  // Guards notifications_, the member that both threads use while the loop runs.
  std::mutex lock_;
  std::condition_variable shown_;
  std::vector<std::string> notifications_;
};

// A session bus of the test's own, for the whole process (GLib keeps its first session
// bus connection).
class PrivateBus {
 public:
  PrivateBus() {
    // With --fork the started command returns once the daemon is in the background, so pclose()
    // does not wait for the life of the bus. The address is read from the first line, the process
    // id from the second.
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (out == nullptr) return;
    char line[512];
    if (fgets(line, sizeof line, out) != nullptr) address_ = trimmed(line);
    if (fgets(line, sizeof line, out) != nullptr) pid_ = std::atoi(line);
    pclose(out);
    // Clients find the session bus through this variable, so it has to be set before the notifier
    // is created.
    if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    // A pid of 0 would signal the test's own process group, so nothing is sent when none was read.
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  const std::string& address() const { return address_; }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
      s.pop_back();
    return s;
  }
  std::string address_;
  int pid_ = 0;
};

TEST(LibnotifyNotifier, TheFirstNotificationOpensLibnotifyAndReachesTheServer) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon (scripts/setup installs it)";
  // Declared after the bus and so destroyed before it.
  FakeServer server(bus.address());
  ASSERT_TRUE(server.owned());
  dispatch::ManualClock clock;
  dispatch::CountingWaker waker;
  dispatch::MainQueue queue{clock, waker};
  std::unique_ptr<LibnotifyNotifier> notifier = LibnotifyNotifier::create(queue, "VelmoTerm");
  ASSERT_NE(notifier, nullptr);
  Notification n;
  n.identifier = "a";
  n.content.title = "build";
  n.content.subtitle = "window 2";
  n.content.body = "done <ok> & 'fine'";
  notifier->show(n, [] {});
  // The subtitle travels in the summary, joined to the title by a dash, as Notify has only a
  // summary and a body.
  EXPECT_EQ(server.firstNotification(), "build — window 2|done &lt;ok&gt; &amp; &apos;fine&apos;");
  notifier.reset();  // its loop ends before the bus goes
}

}  // namespace
}  // namespace platform::notify
