#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small HTTPS server on 127.0.0.1 for the updater's tests. Its certificate is made
// when the server starts (self-signed, for 127.0.0.1) and written as a PEM file that the
// client is told to trust; nothing else trusts it.
namespace tovik::tray::testing {

struct TestRequest {
  std::string target;                         // path and query, as requested
  std::map<std::string, std::string> headers; // names lower-cased
};

struct TestResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class HttpsTestServer {
public:
  // The certificate goes to `folder`/test-ca.pem.
  explicit HttpsTestServer(const std::filesystem::path &folder);
  HttpsTestServer(const HttpsTestServer &) = delete;
  HttpsTestServer &operator=(const HttpsTestServer &) = delete;
  ~HttpsTestServer();

  // Answers requests whose path (without the query) is `path`; others get 404.
  void route(const std::string &path, std::function<TestResponse(const TestRequest &)> answer);
  // A fixed answer.
  void serve(const std::string &path, TestResponse response);
  // Called on the server's thread after each piece (16 KiB) of a body for `path` is sent,
  // with the bytes sent so far: a test holds the rest of a download back there.
  void afterEachPiece(const std::string &path, std::function<void(std::size_t)> hook);

  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] const std::filesystem::path &certificateFile() const { return certificateFile_; }
  // Every request so far, oldest first.
  [[nodiscard]] std::vector<TestRequest> requests();
  // How many requests asked for `path`.
  [[nodiscard]] int count(std::string_view path);

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path certificateFile_;
};

} // namespace tovik::tray::testing
