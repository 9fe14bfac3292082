// Surface: one terminal of the core with everything that serves it: its derived
// configuration, its font grid, its renderer and renderer thread, the terminal model, its
// I/O side (the live stream, the I/O thread and the pty-input callback) and the state the
// host's calls change (size, focus, title).
//
// The renderer-state lock guards the terminal between the thread that feeds remote bytes,
// the renderer thread and the host's calls. The host is never called with it held:
// whatever the host must hear is collected under the lock and sent after it is released.
//
//   auto s = Surface::create(services, config, options);
//   (*s)->writePtyOutput(bytes);        // on the thread that feeds remote output
//   (*s)->setSize(1600, 1200);
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/config.h"
#include "datastruct/blocking_queue.h"
#include "datastruct/result.h"
#include "font/shared_grid_set.h"
#include "input/binding.h"
#include "input/key_event.h"
#include "input/mouse_encode.h"
#include "nuvix.h"
#include "os/temp_dir.h"
#include "platform/gpu/layer.h"
#include "renderer/frame_update.h"
#include "renderer/health.h"
#include "renderer/message.h"
#include "renderer/renderer.h"
#include "renderer/renderer_target.h"
#include "renderer/renderer_thread.h"
#include "renderer/size.h"
#include "surface/derived_config.h"
#include "surface/host_action.h"
#include "surface/inspector_link.h"
#include "surface/message.h"
#include "terminal/format/formatter.h"
#include "terminal/search/thread.h"
#include "terminal/terminal.h"
#include "termio/exec.h"
#include "termio/io_thread.h"
#include "termio/pty_input.h"
#include "termio/termio.h"

