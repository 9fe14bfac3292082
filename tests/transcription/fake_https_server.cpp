/*
 * Serves canned answers over TLS on the loopback address and keeps each request as it came off the
 * wire. A background thread runs the httplib accept loop, and each accepted socket goes to
 * process_and_close_socket, which does the handshake and wraps the connection in a stream that
 * copies what it reads. httplib parses the request from that stream; the route then finds the copy
 * through a thread-local pointer, rebuilds the request from it, records it and asks the test's
 * handler for an answer. One mutex guards the records, the handler and the closed count, and one
 * condition variable wakes both wait functions.
 */
#include "fake_https_server.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <strings.h>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace velmoterm::transcription::testing {

namespace {

// Runs a program with `args` (no shell), its output discarded; true when it exits 0.
bool runQuietly(const std::vector<std::string>& args) {
  // The pointers borrow the strings in `args`, which outlive the spawn; the cast is needed because
  // posix_spawnp takes non-const char pointers.
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp finds the program on PATH and returns the error number itself, so a nonzero rc
  // means there is no child to wait for.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // A signal can interrupt the wait. Without the retry, status would still be 0, which reads as a
  // clean exit while the child is running.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class CertificateDirectory {
 public:
  // When no directory can be made, ok_ stays false and the paths stay empty.
  CertificateDirectory() {
    char pattern[] = "/tmp/transcription-test-ca-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    const auto at = [&](const char* name) { return dir_ + "/" + name; };
    const auto make_ca = [&](const char* key, const char* cert, const char* name) {
      return runQuietly({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", at(key), "-out",
                         at(cert), "-days", "2", "-subj", std::string("/CN=") + name});
    };
    {
      // The inner scope closes the file, so its text is on disk before openssl reads it.
      std::ofstream ext(at("server.ext"));
      ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
             "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
    }
    // The order matters: signing server.csr needs ca.pem and ca.key from the first step. The chain
    // stops at the first command that fails.
    ok_ = make_ca("ca.key", "ca.pem", "Transcription Test CA") &&
          make_ca("other.key", "other.pem", "Unrelated Test CA") &&
          runQuietly({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", at("server.key"), "-out", at("server.csr"), "-subj",
                      "/CN=127.0.0.1"}) &&
          runQuietly({"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"),
                      "-CAkey", at("ca.key"), "-CAcreateserial", "-out", at("server.pem"), "-days",
                      "2", "-extfile", at("server.ext")});
    certificates_ = {at("ca.pem"), at("other.pem"), at("server.pem"), at("server.key")};
  }
  ~CertificateDirectory() {
    // The error_code overload reports a failed removal instead of throwing from the destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  bool ok() const { return ok_; }
  const TestCertificates& certificates() const { return certificates_; }

 private:
  std::string dir_;
  bool ok_ = false;
  TestCertificates certificates_;
};

// One TLS connection as the server's stream; keeps every byte read.
class RecordingTlsStream final : public httplib::Stream {
 public:
  RecordingTlsStream(SSL* ssl, int sock) : ssl_(ssl), sock_(sock) {}
  bool is_readable() const override {
    // Bytes that OpenSSL has already decrypted no longer show up in poll on the socket; without
    // this check the call could wait 10 seconds for data that is already here.
    if (SSL_pending(ssl_) > 0) return true;
    pollfd p{sock_, POLLIN, 0};
    return ::poll(&p, 1, 10000) > 0;
  }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const int n = SSL_read(ssl_, ptr, static_cast<int>(size));
    if (n <= 0) return -1;
    raw_.append(ptr, static_cast<size_t>(n));
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    const int n = SSL_write(ssl_, ptr, static_cast<int>(size));
    return n <= 0 ? -1 : n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  int socket() const override { return sock_; }
  const std::string& raw() const { return raw_; }

 private:
  SSL* ssl_;
  int sock_;
  std::string raw_;
};

// httplib runs the route on the thread that called process_request, so each connection's thread
// sees its own stream. It is null outside that call.
thread_local const RecordingTlsStream* current_stream = nullptr;

// Splits the raw bytes at the first blank line. For "GET /a HTTP/1.1" the first space is at 3 and
// the last at 6, so the target is the 2 characters from 4: "/a", with no decoding.
RecordedRequest parseRaw(const std::string& raw, const std::string& body) {
  RecordedRequest r;
  const size_t head_end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t sp1 = request_line.find(' ');
  const size_t sp2 = request_line.rfind(' ');
  r.method = request_line.substr(0, sp1);
  r.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  // The head excludes the blank line, so its last header has no line break after it: the search
  // gives npos, the line runs to the end and the loop stops.
  while (line_end != std::string::npos && line_end < head.size()) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    // Only leading spaces go; trailing ones stay, so tests can see a value exactly as it was sent.
    while (!value.empty() && value.front() == ' ')
      value.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  // The body as it arrived (cpp-httplib keeps no body of a multipart request: it splits it
  // into its parts).
  r.body = head_end == std::string::npos ? body : raw.substr(head_end + 4);
  return r;
}

}  // namespace

