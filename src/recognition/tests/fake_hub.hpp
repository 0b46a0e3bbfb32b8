#pragma once

// GCC 12 sees null dereferences in Asio's inlined scheduler that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio.hpp>

#include <algorithm>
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
  // The 200 answer of this path answers "Range: bytes=N-" with 206 and the rest of its body.
  void acceptRanges(const std::string &path) {
    std::lock_guard lock(mutex_);
    rangePaths_.push_back(path);
  }
  [[nodiscard]] std::string endpoint() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  [[nodiscard]] std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The Range header of each request, in order ("" without one).
  [[nodiscard]] std::vector<std::string> ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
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
      std::string range;
      for (std::size_t line = request.find("\r\n"); line != std::string::npos && line + 2 < request.size();
           line = request.find("\r\n", line + 2)) {
        const std::string name = "range: ";
        std::string head = request.substr(line + 2, name.size());
        for (char &c : head) {
          c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        if (head == name) {
          range = request.substr(line + 2 + name.size(), request.find("\r\n", line + 2) - line - 2 - name.size());
        }
      }
      Reply reply;
      bool ranged = false;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
        ranges_.push_back(range);
        const auto it = routes_.find(path);
        reply = it != routes_.end() ? it->second : Reply{404, {}, "not found", std::nullopt};
        ranged = std::find(rangePaths_.begin(), rangePaths_.end(), path) != rangePaths_.end();
      }
      if (ranged && reply.status == 200 && range.rfind("bytes=", 0) == 0 && range.back() == '-') {
        const std::size_t from = std::stoull(range.substr(6, range.size() - 7));
        const std::size_t whole = reply.body.size();
        if (from >= whole) {
          reply = Reply{416, {{"Content-Range", "bytes */" + std::to_string(whole)}}, "", std::nullopt};
        } else {
          reply.status = 206;
          reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                          std::to_string(whole - 1) + "/" + std::to_string(whole));
          reply.body = reply.body.substr(from);
          reply.contentLength.reset();
        }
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
  std::vector<std::string> ranges_;
  std::vector<std::string> rangePaths_;
  std::thread thread_;
};

} // namespace tovik::recognition::testing

#pragma GCC diagnostic pop
