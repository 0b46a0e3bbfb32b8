#include "tray/model_status.hpp"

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

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovik::tray {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// /health is a few hundred bytes; anything far larger is not the helper.
constexpr std::size_t kMaxHealthBytes = 64 * 1024;
} // namespace

std::string modelStatusText(std::string_view healthBody) {
  const auto parsed = nlohmann::json::parse(healthBody, nullptr, false);
  if (!parsed.is_object()) {
    return {};
  }
  const auto model = parsed.find("model");
  if (model == parsed.end() || !model->is_object()) {
    return {};
  }
  const std::string state = model->value("state", std::string());
  if (state != "downloading" && state != "failed") {
    return {};
  }
  const auto percent = model->find("percent");
  if (state == "downloading" && percent != model->end() && percent->is_number_integer()) {
    return "Downloading speech model: " + std::to_string(std::clamp(percent->get<int>(), 0, 100)) + " %";
  }
  return state == "downloading" ? "Downloading speech model..." : "Speech model: waiting to download";
}

HelperHealth helperHealth(unsigned short port, std::chrono::milliseconds timeout) {
  const std::string request =
      "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  asio::io_context io;
  tcp::socket socket(io);
  asio::streambuf answer(kMaxHealthBytes);
  socket.async_connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), port), [&](const boost::system::error_code &connected) {
        if (connected) {
          return;
        }
        asio::async_write(socket, asio::buffer(request), [&](const boost::system::error_code &sent, std::size_t) {
          if (sent) {
            return;
          }
          // Until the helper closes (its answers end so) or the time is up.
          asio::async_read(socket, answer, [](const boost::system::error_code &, std::size_t) {});
        });
      });
  io.run_for(timeout);
  HelperHealth health;
  // A status line that arrived counts even when the rest did not: the helper runs.
  const std::string text{asio::buffers_begin(answer.data()), asio::buffers_end(answer.data())};
  health.running = text.rfind("HTTP/1.1 200", 0) == 0 || text.rfind("HTTP/1.0 200", 0) == 0;
  const auto bodyStart = text.find("\r\n\r\n");
  if (health.running && bodyStart != std::string::npos) {
    health.modelStatus = modelStatusText(std::string_view(text).substr(bodyStart + 4));
  }
  return health;
}

} // namespace tovik::tray
