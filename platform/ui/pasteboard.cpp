/*
 * Reads and writes clipboard and primary-selection text, and hands out clipboard images, through
 * one of three back ends. SdlPasteboard picks its own once, at construction: an X11Pasteboard when
 * one opens, else SDL calls. X11Pasteboard shares one xcb connection between callers and a server
 * thread; a mutex held through each read and write keeps them apart, and whichever side holds it
 * also answers other clients. A read settles ownership first, uses the stored text if this window
 * owns the selection, and otherwise converts it and collects the reply, chunk by chunk if need be.
 * MemoryPasteboard keeps everything in fields under its own mutex.
 */
#include "platform/ui/pasteboard.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

namespace platform::ui {

// The driver name is null before SDL's video starts, and x11_ then stays empty. It also stays
// empty if open() fails, so every method below tests x11_ before falling back to SDL or to an
// empty answer.
SdlPasteboard::SdlPasteboard() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::string_view(driver) == "x11") x11_ = X11Pasteboard::open();
}

bool SdlPasteboard::hasImages() {
  return x11_ && x11_->hasImages();
}

std::optional<std::vector<uint8_t>> SdlPasteboard::png() {
  return x11_ ? x11_->png() : std::nullopt;
}

std::string SdlPasteboard::lastReadFailure() const {
  return x11_ ? x11_->lastReadFailure() : std::string();
}

std::optional<std::string> SdlPasteboard::text(PasteboardKind kind) {
  if (x11_) return x11_->text(kind);
  const bool primary = kind == PasteboardKind::PrimarySelection;
  // SDL_GetClipboardText gives an empty string on failure, so asking first is what lets an empty
  // clipboard come out as none and not as empty text.
  if (!(primary ? SDL_HasPrimarySelectionText() : SDL_HasClipboardText())) return std::nullopt;
  char* t = primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
  if (t == nullptr) return std::nullopt;
  std::string out(t);
  SDL_free(t);
  return out;
}

bool SdlPasteboard::setText(PasteboardKind kind, std::string_view text) {
  if (x11_) return x11_->setText(kind, text);
  const std::string copy(text);  // SDL wants a NUL-terminated text
  const int rc = kind == PasteboardKind::PrimarySelection
                     ? SDL_SetPrimarySelectionText(copy.c_str())
                     : SDL_SetClipboardText(copy.c_str());
  return rc == 0;
}

std::optional<std::string> MemoryPasteboard::text(PasteboardKind kind) {
  std::lock_guard guard(lock_);
  // A set failure hides the stored text of both kinds without erasing it; hasImages() and image()
  // are unaffected.
  if (!readFailure_.empty()) return std::nullopt;
  return kind == PasteboardKind::PrimarySelection ? primary_ : clipboard_;
}

void MemoryPasteboard::failReads(std::string reason) {
  std::lock_guard guard(lock_);
  readFailure_ = std::move(reason);
}

std::string MemoryPasteboard::lastReadFailure() const {
  std::lock_guard guard(lock_);
  return readFailure_;
}

bool MemoryPasteboard::setText(PasteboardKind kind, std::string_view text) {
  std::lock_guard guard(lock_);
  (kind == PasteboardKind::PrimarySelection ? primary_ : clipboard_) = std::string(text);
  // Writing the primary selection leaves the clipboard's image alone, but a write of either kind
  // ends a failure set by failReads().
  if (kind == PasteboardKind::Clipboard) clearImageLocked();
  readFailure_.clear();
  ++writes_;
  return true;
}

bool MemoryPasteboard::hasImages() {
  std::lock_guard guard(lock_);
  return hasImage_;
}

std::optional<PasteboardImage> MemoryPasteboard::image() {
  std::lock_guard guard(lock_);
  return image_;
}

void MemoryPasteboard::setImage(std::optional<PasteboardImage> image) {
  std::lock_guard guard(lock_);
  hasImage_ = true;
  image_ = std::move(image);
}

