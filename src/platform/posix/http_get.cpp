#include "platform/http_get.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include <unistd.h>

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
  const HttpGetOptions *options = nullptr;
  std::FILE *file = nullptr;
  bool writeFailed = false;
  bool tooLarge = false;
  bool wrongRange = false;
  bool cancelled = false;
};

bool cancelRequested(const HttpGetOptions &options) {
  return options.cancel != nullptr && options.cancel->load();
}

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
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line (after a 100 Continue, or a proxy's answer): the headers start over.
    t->response.headers.clear();
    const auto code = line.find(' ');
    const auto phrase = code == std::string_view::npos ? std::string_view::npos : line.find(' ', code + 1);
    t->response.reason = phrase == std::string_view::npos ? std::string() : trim(line.substr(phrase + 1));
    return size * count;
  }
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
  if (cancelRequested(*t->options)) {
    t->cancelled = true;
    return 0;
  }
  if (t->file == nullptr) {
    return n; // a redirect or error body: not kept
  }
  const std::uint64_t limit = t->options->maxBodyBytes;
  if (limit != 0 && t->response.bodyBytes + n > limit) {
    t->tooLarge = true;
    return 0;
  }
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->writeFailed = true;
    return 0;
  }
  t->response.bodyBytes += n;
  if (t->options->onData) {
    t->options->onData(std::span<const std::byte>(reinterpret_cast<const std::byte *>(data), n));
  }
  if (t->options->onProgress) {
    t->options->onProgress(t->response);
  }
  return n;
}

// Adds the certificates of a PEM file to the connection's store, beside the system's.
CURLcode addTrustedCertificates(CURL * /*curl*/, void *sslContext, void *file) {
  X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslContext));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(static_cast<const char *>(file), "r"), &BIO_free);
  if (!bio) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  int added = 0;
  while (X509 *certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
    ++added;
  }
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

namespace detail {

Result<HttpResponse> httpExchange(const std::string &url, const std::filesystem::path &bodyFile,
                                  const HttpGetOptions &options, std::chrono::milliseconds timeout) {
  globalInit();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    return Error{"cannot start an http transfer"};
  }
  // A resumed download's kept bytes stay untouched until the answer says what to do with them.
  const bool resuming = options.resumeFrom > 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(bodyFile.c_str(), resuming ? "ab" : "wb"));
  if (!file) {
    return Error{"cannot create " + bodyFile.filename().string()};
  }
  Transfer t;
  t.options = &options;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto &[name, value] : options.headers) {
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
  }
  if (resuming) {
    headers.reset(curl_slist_append(headers.release(), ("Range: " + rangeHeader(options.resumeFrom)).c_str()));
  }
  const std::string trustFile = options.extraTrustedCertificates.string();
  CURL *c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.httpsOnly ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count()));
  if (timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  }
  if (!trustFile.empty()) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &addTrustedCertificates);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, trustFile.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // The body goes to the file only once the status says it is the content.
  struct Gate {
    Transfer *t;
    std::FILE *file;
    CURL *curl;
    std::uint64_t resumeFrom;
  } gate{&t, file.get(), c, options.resumeFrom};
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &gate);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char *data, std::size_t size, std::size_t count, void *user) {
        auto *g = static_cast<Gate *>(user);
        if (g->t->file == nullptr) {
          long status = 0;
          curl_easy_getinfo(g->curl, CURLINFO_RESPONSE_CODE, &status);
          if (status >= 200 && status < 300) {
            if (g->resumeFrom > 0 && status == 206) {
              if (!rangeStartsAt(g->t->response, g->resumeFrom)) {
                g->t->wrongRange = true;
                return std::size_t{0};
              }
              g->t->response.bodyBytes = g->resumeFrom;
            } else if (g->resumeFrom > 0 && ftruncate(fileno(g->file), 0) != 0) {
              g->t->writeFailed = true;
              return std::size_t{0};
            }
            g->t->file = g->file;
          }
        }
        return onBody(data, size, count, g->t);
      });
  if (options.cancel != nullptr) {
    // Called at least once a second, so a stalled transfer is stopped too.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(
        c, CURLOPT_XFERINFOFUNCTION, +[](void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
          auto *transfer = static_cast<Transfer *>(user);
          if (cancelRequested(*transfer->options)) {
            transfer->cancelled = true;
            return 1;
          }
          return 0;
        });
  }
  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(c);
  if (t.cancelled) {
    return Error{std::string(kCancelled)};
  }
  if (t.tooLarge) {
    return Error{std::string(kResponseTooLarge) + std::to_string(options.maxBodyBytes) + " bytes"};
  }
  if (t.writeFailed) {
    return Error{"cannot write " + bodyFile.filename().string()};
  }
  if (t.wrongRange) {
    return Error{"the server resumed the download at another offset than asked"};
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    if (timeout.count() > 0 && std::chrono::steady_clock::now() - started >= timeout) {
      return Error{std::string(kTimedOut)};
    }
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

} // namespace detail

} // namespace tovik::platform
