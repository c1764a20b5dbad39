#pragma once
// An HTTPS/1.1 server on 127.0.0.1 for tests. Answers are scripted per path;
// every request is recorded (method, target, headers, body), and accepted TCP
// connections and completed TLS handshakes are counted. Keep-alive is
// supported, so connection reuse by a client can be observed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_ca.hpp"

namespace velmar::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  [[nodiscard]] bool has_header(const std::string& name) const { return headers.count(name) != 0; }
  [[nodiscard]] std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits this long before answering.
  std::chrono::milliseconds delay{0};
  // Never answers; the connection stays open until the server stops.
  bool never_answer = false;
  // Announces a longer body than it sends, then closes the connection.
  // (A header "Connection: close" closes it after a complete answer.)
  bool truncate_body = false;

  static Reply json(int status, std::string body) { return Reply{status, std::move(body), {}, {}, false, false}; }
  static Reply redirect(int status, std::string location) {
    Reply r{status, "", {{"Location", std::move(location)}}, {}, false, false};
    return r;
  }
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class HttpsTestServer {
 public:
  explicit HttpsTestServer(const TestCa& ca);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "https://127.0.0.1:PORT"
  [[nodiscard]] std::string origin() const;

  // Scripts the answer for requests whose path (without query) is `path`.
  // Unscripted paths answer 404 {"message":"no route"}.
  void on(const std::string& path, Handler handler);
  void on(const std::string& path, Reply reply);

  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  [[nodiscard]] std::size_t tcp_connections() const { return tcp_accepted_.load(); }
  [[nodiscard]] std::size_t tls_connections() const { return tls_accepted_.load(); }

 private:
  struct Impl;
  void accept_loop();
  void serve(int fd);
  bool wait_or_stop(std::chrono::milliseconds delay);  // false when stopping

  std::unique_ptr<Impl> impl_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> tcp_accepted_{0};
  std::atomic<std::size_t> tls_accepted_{0};

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  std::map<std::string, Handler> handlers_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// An https origin on 127.0.0.1 where nothing listens: that of a test server
// which has stopped again.
std::string unreachable_origin();

}  // namespace velmar::testing
