#include "tray/model_status.hpp"

#include "tray/helper_client.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovik::tray {

std::string modelStatusText(std::string_view healthBody) {
  const auto parsed = nlohmann::json::parse(healthBody, nullptr, false);
  if (!parsed.is_object()) {
    return {};
  }
  const auto model = parsed.find("model");
  if (model == parsed.end() || !model->is_object()) {
    return {};
  }
  const std::string state = model->value("state", std::string());
  if (state != "downloading" && state != "failed") {
    return {};
  }
  const auto percent = model->find("percent");
  if (state == "downloading" && percent != model->end() && percent->is_number_integer()) {
    return "Downloading speech model: " + std::to_string(std::clamp(percent->get<int>(), 0, 100)) + " %";
  }
  return state == "downloading" ? "Downloading speech model..." : "Speech model: waiting to download";
}

HelperHealth helperHealth(unsigned short port, std::chrono::milliseconds timeout) {
  HelperHealth health;
  // A status line that arrived counts even when the rest did not: the helper runs.
  const auto answer = loopbackRequest(port, "GET", "/health", {}, timeout);
  health.running = answer && answer->status == 200;
  if (health.running) {
    health.modelStatus = modelStatusText(answer->body);
  }
  return health;
}

} // namespace tovik::tray
