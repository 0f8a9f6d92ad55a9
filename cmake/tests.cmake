# The tests of both builds. Every tests/*/CMakeLists.txt line declares one
# test file for the Linux build and the Windows build alike; what differs
# between the two is here and in the test equipment (tests/support): how
# GoogleTest is found, the main the test programs start from, and how ctest
# learns their tests.

# A Linux cross build (cmake/linux-cross.cmake) runs its tests, and the
# programs they start, under its emulator.
set(VEXTINT_TEST_EMULATOR "")
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  set(VEXTINT_TEST_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

if(WIN32)
  set(VEXTINT_PLATFORM_TESTS WINDOWS)
else()
  set(VEXTINT_PLATFORM_TESTS POSIX)
  find_package(GTest REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
  add_library(vextint_test_main INTERFACE)
  target_link_libraries(vextint_test_main INTERFACE GTest::gtest GTest::gtest_main)
endif()

# Every test has a time limit, so that a hang fails in minutes: by
# default a minute, which each test needs only a part of on the slowest
# build it runs in (qemu-user, Wine, the sanitizers) on a 2-core machine.
set(VEXTINT_TEST_TIMEOUT 60)

# vextint_test(NAME SOURCE [POSIX|WINDOWS] [TIMEOUT SECONDS] [RESOURCE_LOCK NAME]
#              LIBRARIES... [NOT_UNDER_QEMU PATTERN...] [NOT_UNDER_WINE PATTERN...]):
# one test program a test file. A test of one platform's own parts, or of what only one
# platform has, names that platform and is left out of the other build.
# TIMEOUT is each test's limit where the default is too short; tests of a
# RESOURCE_LOCK run one at a time, as ctest's property says. The tests
# that NOT_UNDER_QEMU names (GoogleTest patterns) need what qemu-user, the
# emulator of a Linux cross build, does not give, and are not declared
# there; those NOT_UNDER_WINE, the same for the Windows build under Wine.
# Under Wine the list of tests is read when ctest starts, so that the build
# needs no Wine; a disabled test is the part that a test runs in a second
# process of its own program, and no test of its own.
function(vextint_test name source)
  if(ARGV2 MATCHES "^(POSIX|WINDOWS)$" AND NOT ARGV2 STREQUAL VEXTINT_PLATFORM_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 test "" "TIMEOUT;RESOURCE_LOCK" "NOT_UNDER_QEMU;NOT_UNDER_WINE")
  list(REMOVE_ITEM test_UNPARSED_ARGUMENTS POSIX WINDOWS)
  if(NOT test_TIMEOUT)
    set(test_TIMEOUT ${VEXTINT_TEST_TIMEOUT})
  endif()
  set(left_out "*DISABLED_*")
  if(VEXTINT_TEST_EMULATOR)
    list(APPEND left_out ${test_NOT_UNDER_QEMU})
  endif()
  if(WIN32)
    list(APPEND left_out ${test_NOT_UNDER_WINE})
  endif()
  list(JOIN left_out ":" filter)
  set(filter "-${filter}")
  set(properties TIMEOUT ${test_TIMEOUT})
  if(test_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${test_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${test_UNPARSED_ARGUMENTS} vextint_test_main)
  if(WIN32)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
                         PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
                         PROPERTIES ${properties} ENVIRONMENT "VEXTINT_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()

# A libFuzzer target, run by ctest for VEXTINT_FUZZ_SECONDS (20; tools/fuzz
# runs them all for longer): vextint_fuzz(NAME SOURCE LIBRARIES...)
# The run starts from a fixed seed, so that a failure seen once comes
# back on the next run, and replays first the inputs kept in NAME_inputs
# beside the source: every input that once found a fault stays there.
# What the run discovers goes to a corpus in the build tree.
set(VEXTINT_FUZZ_SECONDS 20 CACHE STRING "How long ctest runs each fuzz target")
function(vextint_fuzz name source)
  if(VEXTINT_FUZZ)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARGN})
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${corpus})
    set(kept ${CMAKE_CURRENT_SOURCE_DIR}/${name}_inputs)
    if(NOT IS_DIRECTORY ${kept})
      set(kept "")
    endif()
    add_test(NAME ${name}
             COMMAND ${name} -seed=1 -max_total_time=${VEXTINT_FUZZ_SECONDS} -rss_limit_mb=2048
                     -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${corpus} ${kept})
    # The run, the replay of the corpus first, and room for a 2-core
    # machine that runs several side by side.
    math(EXPR limit "${VEXTINT_FUZZ_SECONDS} * 3 + 60")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
  endif()
endfunction()