void MemoryPasteboard::clear(PasteboardKind kind) {
  std::lock_guard guard(lock_);
  (kind == PasteboardKind::PrimarySelection ? primary_ : clipboard_).reset();
  if (kind == PasteboardKind::Clipboard) clearImageLocked();
  readFailure_.clear();
}

// Needs lock_ held by the caller: std::mutex is not recursive, so this must not lock it again.
void MemoryPasteboard::clearImageLocked() {
  hasImage_ = false;
  image_.reset();
}

uint64_t MemoryPasteboard::writes() const {
  std::lock_guard guard(lock_);
  return writes_;
}

}  // namespace platform::ui

// ---- X11: the selection protocol on an xcb connection of the pasteboard's own.

namespace platform::ui {

namespace {

// How long a read waits for the owner's next step before it gives up.
constexpr auto kOwnerPatience = std::chrono::seconds(5);

// One property value as raw bytes; `format` is the item width in bits (8, 16 or 32), which tells
// targets() whether the bytes can be atoms.
struct PropertyData {
  xcb_atom_t type = XCB_ATOM_NONE;
  uint8_t format = 0;
  std::string bytes;
};

}  // namespace

// Everything behind one X connection. Once the server thread runs, the state that changes is
// touched under `lock`, which the methods below expect their caller to hold, save serveForever(),
// which takes it itself, and the destructor.
struct X11Pasteboard::Connection {
  // What setText put on a selection, and an INCR transfer of it in progress.
  struct OwnedSelection {
    std::string text;
  };
  // Holds its own copy of the text, so a later setText() or the loss of the selection does not
  // disturb a requestor halfway through. `offset` counts the bytes already sent.
  struct OutgoingTransfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::string data;
    size_t offset = 0;
  };

  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  struct Atoms {
    xcb_atom_t clipboard, targets, utf8, text, incr, png, property;
  } atom{};
  int stopRead = -1, stopWrite = -1;
  std::mutex lock;
  std::optional<OwnedSelection> owned[2];  // Clipboard, PrimarySelection
  std::vector<OutgoingTransfer> transfers;
  size_t chunkBytes = 0;
  std::string failure;
  std::thread server;

  ~Connection() {
    // The thread uses the connection and the pipe, so it is woken with a byte and joined before
    // either is closed. When open() fails early there is no thread, and just what was already
    // acquired is released.
    if (server.joinable()) {
      const char stop = 1;
      [[maybe_unused]] const ssize_t n = ::write(stopWrite, &stop, 1);
      server.join();
    }
    if (stopRead >= 0) ::close(stopRead);
    if (stopWrite >= 0) ::close(stopWrite);
    if (c != nullptr) xcb_disconnect(c);
  }

  xcb_atom_t selectionAtom(PasteboardKind kind) const {
    return kind == PasteboardKind::PrimarySelection ? xcb_atom_t{XCB_ATOM_PRIMARY} : atom.clipboard;
  }
  // Any atom other than PRIMARY maps to slot 0, the clipboard's, so callers must pass one of the
  // two atoms.
  std::optional<OwnedSelection>& ownedFor(xcb_atom_t selection) {
    return owned[selection == XCB_ATOM_PRIMARY ? 1 : 0];
  }

  xcb_atom_t intern(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  }

  // ---- Serving what this window owns (lock held).

