#pragma once

// GCC 12 sees null dereferences in Asio's inlined scheduler that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A model hub on 127.0.0.1 for the store's tests: fixed answers by path, one request
// per connection, HTTP/1.1 with Connection: close.
namespace tovik::recognition::testing {

class FakeHub {
public:
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::size_t> contentLength; // announce another length than the body's
  };

  FakeHub() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  FakeHub(const FakeHub &) = delete;
  FakeHub &operator=(const FakeHub &) = delete;
  ~FakeHub() {
    stopping_ = true;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }

  void route(const std::string &path, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(reply);
  }
  [[nodiscard]] std::string endpoint() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  [[nodiscard]] std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  void serve() {
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) {
        continue;
      }
      boost::asio::streambuf in;
      boost::asio::read_until(socket, in, "\r\n\r\n", ec);
      if (ec) {
        continue;
      }
      std::string request{boost::asio::buffers_begin(in.data()), boost::asio::buffers_end(in.data())};
      const auto start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      Reply reply;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
        const auto it = routes_.find(path);
        reply = it != routes_.end() ? it->second : Reply{404, {}, "not found", std::nullopt};
      }
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nConnection: close\r\n";
      head += "Content-Length: " + std::to_string(reply.contentLength.value_or(reply.body.size())) + "\r\n";
      for (const auto &[name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
      }
      head += "\r\n";
      boost::asio::write(socket, boost::asio::buffer(head), ec);
      boost::asio::write(socket, boost::asio::buffer(reply.body), ec);
      socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

} // namespace tovik::recognition::testing

#pragma GCC diagnostic pop