namespace nuvix::surface {

enum class Error : uint8_t {
  OutOfMemory,
  InvalidEnumTag,
  NSViewMustBeSet,
  UIViewMustBeSet,
  CannotLoadPrimaryFont,
  FontFailure,
  GpuFailure,
  SystemResources,
  Unexpected,
  Unsupported,
  NoSpaceLeft,
  UnsafePaste,
  Unimplemented,
  UnauthorizedPaste,
};
std::string_view errorName(Error e);

// How long a push into the app mailbox may wait when it is full.
using PushTimeout = datastruct::Timeout;

// What a surface needs of the app it belongs to.
class Host {
 public:
  virtual ~Host() = default;
  // Calls the host's action callback on the host thread; returns its "handled".
  virtual bool performAction(Target target, const HostAction& action) = 0;
  // Queues `message` for `surface` in the app mailbox and wakes the host (also when the
  // mailbox was full). Returns the queue length after the push, 0 when it was dropped.
  virtual uint32_t pushSurfaceMessage(Surface* surface, const Message& message,
                                      PushTimeout timeout) = 0;
  // The app's side of binding actions: an app-scoped action by its place among them, a
  // new window with `parent` as its parent, and an "all:" binding run on every surface.
  virtual void performAppAction(uint8_t /*scoped_index*/) {}
  virtual void newWindow(Surface* /*parent*/) {}
  virtual void performAllAction(const input::Binding::Action& /*action*/) {}
  // Queues a redraw of the surface's inspector without waiting; false when dropped.
  virtual bool redrawInspector(Surface* /*surface*/) { return false; }
};

// The thread that ticks the host, as the app last saw it (the app's creation, then every
// tick); read by the feeding thread.
class HostThread {
 public:
  void enter() { id_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
  bool current() const { return id_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  std::atomic<std::thread::id> id_{};
};

// The app-wide rate limit of desktop notifications.
struct NotificationLimit {
  std::optional<uint64_t> last_ns;
  uint64_t last_digest = 0;
};

class Surface final : public renderer::HostMessages {
 public:
  struct Services {
    Host* host = nullptr;
    font::SharedGridSet* grid_set = nullptr;
    const nuvix_runtime_config_s* runtime = nullptr;
    NotificationLimit* notifications = nullptr;
    // The monotonic clock in nanoseconds (bell, command and notification timing).
    std::function<uint64_t()> now_ns;
    const HostThread* host_thread = nullptr;  // may be absent
  };
  struct Options {
    void* rt_handle = nullptr;  // the C handle handed to the host in action targets
    void* userdata = nullptr;
    platform::gpu::HostView* view = nullptr;
    float content_scale = 1;
    bool first = false;  // the app's first surface
    config::conditional::State conditional;
    // The creation record's `initial_input`: written instead of the configured `input`
    // (also when empty).
    std::optional<std::string> initial_input;
  };

  static Result<std::unique_ptr<Surface>, Error> create(Services services,
                                                        const config::Config& config,
                                                        const Options& options);
  // Stops the renderer thread and releases everything, the font-grid reference last.
  ~Surface() override;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  void* userdata() const { return userdata_; }
  void* rtHandle() const { return rt_handle_; }
  const renderer::Size& size() const { return size_; }
  font::RequestedSize fontSize() const { return font_size_; }
  bool focused() const { return focused_; }
  bool readonly() const { return readonly_; }
  bool childExited() const { return child_exited_; }
  bool mouseHidden() const { return mouse_hidden_; }
  bool fontSizeAdjusted() const { return font_size_adjusted_; }
  const DerivedConfig& derivedConfig() const { return config_; }
  config::conditional::Theme theme() const { return conditional_.theme; }
  const std::string& storedTitle() const { return title_; }
  // Set when the host freed the surface while a tick still runs on it: it handles no more
  // events and tells the host nothing more.
  void retire() { retired_ = true; }
  bool retired() const { return retired_; }
  // The C side's copy of the last title the surface reported.
  void storeTitle(std::string_view title) { title_.assign(title); }
  // The terminal's working directory, read under the lock.
  std::string workingDirectory();

  // ---- size, scale and font size ----
  // The view's size in pixels; an unchanged size does nothing.
  void setSize(uint32_t width, uint32_t height);
  // Pixels per point (NaN and values below 1 become 1).
  void setContentScale(double x, double y);
  nuvix_surface_size_s cSize() const;
  Result<void, Error> setFontSize(font::RequestedSize size);
  void resize(uint32_t screen_width, uint32_t screen_height);

  // ---- state calls ----
  void setFocus(bool focused);
  void setOcclusion(bool visible);
  void setPowerMode(uint32_t mode);
  void setColorScheme(uint32_t scheme);
  void refresh();
  void draw();
  void setDisplayId(uint32_t id);
  // Whether closing needs the user's confirmation (read-only, or a live command that is
  // not at a prompt as `confirm-close-surface` asks).
  bool needsConfirmQuit();
  void close();

  // ---- configuration ----
  // `handle` is the C form of `config` that the config-change action announces.
  Result<void, Error> updateConfig(const config::Config& config, nuvix_config_t handle);

  // ---- messages from the I/O side, the renderer and the search ----
  Result<void, Error> handleMessage(Message& message);

  // ---- remote output and input ----
  // Applies remote output to the terminal under the lock.
  void writePtyOutput(std::span<const uint8_t> bytes);
  // The I/O thread is woken: input waiting for a receiver goes out now.
  void setPtyInputCallback(nuvix_pty_input_cb callback) {
    pty_input_.set(callback, userdata_);
    if (io_) io_->mailbox().notify();
  }
  // Bytes for the remote side: dropped on a read-only surface, else queued for the I/O
  // thread, which hands them to the pty-input callback.
  void queueWrite(std::span<const uint8_t> bytes);
  // The host thread: handles the messages the I/O side queued for the surface. They wait
  // in a queue of the surface rather than in the app's mailbox because the I/O side is
  // built below the app and knows only the surface's events; the app's tick drains this
  // queue first. A failing message ends the drain with its error, the later ones stay.
  Result<void, Error> drainIoMessages();

  // ---- clipboard ----
  // Asks the host for clipboard text (kind: nuvix_clipboard_request_e).
  Result<void, Error> startClipboardRequest(uint8_t kind, uint8_t clipboard);
  // The host's answer to a request of this surface.
  void completeClipboardRequest(const char* text, void* state, bool confirmed);
  // A program's clipboard write: its base64 payload, decoded and handed to the host.
  void clipboardWrite(std::string_view base64, uint8_t clipboard);
  size_t pendingClipboardRequests() const { return pending_clipboard_.size(); }
  // Whether a program's clipboard read waits for the host's answer.
  bool pendingProgramRead() const;

  // ---- composition ----
  using PreeditEntry = renderer::PreeditCodepoint;
  // Sets (or with no bytes clears) the input method's composition; invalid UTF-8 leaves
  // none.
  void setPreedit(std::span<const uint8_t> bytes);
  // Read under `lock()`.
  std::span<const PreeditEntry> preeditLocked() const {
    if (!renderer_state_.preedit) return {};
    return *renderer_state_.preedit;
  }

  // ---- selection, clipboard writes, screen files, search and links ----
  // Shared by the key, mouse and clipboard code; each is carried out in its own file.
  // Sets the active screen's selection (none clears it) and applies copy-on-select.
  // Called with the lock held.
  Result<void, Error> setSelection(std::optional<terminal::page::Selection> selection);
  // Writes the selection's text in `format` to each of `clipboards` (nuvix_clipboard_e).
  // Called with the lock held.
  Result<void, Error> copySelectionToClipboards(const terminal::page::Selection& selection,
                                                std::span<const uint8_t> clipboards,
                                                input::Binding::Action::CopyFormat format);
  // Hands `text` to the host as one "text/plain" entry of `clipboard`.
  void setClipboardText(uint8_t clipboard, const char* text, bool confirm);
  // Writes the screen, history or selection (location: nuvix_write_screen location) to a
  // file and copies, pastes or opens it as the action says.
  Result<void, Error> writeScreenFile(uint8_t location,
                                      input::Binding::Action::WriteScreenAction action,
                                      input::Binding::Action::WriteScreenFormat format);
  // Starts, changes or (empty needle) ends the search.
  Result<bool, Error> search(std::string_view needle);
  Result<bool, Error> navigateSearch(input::Binding::Action::PreviousNext direction);
  // Ends the active search; false when none was running.
  bool endSearch();
  // The link under a position in surface pixels. Called with the lock held.
  struct LinkAt {
    enum class Kind : uint8_t { regex, osc8 } kind;
    terminal::page::Selection selection;
  };
  Result<std::optional<LinkAt>, Error> linkAtPos(double x, double y);
  // The URI of the hyperlink of the cell at `pin`; valid while the lock is held.
  std::optional<std::string_view> osc8URI(const terminal::page::PageList::Pin& pin);
  // The text of a pattern link, NUL-terminated, owned by the caller (std::free).
  Result<char*, Error> regexLinkSelectionString(const terminal::page::Selection& selection,
                                                bool trim);
  bool hoveringLink() const { return hovering_link_; }

  // ---- mouse ----
  // The surface's mouse record; touched on the host's thread only.
  struct MouseState {
    using Cell = input::mouse_encode::Cell;
    std::array<uint8_t, 11> button_states{};  // by button code 0..10: 0 released, 1 pressed
    uint8_t click_count = 0;                  // 0..3
    // The cell of the last counted left press, tracked in the page list of the screen
    // it was made on.
    terminal::page::PageList::Pin* click_pin = nullptr;
    terminal::ScreenSet::Key click_screen = terminal::ScreenSet::Key::primary;
    const terminal::Screen* click_screen_ptr = nullptr;
    double click_x = 0;  // pixels of the surface
    double click_y = 0;
    uint64_t click_time_ns = 0;
    input::Mods modifiers = 0;  // shift, ctrl, alt and super only
    std::optional<Cell> link_cell;
    std::optional<Cell> report_cell;
    double scroll_remainder_x = 0;
    double scroll_remainder_y = 0;
    uint8_t pressure = 0;  // 0 none, 1 normal, 2 deep
    // The last pointer position in pixels of the surface; negative is outside.
    float x = -1;
    float y = -1;
  };
  const MouseState& mouseState() const { return mouse_; }
  bool selectionScrollActive() const { return selection_scroll_active_; }

  // The host's calls (positions in points; the surface scales them to pixels). A button
  // event answers true when the core consumed it (a report, a link opened, a cursor
  // move, a shift-extend, a right-click action other than the context menu).
  Result<bool, Error> mouseButtonCallback(uint32_t action, uint32_t button, input::Mods mods);
  Result<void, Error> mousePos(double x, double y, input::Mods mods);
  Result<void, Error> mouseScroll(double x, double y, bool precision);
  Result<void, Error> mousePressure(uint32_t stage);
  // Whether the program enabled a mouse-event mode, and whether the alternate screen is
  // active; read under the lock.
  bool mouseCaptured();
  bool isAlternateScreen();
  // Pointer motion at a position in surface pixels, with new modifiers when given.
  Result<void, Error> cursorPosCallback(float x, float y, std::optional<input::Mods> mods);
  // Stores changed modifiers and the ones the renderer hovers links with.
  void modsChanged(input::Mods mods);
  // Evaluates the links under the last pointer position again (after a modifier change)
  // and tells the host what changed.
  Result<void, Error> refreshLinksAtPointer();
  // What a link refresh has to tell the host once the lock is released.
  struct LinkHover {
    std::optional<int64_t> shape;    // the pointer shape to ask for
    std::optional<std::string> url;  // the mouse-over-link URL (empty: none)
    bool render = false;
  };
  // Looks the link under `cell` up again; called with the lock held.
  Result<LinkHover, Error> mouseRefreshLinks(float x, float y, MouseState::Cell cell,
                                             bool was_hovering);
  // The selection-scroll timer's tick (active: the timer runs on).
  Result<void, Error> selectionScrollTick(bool active);
  // ---- clipboard and search ----
  // What writeScreenFile saves (its `location`).
  enum class ScreenFileLocation : uint8_t { screen = 0, history = 1, selection = 2 };
  // Sends clipboard text to the remote side as a paste. Unless `allow_unsafe`, text that
  // could run a command unseen is refused with UnsafePaste (when paste protection is on).
  Result<void, Error> completeClipboardPaste(std::string_view data, bool allow_unsafe);
  // Text the host already holds, pasted without the safety test; errors are logged.
  void pasteText(std::string_view text);
  // Asks the host to open `url` (kind: nuvix_action_open_url_kind_e). Only http, https
  // and mailto URLs, file URLs of this machine and absolute local paths are passed on;
  // anything else fails with Unsupported. Unimplemented when the host did not open it.
  Result<void, Error> openUrl(uint32_t kind, std::string_view url);
  bool searchActive() const { return search_ != nullptr; }
  // The private folders of this surface's screen files; deleted with the surface.
  size_t screenFileFolders() const { return screen_file_dirs_.size(); }

  // ---- binding actions ----
  // Performs a binding action on this surface (app-scoped ones through the app); false
  // when the action did not apply, so that a performable binding lets its key through.
  Result<bool, Error> performBindingAction(const input::Binding::Action& action);

  // ---- keys ----
  // What the key callback did with a key: nothing (the host may use it), consumed it,
  // or closed the surface with it.
  enum class InputEffect : uint8_t { ignored = 0, consumed = 1, closed = 2 };
  enum class SequenceEnd : uint8_t { flush, drop };
  enum class SequenceStorage : uint8_t { retain, free };
  // One key event: pending sequences, the key tables and the binding set are matched, a
  // bound action runs, or the key is encoded and written to the remote side.
  Result<InputEffect, Error> keyCallback(const input::KeyEvent& event);
  // Whether the event would hit any binding (leader or leaf); changes nothing.
  bool keyIsBinding(const input::KeyEvent& event) const;
  // The modifiers the host should translate the key's text with (`macos-option-as-alt`).
  input::Mods keyTranslationMods(input::Mods mods) const;
  // Ends a pending key sequence: the host is told, and the keys held back are sent
  // (flush) or dropped.
  void endKeySequence(SequenceEnd end, SequenceStorage storage);
  // Drops every active key table; false when none was active.
  Result<bool, Error> deactivateAllKeyTables();
  // The bytes of a key for the remote side, as one I/O write message; none when the key
  // encodes to nothing.
  Result<std::optional<termio::Message>, Error> encodeKey(const input::KeyEvent& event);
  // On focus loss: releases of the key last held and of its modifiers.
  void releasePressedKeyOnFocusLoss();
  size_t keyTableDepth() const { return key_tables_.size(); }
  bool keySequencePending() const { return sequence_set_ != nullptr; }

  // ---- read-back ----
  bool hasSelection();
  bool readSelection(nuvix_text_s* out);
  bool readText(const nuvix_selection_s& selection, nuvix_text_s* out);
  bool prependScrollback(std::span<const uint8_t> bytes);
  // The word under the last pointer position, read back like a selection; false when the
  // pointer is on no cell or no word.
  bool quicklookWord(nuvix_text_s* out);
  // The regular style's first face, with its size in points of the view.
  struct QuicklookFont {
    std::string family;
    std::string style;
    double points = 12;
  };
  std::optional<QuicklookFont> quicklookFont();
  // The input method's candidate rectangle in points: below the cursor cell, starting at
  // its middle, as wide as the composition (at most up to the grid's right edge).
  struct ImeRect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  ImeRect imePoint();
  size_t scrollbackOffset();
  bool bracketedPasteEnabled();

  // ---- inspector ----
  // Attaches `inspector`, which the surface owns from now on: published under the lock
  // (the output path feeds it), then the renderer and I/O threads are told.
  void attachInspector(std::unique_ptr<InspectorLink> inspector);
  // Detaches the attached inspector and destroys it; nothing when there is none.
  void detachInspector();
  InspectorLink* inspector() const { return inspector_.get(); }
  // What the inspector's records are allocated with.
  Allocator allocator() const { return alloc_; }

  // The terminal, for tests and the read-back helpers; hold `lock()` while using it.
  terminal::Terminal& terminalLocked() { return terminal_; }
  std::mutex& lock() { return renderer_state_lock_; }

  // renderer::HostMessages: the renderer thread's reports, pushed without waiting.
  bool rendererHealth(renderer::Health health) override;
  bool scrollbar(const renderer::Scrollbar& scrollbar) override;
  bool redrawInspector() override;

 private:
  Surface(Services services, const Options& options);
  Result<void, Error> init(const config::Config& config);
  bool performAction(const HostAction& action) {
    return services_.host->performAction(Target::ofSurface(this), action);
  }
  void pushRenderer(const renderer::Message& message, bool wait);
  void wakeRenderer();
  void balancePaddingIfNeeded();
  void recomputeInitialSize();
  void applyTerminalSize();
  void childExited(uint32_t code, uint64_t runtime_ms);
  void desktopNotification(const Message& m);
  void colorSchemeReport(bool force);
  bool readTextLocked(const terminal::page::Selection& sel, nuvix_text_s* out);
  void releasePendingClipboard();
  // Frees the I/O side's events still queued (and what they own), unhandled.
  void dropIoMessages();
  // What a child would be given; no child is started here. A failure is logged.
  void prepareSubprocess(const config::Config& config);
  std::optional<termio::exec::Subprocess> subprocess_;

  // ---- mouse ----
  bool shiftCapturableLocked();
  input::mouse_encode::EventMode mouseEventLocked() const;
  MouseState::Cell pointerCell(double x, double y) const;
  std::optional<terminal::page::PageList::Pin> viewportPinLocked(MouseState::Cell cell);
  const terminal::page::PageList::Pin* clickPinLocked();
  void untrackClickPinLocked();
  bool anyButtonPressed() const;
  void showPointer();
  void queueIoLocked(termio::Message message);
  Result<void, Error> mouseReport(std::optional<input::MouseButton> button,
                                  input::MouseAction action, input::Mods mods, double x, double y);
  Result<void, Error> leftRelease(bool& consumed);
  Result<bool, Error> openLinkUnderPointer();
  void clickToMoveLocked();
  Result<void, Error> countClickLocked();
  Result<bool, Error> rightClick();
  Result<void, Error> dragLeftClickSingle(const terminal::page::PageList::Pin& drag, double drag_x);
  Result<void, Error> dragLeftClickDouble(const terminal::page::PageList::Pin& drag);
  Result<void, Error> dragLeftClickTriple(const terminal::page::PageList::Pin& drag);
  void announceLinkHover(const LinkHover& hover);
  void pointerLeft();
  Result<void, Error> dragLocked(MouseState::Cell cell, float x, float y);

  MouseState mouse_;
  bool selection_scroll_active_ = false;
  // ---- inspector (private) ----
  // The cell picker's click: copies the cell under the pointer into the picker.
  void pickCellForInspector();
  // The key path's record: begun by keyCallback, given the binding and the pty bytes on
  // the way, handed to the inspector at the end.
  Result<void, Error> beginInspectorKey(const input::KeyEvent& event);
  void finishInspectorKey();
  void recordInspectorPty(std::string_view bytes);
  std::unique_ptr<InspectorLink> inspector_;
  std::optional<InspectorKeyEvent> inspector_key_;
  // ---- clipboard and search (private) ----
  // The running search: the search thread's record and the thread running it.
  struct Search {
    std::unique_ptr<terminal::search::Thread> state;
    pthread_t thread{};
  };
  static void searchCallback(const terminal::search::Thread::Event& event, void* userdata);
  void handleSearchEvent(const terminal::search::Thread::Event& event);
  void stopSearch();
  // The selection's text in `format` as clipboard contents (mime, data) pairs.
  using ClipboardContents = std::vector<std::pair<const char*, std::string>>;
  Result<ClipboardContents, Error> formatSelection(const terminal::page::Selection& selection,
                                                   input::Binding::Action::CopyFormat format);
  void writeClipboard(uint8_t clipboard, const ClipboardContents& contents, bool confirm);
  // The host's clipboard callback must never run under the renderer-state lock, which it
  // may need (nuvix_surface_has_selection). While a host call that may copy is running,
  // clipboard writes wait here and are handed to the host when that call ends, after
  // every lock it took is released.
  struct DeferredClipboardWrite {
    uint8_t clipboard;
    ClipboardContents contents;
    bool confirm;
  };
  std::vector<DeferredClipboardWrite> deferred_clipboard_;
  uint32_t clipboard_defer_depth_ = 0;
  void flushClipboardWrites();
  class ClipboardDeferral {
   public:
    explicit ClipboardDeferral(Surface& s) : s_(s) { ++s_.clipboard_defer_depth_; }
    ~ClipboardDeferral() {
      if (--s_.clipboard_defer_depth_ == 0) s_.flushClipboardWrites();
    }
    ClipboardDeferral(const ClipboardDeferral&) = delete;
    ClipboardDeferral& operator=(const ClipboardDeferral&) = delete;

   private:
    Surface& s_;
  };
  // Formatter options with the terminal's colours: soft-wrapped rows joined, and with
  // `for_clipboard` the clipboard's trimming and code-point replacements. Needs the lock;
  // `map` must outlive the options.
  terminal::format::Options formatOptions(terminal::format::Format emit, bool for_clipboard,
                                          std::vector<terminal::format::CodepointMapEntry>& map);
  std::unique_ptr<Search> search_;
  std::vector<os::TempDir> screen_file_dirs_;

  Services services_;
  void* rt_handle_;
  void* userdata_;
  platform::gpu::HostView* view_;
  float content_scale_x_;
  float content_scale_y_;
  bool first_;
  config::conditional::State conditional_;
  std::optional<std::string> initial_input_;

  DerivedConfig config_;
  font::RequestedSize font_size_;
  const font::GridKey* grid_key_ = nullptr;
  font::SharedGrid* grid_ = nullptr;
  renderer::Size size_;
  uint32_t rt_width_ = 800;  // the C side's size
  uint32_t rt_height_ = 600;

  // What the renderer thread reads under the renderer-state lock: the terminal, the
  // input method's composition and the hovered link's cell and modifiers.
  renderer::SharedState renderer_state_;
  std::mutex& renderer_state_lock_ = renderer_state_.mutex;
  terminal::Terminal terminal_;
  std::unique_ptr<renderer::Renderer> renderer_;
  std::unique_ptr<renderer::FrameUpdate> frame_update_;
  std::unique_ptr<renderer::RendererTarget> renderer_target_;
  std::unique_ptr<renderer::RendererThread> renderer_thread_;

  // The I/O side. Its surface messages wait in a queue of the surface, which the app's
  // tick drains; a push wakes the host. The wake-ups of the events a feed queues wait for
  // the feed's end, so that a flood of events wakes the host once per feed.
  class HostWakeup final : public termio::Wakeup, public termio::HostEvents {
   public:
    HostWakeup(const nuvix_runtime_config_s* rt, const HostThread* thread)
        : rt_(rt), thread_(thread) {}
    Result<void, os::LoopError> notify() override {
      if (feeding_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        pending_.store(true, std::memory_order_relaxed);
        return ok();
      }
      wakeNow();
      return ok();
    }
    void wakeNow() override {
      if (rt_ != nullptr && rt_->wakeup_cb != nullptr) rt_->wakeup_cb(rt_->userdata);
    }
    bool onHostThread() const override { return thread_ != nullptr && thread_->current(); }
    // Around a feed, on the feeding thread.
    void beginFeed() { feeding_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    void endFeed() {
      feeding_.store(std::thread::id(), std::memory_order_relaxed);
      if (pending_.exchange(false, std::memory_order_relaxed)) wakeNow();
    }

   private:
    const nuvix_runtime_config_s* rt_;
    const HostThread* thread_;
    std::atomic<std::thread::id> feeding_{};
    std::atomic<bool> pending_{false};
  };
  Allocator alloc_ = Allocator::heap();
  termio::PtyInput pty_input_;
  datastruct::BlockingQueue<terminal::handlers::SurfaceMessage, 64> io_messages_;
  HostWakeup host_wakeup_;
  std::unique_ptr<termio::RendererWakeup> renderer_wakeup_;
  std::unique_ptr<termio::IoLoop> io_loop_;  // until the I/O thread takes it
  std::unique_ptr<termio::Termio> io_;
  std::unique_ptr<termio::IoThread> io_thread_;
  std::string title_;
  std::vector<uint8_t*> pending_clipboard_;
  bool read_refusal_logged_ = false;
  bool retired_ = false;

  bool focused_ = true;
  bool readonly_ = false;
  bool child_exited_ = false;
  bool font_size_adjusted_ = false;
  bool mouse_hidden_ = false;
  bool hovering_link_ = false;
  bool password_input_ = false;
  std::optional<uint64_t> last_bell_ns_;
  std::optional<uint64_t> command_start_ns_;

  // ---- keys ----
  struct KeyTableEntry {
    const input::Binding::Set* set = nullptr;  // in the derived configuration's bindings
    bool once = false;
  };
  static constexpr size_t kMaxKeyTables = 8;
  // Queues an I/O message for the I/O thread and wakes it; a read-only surface drops
  // writes (freeing what they own).
  void queueIo(termio::Message message);
  // With the lock held: the viewport to the bottom, and the renderer woken.
  void scrollToBottomLocked();
  // Bytes for the remote side from a binding action: queued, then the viewport scrolled
  // to the bottom.
  Result<void, Error> writeFromAction(std::span<const uint8_t> bytes);
  Result<bool, Error> performAppScopedAction(const input::Binding::Action& action,
                                             uint8_t scoped_index);
  Result<bool, Error> performSurfaceAction(const input::Binding::Action& action);
  Result<bool, Error> performWriteAction(const input::Binding::Action& action);
  Result<bool, Error> performClipboardAction(const input::Binding::Action& action);
  Result<bool, Error> performFontSizeAction(const input::Binding::Action& action);
  Result<bool, Error> performScrollAction(const input::Binding::Action& action);
  Result<bool, Error> performHostAction(const input::Binding::Action& action);
  Result<bool, Error> performKeyTableAction(const input::Binding::Action& action);
  Result<bool, Error> copyUrlToClipboard();
  Result<bool, Error> adjustSelection(terminal::page::Selection::Adjustment adjustment);
  Result<bool, Error> activateKeyTable(std::string_view name, bool once);
  Result<bool, Error> deactivateKeyTable();
  // The key path's steps after the binding lookup.
  Result<std::optional<InputEffect>, Error> keyBinding(const input::KeyEvent& event);
  Result<InputEffect, Error> keyToTerminal(const input::KeyEvent& event);
  void keyPointerState(const input::KeyEvent& event);
  void rememberPressedKey(const input::KeyEvent& event);

  const input::Binding::Set* sequence_set_ = nullptr;
  std::vector<termio::Message> queued_writes_;
  std::vector<KeyTableEntry> key_tables_;
  std::optional<uint64_t> last_consumed_press_;
  std::optional<input::KeyEvent> pressed_key_;  // text dropped
  // Whether the program's mouse reports are on and `mouse-reporting` lets them through;
  // with the lock held.
  bool mouseReportingActiveLocked() const {
    return config_.mouse_reporting && mouseEventLocked() != input::mouse_encode::EventMode::none;
  }
};

}  // namespace nuvix::surface
