/*
 * Sends a request through libcurl, whose functions are looked up at run time and reached through
 * libcurl(). send() checks the headers, fills in the handles' options and hands them to perform(),
 * which drives the transfer and returns its result code. During the transfer libcurl calls back
 * into appendBody, which fills the response, and checkCancelled, which reads the token. libcurl
 * holds plain pointers to the request body, header list, sink and token, so these have to stay in
 * place until perform() returns.
 */
#include "transcription/http_session.h"

#include <dlfcn.h>

// The library is called through pointers of its functions' own types: no macro in place of
// a function.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace velmoterm::transcription {

// libcurl, opened and initialised at the first request: linked at build time it would
// bring its TLS, Kerberos, LDAP and other protocol libraries into every start of the app.
#define VELMOTERM_CURL_FUNCTIONS(X) \
  X(curl_global_init)               \
  X(curl_easy_init)                 \
  X(curl_easy_cleanup)              \
  X(curl_easy_setopt)               \
  X(curl_easy_getinfo)              \
  X(curl_easy_strerror)             \
  X(curl_multi_init)                \
  X(curl_multi_cleanup)             \
  X(curl_multi_add_handle)          \
  X(curl_multi_remove_handle)       \
  X(curl_multi_perform)             \
  X(curl_multi_poll)                \
  X(curl_multi_wakeup)              \
  X(curl_multi_info_read)           \
  X(curl_slist_append)              \
  X(curl_slist_free_all)            \
  X(curl_strequal)

