# Compiler settings shared by every first-party target.
add_library(tovik_options INTERFACE)
target_compile_options(tovik_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Werror)

if(TOVIK_SANITIZE)
  target_compile_options(tovik_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tovik_options INTERFACE -fsanitize=address,undefined)
endif()

if(WIN32)
  target_compile_definitions(tovik_options INTERFACE UNICODE _UNICODE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_options(tovik_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# tovik_link_system_headers(<target> <folder>...)
# mingw does not search /usr/include: a header-only library's folder (say
# /usr/include/boost) is reached through a link of the same name in a folder of the
# target's own, so no other system header leaks into the Windows build. Elsewhere the
# folders are on the compiler's path already and nothing is done.
function(tovik_link_system_headers target)
  if(NOT WIN32)
    return()
  endif()
  set(links "${CMAKE_CURRENT_BINARY_DIR}/header-only")
  file(MAKE_DIRECTORY "${links}")
  foreach(header_dir ${ARGN})
    get_filename_component(link_name "${header_dir}" NAME)
    if(NOT EXISTS "${links}/${link_name}")
      file(CREATE_LINK "${header_dir}" "${links}/${link_name}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} SYSTEM PUBLIC "${links}")
endfunction()

# tovik_add_program(<name> [GUI] [WIDE_ENTRY] SOURCES ... [LIBS ...] [OUTPUT_NAME <file name>])
# GUI: no console window on Windows (entry wWinMain). WIDE_ENTRY: a console program whose
# Windows entry is wmain.
function(tovik_add_program name)
  cmake_parse_arguments(ARG "GUI;WIDE_ENTRY" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tovik_options ${ARG_LIBS})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME "${ARG_OUTPUT_NAME}")
  endif()
  if(NOT WIN32)
    # Libraries the package carries (oneDNN) sit in lib/ beside the programs. An RPATH,
    # unlike a RUNPATH, also serves the libraries those libraries load.
    set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN/lib")
    target_link_options(${name} PRIVATE -Wl,--disable-new-dtags)
  endif()
  if(WIN32 AND ARG_GUI)
    target_link_options(${name} PRIVATE -mwindows -municode)
  elseif(WIN32 AND ARG_WIDE_ENTRY)
    target_link_options(${name} PRIVATE -municode)
  endif()
endfunction()
