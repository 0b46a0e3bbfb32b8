#include "platform/http_get.hpp"

#include "platform/win32/wide.hpp"

#include <winhttp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace tovik::platform {

namespace {

class InternetHandle {
public:
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  InternetHandle(const InternetHandle &) = delete;
  InternetHandle &operator=(const InternetHandle &) = delete;
  ~InternetHandle() {
    if (h_ != nullptr) {
      WinHttpCloseHandle(h_);
    }
  }
  [[nodiscard]] HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

private:
  HINTERNET h_;
};

// The system's message table has no text for WinHTTP's own codes: the common ones by name.
std::string winHttpErrorText(DWORD code) {
  switch (code) {
  case ERROR_WINHTTP_TIMEOUT:
    return "the operation timed out";
  case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    return "the server name could not be resolved";
  case ERROR_WINHTTP_CANNOT_CONNECT:
    return "could not connect to the server";
  case ERROR_WINHTTP_CONNECTION_ERROR:
    return "the connection was reset";
  case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    return "the secure channel could not be set up";
  case ERROR_WINHTTP_SECURE_FAILURE:
    return "the server's certificate is not trusted or not valid for this address";
  case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    return "the server's response could not be read";
  default:
    return win32::errorText(code);
  }
}

Error lastError(std::string_view what) {
  const DWORD code = GetLastError();
  return Error{"download failed: " + std::string(what) + ": " + winHttpErrorText(code)};
}

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

} // namespace

namespace detail {

Result<HttpResponse> httpExchange(const std::string &url, const std::filesystem::path &bodyFile,
                                  const HttpGetOptions &options, std::chrono::milliseconds timeout) {
  if (!options.extraTrustedCertificates.empty()) {
    return Error{"extra trusted certificates are not supported here: windows trusts its certificate store"};
  }
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  const bool limited = timeout.count() > 0;
  auto timedOut = [&] { return limited && Clock::now() - started >= timeout; };
  std::wstring wideUrl = win32::toWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) {
    return Error{"download failed: not an http address: " + url};
  }
  if ((parts.nScheme != INTERNET_SCHEME_HTTP || options.httpsOnly) && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return Error{"download failed: not an http address: " + url};
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) {
    path = L"/";
  }

  // WinHTTP sends its own User-Agent: one given by the caller takes its place.
  std::wstring agent = L"Tovik-AI-Sayvo";
  for (const auto &[name, value] : options.headers) {
    if (_stricmp(name.c_str(), "user-agent") == 0) {
      agent = win32::toWide(value);
    }
  }
  InternetHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    return lastError("open");
  }
  int connectMs = static_cast<int>(options.connectTimeout.count() * 1000);
  int stallMs = static_cast<int>(options.stallTimeout.count() * 1000);
  if (limited) {
    // WinHTTP's limits are per step; the whole is checked between reads below.
    connectMs = std::min<int>(connectMs, static_cast<int>(timeout.count()));
    stallMs = std::min<int>(stallMs, static_cast<int>(timeout.count()));
  }
  WinHttpSetTimeouts(session.get(), connectMs, connectMs, stallMs, stallMs);
  InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) {
    return lastError("connect");
  }
  InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    return lastError("request");
  }
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
  std::wstring extra;
  for (const auto &[name, value] : options.headers) {
    if (_stricmp(name.c_str(), "user-agent") != 0) {
      extra += win32::toWide(name + ": " + value + "\r\n");
    }
  }
  const bool resuming = options.resumeFrom > 0;
  if (resuming) {
    extra += win32::toWide("Range: " + rangeHeader(options.resumeFrom) + "\r\n");
  }
  if (!WinHttpSendRequest(request.get(), extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                          extra.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    if (GetLastError() == ERROR_WINHTTP_TIMEOUT && timedOut()) {
      return Error{std::string(kTimedOut)};
    }
    return lastError("send");
  }
  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return lastError("status");
  }
  response.status = static_cast<long>(status);
  size = 0;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (size > 0) {
    std::wstring reason(size / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason.data(),
                            &size, WINHTTP_NO_HEADER_INDEX)) {
      reason.resize(size / sizeof(wchar_t));
      response.reason = trim(win32::toUtf8(reason));
    }
  }
  size = 0;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                          &size, WINHTTP_NO_HEADER_INDEX)) {
    raw.resize(size / sizeof(wchar_t));
    const std::string text = win32::toUtf8(raw);
    std::size_t start = text.find("\r\n"); // past the status line
    while (start != std::string::npos && start + 2 < text.size()) {
      const std::size_t end = text.find("\r\n", start + 2);
      const std::string_view line =
          std::string_view(text).substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
      const auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        response.headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
      }
      start = end;
    }
  }

  // A resumed download's kept bytes stay untouched unless the answer is the content.
  const bool appending = resuming && status == 206;
  if (appending && !rangeStartsAt(response, options.resumeFrom)) {
    return Error{"the server resumed the download at another offset than asked"};
  }
  if (resuming && (status < 200 || status >= 300)) {
    return response;
  }
  std::ofstream out(bodyFile, std::ios::binary | (appending ? std::ios::app : std::ios::trunc));
  if (!out) {
    return Error{"cannot create " + bodyFile.filename().string()};
  }
  if (status < 200 || status >= 300) {
    return response;
  }
  if (appending) {
    response.bodyBytes = options.resumeFrom;
  }
  std::vector<char> buffer(1 << 16);
  auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(); };
  for (;;) {
    DWORD got = 0;
    if (cancelled()) {
      return Error{std::string(kCancelled)};
    }
    if (timedOut()) {
      return Error{std::string(kTimedOut)};
    }
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      if (GetLastError() == ERROR_WINHTTP_TIMEOUT && timedOut()) {
        return Error{std::string(kTimedOut)};
      }
      if (GetLastError() == ERROR_WINHTTP_TIMEOUT) {
        return Error{"download stalled: no data for " + std::to_string(options.stallTimeout.count()) + " s"};
      }
      return lastError("read");
    }
    if (got == 0) {
      break;
    }
    if (cancelled()) {
      return Error{std::string(kCancelled)};
    }
    if (options.maxBodyBytes != 0 && response.bodyBytes + got > options.maxBodyBytes) {
      return Error{std::string(kResponseTooLarge) + std::to_string(options.maxBodyBytes) + " bytes"};
    }
    if (!out.write(buffer.data(), got)) {
      return Error{"cannot write " + bodyFile.filename().string()};
    }
    response.bodyBytes += got;
    if (options.onData) {
      options.onData(std::span<const std::byte>(reinterpret_cast<const std::byte *>(buffer.data()), got));
    }
    if (options.onProgress) {
      options.onProgress(response);
    }
  }
  out.flush();
  if (!out) {
    return Error{"cannot write " + bodyFile.filename().string()};
  }
  return response;
}

} // namespace detail

} // namespace tovik::platform
