#pragma once

#include "common/error.hpp"
#include "helper/asio.hpp"
#include "helper/log.hpp"
#include "helper/service.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tovik::helper {

// How long a client may take. A slow or silent client holds only its own thread, and only
// for this long.
struct HttpLimits {
  std::chrono::milliseconds headTime{10000};
  std::chrono::milliseconds bodyIdleTime{10000};
  std::chrono::milliseconds bodyTotalTime{120000};
  std::chrono::milliseconds sendTime{10000};
  // After answering, unread request bytes are drained this long so the client reads the
  // answer instead of a connection reset.
  std::chrono::milliseconds lingerTime{1000};
  // The whole head, request line to the blank line that ends it, counted byte by byte.
  std::size_t maxHeadBytes = 256 * 1024;
  // Once `bodyRateGrace` has passed, a body must have arrived at this average rate at
  // every moment, or the connection is closed: a client dribbling bytes cannot keep a
  // place a large body took (1 MiB is due within 9 s). Loopback clients send far faster.
  std::size_t minBodyBytesPerSecond = 256 * 1024;
  std::chrono::milliseconds bodyRateGrace{5000};
};

// The loopback HTTP/1.0 server: each connection on a thread of its own, one request,
// one answer, then the connection is closed.
class HttpServer {
public:
  HttpServer(SayvoService &service, Log &log, HttpLimits limits = {});
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;
  // Waits for connection threads still answering.
  ~HttpServer();

  // Binds 127.0.0.1:port (0 picks a free port) with address reuse.
  Status listen(unsigned short port);
  [[nodiscard]] unsigned short port() const { return port_; }

  // Calls `handler` once, on the serving thread, when one of `signals` arrives.
  void onSignals(const std::vector<int> &signals, std::function<void()> handler);

  // Serves until stop().
  void run();
  // Safe from any thread.
  void stop();

private:
  class Connection;
  void acceptNext();
  void serve(const std::shared_ptr<Connection> &connection);

  SayvoService &service_;
  Log &log_;
  HttpLimits limits_;
  boost::asio::io_context context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::unique_ptr<boost::asio::signal_set> signals_;
  unsigned short port_ = 0;

  std::mutex activeMutex_;
  std::condition_variable activeDone_;
  int active_ = 0;
};

} // namespace tovik::helper
