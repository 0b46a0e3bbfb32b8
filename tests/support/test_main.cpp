#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

namespace {
// Wine reports a crashed program with a random exit status; a fixed one keeps ctest honest.
LONG WINAPI exitOnCrash(EXCEPTION_POINTERS * /*info*/) {
  ::ExitProcess(3);
}
} // namespace
#endif

int main(int argc, char **argv) {
#ifdef _WIN32
  ::SetUnhandledExceptionFilter(exitOnCrash);
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