const TestCertificates& testCertificates() {
  static const CertificateDirectory directory;
  // The certificates are made once, but this check runs on every call, so each test that needs
  // them fails when they could not be made.
  EXPECT_TRUE(directory.ok()) << "openssl could not make the test certificates";
  return directory.certificates();
}

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  }
  return {};
}

std::vector<std::string> RecordedRequest::headerNames() const {
  std::vector<std::string> names;
  for (const auto& h : headers)
    names.push_back(h.first);
  return names;
}

struct FakeHttpsServer::Impl final : public httplib::Server {
  SSL_CTX* ctx = nullptr;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<RecordedRequest> recorded;
  size_t closed = 0;
  std::function<CannedResponse(const RecordedRequest&)> handler;

  Impl() {
    const auto& certs = testCertificates();
    ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx, certs.serverCertificate.c_str());
    SSL_CTX_use_PrivateKey_file(ctx, certs.serverKey.c_str(), SSL_FILETYPE_PEM);
    const auto route = [this](const httplib::Request& req, httplib::Response& res) {
      RecordedRequest r =
          parseRaw(current_stream != nullptr ? current_stream->raw() : "", req.body);
      std::function<CannedResponse(const RecordedRequest&)> h;
      {
        // The handler is copied under the lock and called outside it, so one that blocks does not
        // hold up requests() or other connections. Recording comes before the answer: a client
        // that has its answer can count on its request being listed.
        std::lock_guard lock(mutex);
        recorded.push_back(r);
        h = handler;
      }
      arrived.notify_all();
      CannedResponse canned = h ? h(r) : CannedResponse{404, "no handler"};
      res.status = canned.status;
      for (const auto& [n, v] : canned.headers)
        res.set_header(n, v);
      res.body = canned.body;
    };
    Get(".*", route);
    Post(".*", route);
    // Binding happens here and not on the thread, so the port is known when the constructor
    // returns.
    port = bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { listen_after_bind(); });
    // stop() ends only a server that is running: wait until it is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (port > 0 && !is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }
  ~Impl() override {
    // stop() ends the accept loop and the join waits for it; only then may ctx go, since
    // connections create their SSL objects from it.
    stop();
    if (thread.joinable()) thread.join();
    SSL_CTX_free(ctx);
  }

  // Owns the socket and closes it on every path. A failed handshake records no request, yet still
  // counts as a closed connection.
  bool process_and_close_socket(int sock) override {
    // Bounds each blocking read and write, so a silent client cannot hold the thread, and with it
    // the destructor, forever.
    timeval timeout{10, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, sock);
    bool ok = false;
    if (SSL_accept(ssl) == 1) {
      RecordingTlsStream stream(ssl, sock);
      current_stream = &stream;
      bool connection_closed = false;
      // Runs once per connection, so the recorded bytes hold a single request; parseRaw takes
      // everything after the head as its body.
      ok = process_request(stream, true, connection_closed, [](httplib::Request&) {});
      current_stream = nullptr;
      // Waits for the client to close its end: once it has, the client is done with
      // this exchange.
      char drain[4096];
      while (SSL_read(ssl, drain, sizeof drain) > 0) {
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    // OpenSSL's error queue belongs to the thread; entries left behind could be mistaken for
    // errors of the next connection served on it.
    ERR_clear_error();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    {
      std::lock_guard lock(mutex);
      ++closed;
    }
    arrived.notify_all();
    return ok;
  }
};

FakeHttpsServer::FakeHttpsServer() : impl_(std::make_unique<Impl>()) {
  EXPECT_GT(impl_->port, 0) << "the fake server could not bind";
}
// Defined here because unique_ptr needs the complete Impl to delete it.
FakeHttpsServer::~FakeHttpsServer() = default;

std::string FakeHttpsServer::baseURL() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeHttpsServer::answer(std::function<CannedResponse(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

bool FakeHttpsServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Counts from the server's start, not from this call, so it returns at once when enough requests
  // are already recorded.
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

}  // namespace velmoterm::transcription::testing

namespace velmoterm::transcription::testing {

bool FakeHttpsServer::waitForClosedConnections(size_t count,
                                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->closed >= count; });
}

}  // namespace velmoterm::transcription::testing
