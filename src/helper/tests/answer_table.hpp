#pragma once

// The helper's tests check many requests of one kind against their exact answers; this is
// that table and its loop, shared by the in-process and the whole-program tests.
#include "support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

namespace tovik::helper::testing_support {

struct PostCase {
  std::string headers; // extra header lines, each ending in CR LF
  std::string body;
  int status;
  std::string answer; // the exact body; empty checks the status only
};

// Posts each case to `target`, checks its status and answer, then runs `afterEach` (for
// properties that must hold whatever the request was).
inline void expectPostAnswers(unsigned short port, const std::string &target, std::span<const PostCase> cases,
                              const std::function<void()> &afterEach = {}) {
  for (const PostCase &c : cases) {
    const auto response = roundTrip(port, request("POST", target, port, c.headers, c.body));
    EXPECT_EQ(response.status, c.status) << c.headers << c.body.substr(0, 40);
    if (!c.answer.empty()) {
      EXPECT_EQ(response.body, c.answer) << c.headers << c.body.substr(0, 40);
    }
    if (afterEach) {
      afterEach();
    }
  }
}

} // namespace tovik::helper::testing_support
