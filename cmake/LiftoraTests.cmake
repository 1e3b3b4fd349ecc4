# SPDX-License-Identifier: GPL-3.0-or-later
# The test programs (tests/): GoogleTest, run by ctest.
enable_testing()
find_package (GTest REQUIRED)
include (GoogleTest)

# A GoogleTest program over the plug-in's shared code, with the tests' main(), which starts JUCE's
# message manager that parameter trees and components expect.
function (liftora_add_test_program target)
    add_executable (${target})
    liftora_add_sources (${target} "${PROJECT_SOURCE_DIR}/tests/main.cpp" ${ARGN})
    liftora_use_shared_code (${target})
    target_link_libraries (${target} PRIVATE GTest::gtest)
endfunction()
