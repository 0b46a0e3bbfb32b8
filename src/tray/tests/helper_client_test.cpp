#include "tray/helper_client.hpp"
#include "tray/model_status.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tovik::tray {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// A one-connection stand-in for the helper on a free loopback port: it writes `reply` and then
// closes, or, with `hold`, keeps the connection open until the client has given up.
class OneAnswer {
public:
  OneAnswer(std::string reply, bool hold)
      : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), reply_(std::move(reply)), hold_(hold),
        thread_([this] { serve(); }) {}
  OneAnswer(const OneAnswer &) = delete;
  OneAnswer &operator=(const OneAnswer &) = delete;
  ~OneAnswer() { thread_.join(); }

  [[nodiscard]] unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
  void serve() {
    tcp::socket socket(io_);
    acceptor_.accept(socket);
    // The whole request first: a socket closed with unread input is reset, and the reset may
    // overtake the reply.
    asio::streambuf request;
    asio::read_until(socket, request, "\r\n\r\n");
    asio::write(socket, asio::buffer(reply_));
    if (hold_) {
      // Until the client closes its end.
      char byte = 0;
      boost::system::error_code closed;
      while (!closed) {
        (void)socket.read_some(asio::buffer(&byte, 1), closed);
      }
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::string reply_;
  bool hold_;
  std::thread thread_;
};

TEST(HelperClient, OneRequestGivesTheStatusAndTheWholeBody) {
  OneAnswer helper("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"
                   R"({"ok":true,"model":{"state":"downloading","percent":42}})",
                   false);
  const HelperHealth health = helperHealth(helper.port(), 5s);
  EXPECT_TRUE(health.running);
  EXPECT_EQ(health.modelStatus, "Downloading speech model: 42 %");
}

TEST(HelperClient, AStatusLineAloneCountsAsRunningAndOtherAnswersDoNot) {
  {
    // The body never comes: the helper still answered.
    OneAnswer helper("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"ok\"", true);
    const auto answer = loopbackRequest(helper.port(), "GET", "/health", {}, 300ms);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "{\"ok\"");
  }
  {
    OneAnswer other("SSH-2.0-OpenSSH_9.2\r\n", false);
    EXPECT_FALSE(loopbackRequest(other.port(), "GET", "/health", {}, 5s).has_value());
  }
  {
    OneAnswer failing("HTTP/1.1 503 Service Unavailable\r\n\r\n", false);
    EXPECT_FALSE(helperHealth(failing.port(), 5s).running);
  }
}

} // namespace
} // namespace tovik::tray
