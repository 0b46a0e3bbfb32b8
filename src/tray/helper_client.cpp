#include "tray/helper_client.hpp"

// At -O3 GCC 12 reports a possible null dereference inside Asio's scheduler, code this
// project does not own; the warning stays on for ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#pragma GCC diagnostic pop

#include <sstream>
#include <string>

namespace tovik::tray {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
constexpr std::chrono::milliseconds kHealthTimeout{1200};
constexpr std::chrono::milliseconds kStopTimeout{800};
// The helper's answers to the tray are a few hundred bytes; anything far larger is not the helper.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
} // namespace

std::optional<LoopbackAnswer> loopbackRequest(unsigned short port, std::string_view method, std::string_view path,
                                              std::string_view jsonBody, std::chrono::milliseconds timeout) {
  std::string request = std::string(method) + " " + std::string(path) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  if (method == "POST") {
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(jsonBody.size()) + "\r\n";
  }
  request += "\r\n";
  request += jsonBody;

  asio::io_context io;
  tcp::socket socket(io);
  asio::streambuf answer(kMaxAnswerBytes);
  const tcp::endpoint helper(asio::ip::address_v4::loopback(), port);
  // One chain of asynchronous steps, so the whole exchange shares one deadline.
  socket.async_connect(helper, [&](const boost::system::error_code &connected) {
    if (connected) {
      return;
    }
    asio::async_write(socket, asio::buffer(request), [&](const boost::system::error_code &sent, std::size_t) {
      if (sent) {
        return;
      }
      asio::async_read(socket, answer, [](const boost::system::error_code &, std::size_t) {});
    });
  });
  io.run_for(timeout);

  const std::string text{asio::buffers_begin(answer.data()), asio::buffers_end(answer.data())};
  const auto lineEnd = text.find("\r\n");
  if (lineEnd == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream statusLine(text.substr(0, lineEnd));
  std::string version;
  LoopbackAnswer result;
  if (!(statusLine >> version >> result.status) || version.rfind("HTTP/", 0) != 0) {
    return std::nullopt;
  }
  if (const auto bodyStart = text.find("\r\n\r\n"); bodyStart != std::string::npos) {
    result.body = text.substr(bodyStart + 4);
  }
  return result;
}

bool healthRunning(unsigned short port) {
  const auto answer = loopbackRequest(port, "GET", "/health", {}, kHealthTimeout);
  return answer && answer->status == 200;
}

void postStop(unsigned short port) {
  (void)loopbackRequest(port, "POST", "/stop", "{}", kStopTimeout);
}

} // namespace tovik::tray
