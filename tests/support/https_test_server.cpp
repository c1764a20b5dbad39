/*
 * Runs a small scripted HTTPS server inside the test process. The constructor loads the
 * certificate, listens on a free loopback port and starts one accepting thread, which starts a
 * worker thread for each connection. A worker does the TLS handshake, then reads requests, records
 * them, looks up the handler for the path and writes its reply until one side closes. Handlers,
 * recorded requests and open sockets are shared between threads under mutex_. The destructor sets
 * stopping_, wakes whatever is blocked and joins the threads before it closes the listening socket
 * and the pipe.
 */
#include "tests/support/https_test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <stdexcept>

namespace velmar::testing {

// Owns the TLS context, which must outlive the workers that use it: the destructor joins them
// before impl_ goes. SSL_CTX_free accepts null, so a failed setup can be destroyed too.
struct HttpsTestServer::Impl {
  SSL_CTX* ctx = nullptr;
  ~Impl() { SSL_CTX_free(ctx); }
};

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A code without a case, such as 418, still gets a reason text: "Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
  }
}

// Reads from the TLS stream into `buffer`; false at end of stream or error.
bool fill(SSL* ssl, std::string& buffer) {
  char chunk[16384];
  const int n = SSL_read(ssl, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// SSL_write may take only part of the data, so the loop goes on from what was sent.
bool write_all(SSL* ssl, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const int n = SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

HttpsTestServer::HttpsTestServer(const TestCa& ca) : impl_(std::make_unique<Impl>()) {
  // A client that goes away mid-answer must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);

  impl_->ctx = SSL_CTX_new(TLS_server_method());
  check(impl_->ctx != nullptr, "TLS context");
  BIO* cert_bio = BIO_new_mem_buf(ca.server_cert_pem().data(), static_cast<int>(ca.server_cert_pem().size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(ca.server_key_pem().data(), static_cast<int>(ca.server_key_pem().size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  check(cert != nullptr && key != nullptr, "server certificate");
  check(SSL_CTX_use_certificate(impl_->ctx, cert) == 1 && SSL_CTX_use_PrivateKey(impl_->ctx, key) == 1,
        "server certificate");
  // The context holds its own references to the certificate and the key, so these can be released
  // here.
  X509_free(cert);
  EVP_PKEY_free(key);

  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(listen_fd_ >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one; getsockname below reads back which it was.
  addr.sin_port = 0;
  check(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(listen(listen_fd_, 64) == 0, "listen");
  socklen_t len = sizeof addr;
  check(getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0, "getsockname");
  port_ = ntohs(addr.sin_port);
  check(pipe2(wake_pipe_, O_CLOEXEC) == 0, "pipe");
  // Started last, when the socket, the port and the pipe that the thread relies on are ready.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsTestServer::~HttpsTestServer() {
  stopping_ = true;
  {
    // Shutting the sockets down ends reads that workers are blocked in. Taking the mutex after
    // setting stopping_ also means that a worker in wait_or_stop has either seen the flag or is
    // already waiting for the notification.
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  // The accepting thread polls without a timeout, so it needs this byte to notice the stop.
  const char byte = 0;
  (void)!write(wake_pipe_[1], &byte, 1);
  // The acceptor is joined first because it adds to workers_; after that the list no longer
  // changes.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& worker : workers_) worker.join();
  close(listen_fd_);
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

std::string HttpsTestServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HttpsTestServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void HttpsTestServer::on(const std::string& path, Reply reply) {
  // The reply is kept in the handler and copied for each request.
  on(path, [reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsTestServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (stopping_ || (fds[1].revents & POLLIN) != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the handshake, so a client that rejects the certificate raises this count but
    // not the TLS one.
    ++tcp_accepted_;
    std::lock_guard lock(mutex_);
    // Checked again under the mutex: a socket added after the destructor went through open_fds_
    // would not be shut down, and its worker could block the join.
    if (stopping_) {
      close(fd);
      return;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// A negative delay waits until the server stops; otherwise the wait ends at the delay or the stop,
// whichever comes first.
bool HttpsTestServer::wait_or_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  if (delay.count() < 0) {
    stop_cv_.wait(lock, [this] { return stopping_.load(); });
  } else {
    stop_cv_.wait_for(lock, delay, [this] { return stopping_.load(); });
  }
  return !stopping_;
}

void HttpsTestServer::serve(int fd) {
  SSL* ssl = SSL_new(impl_->ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    ++tls_accepted_;
    std::string buffer;
    while (!stopping_) {
      // Request line and headers.
      std::size_t end;
      bool open = true;
      // One read may bring part of a head or more than one request, so bytes stay in the buffer
      // between rounds.
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos && (open = fill(ssl, buffer))) {
      }
      if (!open) break;
      RecordedRequest request;
      const std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      std::size_t line_end = head.find("\r\n");
      const std::string request_line = head.substr(0, line_end);
      const auto sp1 = request_line.find(' ');
      const auto sp2 = request_line.find(' ', sp1 + 1);
      request.method = request_line.substr(0, sp1);
      // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives the target "/a?x=1" and
      // the path "/a".
      request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
      request.path = request.target.substr(0, request.target.find('?'));
      while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const auto colon = line.find(':');
        // A header sent twice keeps its last value.
        if (colon != std::string::npos) request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
      }
      const std::size_t length =
          request.has_header("content-length") ? std::stoul(request.header("content-length")) : 0;
      while (buffer.size() < length && (open = fill(ssl, buffer))) {
      }
      if (!open) break;
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);

      Handler handler;
      {
        std::lock_guard lock(mutex_);
        // Recorded before the answer goes out, so a client that has its answer finds the request
        // in requests().
        requests_.push_back(request);
        auto it = handlers_.find(request.path);
        if (it != handlers_.end()) handler = it->second;
      }
      // The handler is a copy and runs without the mutex, so it may itself call on() or
      // requests().
      const Reply reply = handler ? handler(request) : Reply::json(404, R"({"message":"no route"})");
      if (reply.never_answer) {
        wait_or_stop(std::chrono::milliseconds(-1));
        break;
      }
      if (reply.delay.count() > 0 && !wait_or_stop(reply.delay)) break;
      // A body of 5 bytes is announced as 105 when truncated; the connection then closes with 100
      // bytes still owed.
      const std::size_t announced = reply.truncate_body ? reply.body.size() + 100 : reply.body.size();
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      out += "Content-Length: " + std::to_string(announced) + "\r\n";
      bool typed = false;
      bool closing = false;
      for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        typed = typed || lower(name) == "content-type";
        closing = closing || (lower(name) == "connection" && lower(value) == "close");
      }
      if (!typed) out += "Content-Type: application/json\r\n";
      out += "\r\n" + reply.body;
      if (!write_all(ssl, out) || reply.truncate_body || closing) break;
    }
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  std::lock_guard lock(mutex_);
  // The descriptor leaves the list and is closed under one lock, so the destructor cannot shut
  // down a number that has been reused.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  close(fd);
}

std::string unreachable_origin() {
  const HttpsTestServer gone(shared_ca());
  // The string is built before the server is destroyed, so it names a port that was just given up.
  return gone.origin();
}

}  // namespace velmar::testing
