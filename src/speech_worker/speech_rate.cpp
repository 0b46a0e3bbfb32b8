#include "speech_worker/speech_rate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tovik::speech {

namespace {

constexpr int kSapiSlowest = -10;
constexpr int kSapiFastest = 10;
constexpr double kSapiStepsPerTripling = 10.0;
constexpr double kNormalWordsPerMinute = 175.0;
constexpr int kMinWordsPerMinute = 80;
constexpr int kMaxWordsPerMinute = 450;
constexpr int kSpeechDispatcherSlowest = -100;
constexpr int kSpeechDispatcherFastest = 100;
constexpr double kSpeechDispatcherStepsPerTripling = 100.0;
constexpr double kSpeechDispatcherStepsPerSapiStep = 10.0;

} // namespace

int sapiRate(int baseRate, double speed) {
  const double steps = kSapiStepsPerTripling * std::log(speed) / std::log(3.0);
  const long rounded = std::lround(static_cast<double>(baseRate) + steps);
  return static_cast<int>(std::clamp<long>(rounded, kSapiSlowest, kSapiFastest));
}

int espeakWordsPerMinute(int baseRate, double speed) {
  const double wpm = kNormalWordsPerMinute * std::pow(3.0, baseRate / kSapiStepsPerTripling) * speed;
  return std::clamp(static_cast<int>(std::lround(wpm)), kMinWordsPerMinute, kMaxWordsPerMinute);
}

int speechDispatcherRate(int baseRate, double speed) {
  const double steps = kSpeechDispatcherStepsPerTripling * std::log(speed) / std::log(3.0);
  const long rounded = std::lround(static_cast<double>(baseRate) * kSpeechDispatcherStepsPerSapiStep + steps);
  return static_cast<int>(std::clamp<long>(rounded, kSpeechDispatcherSlowest, kSpeechDispatcherFastest));
}

std::optional<double> parseSpeed(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < kMinSpeed ||
      value > kMaxSpeed) {
    return std::nullopt;
  }
  return value;
}

std::string speedArgument(double speed) {
  char buffer[32] = {};
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, speed, std::chars_format::fixed, 2);
  std::string text = error == std::errc() ? std::string(buffer, end) : std::string("1");
  // "1.50" -> "1.5", "2.00" -> "2": the shortest form a person reads in a log.
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  return text;
}

} // namespace tovik::speech