  void handle(xcb_generic_event_t* event) {
    // The top bit marks events that a client sent through SendEvent, as SelectionNotify often is;
    // masking it leaves the event's type.
    switch (event->response_type & 0x7F) {
      case XCB_SELECTION_REQUEST:
        serve(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        break;
      case XCB_SELECTION_CLEAR: {
        const auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
        ownedFor(clear->selection).reset();
        break;
      }
      case XCB_PROPERTY_NOTIFY:
        continueTransfer(*reinterpret_cast<xcb_property_notify_event_t*>(event));
        break;
      default:
        break;  // errors of requests whose answer nobody waits for, other events
    }
  }

  // xcb queues events it reads off the socket while waiting for a reply, and poll() on the
  // descriptor does not report those. Calls that talk to the server therefore run this before they
  // unlock, or a queued request could wait until some later traffic.
  void drainQueued() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      handle(event);
      std::free(event);
    }
    xcb_flush(c);
  }

  // Ends a request: XCB_ATOM_NONE as `property` refuses it, any other value says where the data
  // lies. So the property has to be written before this is called.
  void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = request.time;
    n.requestor = request.requestor;
    n.selection = request.selection;
    n.target = request.target;
    n.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&n));
  }

  void serve(const xcb_selection_request_event_t& request) {
    const std::optional<OwnedSelection>& selection = ownedFor(request.selection);
    // An obsolete client names no property: the target is the property then.
    const xcb_atom_t property =
        request.property != xcb_atom_t{XCB_ATOM_NONE} ? request.property : request.target;
    if (!selection) return notify(request, XCB_ATOM_NONE);
    if (request.target == atom.targets) {
      const xcb_atom_t targets[] = {atom.targets, atom.utf8, XCB_ATOM_STRING, atom.text};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                          std::size(targets), targets);
      return notify(request, property);
    }
    const bool text = request.target == atom.utf8 || request.target == atom.text ||
                      request.target == XCB_ATOM_STRING;
    if (!text) return notify(request, XCB_ATOM_NONE);
    const xcb_atom_t type =
        request.target == XCB_ATOM_STRING ? xcb_atom_t{XCB_ATOM_STRING} : atom.utf8;
    const std::string& data = selection->text;
    if (data.size() <= chunkBytes) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                          static_cast<uint32_t>(data.size()), data.data());
      return notify(request, property);
    }
    // Too large for one request: INCR, one chunk each time the requestor deletes the
    // property.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Property events on the requestor's window must be selected before the property is set, or
    // its first deletion could pass unseen and the transfer would stall. An event mask belongs to
    // one client, so the requestor's own mask is unchanged.
    xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
    // The size is an announcement with 32 bits to hold it, so a larger one is capped; the
    // requestor learns the real end from the empty chunk.
    const auto size = static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, atom.incr, 32, 1,
                        &size);
    // A requestor that went away mid-transfer never deletes the property again: only the
    // latest few transfers are kept.
    if (transfers.size() >= 4) transfers.erase(transfers.begin());
    transfers.push_back({request.requestor, property, type, data, 0});
    notify(request, property);
  }

  void continueTransfer(const xcb_property_notify_event_t& event) {
    if (event.state != XCB_PROPERTY_DELETE) return;
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
      if (it->requestor != event.window || it->property != event.atom) continue;
      // With 600000 bytes and chunks of 262144, successive deletions get 262144, 262144, 75712 and
      // then 0 bytes.
      const size_t n = std::min(chunkBytes, it->data.size() - it->offset);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                          static_cast<uint32_t>(n), it->data.data() + it->offset);
      it->offset += n;
      if (n == 0) transfers.erase(it);  // the empty chunk ends it
      return;
    }
  }

  void serveForever() {
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
      // Waits without the lock, so callers can use the connection meanwhile. During a read both
      // threads may wake for the same data; this one then blocks on the lock and handles what the
      // reader left.
      pollfd fds[2] = {{fd, POLLIN, 0}, {stopRead, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      std::lock_guard guard(lock);
      if (xcb_connection_has_error(c) != 0) return;
      drainQueued();
    }
  }

  // ---- Reading another client's selection (lock held).

  // The next event that `wanted` accepts, handling every other one meanwhile; none when
  // the owner lets kOwnerPatience pass.
  template <typename Wanted>
  xcb_generic_event_t* awaitEvent(Wanted wanted) {
    const int fd = xcb_get_file_descriptor(c);
    // The deadline is set per call, so an incremental read gets a fresh five seconds for each
    // chunk; unrelated events do not extend it.
    auto deadline = std::chrono::steady_clock::now() + kOwnerPatience;
    xcb_flush(c);
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        // The caller owns the returned event and must free it.
        if (wanted(event)) return event;
        // Other clients' requests are answered here as well, because the server thread cannot get
        // the lock while a read waits.
        handle(event);
        std::free(event);
      }
      xcb_flush(c);
      if (xcb_connection_has_error(c) != 0) return nullptr;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The remainder is cut to whole milliseconds, so less than 1 ms counts as expired. It also
      // keeps a negative timeout, which means forever, from reaching poll().
      if (left.count() <= 0) return nullptr;
      pollfd pfd{fd, POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(left.count()));
    }
  }

  // The property on this window, deleted as it is read.
  std::optional<PropertyData> takeProperty() {
    // Asking with delete set makes the server remove the property once it has been returned in
    // full; in an INCR transfer that removal is the signal for the next chunk. The length is in
    // 4-byte units.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c,
        xcb_get_property(c, 1, window, atom.property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         static_cast<uint32_t>(kMaxReadBytes / 4 + 1)),
        nullptr);
    if (reply == nullptr) return std::nullopt;
    PropertyData out;
    out.type = reply->type;
    out.format = reply->format;
    const int length = xcb_get_property_value_length(reply);
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply));
    if (reply->bytes_after == 0 && length > 0) out.bytes.assign(value, static_cast<size_t>(length));
    const bool tooLarge = reply->bytes_after != 0;
    std::free(reply);
    if (tooLarge) {
      // The server keeps a property that was not read to its end, so this one is deleted
      // explicitly.
      xcb_delete_property(c, window, atom.property);
      failure = tooLargeText();
      return std::nullopt;
    }
    return out;
  }

  static std::string tooLargeText() {
    return "the clipboard holds more than " + std::to_string(kMaxReadBytes >> 20) + " MiB";
  }

  // Reading with delete also raises a PropertyNotify on this window; `state` tells those deletions
  // from the owner's new values.
  bool isPropertyEvent(xcb_generic_event_t* e, uint8_t state) const {
    if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
    const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
    return p->window == window && p->atom == atom.property && p->state == state;
  }

  // The selection converted to `target`: its data, or none when the owner cannot give
  // that target, there is no owner, or the read failed (`failure` then says why).
  std::optional<PropertyData> convert(xcb_atom_t selection, xcb_atom_t target) {
    // Clears what an earlier, abandoned read may have left, so that it is not taken for this
    // answer.
    xcb_delete_property(c, window, atom.property);
    xcb_convert_selection(c, window, selection, target, atom.property, XCB_CURRENT_TIME);
    xcb_generic_event_t* event = awaitEvent([&](xcb_generic_event_t* e) {
      if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
      const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
      return n->requestor == window && n->selection == selection && n->target == target;
    });
    if (event == nullptr) {
      // Repeats kOwnerPatience in words: the two must change together.
      failure = "the clipboard's owner did not answer within 5 s";
      return std::nullopt;
    }
    const xcb_atom_t property = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property;
    std::free(event);
    if (property == XCB_ATOM_NONE) return std::nullopt;  // refused: no such target
    std::optional<PropertyData> first = takeProperty();
    // The event for the INCR value itself normally comes before the SelectionNotify and was
    // consumed while waiting for that, so the next new value is the first chunk.
    if (!first || first->type != atom.incr) return first;
    return receiveIncrementally();
  }

  // An INCR transfer: each new value of the property is the next chunk, the empty one
  // the end. The first value (the size) was deleted already, which asked for the next.
  std::optional<PropertyData> receiveIncrementally() {
    PropertyData whole;
    xcb_flush(c);
    for (;;) {
      xcb_generic_event_t* event = awaitEvent(
          [&](xcb_generic_event_t* e) { return isPropertyEvent(e, XCB_PROPERTY_NEW_VALUE); });
      if (event == nullptr) {
        failure = "the clipboard's owner stopped sending after " +
                  std::to_string(whole.bytes.size()) + " bytes";
        return std::nullopt;
      }
      std::free(event);
      std::optional<PropertyData> chunk = takeProperty();
      if (!chunk) return std::nullopt;
      if (chunk->bytes.empty()) return whole;
      if (whole.bytes.size() + chunk->bytes.size() > kMaxReadBytes) {
        failure = tooLargeText();
        // The rest is still taken, chunk by chunk, so that the owner ends its transfer.
        drainTransfer();
        return std::nullopt;
      }
      whole.type = chunk->type;
      whole.format = chunk->format;
      whole.bytes += chunk->bytes;
      xcb_flush(c);
    }
  }

  void drainTransfer() {
    for (;;) {
      xcb_generic_event_t* event = awaitEvent(
          [&](xcb_generic_event_t* e) { return isPropertyEvent(e, XCB_PROPERTY_NEW_VALUE); });
      if (event == nullptr) return;
      std::free(event);
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          c, xcb_get_property(c, 1, window, atom.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
          nullptr);
      if (reply == nullptr) return;
      const bool last = reply->bytes_after == 0;
      std::free(reply);
      if (last) return;
    }
  }

  // Another client may have taken `selection` a moment ago, its SelectionClear not yet
  // read: the server's answer settles whether this window still holds it.
  void checkOwnership(xcb_atom_t selection) {
    if (!ownedFor(selection)) return;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (reply == nullptr || reply->owner != window) ownedFor(selection).reset();
    std::free(reply);
  }

  bool hasOwner(xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (reply == nullptr) return false;
    const bool held = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return held;
  }

  std::vector<xcb_atom_t> targets(xcb_atom_t selection) {
    std::vector<xcb_atom_t> out;
    std::optional<PropertyData> data = convert(selection, atom.targets);
    // Atoms are 32-bit items, and xcb delivers them packed: 16 bytes make 4 atoms. Another format
    // is no atom list and yields an empty one.
    if (!data || data->format != 32) return out;
    out.resize(data->bytes.size() / 4);
    std::memcpy(out.data(), data->bytes.data(), out.size() * 4);
    return out;
  }
};

