#pragma once

#include "platform/environment.hpp"

#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace tovik::launcher::testing {

// Sets a variable of this process (and so of every child it starts) for one scope.
class ScopedEnvironment {
public:
  ScopedEnvironment(std::string name, const std::string &value)
      : name_(std::move(name)), previous_(platform::environmentVariable(name_)) {
    set(value);
  }
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
  ~ScopedEnvironment() {
    if (previous_) {
      set(*previous_);
    } else {
      unset();
    }
  }

private:
#ifdef _WIN32
  static std::wstring wide(const std::string &utf8) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), size);
    out.resize(out.empty() ? 0 : out.size() - 1);
    return out;
  }
  void set(const std::string &value) {
    ::SetEnvironmentVariableW(wide(name_).c_str(), wide(value).c_str());
  }
  void unset() {
    ::SetEnvironmentVariableW(wide(name_).c_str(), nullptr);
  }
#else
  void set(const std::string &value) {
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  void unset() {
    ::unsetenv(name_.c_str());
  }
#endif

  std::string name_;
  std::optional<std::string> previous_;
};

} // namespace tovik::launcher::testing
