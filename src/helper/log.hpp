#pragma once

#include "common/text.hpp"

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace tovik::helper {

// The local time of day as HH:MM:SS (00 to 23 hours), as every time-stamped line shows it.
[[nodiscard]] std::string timestamp();

// `text` with every control byte (CR, LF, tab, escape, NUL, DEL and the rest of C0) written
// as a visible escape, so bytes from a request can neither forge a line nor reach the
// terminal as a command.
[[nodiscard]] std::string escapeControlBytes(std::string_view text);

// The helper's console: one line per event, flushed at once so a log file or pipe shows
// it while the helper runs. Safe to use from every request thread.
class Log {
public:
  Log(std::ostream &out, std::ostream &err) : out_(out), err_(err) {}

  // Each line's text is written through escapeControlBytes.
  void line(std::string_view text);
  // "[HH:MM:SS] " and the text.
  void stamped(std::string_view text);
  // Faults that end a request without an answer.
  void error(std::string_view text);

private:
  std::mutex mutex_;
  std::ostream &out_;
  std::ostream &err_;
};

} // namespace tovik::helper
