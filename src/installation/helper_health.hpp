#pragma once

#include <chrono>
#include <filesystem>

namespace tovik::installation {

// Whether GET http://127.0.0.1:<port>/health answers, within `limit`, with "service"
// "AI Sayvo". `scratch` is a file the answer is written to.
[[nodiscard]] bool helperAnswers(unsigned short port, std::chrono::seconds limit, const std::filesystem::path &scratch);

} // namespace tovik::installation
