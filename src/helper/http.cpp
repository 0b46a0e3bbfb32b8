#include "helper/http.hpp"

#include "common/product.hpp"
#include "common/text.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace tovik::helper {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && asciiLower(a) == asciiLower(b);
}

std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\v' || line[pos] == '\f')) {
      ++pos;
    }
    const std::size_t start = pos;
    while (pos < line.size() && !(line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\v' || line[pos] == '\f')) {
      ++pos;
    }
    if (pos > start) {
      words.push_back(line.substr(start, pos - start));
    }
  }
  return words;
}

std::string_view stripLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  return line;
}

// "HTTP/1.0" -> {1, 0}; anything else is not a version.
std::optional<std::pair<int, int>> parseVersion(std::string_view version) {
  if (version.rfind("HTTP/", 0) != 0) {
    return std::nullopt;
  }
  version.remove_prefix(5);
  const std::size_t dot = version.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == version.size() || dot > 10 || version.size() - dot > 11) {
    return std::nullopt;
  }
  const auto number = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
  };
  auto major = number(version.substr(0, dot));
  auto minor = number(version.substr(dot + 1));
  if (!major || !minor) {
    return std::nullopt;
  }
  return std::pair{*major, *minor};
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#x27;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string_view explanation(int status) {
  switch (status) {
  case 400:
    return "Bad request syntax or unsupported method";
  case 414:
    return "URI is too long";
  case 431:
    return "The server is unwilling to process the request because its header fields are too large";
  case 501:
    return "Server does not support this operation";
  case 505:
    return "Cannot fulfill request";
  default:
    return "";
  }
}

} // namespace

const std::string *HttpRequest::header(std::string_view name) const {
  for (const auto &[key, value] : headers) {
    if (equalsIgnoringCase(key, name)) {
      return &value;
    }
  }
  return nullptr;
}

ParsedHead parseRequestHead(std::string_view head) {
  ParsedHead parsed;
  const auto fail = [&](int status, std::string message) {
    parsed.errorStatus = status;
    parsed.errorMessage = std::move(message);
    return parsed;
  };

  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t end = head.find('\n', pos);
    end = end == std::string_view::npos ? head.size() : end + 1;
    lines.push_back(head.substr(pos, end - pos));
    pos = end;
  }
  if (lines.empty()) {
    return parsed;
  }
  if (lines[0].size() > kMaxLineLength) {
    return fail(414, "Request-URI Too Long");
  }
  const std::string_view requestLine = stripLineEnd(lines[0]);
  const auto words = splitWords(requestLine);
  if (words.empty()) {
    return parsed;
  }
  if (words.size() != 3) {
    return fail(400, "Bad request syntax ('" + std::string(requestLine) + "')");
  }
  const auto version = parseVersion(words[2]);
  if (!version) {
    return fail(400, "Bad request version ('" + std::string(words[2]) + "')");
  }
  if (version->first >= 2) {
    return fail(505, "Invalid HTTP version (" + std::string(words[2].substr(5)) + ")");
  }

  HttpRequest request;
  request.method = std::string(words[0]);
  request.target = std::string(words[1]);
  request.version = std::string(words[2]);
  // A target of several leading slashes would read as a network path to some clients.
  if (request.target.rfind("//", 0) == 0) {
    const std::size_t first = request.target.find_first_not_of('/');
    request.target.erase(0, (first == std::string::npos ? request.target.size() : first) - 1);
  }

  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].size() > kMaxLineLength) {
      return fail(431, "Line too long");
    }
    const std::string_view line = stripLineEnd(lines[i]);
    // A bare CR or a NUL would end a header line early wherever a value is echoed (the
    // Origin in CORS answers): refuse the request before anything reads it.
    // ref: RFC 9110 section 5.5
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
      return fail(400, "Bad header line (CR, LF or NUL inside it)");
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !request.headers.empty()) {
      request.headers.back().second.append(" ").append(trimAsciiWhitespace(line));
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      continue;
    }
    if (request.headers.size() >= kMaxHeaders) {
      return fail(431, "Too many headers");
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  parsed.request = std::move(request);
  return parsed;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 204:
    return "No Content";
  case 400:
    return "Bad Request";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 413:
    return "Content Too Large";
  case 414:
    return "URI Too Long";
  case 415:
    return "Unsupported Media Type";
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  case 501:
    return "Not Implemented";
  case 503:
    return "Service Unavailable";
  case 505:
    return "HTTP Version Not Supported";
  default:
    return "";
  }
}

std::string httpDate(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss clock(seconds - day);
  static constexpr std::array<const char *, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", kWeekdays[weekday(day).c_encoding()],
                static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return text;
}

std::string responseStart(int status, std::chrono::system_clock::time_point now) {
  return "HTTP/1.0 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\nServer: AI-Sayvo/" +
         std::string(kVersionText) + "\r\nDate: " + httpDate(now) + "\r\n";
}

std::string errorResponse(int status, std::string_view message, std::chrono::system_clock::time_point now) {
  const std::string body = "<!DOCTYPE HTML>\n<html lang=\"en\">\n    <head>\n        <meta charset=\"utf-8\">\n"
                           "        <title>Error response</title>\n    </head>\n    <body>\n"
                           "        <h1>Error response</h1>\n        <p>Error code: " +
                           std::to_string(status) + "</p>\n        <p>Message: " + htmlEscape(message) +
                           ".</p>\n        <p>Error code explanation: " + std::to_string(status) + " - " +
                           std::string(explanation(status)) + ".</p>\n    </body>\n</html>\n";
  return responseStart(status, now) + "Connection: close\r\nContent-Type: text/html;charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace tovik::helper
