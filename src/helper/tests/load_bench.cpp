// Load harness for the real helper: 200 concurrent connections of /health and
// /playback-status, the time from a /speak request to its worker running, then /health
// latency and the helper's peak memory under loads any local program can make (thirty
// 30 MiB uploads at once, two hundred 1 MiB texts at once, a client dribbling a long
// text). Prints figures; it passes or fails nothing.
#include "helper/asio.hpp"
#include "helper_process.hpp"
#include "support.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](const boost::system::error_code &error, std::size_t size) {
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

// `count` connections at once, each sending `head` then `body` (which may be left
// unsent in part when the helper answers early) and reading the answer to its end.
// Returns how many answers began with each status line.
struct Parallel {
  int ok = 0;
  int busy = 0;
  int refused = 0; // 4xx and 5xx other than 503
  int closed = 0;  // no answer at all
};

class Sender : public std::enable_shared_from_this<Sender> {
public:
  Sender(asio::io_context &context, Parallel &tally, const std::string &head, const std::string &body)
      : socket_(context), tally_(tally), head_(head), body_(body) {}

  void start(const tcp::endpoint &endpoint) {
    socket_.async_connect(endpoint, [self = shared_from_this()](const boost::system::error_code &error) {
      if (error) {
        ++self->tally_.closed;
        return;
      }
      const std::array<asio::const_buffer, 2> parts = {asio::buffer(self->head_), asio::buffer(self->body_)};
      asio::async_write(self->socket_, parts, [self](const boost::system::error_code &, std::size_t) {});
      self->read();
    });
  }

private:
  void read() {
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](const boost::system::error_code &error, std::size_t size) {
                              self->received_.append(self->chunk_.data(), size);
                              if (!error) {
                                return self->read();
                              }
                              if (self->received_.rfind("HTTP/1.0 200 ", 0) == 0) {
                                ++self->tally_.ok;
                              } else if (self->received_.rfind("HTTP/1.0 503 ", 0) == 0) {
                                ++self->tally_.busy;
                              } else if (self->received_.rfind("HTTP/1.0 ", 0) == 0) {
                                ++self->tally_.refused;
                              } else {
                                ++self->tally_.closed;
                              }
                              boost::system::error_code ignored;
                              self->socket_.close(ignored);
                            });
  }

  tcp::socket socket_;
  Parallel &tally_;
  const std::string &head_;
  const std::string &body_;
  std::array<char, 4096> chunk_{};
  std::string received_;
};

// Runs the load on a thread of its own while /health is asked one request after another;
// prints the load's outcome and /health's latency meanwhile.
void underLoad(const char *name, unsigned short port, int count, const std::string &head, const std::string &body,
               int rounds = 1) {
  Parallel tally;
  std::atomic<bool> done{false};
  std::thread load([&] {
    for (int round = 0; round < rounds; ++round) {
      asio::io_context context;
      const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
      for (int i = 0; i < count; ++i) {
        std::make_shared<Sender>(context, tally, head, body)->start(endpoint);
      }
      context.run();
    }
    done = true;
  });
  std::vector<double> health;
  const auto began = Clock::now();
  while (!done) {
    const auto sent = Clock::now();
    const auto answer = roundTrip(port, request("GET", "/health", port));
    if (answer.status == 200) {
      health.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  load.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  std::printf("%s: %d at once, %d round(s), over in %.1f s: %d answered 200, %d 503 (busy), %d refused, %d closed "
              "unanswered\n",
              name, count, rounds, seconds, tally.ok, tally.busy, tally.refused, tally.closed);
  std::printf("  /health meanwhile (%zu requests): p50 %.2f ms, max %.2f ms\n", health.size(), percentile(health, 0.5),
              percentile(health, 1.0));
}

// A PCM WAV header, 8-bit mono, for `dataBytes` bytes of samples at `rate`.
std::string wavHeader(std::uint32_t rate, std::uint32_t dataBytes) {
  std::string out;
  const auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out += static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
  };
  out += "RIFF";
  put(36 + dataBytes, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate, 4);
  put(1, 2);
  put(8, 2);
  out += "data";
  put(dataBytes, 4);
  return out;
}

} // namespace

int main() {
  // Recordings that reach the engine find no model and no hub (nothing listens on port 9):
  // they are answered at once, after the upload was stored, instead of waiting on a download.
  setenv("HF_ENDPOINT", "http://127.0.0.1:9", 1);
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
    const auto response = roundTrip(
        port, request("POST", "/speak", port, "", "{\"text\": \"utterance " + std::to_string(i) + " [exit 0]\"}"));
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

  // Thirty 30 MiB uploads at once: the body is sent whole unless the helper answers first.
  constexpr std::size_t kUpload = 31457280;
  const std::string uploadHead =
      request("POST", "/transcribe", port, "Content-Length: " + std::to_string(kUpload) + "\r\n");
  const std::string zeros(kUpload, '\0');
  underLoad("30 MiB uploads of zeros", port, 30, uploadHead, zeros, 10);
  // 8-bit mono at 8 kHz: the header announces over an hour of audio.
  std::string overLong = wavHeader(8000, kUpload - 44);
  overLong.resize(kUpload, '\x80');
  underLoad("30 MiB uploads whose header claims over an hour", port, 30, uploadHead, overLong, 10);
  // 8-bit mono at 96 kHz: 327 s, a recording the helper takes; at most three are stored.
  std::string valid = wavHeader(96000, kUpload - 44);
  valid.resize(kUpload, '\x80');
  underLoad("30 MiB recordings the helper takes (to an engine without a model)", port, 30, uploadHead, valid, 5);
  std::printf("helper peak resident memory after the uploads:%s\n", peakMemory(helper.process().id()).c_str());

  // Two hundred texts of 1 MiB at once (the largest that is not a long text).
  const std::string text = "{\"text\": \"" + std::string((1U << 20U) - 12, 'a') + "\"}";
  underLoad("1 MiB /speak bodies", port, 200,
            request("POST", "/speak", port, "Content-Length: " + std::to_string(text.size()) + "\r\n"), text);
  std::printf("helper peak resident memory after the texts:%s\n", peakMemory(helper.process().id()).c_str());

  // A long text dribbled a byte every second holds the long-text place until it falls
  // below the minimum rate; ten more long texts wait meanwhile.
  const std::string longText = "{\"text\": \"" + std::string((1U << 20U) + 100, 'a') + " [exit 0]\"}";
  const std::string longHead =
      request("POST", "/speak", port, "Content-Length: " + std::to_string(longText.size()) + "\r\n");
  std::atomic<bool> dribbling{true};
  std::thread dribbler([&] {
    asio::io_context context;
    tcp::socket socket(context);
    boost::system::error_code error;
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), error);
    asio::write(socket, asio::buffer(longHead), error);
    const auto began = Clock::now();
    for (std::size_t at = 0; !error && dribbling && at < longText.size(); ++at) {
      asio::write(socket, asio::buffer(longText.data() + at, 1), error);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::printf("dribbling client cut after %.1f s\n", std::chrono::duration<double>(Clock::now() - began).count());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  underLoad("long /speak bodies behind a dribbling client", port, 10, longHead, longText);
  dribbling = false;
  dribbler.join();
  std::printf("helper peak resident memory at the end:%s\n", peakMemory(helper.process().id()).c_str());
  return 0;
}
