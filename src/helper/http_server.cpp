#include "helper/http_server.hpp"
#include "helper/asio.hpp"

#include <array>
#include <exception>
#include <thread>

namespace tovik::helper {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

// One accepted socket with its own small event loop, so every read and write can be
// bounded in time while the connection's thread simply waits for it.
class HttpServer::Connection final : public BodySource {
public:
  explicit Connection(const HttpLimits &limits) : limits_(limits), socket_(context_) {}

  Tcp::socket &socket() { return socket_; }

  // The request head without its blank line; nothing when the client sent nothing usable
  // in time. `tooLarge` is set when the head outgrew the limit.
  std::optional<std::string> readHead(bool &tooLarge) {
    const auto deadline = SteadyClock::now() + limits_.headTime;
    std::size_t searchFrom = 0;
    while (true) {
      // An empty first line ends the request before it began.
      if (buffer_.rfind("\r\n", 0) == 0 || buffer_.rfind("\n", 0) == 0) {
        return std::nullopt;
      }
      // Every byte counts where it stands, however the bytes arrive: a head is served when
      // its blank line ends within the limit and refused as soon as it cannot.
      if (const auto blank = findBlankLine(searchFrom)) {
        if (blank->second > limits_.maxHeadBytes) {
          tooLarge = true;
          return std::nullopt;
        }
        std::string head = buffer_.substr(0, blank->first);
        buffer_.erase(0, blank->second);
        return head;
      }
      if (buffer_.size() >= limits_.maxHeadBytes) {
        tooLarge = true;
        return std::nullopt;
      }
      searchFrom = buffer_.size() > 3 ? buffer_.size() - 3 : 0;
      const auto got = readSome(deadline);
      if (!got || *got == 0) {
        return std::nullopt;
      }
    }
  }

  bool stream(std::size_t count, const BodySink &sink) override {
    const auto start = SteadyClock::now();
    const auto overall = start + limits_.bodyTotalTime;
    std::size_t delivered = 0;
    while (delivered < count) {
      if (buffer_.empty()) {
        auto deadline = std::min(overall, SteadyClock::now() + limits_.bodyIdleTime);
        if (limits_.minBodyBytesPerSecond > 0) {
          const auto due =
              start + limits_.bodyRateGrace +
              std::chrono::microseconds((delivered + 1) * std::uint64_t{1000000} / limits_.minBodyBytesPerSecond);
          deadline = std::min(deadline, std::chrono::time_point_cast<SteadyClock::duration>(due));
        }
        const auto got = readSome(deadline);
        if (!got) {
          return false;
        }
        if (*got == 0) {
          return true; // the client closed early: what arrived is the body
        }
      }
      const std::size_t take = std::min(count - delivered, buffer_.size());
      delivered += take;
      const bool more = sink(std::string_view(buffer_).substr(0, take));
      buffer_.erase(0, take);
      if (!more) {
        return true;
      }
    }
    return true;
  }

  [[nodiscard]] std::chrono::milliseconds idleLimit() const override { return limits_.bodyIdleTime; }

  // A look at the socket without waiting and without taking bytes: the end of the stream or
  // an error means the client is gone; nothing to read (or more bytes) means it still waits.
  bool clientLeft() override {
    boost::system::error_code error;
    socket_.non_blocking(true, error);
    if (error) {
      return true;
    }
    std::array<char, 1> peek{};
    const std::size_t got = socket_.receive(asio::buffer(peek), Tcp::socket::message_peek, error);
    boost::system::error_code ignored;
    socket_.non_blocking(false, ignored);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      return false;
    }
    return error || got == 0;
  }

  bool send(const std::string &bytes) {
    bool done = false;
    boost::system::error_code failure;
    asio::async_write(socket_, asio::buffer(bytes), [&](const boost::system::error_code &error, std::size_t) {
      failure = error;
      done = true;
    });
    return runUntil(SteadyClock::now() + limits_.sendTime, done) && !failure;
  }

  // Half-closes, then drains what the client still sends for a moment before closing, so
  // an answer sent before the body was read is not lost to a connection reset.
  void close() {
    boost::system::error_code ignored;
    socket_.shutdown(Tcp::socket::shutdown_send, ignored);
    const auto deadline = SteadyClock::now() + limits_.lingerTime;
    while (true) {
      buffer_.clear();
      const auto got = readSome(deadline);
      if (!got || *got == 0) {
        break;
      }
    }
    socket_.close(ignored);
  }