namespace {

// ISO 8859-1 (X's STRING) as UTF-8.
std::string latin1ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // 0xE9 becomes 0xC3 0xA9: its top two bits go into the first byte, its low six into the
      // second. Two bytes suffice up to 0xFF.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<X11Pasteboard> X11Pasteboard::open(const char* displayName) {
  auto connection = std::make_unique<Connection>();
  int screenNumber = 0;
  connection->c = xcb_connect(displayName, &screenNumber);
  xcb_connection_t* c = connection->c;
  // xcb_connect() returns an object even when it fails, so the error has to be asked for;
  // Connection's destructor then disconnects it.
  if (xcb_connection_has_error(c) != 0) return nullptr;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
    xcb_screen_next(&screens);
  if (screens.rem == 0) return nullptr;
  const xcb_screen_t* screen = screens.data;
  connection->window = xcb_generate_id(c);
  // Reads need this: without property events on this window an incremental transfer would not see
  // its chunks arrive.
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, connection->window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  Connection::Atoms& a = connection->atom;
  a.clipboard = connection->intern("CLIPBOARD");
  a.targets = connection->intern("TARGETS");
  a.utf8 = connection->intern("UTF8_STRING");
  a.text = connection->intern("TEXT");
  a.incr = connection->intern("INCR");
  a.png = connection->intern("image/png");
  a.property = connection->intern("VELMOTERM_SELECTION");
  if (a.clipboard == XCB_ATOM_NONE || a.property == XCB_ATOM_NONE) return nullptr;
  // A chunk well inside the largest request (in 4-byte units), header included.
  const size_t maxRequest = size_t{xcb_get_maximum_request_length(c)} * 4;
  // With a limit of 65535 units, or 262140 bytes, the chunk is 262076; a much larger limit is
  // capped at 262144.
  connection->chunkBytes = std::min<size_t>(size_t{256} << 10, maxRequest - 64);
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return nullptr;
  connection->stopRead = stop[0];
  connection->stopWrite = stop[1];
  xcb_flush(c);
  Connection* raw = connection.get();
  // Started last, when the fields it reads are set. The raw pointer stays good because moving the
  // unique_ptr leaves the Connection where it is, and its destructor joins the thread.
  connection->server = std::thread([raw] { raw->serveForever(); });
  return std::unique_ptr<X11Pasteboard>(new X11Pasteboard(std::move(connection)));
}

