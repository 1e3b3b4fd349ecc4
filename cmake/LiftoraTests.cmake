# SPDX-License-Identifier: GPL-3.0-or-later
# The test programs (tests/): GoogleTest, run by ctest.
enable_testing()

# Every test has a time limit, sized to what it needs with room to spare: a hang fails that test,
# with what it printed, instead of stalling the run until CI gives up on it. A slower runner (an
# emulator) scales every limit by one factor; the tests' own limits on the programs they start
# scale with it (LIFTORA_TEST_TIME_SCALE in their environment, read by tests/TestProcess.h).
if (CMAKE_CROSSCOMPILING_EMULATOR)
    set (default_scale 4)
else()
    set (default_scale 1)
endif()
set (LIFTORA_TEST_TIME_SCALE ${default_scale} CACHE STRING "Factor on every test's time limit (4 by default under an emulator)")
if (NOT LIFTORA_TEST_TIME_SCALE MATCHES "^[1-9][0-9]*$")
    message (FATAL_ERROR "LIFTORA_TEST_TIME_SCALE must be a whole number from 1, not '${LIFTORA_TEST_TIME_SCALE}'")
endif()

# liftora_test_timeout (<seconds> <test>...): the limit of tests added with add_test. A directory
# that sets one checks, once it is read, that each of its tests has one.
function (liftora_test_timeout seconds)
    math (EXPR limit "${seconds} * ${LIFTORA_TEST_TIME_SCALE}")
    set_tests_properties (${ARGN} PROPERTIES TIMEOUT ${limit})
    set_property (TEST ${ARGN} APPEND PROPERTY ENVIRONMENT LIFTORA_TEST_TIME_SCALE=${LIFTORA_TEST_TIME_SCALE})
    get_property (checked DIRECTORY PROPERTY liftora_timeouts_checked)
    if (NOT checked)
        set_property (DIRECTORY PROPERTY liftora_timeouts_checked ON)
        cmake_language (DEFER CALL liftora_require_test_timeouts)
    endif()
endfunction()

function (liftora_require_test_timeouts)
    get_property (tests DIRECTORY PROPERTY TESTS)
    set (unbounded)
    foreach (test IN LISTS tests)
        get_test_property (${test} TIMEOUT limit)
        if (NOT limit)
            list (APPEND unbounded ${test})
        endif()
    endforeach()
    if (unbounded)
        message (FATAL_ERROR "Tests without a time limit: ${unbounded} (give each one with liftora_test_timeout)")
    endif()
endfunction()

# liftora_discover_tests (<target> <seconds>): each test of a GoogleTest program as a ctest test,
# each limited to <seconds>.
function (liftora_discover_tests target seconds)
    math (EXPR limit "${seconds} * ${LIFTORA_TEST_TIME_SCALE}")
    math (EXPR discovery "60 * ${LIFTORA_TEST_TIME_SCALE}")
    gtest_discover_tests (${target} DISCOVERY_TIMEOUT ${discovery}
        PROPERTIES TIMEOUT ${limit} ENVIRONMENT LIFTORA_TEST_TIME_SCALE=${LIFTORA_TEST_TIME_SCALE})
endfunction()

# What ctest would run, tests found in the programs included: a test without a limit fails here.
function (liftora_add_timeout_check)
    add_test (NAME Tests.EachHasATimeLimit
        COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -P "${PROJECT_SOURCE_DIR}/cmake/CheckTestTimeouts.cmake")
    liftora_test_timeout (60 Tests.EachHasATimeLimit)
endfunction()

# Where the suite runs as CI runs it (the test command, or CI set), a test whose tool is missing is
# a configure error: a run of fewer tests must not read as a full pass.
if ("$ENV{CI}")
    set (require_default ON)
else()
    set (require_default OFF)
endif()
option (LIFTORA_REQUIRE_ALL_TESTS "Fail to configure when a tool some tests need is missing" ${require_default})
function (liftora_tests_left_out reason)
    if (LIFTORA_REQUIRE_ALL_TESTS)
        message (FATAL_ERROR "${reason} (LIFTORA_REQUIRE_ALL_TESTS is ON)")
    endif()
    message (STATUS "${reason}")
endfunction()

if (NOT WIN32) # the Windows build compiles Debian's GoogleTest sources itself (tests/windows)
    find_package (GTest REQUIRED)
    include (GoogleTest)
endif()

# A GoogleTest program over the plug-in's shared code, with the tests' main(), which starts JUCE's
# message manager that parameter trees and components expect.
function (liftora_add_test_program target)
    add_executable (${target})
    liftora_add_sources (${target} "${PROJECT_SOURCE_DIR}/tests/main.cpp" ${ARGN})
    liftora_use_shared_code (${target})
    target_link_libraries (${target} PRIVATE GTest::gtest)
endfunction()
