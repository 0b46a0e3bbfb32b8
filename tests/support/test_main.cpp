#include <gtest/gtest.h>

#include <cstdlib> // setenv

#ifdef _WIN32
#include <windows.h>

namespace {
// Wine reports a crashed program with a random exit status; a fixed one keeps ctest honest.
LONG WINAPI exitOnCrash(EXCEPTION_POINTERS * /*info*/) {
  ::ExitProcess(3);
}
} // namespace
#endif

// A helper a test starts fetches its speech model in the background: from nowhere (a
// closed loopback port) unless the test names its own hub, never from the public one.
void keepTestsOffThePublicModelHub() {
  constexpr const char *kNowhere = "http://127.0.0.1:9";
#ifdef _WIN32
  if (::GetEnvironmentVariableA("HF_ENDPOINT", nullptr, 0) == 0) {
    ::SetEnvironmentVariableA("HF_ENDPOINT", kNowhere);
  }
#else
  ::setenv("HF_ENDPOINT", kNowhere, 0);
#endif
}

int main(int argc, char **argv) {
  keepTestsOffThePublicModelHub();
#ifdef _WIN32
  ::SetUnhandledExceptionFilter(exitOnCrash);
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
