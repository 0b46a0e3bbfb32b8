#include "platform/http_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace tovik::platform {

namespace {

struct CurlDeleter {
  void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

struct Transfer {
  HttpResponse response;
  const std::function<void(const HttpResponse &)> *onProgress = nullptr;
  std::FILE *file = nullptr;
  bool writeFailed = false;
};

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  const std::string_view line(data, size * count);
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    t->response.headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
  }
  return size * count;
}

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  const std::size_t n = size * count;
  if (t->file == nullptr) {
    return n; // a redirect or error body: not kept
  }
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->writeFailed = true;
    return 0;
  }
  t->response.bodyBytes += n;
  if (t->onProgress != nullptr && *t->onProgress) {
    (*t->onProgress)(t->response);
  }
  return n;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

Result<HttpResponse> httpGet(const std::string &url, const std::filesystem::path &bodyFile,
                             const HttpGetOptions &options) {
  globalInit();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    return Error{"cannot start an http transfer"};
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(bodyFile.c_str(), "wb"));
  if (!file) {
    return Error{"cannot create " + bodyFile.filename().string()};
  }
  Transfer t;
  t.onProgress = &options.onProgress;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto &[name, value] : options.headers) {
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
  }
  CURL *c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // The body goes to the file only once the status says it is the content.
  struct Gate {
    Transfer *t;
    std::FILE *file;
    CURL *curl;
  } gate{&t, file.get(), c};
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &gate);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char *data, std::size_t size, std::size_t count, void *user) {
        auto *g = static_cast<Gate *>(user);
        if (g->t->file == nullptr) {
          long status = 0;
          curl_easy_getinfo(g->curl, CURLINFO_RESPONSE_CODE, &status);
          if (status >= 200 && status < 300) {
            g->t->file = g->file;
          }
        }
        return onBody(data, size, count, g->t);
      });
  const CURLcode code = curl_easy_perform(c);
  if (t.writeFailed) {
    return Error{"cannot write " + bodyFile.filename().string()};
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return Error{"download stalled: no data for " + std::to_string(options.stallTimeout.count()) + " s"};
  }
  if (code != CURLE_OK) {
    return Error{std::string("download failed: ") + curl_easy_strerror(code)};
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  if (std::fflush(file.get()) != 0) {
    return Error{"cannot write " + bodyFile.filename().string()};
  }
  return t.response;
}

} // namespace tovik::platform