namespace {

// The library's name as programs linked against it record it.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// One pointer for each name in VELMOTERM_CURL_FUNCTIONS, typed from curl.h's declaration; a name
// added to that list is both declared here and bound in libcurl().
struct CurlApi {
#define VELMOTERM_CURL_POINTER(name) decltype(&::name) name = nullptr;
  VELMOTERM_CURL_FUNCTIONS(VELMOTERM_CURL_POINTER)
#undef VELMOTERM_CURL_POINTER
  std::string error;  // why libcurl cannot be used, empty when it can
};

const CurlApi& libcurl() {
  // Initialised once, with concurrent first callers waiting for it. A failure is kept too: later
  // requests get the same error and the library is not opened again.
  static const CurlApi api = [] {
    CurlApi a;
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a request. The
    // handle is not closed, because the bound pointers need the library loaded.
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = dlerror();
      a.error = reason != nullptr ? reason : kCurlLibrary + std::string(": cannot be opened");
      return a;
    }
// Only the first missing symbol is reported, though the remaining names are still looked up.
#define VELMOTERM_CURL_BIND(name)                                     \
  a.name = reinterpret_cast<decltype(a.name)>(dlsym(library, #name)); \
  if (a.name == nullptr && a.error.empty())                           \
    a.error = kCurlLibrary + std::string(": no symbol " #name);
    VELMOTERM_CURL_FUNCTIONS(VELMOTERM_CURL_BIND)
#undef VELMOTERM_CURL_BIND
    if (a.error.empty()) a.curl_global_init(CURL_GLOBAL_DEFAULT);
    return a;
  }();
  return api;
}
#undef VELMOTERM_CURL_FUNCTIONS

struct BodySink {
  std::string* body;
  bool overflowed = false;
};

// Takes the answer's body up to kMaxResponseBodyBytes; past it the transfer stops.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  // The body never exceeds the limit, so the subtraction cannot wrap. With 4194000 of 4194304
  // bytes held, a chunk of 304 is taken and one of 305 is refused whole. Returning fewer bytes
  // than were offered makes libcurl end the transfer with a write error; the flag tells send()
  // why.
  if (bytes > kMaxResponseBodyBytes - sink->body->size()) {
    sink->overflowed = true;
    return 0;
  }
  sink->body->append(data, bytes);
  return bytes;
}

// A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
// clientError() reports as cancelled.
int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const CancellationToken*>(user)->isCancelled() ? 1 : 0;
}

// The explicit length 3 keeps the NUL in the set; without it the view would end after "\r\n". A
// line break would start another header, and a NUL would cut the line short at c_str().
bool sendable(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Owns the handles and the header list for one request. The easy handle is detached before either
// handle is freed, and the list lives until then because libcurl does not copy it.
struct CurlHandles {
  CURL* easy = libcurl().curl_easy_init();
  CURLM* multi = libcurl().curl_multi_init();
  bool added = false;
  curl_slist* headers = nullptr;
  ~CurlHandles() {
    if (added) libcurl().curl_multi_remove_handle(multi, easy);
    if (multi != nullptr) libcurl().curl_multi_cleanup(multi);
    libcurl().curl_slist_free_all(headers);
    if (easy != nullptr) libcurl().curl_easy_cleanup(easy);
  }
  // False when libcurl could not take the header (no memory).
  bool addHeader(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so `headers` is overwritten
    // only on success and the destructor can still free it.
    curl_slist* next = libcurl().curl_slist_append(headers, line.c_str());
    if (next == nullptr) return false;
    headers = next;
    return true;
  }
};

HttpClientError clientError(CURLcode code, const char* error_buffer) {
  HttpClientError e;
  e.curlCode = static_cast<int>(code);
  e.message = error_buffer[0] != '\0' ? error_buffer : libcurl().curl_easy_strerror(code);
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      e.kind = HttpClientError::Kind::cancelled;
      e.message = "The request was cancelled";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      e.kind = HttpClientError::Kind::timedOut;
      break;
    default:
      e.kind = HttpClientError::Kind::transport;
      break;
  }
  return e;
}

// Runs the transfer on the multi interface, so that a cancellation wakes the wait for the
// socket at once; the progress callback then ends it.
CURLcode perform(CurlHandles& curl, const CancellationToken& cancel) {
  if (libcurl().curl_multi_add_handle(curl.multi, curl.easy) != CURLM_OK) return CURLE_FAILED_INIT;
  curl.added = true;
  // Released when this function returns, which is before ~CurlHandles frees the multi handle that
  // the callback uses.
  const std::shared_ptr<void> wake =
      cancel.onCancel([multi = curl.multi] { libcurl().curl_multi_wakeup(multi); });
  for (int running = 1; running != 0;) {
    if (libcurl().curl_multi_perform(curl.multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    // A cancellation arriving between this check and the poll is not lost: the wakeup makes the
    // next poll return at once. Otherwise the poll waits at most 1000 ms.
    if (cancel.isCancelled()) return CURLE_ABORTED_BY_CALLBACK;
    if (libcurl().curl_multi_poll(curl.multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
      return CURLE_FAILED_INIT;
  }
  int queued = 0;
  // curl_multi_perform reports only on the multi handle; the transfer's own result comes in its
  // DONE message. Without one the request counts as failed.
  while (const CURLMsg* message = libcurl().curl_multi_info_read(curl.multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl.easy)
      return message->data.result;
  }
  return CURLE_FAILED_INIT;
}

}  // namespace

HttpSession::HttpSession(HttpSessionOptions options) : options_(std::move(options)) {}

std::shared_ptr<const HttpSession> HttpSession::shared() {
  static const auto session = std::make_shared<const HttpSession>();
  return session;
}

Result<HttpResponse, HttpClientError> HttpSession::send(const HttpRequest& request,
                                                        const CancellationToken& cancel) const {
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (!sendable(name) || !sendable(value) || name.empty()) {
      return failure(HttpClientError{HttpClientError::Kind::invalidRequest, 0,
                                     "A header name or value holds a line break or NUL"});
    }
    if (libcurl().curl_strequal(name.c_str(), "Content-Type") != 0) has_content_type = true;
  }

  if (const std::string& error = libcurl().error; !error.empty())
    return failure(HttpClientError{HttpClientError::Kind::transport, CURLE_FAILED_INIT, error});
  CurlHandles curl;
  if (curl.easy == nullptr || curl.multi == nullptr) {
    return failure(HttpClientError{HttpClientError::Kind::transport, CURLE_FAILED_INIT,
                                   libcurl().curl_easy_strerror(CURLE_FAILED_INIT)});
  }
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's form of a header with an empty value ("Name:" would remove it).
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!curl.addHeader(line)) return failure(clientError(CURLE_OUT_OF_MEMORY, ""));
  }
  // No "Expect: 100-continue" before a large body, and no form Content-Type of libcurl's
  // own where the caller sends none.
  if (!curl.addHeader("Expect:")) return failure(clientError(CURLE_OUT_OF_MEMORY, ""));
  if (!has_content_type && !curl.addHeader("Content-Type:")) {
    return failure(clientError(CURLE_OUT_OF_MEMORY, ""));
  }

  // Zeroed so that an empty buffer means libcurl wrote no text, and clientError() falls back to
  // the code's general message.
  char error_buffer[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  CURL* h = curl.easy;
  libcurl().curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  libcurl().curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  libcurl().curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  libcurl().curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  libcurl().curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  libcurl().curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.caFile.empty())
    libcurl().curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile.c_str());
  libcurl().curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The low speed pair fails a transfer that stays under 1 byte per second for this many seconds.
  // Zero does not mean "at once": libcurl then uses its default connect limit and drops the low
  // speed check.
  const long timeout = static_cast<long>(request.timeout.count());
  libcurl().curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
  libcurl().curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  libcurl().curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout);
  libcurl().curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
  if (request.method == "GET") {
    libcurl().curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "POST") {
      libcurl().curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
      libcurl().curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // libcurl keeps this pointer without copying the bytes. The explicit size lets a body with NUL
    // bytes, such as audio, go out whole instead of being measured as a C string.
    libcurl().curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    libcurl().curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(request.body.size()));
  }
  libcurl().curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers);
  libcurl().curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  BodySink body{&response.body};
  libcurl().curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  // Progress is off by default, and checkCancelled would then not be called.
  libcurl().curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  libcurl().curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkCancelled);
  libcurl().curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cancel);

  const CURLcode code = perform(curl, cancel);
  // Tested before the code, which is then a write error that clientError() would report as
  // transport. The message spells out the limit, so it has to change together with
  // kMaxResponseBodyBytes.
  if (body.overflowed) {
    return failure(HttpClientError{HttpClientError::Kind::tooLarge, static_cast<int>(code),
                                   "The answer is larger than 4 MiB"});
  }
  if (code != CURLE_OK) return failure(clientError(code, error_buffer));
  // libcurl writes through a pointer to long, so statusCode has to keep that type.
  libcurl().curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.statusCode);
  return response;
}

}  // namespace velmoterm::transcription
