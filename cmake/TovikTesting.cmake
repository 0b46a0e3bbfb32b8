# GoogleTest is built from Debian's sources with our own compiler and flags, so the
# same test code links on Linux (sanitizers included) and in the mingw-w64 build.
set(TOVIK_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${TOVIK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gmock)
  if(TOVIK_SANITIZE)
    target_compile_options(${lib} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
  endif()
endforeach()

add_library(tovik_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(tovik_test_main PUBLIC gtest gmock tovik_options)
target_include_directories(tovik_test_main PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)

# The time limit (300 s unless given) and labels of one test; every test of the Windows build
# also carries "wine", since it runs under Wine.
function(tovik_test_limits test timeout labels)
  if(NOT timeout)
    set(timeout 300)
  endif()
  if(CMAKE_CROSSCOMPILING)
    list(APPEND labels wine)
    list(REMOVE_DUPLICATES labels)
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout} LABELS "${labels}")
endfunction()

# tovik_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One ctest entry per test program; in the Windows build ctest runs it under Wine
# through CMAKE_CROSSCOMPILING_EMULATOR.
function(tovik_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tovik_test_main ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  tovik_test_limits(${name} "${ARG_TIMEOUT}" "${ARG_LABELS}")
  tovik_no_session_speech_dispatcher(${name})
endfunction()

# A speech worker or tray a test starts asks speech-dispatcher for voices: never the user's
# session daemon, and none is started for it. A test that wants one starts its own.
function(tovik_no_session_speech_dispatcher test)
  if(NOT WIN32)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "SPEECHD_ADDRESS=unix_socket:${CMAKE_BINARY_DIR}/test-output/no-speech-dispatcher.sock")
  endif()
endfunction()

# tovik_add_script_test(<name> SCRIPT <file.py> [ARGS ...] [XVFB] [HELPER_PORT] [LABELS ...]
#                       [TIMEOUT s] [FIXTURES ...] [ENVIRONMENT ...])
# One ctest entry for a Python test script, run by the build's one Python with the desktop
# tests' shared module (tests/end_to_end/desktop.py) on its PYTHONPATH. The script finds in its
# environment this build's version (TOVIK_VERSION, TOVIK_BUILD_NUMBER) and its output folder,
# build/<preset>/test-output/<name>, where its screenshots go (TOVIK_TEST_OUTPUT).
# XVFB: on a private X display with a window manager and a session bus (with_xvfb.sh).
# HELPER_PORT: it runs a helper on 127.0.0.1:5055, so never beside another test that does.
# Exit status 77 is a skip: what the machine lacks (Wine's session, Xvfb), never a part of the
# product. A helper it starts fetches a missing speech model in the background: unless the test
# serves a hub of its own, the hub is a closed local port, never the public one.
function(tovik_add_script_test name)
  cmake_parse_arguments(ARG "XVFB;HELPER_PORT" "SCRIPT;TIMEOUT" "ARGS;LABELS;FIXTURES;ENVIRONMENT" ${ARGN})
  cmake_path(ABSOLUTE_PATH ARG_SCRIPT BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  set(command "${Python3_EXECUTABLE}" "${ARG_SCRIPT}" ${ARG_ARGS})
  if(ARG_XVFB)
    list(PREPEND command bash "${PROJECT_SOURCE_DIR}/tests/end_to_end/with_xvfb.sh")
  endif()
  add_test(NAME ${name} COMMAND ${command})
  tovik_test_limits(${name} "${ARG_TIMEOUT}" "${ARG_LABELS}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(ARG_HELPER_PORT)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK tovik_helper_port_5055)
  endif()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/end_to_end" "HF_ENDPOINT=http://127.0.0.1:9"
    "TOVIK_VERSION=${TOVIK_VERSION_TEXT}" "TOVIK_BUILD_NUMBER=${TOVIK_BUILD_NUMBER}"
    "TOVIK_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output/${name}" ${ARG_ENVIRONMENT})
  tovik_no_session_speech_dispatcher(${name})
endfunction()