X11Pasteboard::X11Pasteboard(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11Pasteboard::~X11Pasteboard() = default;

std::optional<std::string> X11Pasteboard::text(PasteboardKind kind) {
  Connection& x = *connection_;
  std::lock_guard guard(x.lock);
  x.failure.clear();
  const xcb_atom_t selection = x.selectionAtom(kind);
  x.checkOwnership(selection);
  std::optional<std::string> out;
  if (const std::optional<Connection::OwnedSelection>& own = x.ownedFor(selection)) {
    out = own->text;
  } else if (x.hasOwner(selection)) {
    if (std::optional<PropertyData> utf8 = x.convert(selection, x.atom.utf8)) {
      out = std::move(utf8->bytes);
    } else if (x.failure.empty()) {
      // STRING is tried after a refusal, not after a timeout or an oversized value: those set
      // `failure`, and a second try could cost another five seconds.
      if (std::optional<PropertyData> latin1 = x.convert(selection, XCB_ATOM_STRING))
        out = latin1ToUtf8(latin1->bytes);
    }
  }
  x.drainQueued();
  return out;
}

bool X11Pasteboard::setText(PasteboardKind kind, std::string_view text) {
  Connection& x = *connection_;
  std::lock_guard guard(x.lock);
  const xcb_atom_t selection = x.selectionAtom(kind);
  x.ownedFor(selection) = Connection::OwnedSelection{std::string(text)};
  xcb_set_selection_owner(x.c, x.window, selection, XCB_CURRENT_TIME);
  // Taking a selection has no reply of its own, so the server is asked who owns it; if this window
  // does not, the stored text is dropped and the result is false.
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, selection), nullptr);
  const bool owner = reply != nullptr && reply->owner == x.window;
  std::free(reply);
  if (!owner) x.ownedFor(selection).reset();
  x.drainQueued();
  return owner;
}

