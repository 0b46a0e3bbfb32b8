#include "installation/helper_health.hpp"

#include "common/product.hpp"
#include "platform/files.hpp"
#include "platform/http_get.hpp"

#include <nlohmann/json.hpp>

namespace tovik::installation {

bool helperAnswers(unsigned short port, std::chrono::seconds limit, const std::filesystem::path &scratch) {
  platform::HttpGetOptions options;
  options.connectTimeout = limit;
  options.stallTimeout = limit;
  auto answer = platform::httpGet("http://" + std::string(kHelperHost) + ":" + std::to_string(port) + "/health",
                                  scratch, options);
  if (!answer || answer->status != 200) {
    return false;
  }
  auto body = platform::readFilePrefix(scratch, 64 * 1024);
  if (!body) {
    return false;
  }
  const auto json = nlohmann::json::parse(body.value(), nullptr, /*allow_exceptions=*/false);
  return json.is_object() && json.contains("service") && json["service"].is_string() &&
         json["service"].get<std::string>() == kServiceName;
}

} // namespace tovik::installation
