#include "support.hpp"
#include "helper/asio.hpp"

#include "common/text.hpp"

#include <fstream>
#include <sstream>
#include <thread>

namespace tovik::helper::testing_support {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;

std::optional<std::string> RawResponse::header(const std::string &name) const {
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos && asciiLower(line.substr(0, colon)) == asciiLower(name)) {
      return std::string(trimAsciiWhitespace(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

RawResponse roundTrip(unsigned short port, const std::string &requestBytes, std::chrono::milliseconds timeout) {
  asio::io_context context;
  Tcp::socket socket(context);
  RawResponse response;
  boost::system::error_code error;
  socket.connect(Tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), error);
  if (error) {
    return response;
  }
  std::string received;
  std::array<char, 65536> chunk{};
  std::function<void()> readMore;
  bool finished = false;
  readMore = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code &readError, std::size_t size) {
      received.append(chunk.data(), size);
      if (readError) {
        finished = true;
        return;
      }
      readMore();
    });
  };
  // Reading starts at once, so an early answer (before the whole body went out) is kept.
  readMore();
  asio::async_write(socket, asio::buffer(requestBytes), [](const boost::system::error_code &, std::size_t) {});
  context.run_for(timeout);
  if (!finished) {
    socket.close(error);
  }
  response.raw = received;
  response.received = !received.empty();
  const auto end = received.find("\r\n\r\n");
  if (end != std::string::npos) {
    response.head = received.substr(0, end);
    response.body = received.substr(end + 4);
    std::istringstream first(response.head);
    std::string version;
    first >> version >> response.status;
  }
  return response;
}

std::string request(const std::string &method, const std::string &target, unsigned short port,
                    const std::string &extraHeaders, const std::string &body) {
  std::string out =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extraHeaders;
  if (!body.empty()) {
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return out + "\r\n" + body;
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string readFile(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::vector<std::string>> workerRecords(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.path().extension() == ".txt") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> records;
  for (const auto &file : files) {
    std::istringstream in(readFile(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    records.push_back(lines);
  }
  return records;
}

unsigned short freePort() {
  asio::io_context context;
  Tcp::acceptor acceptor(context, Tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

std::string wavClaiming(std::uint32_t rate, std::size_t frames) {
  std::string out;
  const auto put = [&out](std::size_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out += static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
  };
  out += "RIFF";
  put(36 + frames, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);    // PCM
  put(1, 2);    // mono
  put(rate, 4); // frames per second
  put(rate, 4); // bytes per second
  put(1, 2);    // bytes per frame
  put(8, 2);    // bits per sample
  out += "data";
  put(frames, 4);
  return out + std::string(frames, '\x80');
}

} // namespace tovik::helper::testing_support