bool X11Pasteboard::hasImages() {
  Connection& x = *connection_;
  std::lock_guard guard(x.lock);
  x.failure.clear();
  bool found = false;
  x.checkOwnership(x.atom.clipboard);
  // This window offers text alone, so while it owns the clipboard there is no image to ask for.
  if (!x.ownedFor(x.atom.clipboard) && x.hasOwner(x.atom.clipboard)) {
    const std::vector<xcb_atom_t> targets = x.targets(x.atom.clipboard);
    found = std::find(targets.begin(), targets.end(), x.atom.png) != targets.end();
  }
  x.drainQueued();
  return found;
}

std::optional<std::vector<uint8_t>> X11Pasteboard::png() {
  Connection& x = *connection_;
  std::lock_guard guard(x.lock);
  x.failure.clear();
  std::optional<std::vector<uint8_t>> out;
  x.checkOwnership(x.atom.clipboard);
  if (!x.ownedFor(x.atom.clipboard) && x.hasOwner(x.atom.clipboard)) {
    if (std::optional<PropertyData> data = x.convert(x.atom.clipboard, x.atom.png);
        data && !data->bytes.empty())
      out.emplace(data->bytes.begin(), data->bytes.end());
  }
  x.drainQueued();
  return out;
}

std::string X11Pasteboard::lastReadFailure() const {
  // Reads hold the lock to their end, so this waits for one in progress, however long it takes.
  std::lock_guard guard(connection_->lock);
  return connection_->failure;
}

}  // namespace platform::ui
