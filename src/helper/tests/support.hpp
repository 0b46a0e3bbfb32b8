#pragma once

// What the helper's tests share: a raw HTTP/1.0 client over real sockets, responses taken
// apart, and waiting for a condition.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovik::helper::testing_support {

struct RawResponse {
  bool received = false; // false: the server closed without a byte
  std::string raw;
  int status = 0;
  std::string head; // status line and headers, CR LF separated, without the blank line
  std::string body;

  [[nodiscard]] std::optional<std::string> header(const std::string &name) const;
};

// Sends `request` bytes as they are, then reads until the server closes.
RawResponse roundTrip(unsigned short port, const std::string &request,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A well-formed request with Host 127.0.0.1:<port>; extra header lines end in CR LF.
std::string request(const std::string &method, const std::string &target, unsigned short port,
                    const std::string &extraHeaders = "", const std::string &body = "");

// Polls `condition` until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

std::string readFile(const std::filesystem::path &file);

// The worker records of a folder, oldest first by name (process ids), each as lines.
std::vector<std::vector<std::string>> workerRecords(const std::filesystem::path &folder);

// An 8-bit mono PCM WAV of `frames` frames of silence whose header claims `rate`.
std::string wavClaiming(std::uint32_t rate, std::size_t frames);

// A free loopback port at the moment of asking.
unsigned short freePort();

} // namespace tovik::helper::testing_support
