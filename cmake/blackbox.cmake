# Black-box tables run by one runner; set TEST_EMULATOR (or the cross-compiling
# emulator) to run them through qemu or wine.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TELLGAUGE_TEST_HOST "linux" CACHE STRING
  "Host kind the black-box tables assume (linux, windows or wasi)")
set(TELLGAUGE_TEST_WRAPPER "" CACHE STRING
  "Command put in front of every test program when not cross-compiling (a memory checker)")
set(TELLGAUGE_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor on black-box timeouts, for slow wrappers")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _tellgauge_emulator)
elseif(TELLGAUGE_TEST_WRAPPER)
  set(_tellgauge_emulator "${TELLGAUGE_TEST_WRAPPER}")
  # Test executables made after this point (the unit tests) get the wrapper as
  # their emulator, so add_test and gtest discovery run them through it too.
  separate_arguments(CMAKE_CROSSCOMPILING_EMULATOR UNIX_COMMAND "${TELLGAUGE_TEST_WRAPPER}")
else()
  set(_tellgauge_emulator "")
endif()

# tellgauge_blackbox_test(NAME name TARGET target... [TIMEOUT s] [ARGS runner-option...]
#                         [LAUNCHER command...] TABLES file...)
# With several targets, each row names the program that runs it. LAUNCHER
# runs the runner (not the programs) through a command.
function(tellgauge_blackbox_test)
  cmake_parse_arguments(PARSE_ARGV 0 BB "" "NAME;TIMEOUT" "TARGET;TABLES;ARGS;LAUNCHER")
  if(NOT BB_TIMEOUT)
    set(BB_TIMEOUT 20)
  endif()
  math(EXPR BB_TIMEOUT "${BB_TIMEOUT} * ${TELLGAUGE_TEST_TIMEOUT_SCALE}")
  set(programs "")
  foreach(target IN LISTS BB_TARGET)
    list(APPEND programs --program $<TARGET_FILE:${target}>)
  endforeach()
  add_test(NAME ${BB_NAME}
    COMMAND ${BB_LAUNCHER} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/blackbox.py
      ${programs}
      --emulator "${_tellgauge_emulator}"
      --host ${TELLGAUGE_TEST_HOST}
      --timeout ${BB_TIMEOUT}
      ${BB_ARGS}
      ${BB_TABLES})
endfunction()

# Whether the programs run here natively and as built: no emulator, no memory
# checker, no sanitizer (whose frames are larger). Tests of the programs' own
# resource use need that.
if(NOT _tellgauge_emulator AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize"
   AND TELLGAUGE_TEST_HOST STREQUAL "linux")
  set(TELLGAUGE_TEST_NATIVE ON)
else()
  set(TELLGAUGE_TEST_NATIVE OFF)
endif()

# The unit tests' scratch files (tests/scratch.h): WASI's C library has no
# tmpfile and its libc++ no file system library.
if(CMAKE_SYSTEM_NAME STREQUAL "WASI")
  add_library(tellgauge_scratch STATIC ${PROJECT_SOURCE_DIR}/tests/scratch_wasi.cpp)
else()
  add_library(tellgauge_scratch STATIC ${PROJECT_SOURCE_DIR}/tests/scratch_temporary.cpp)
endif()
target_include_directories(tellgauge_scratch PUBLIC ${PROJECT_SOURCE_DIR}/tests)

# tellgauge_unit_test(name target reason): runs the unit test program target.
# A program that needs what WASI lacks (std::filesystem or tmpfile, which
# tests/scratch.h stands in for; exceptions) is not built there, and the test
# says it is skipped, and why.
function(tellgauge_unit_test name target reason)
  if(CMAKE_SYSTEM_NAME STREQUAL "WASI" AND reason)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped on WASI: ${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped on WASI: ")
  else()
    add_test(NAME ${name} COMMAND ${target})
  endif()
endfunction()
