# SPDX-License-Identifier: GPL-3.0-or-later
# The test programs (tests/): GoogleTest, run by ctest.
enable_testing()

# Every test has a time limit, sized to what it needs with room to spare: a hang fails that test,
# with what it printed, instead of stalling the run until CI gives up on it. A slower runner (an
# emulator) scales every limit by one factor; the tests' own limits on the programs they start
# scale with it (LIFTORA_TEST_TIME_SCALE in their environment, read by
# tests/support/TestProcess.h).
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

# liftora_discover_tests (<target> <seconds> [gtest_discover_tests options...]): each test of a
# GoogleTest program as a ctest test, each limited to <seconds>.
function (liftora_discover_tests target seconds)
    math (EXPR limit "${seconds} * ${LIFTORA_TEST_TIME_SCALE}")
    math (EXPR discovery "60 * ${LIFTORA_TEST_TIME_SCALE}")
    gtest_discover_tests (${target} ${ARGN} DISCOVERY_TIMEOUT ${discovery}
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
# A tool that no Debian package holds (UNPACKAGED: it is built by hand and named to the build) is
# left out with the note even then, since the test command cannot install it.
option (LIFTORA_REQUIRE_ALL_TESTS "Fail to configure when a tool some tests need is missing" ${require_default})
function (liftora_tests_left_out reason)
    cmake_parse_arguments (PARSE_ARGV 1 arg "UNPACKAGED" "" "")
    if (LIFTORA_REQUIRE_ALL_TESTS AND NOT arg_UNPACKAGED)
        message (FATAL_ERROR "${reason} (LIFTORA_REQUIRE_ALL_TESTS is ON)")
    endif()
    message (STATUS "${reason}")
endfunction()

if (NOT WIN32) # the Windows build compiles Debian's GoogleTest sources itself (tests/windows)
    find_package (GTest REQUIRED)
    include (GoogleTest)
endif()

# liftora_add_test_program (<target> [LINKS <layer>] <sources>...): a GoogleTest program over
# the layer it tests (LiftoraPlugin, the processor and its editor, unless LINKS names another), with
# the tests' main(), which starts JUCE's message manager that parameter trees and components
# expect, and the helpers the test areas share (tests/support/) on its include path.
function (liftora_add_test_program target)
    cmake_parse_arguments (PARSE_ARGV 1 arg "" "LINKS" "")
    if (NOT arg_LINKS)
        set (arg_LINKS LiftoraPlugin)
    endif()
    add_executable (${target})
    liftora_add_sources (${target} "${PROJECT_SOURCE_DIR}/tests/support/main.cpp" ${arg_UNPARSED_ARGUMENTS})
    target_include_directories (${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
    target_link_libraries (${target} PRIVATE ${arg_LINKS} GTest::gtest)
endfunction()

# liftora_add_vst3_validator_tests (<prefix> <drive> [<runner>...]): <prefix>Vst3.Validator and
# <prefix>Vst3.SyncValidator, Steinberg's VST3 validator in its extensive mode on Liftora's and
# Liftora Sync's VST3 bundles, run by <runner> (an emulator, Wine) with the bundles' paths after
# <drive> (Wine's Z:). No Debian package has the validator: it is built for the tree's system from
# the SDK (tools/vst3-validator) and named with -DLIFTORA_VST3_VALIDATOR. It exits 0 too when a
# bundle's factory holds no effect it can test, so a test passes only on its summary of a run of
# some tests with no failure.
function (liftora_add_vst3_validator_tests prefix drive)
    set (LIFTORA_VST3_VALIDATOR "" CACHE FILEPATH "Steinberg's VST3 validator built for this tree's system, to run on the VST3 bundles")
    if (NOT LIFTORA_VST3_VALIDATOR)
        if (TARGET Liftora_VST3)
            liftora_tests_left_out ("Without LIFTORA_VST3_VALIDATOR, the VST3 bundles are not run through Steinberg's validator" UNPACKAGED)
        endif()
        return()
    endif()
    if (NOT EXISTS "${LIFTORA_VST3_VALIDATOR}" OR IS_DIRECTORY "${LIFTORA_VST3_VALIDATOR}")
        message (FATAL_ERROR "LIFTORA_VST3_VALIDATOR=${LIFTORA_VST3_VALIDATOR} is not a program")
    endif()
    set (bundles
        Validator Liftora_VST3 "$<TARGET_FILE_DIR:Liftora>/VST3/Liftora.vst3"
        SyncValidator LiftoraSyncFormats_VST3 "$<TARGET_FILE_DIR:LiftoraSyncFormats>/VST3/LiftoraSync.vst3")
    while (bundles)
        list (POP_FRONT bundles name target bundle)
        if (TARGET ${target})
            add_test (NAME ${prefix}Vst3.${name}
                COMMAND sh -c "\"$@\" 2>&1 | tee /dev/stderr | grep '^Result: [1-9][0-9]* tests passed, 0 tests failed' >/dev/null"
                    sh ${ARGN} "${LIFTORA_VST3_VALIDATOR}" -e "${drive}${bundle}")
            liftora_test_timeout (120 ${prefix}Vst3.${name})
        endif()
    endwhile()
endfunction()

# The release files: ./liftora.sh package and ./liftora.sh arm64 make them from Release builds of
# their own; here they are made from this build and checked as a producer's system meets them: the
# Debian package's files and fields, lintian, the menu entry and metainfo, the LV2 bundle against
# LV2's vocabulary, the tarball's install.sh in a home of its own, and the LV2 zip. ARCH is the
# build's Debian architecture (amd64, arm64).
function (liftora_add_package_tests arch)
    set (package_tools dpkg-deb dpkg-shlibdeps groff lintian desktop-file-validate appstreamcli lv2_validate sord_validate lv2info lv2ls zip unzip)
    set (missing_package_tools)
    foreach (tool IN LISTS package_tools)
        find_program (tool_${tool} ${tool})
        if (NOT tool_${tool})
            list (APPEND missing_package_tools ${tool})
        endif()
    endforeach()
    # The Debian package is made with Debian's JUCE: built against a JUCE source tree, the binaries
    # carry JUCE's own copies of libraries Debian has (lintian rejects them), so there are no checks.
    if (LIFTORA_JUCE_DIR)
        message (STATUS "Built against a JUCE source tree, the package checks are left out")
    elseif (NOT (TARGET Liftora_VST3 AND TARGET Liftora_LV2 AND TARGET Liftora_Standalone))
        message (STATUS "Without every Linux format, the package checks are left out")
    elseif (missing_package_tools)
        liftora_tests_left_out ("Without ${missing_package_tools}, the package checks are left out")
    else()
        set (dist "${CMAKE_BINARY_DIR}/dist")
        add_test (NAME Package.Make COMMAND "${PROJECT_SOURCE_DIR}/packaging/make-packages.sh" "${CMAKE_BINARY_DIR}" "${dist}")
        set_tests_properties (Package.Make PROPERTIES FIXTURES_SETUP packages RESOURCE_LOCK liftora-install)
        foreach (check IN ITEMS contents lintian manuals metadata lv2 tarball)
            add_test (NAME Package.${check}
                COMMAND "${PROJECT_SOURCE_DIR}/packaging/check-packages.sh" ${check} "${CMAKE_BINARY_DIR}" "${dist}" ${arch})
            set_tests_properties (Package.${check} PROPERTIES FIXTURES_REQUIRED packages)
            if (check MATCHES "^(contents|tarball)$") # they stage the install rules' files too
                set_tests_properties (Package.${check} PROPERTIES RESOURCE_LOCK liftora-install)
            endif()
            liftora_test_timeout (600 Package.${check})
        endforeach()
        liftora_test_timeout (900 Package.Make)
    endif()
endfunction()
