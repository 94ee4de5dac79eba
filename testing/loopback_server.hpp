#pragma once

// A real HTTP server on 127.0.0.1 for the client's tests and benchmark. It
// records every request and answers what the current handler says, including
// slow, hung and broken answers.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

namespace kestrova::loopback {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string host;
  std::string content_type;
  std::string body;
  // Every header as it came, names in lower case.
  std::vector<std::pair<std::string, std::string>> headers{};
  // The value of the first header of that name (any case), or empty.
  std::string header(std::string_view name) const;
};

struct Reply {
  enum class Mode {
    normal,
    close_mid_body,        // announces more body than it sends, then closes
    close_without_answer,  // reads the request and closes
    hang,                  // never answers until the server stops
    raw,                   // writes `body` as it is, with no HTTP framing, then closes
    raw_then_hang,         // writes `body` as it is, then holds the connection open
  };
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::chrono::milliseconds delay{0};
  Mode mode = Mode::normal;
  // Further headers of the answer.
  std::vector<std::pair<std::string, std::string>> headers{};
  // The answer says the connection stays open, and the next request on it
  // is read; with drop_kept the server closes it all the same, as one does
  // that lets an idle connection go.
  bool keep_alive = false;
  bool drop_kept = false;
};

// A PEM certificate (chain) and its key, to serve https with.
struct TlsFiles {
  std::string certificate;
  std::string key;
};

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  explicit LoopbackServer(unsigned threads = 1);
  // Serves https: a request is read only after a completed handshake.
  explicit LoopbackServer(const TlsFiles& tls, unsigned threads = 1);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string base_url() const;  // http://127.0.0.1:port, or https://
  // Connections accepted, handshake or not: a client that gave up at the
  // handshake counts here and not in requests().
  std::size_t connections() const;
  unsigned short port() const { return port_; }

  void set_handler(Handler handler);
  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // Waits until at least `count` requests have been recorded since the last
  // clear_requests(); false when `timeout` passes first.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  // Closes the listening socket and every open connection.
  void stop();

  Reply answer(const RecordedRequest& request);
  void count_connection();

 private:
  void start(unsigned threads);

  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::size_t connections_ = 0;
  std::vector<std::thread> threads_;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace kestrova::loopback
