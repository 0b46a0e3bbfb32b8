#include "https_test_server.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <istream>
#include <random>
#include <stdexcept>
#include <thread>

namespace tovik::tray::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

struct KeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertificateFree {
  void operator()(X509 *c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void addExtension(X509 *certificate, int nid, const char *value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) {
    throw std::runtime_error("cannot make a certificate extension");
  }
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A fresh P-256 key and a self-signed certificate for 127.0.0.1, valid from an hour ago
// for a day.
std::pair<Key, Certificate> makeCertificate() {
  Key key(EVP_EC_gen("P-256"));
  Certificate certificate(X509_new());
  if (!key || !certificate) {
    throw std::runtime_error("cannot make a test certificate");
  }
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), static_cast<long>(std::random_device{}() & 0x7FFFFFFF));
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME *name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Tovik update test"), -1,
                             -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign the test certificate");
  }
  return {std::move(key), std::move(certificate)};
}

std::string lower(std::string text) {
  for (char &c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return text;
}

} // namespace

class HttpsTestServer::Impl {
public:
  explicit Impl(const std::filesystem::path &certificateFile)
      : tls_(asio::ssl::context::tls_server), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    auto [key, certificate] = makeCertificate();
    {
      std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(certificateFile.string().c_str(), "w"), &BIO_free);
      if (!out || PEM_write_bio_X509(out.get(), certificate.get()) == 0) {
        throw std::runtime_error("cannot write the test certificate");
      }
    }
    SSL_CTX_use_certificate(tls_.native_handle(), certificate.get());
    SSL_CTX_use_PrivateKey(tls_.native_handle(), key.get());
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;

  ~Impl() {
    stopping_ = true;
    // Wakes the blocking accept.
    boost::system::error_code ignored;
    tcp::socket knock(io_);
    knock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ignored);
    thread_.join();
  }

  void route(const std::string &path, std::function<TestResponse(const TestRequest &)> answer) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(answer);
  }

  void afterEachPiece(const std::string &path, std::function<void(std::size_t)> hook) {
    std::lock_guard lock(mutex_);
    pieceHooks_[path] = std::move(hook);
  }

  std::vector<TestRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  [[nodiscard]] unsigned short port() const { return port_; }

private:
  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) {
        continue;
      }
      handle(std::move(socket));
    }
  }

  void handle(tcp::socket socket) {
    boost::system::error_code error;
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
    stream.handshake(asio::ssl::stream_base::server, error);
    if (error) {
      return; // a client that did not trust us, or the wake-up knock
    }
    asio::streambuf buffer;
    asio::read_until(stream, buffer, "\r\n\r\n", error);
    if (error) {
      return;
    }
    std::istream in(&buffer);
    TestRequest request;
    std::string method;
    std::string version;
    in >> method >> request.target >> version;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && line != "\r") {
      const auto colon = line.find(':');
      if (colon == std::string::npos) {
        continue;
      }
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (!value.empty() && value.back() == '\r') {
        value.pop_back();
      }
      request.headers[lower(line.substr(0, colon))] = value;
    }
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::function<TestResponse(const TestRequest &)> answer;
    std::function<void(std::size_t)> afterPiece;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (auto found = routes_.find(path); found != routes_.end()) {
        answer = found->second;
      }
      if (auto found = pieceHooks_.find(path); found != pieceHooks_.end()) {
        afterPiece = found->second;
      }
    }
    TestResponse response = answer ? answer(request) : TestResponse{404, "Not Found", {}, "not here"};
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto &[name, value] : response.headers) {
      head += name + ": " + value + "\r\n";
    }
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    asio::write(stream, asio::buffer(head), error);
    // In pieces, so a client that stops reading part-way is not answered in one go.
    constexpr std::size_t kPiece = 16 * 1024;
    for (std::size_t at = 0; !error && at < response.body.size(); at += kPiece) {
      const std::size_t size = std::min(kPiece, response.body.size() - at);
      asio::write(stream, asio::buffer(response.body.data() + at, size), error);
      if (!error && afterPiece) {
        afterPiece(at + size);
      }
    }
    stream.shutdown(error);
  }

  asio::io_context io_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::function<TestResponse(const TestRequest &)>> routes_;
  std::map<std::string, std::function<void(std::size_t)>> pieceHooks_;
  std::vector<TestRequest> requests_;
};

HttpsTestServer::HttpsTestServer(const std::filesystem::path &folder) : certificateFile_(folder / "test-ca.pem") {
  impl_ = std::make_unique<Impl>(certificateFile_);
}

HttpsTestServer::~HttpsTestServer() = default;

void HttpsTestServer::route(const std::string &path, std::function<TestResponse(const TestRequest &)> answer) {
  impl_->route(path, std::move(answer));
}

void HttpsTestServer::serve(const std::string &path, TestResponse response) {
  impl_->route(path, [response](const TestRequest &) { return response; });
}

void HttpsTestServer::afterEachPiece(const std::string &path, std::function<void(std::size_t)> hook) {
  impl_->afterEachPiece(path, std::move(hook));
}

std::string HttpsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port()) + std::string(path);
}

std::vector<TestRequest> HttpsTestServer::requests() {
  return impl_->requests();
}

int HttpsTestServer::count(std::string_view path) {
  int n = 0;
  for (const auto &request : impl_->requests()) {
    if (request.target.substr(0, request.target.find('?')) == path) {
      ++n;
    }
  }
  return n;
}

} // namespace tovik::tray::testing