  // Closes at once, without an answer.
  void abort() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

private:
  // The end of the head: where the blank line begins and where the body begins.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> findBlankLine(std::size_t from) const {
    for (std::size_t i = buffer_.find('\n', from); i != std::string::npos; i = buffer_.find('\n', i + 1)) {
      if (i + 1 < buffer_.size() && buffer_[i + 1] == '\n') {
        return std::pair{i + 1, i + 2};
      }
      if (i + 2 < buffer_.size() && buffer_[i + 1] == '\r' && buffer_[i + 2] == '\n') {
        return std::pair{i + 1, i + 3};
      }
    }
    return std::nullopt;
  }

  // Appends what arrives to the buffer: its size, 0 at the end of the stream, nothing on
  // timeout or failure.
  std::optional<std::size_t> readSome(SteadyClock::time_point deadline) {
    std::array<char, 65536> chunk{};
    bool done = false;
    boost::system::error_code failure;
    std::size_t got = 0;
    socket_.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code &error, std::size_t size) {
      failure = error;
      got = size;
      done = true;
    });
    if (!runUntil(deadline, done)) {
      return std::nullopt;
    }
    if (failure == asio::error::eof) {
      return 0;
    }
    if (failure) {
      return std::nullopt;
    }
    buffer_.append(chunk.data(), got);
    return got;
  }

  // Runs the loop until the operation completes or the deadline passes; an operation still
  // pending then is cancelled.
  bool runUntil(SteadyClock::time_point deadline, const bool &done) {
    context_.restart();
    while (!done && SteadyClock::now() < deadline) {
      context_.run_one_until(deadline);
    }
    if (!done) {
      boost::system::error_code ignored;
      socket_.cancel(ignored);
      context_.restart();
      context_.run();
      return false;
    }
    return true;
  }

  const HttpLimits &limits_;
  asio::io_context context_;
  Tcp::socket socket_;
  std::string buffer_;
};

HttpServer::HttpServer(SayvoService &service, Log &log, HttpLimits limits)
    : service_(service), log_(log), limits_(limits), acceptor_(context_) {}

HttpServer::~HttpServer() {
  std::unique_lock lock(activeMutex_);
  activeDone_.wait(lock, [this] { return active_ == 0; });
}

Status HttpServer::listen(unsigned short port) {
  boost::system::error_code error;
  const Tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) {
    acceptor_.set_option(Tcp::acceptor::reuse_address(true), error);
  }
  if (!error) {
    acceptor_.bind(endpoint, error);
  }
  if (!error) {
    acceptor_.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return Error{"listen on 127.0.0.1:" + std::to_string(port) + ": " + error.message()};
  }
  port_ = acceptor_.local_endpoint().port();
  service_.setPort(port_);
  return {};
}

void HttpServer::onSignals(const std::vector<int> &signals, std::function<void()> handler) {
  signals_ = std::make_unique<asio::signal_set>(context_);
  for (int number : signals) {
    boost::system::error_code ignored; // a signal that cannot be watched is skipped
    signals_->add(number, ignored);
  }
  signals_->async_wait([handler = std::move(handler)](const boost::system::error_code &error, int) {
    if (!error) {
      handler();
    }
  });
}

void HttpServer::run() {
  acceptNext();
  context_.run();
}

void HttpServer::stop() {
  asio::post(context_, [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    if (signals_) {
      signals_->cancel(ignored);
    }
    context_.stop();
  });
}

void HttpServer::acceptNext() {
  auto connection = std::make_shared<Connection>(limits_);
  acceptor_.async_accept(connection->socket(), [this, connection](const boost::system::error_code &error) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) {
      return;
    }
    if (error) {
      // Out of descriptors or the like: a moment's pause, then serve on.
      log_.error("accept: " + error.message());
      auto timer = std::make_shared<asio::steady_timer>(context_, std::chrono::milliseconds(100));
      timer->async_wait([this, timer](const boost::system::error_code &) { acceptNext(); });
      return;
    }
    {
      std::lock_guard lock(activeMutex_);
      ++active_;
    }
    std::thread([this, connection] {
      serve(connection);
      std::lock_guard lock(activeMutex_);
      if (--active_ == 0) {
        activeDone_.notify_all();
      }
    }).detach();
    acceptNext();
  });
}

void HttpServer::serve(const std::shared_ptr<Connection> &connection) {
  try {
    bool tooLarge = false;
    const auto head = connection->readHead(tooLarge);
    if (!head) {
      if (tooLarge) {
        (void)connection->send(errorResponse(431, "Line too long", std::chrono::system_clock::now()));
        connection->close();
      } else {
        connection->abort();
      }
      return;
    }
    const ParsedHead parsed = parseRequestHead(*head);
    if (!parsed.request) {
      if (parsed.errorStatus != 0) {
        (void)connection->send(
            errorResponse(parsed.errorStatus, parsed.errorMessage, std::chrono::system_clock::now()));
        connection->close();
      } else {
        connection->abort();
      }
      return;
    }
    const auto answer = service_.respond(*parsed.request, *connection);
    if (!answer) {
      connection->abort();
      return;
    }
    (void)connection->send(*answer);
    connection->close();
  } catch (const std::exception &error) {
    log_.error(std::string("request failed: ") + error.what());
    connection->abort();
  } catch (...) {
    log_.error("request failed: unknown error");
    connection->abort();
  }
}

} // namespace tovik::helper
