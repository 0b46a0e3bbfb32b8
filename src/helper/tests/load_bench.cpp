// Load harness for the real helper: 200 concurrent connections of /health and
// /playback-status, then the time from a /speak request to its worker running.
// Prints figures; it passes or fails nothing.
#include "helper/asio.hpp"
#include "helper_process.hpp"
#include "support.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tovik::helper::testing_support;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kConcurrency = 200;
constexpr int kRequests = 20000;

struct Load {
  asio::io_context context;
  tcp::endpoint endpoint;
  std::vector<std::string> requests;
  int issued = 0;
  int failed = 0;
  std::vector<double> latenciesMs;
};

// One client slot: connect, send, read to the end, note the time, go again.
class Client : public std::enable_shared_from_this<Client> {
public:
  explicit Client(Load &load) : load_(load), socket_(load.context) {}

  void next() {
    if (load_.issued >= kRequests) {
      return;
    }
    request_ = &load_.requests[static_cast<std::size_t>(load_.issued % 2)];
    ++load_.issued;
    started_ = Clock::now();
    received_.clear();
    socket_ = tcp::socket(load_.context);
    socket_.async_connect(load_.endpoint, [self = shared_from_this()](const boost::system::error_code &error) {
      if (error) {
        return self->finish(false);
      }
      asio::async_write(self->socket_, asio::buffer(*self->request_),
                        [self](const boost::system::error_code &writeError, std::size_t) {
                          if (writeError) {
                            return self->finish(false);
                          }
                          self->read();
                        });
    });
  }

private:
  void read() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const boost::system::error_code &error,
                                                                               std::size_t size) {
      self->received_.append(self->chunk_.data(), size);
      if (error == asio::error::eof) {
        return self->finish(self->received_.rfind("HTTP/1.0 200 OK", 0) == 0);
      }
      if (error) {
        return self->finish(false);
      }
      self->read();
    });
  }

  void finish(bool ok) {
    if (ok) {
      load_.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started_).count());
    } else {
      ++load_.failed;
    }
    boost::system::error_code ignored;
    socket_.close(ignored);
    next();
  }

  Load &load_;
  tcp::socket socket_;
  const std::string *request_ = nullptr;
  Clock::time_point started_;
  std::array<char, 4096> chunk_{};
  std::string received_;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

// The helper's peak resident memory, from /proc (this harness runs on Linux).
std::string peakMemory(std::int64_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return line.substr(6);
    }
  }
  return " unknown";
}

} // namespace

int main() {
  HelperProcess helper;
  if (auto failure = helper.prepare()) {
    std::fprintf(stderr, "prepare: %s\n", failure->c_str());
    return 1;
  }
  if (auto failure = helper.startBrowser()) {
    std::fprintf(stderr, "browser stand-in: %s\n", failure->c_str());
    return 1;
  }
  if (auto failure = helper.start()) {
    std::fprintf(stderr, "start: %s\n", failure->c_str());
    return 1;
  }
  const unsigned short port = helper.port();

  Load load;
  load.endpoint = tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  load.requests = {request("GET", "/health", port), request("GET", "/playback-status", port)};
  load.latenciesMs.reserve(kRequests);
  const auto begin = Clock::now();
  std::vector<std::shared_ptr<Client>> clients;
  for (int i = 0; i < kConcurrency; ++i) {
    clients.push_back(std::make_shared<Client>(load));
    clients.back()->next();
  }
  load.context.run();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

  std::printf("helper load: %d requests (/health and /playback-status alternating), %d concurrent connections\n",
              kRequests, kConcurrency);
  std::printf("  requests per second: %.0f\n", static_cast<double>(load.latenciesMs.size()) / seconds);
  std::printf("  latency p50: %.2f ms  p99: %.2f ms  failed: %d\n", percentile(load.latenciesMs, 0.50),
              percentile(load.latenciesMs, 0.99), load.failed);
  std::printf("  helper peak resident memory:%s\n", peakMemory(helper.process().id()).c_str());

  // /speak to worker: the answer comes once the worker process exists; its record, once it runs.
  std::vector<double> answered;
  std::vector<double> running;
  for (int i = 0; i < 20; ++i) {
    const auto before = workerRecords(helper.records()).size();
    const auto sent = Clock::now();
    const auto response = roundTrip(port, request("POST", "/speak", port, "",
                                                  "{\"text\": \"utterance " + std::to_string(i) + " [exit 0]\"}"));
    answered.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    const auto deadline = sent + std::chrono::seconds(10);
    while (response.status == 200 && workerRecords(helper.records()).size() <= before && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (response.status != 200 || Clock::now() >= deadline) {
      std::fprintf(stderr, "speak %d failed\n", i);
      return 1;
    }
    running.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  std::printf("speak to worker (20 utterances): answer after worker start p50 %.2f ms, worker running p50 %.2f ms "
              "(record polled every 1 ms)\n",
              percentile(answered, 0.5), percentile(running, 0.5));
  return 0;
}
