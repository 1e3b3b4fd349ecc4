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

# Test time limits are multiplied by this: programs under an emulator run several times slower.
if (NOT DEFINED LIFTORA_TEST_TIME_SCALE)
    if (CMAKE_CROSSCOMPILING_EMULATOR)
        set (LIFTORA_TEST_TIME_SCALE 4)
    else()
        set (LIFTORA_TEST_TIME_SCALE 1)
    endif()
endif()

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
        message (STATUS "Without ${missing_package_tools}, the package checks are left out")
    else()
        set (dist "${CMAKE_BINARY_DIR}/dist")
        add_test (NAME Package.Make COMMAND "${PROJECT_SOURCE_DIR}/packaging/make-packages.sh" "${CMAKE_BINARY_DIR}" "${dist}")
        set_tests_properties (Package.Make PROPERTIES FIXTURES_SETUP packages)
        set (tests Package.Make)
        foreach (check IN ITEMS contents lintian manuals metadata lv2 tarball)
            add_test (NAME Package.${check}
                COMMAND "${PROJECT_SOURCE_DIR}/packaging/check-packages.sh" ${check} "${dist}" "${PROJECT_VERSION}" "${PROJECT_SOURCE_DIR}" ${arch})
            set_tests_properties (Package.${check} PROPERTIES FIXTURES_REQUIRED packages)
            list (APPEND tests Package.${check})
        endforeach()
        math (EXPR timeout "300 * ${LIFTORA_TEST_TIME_SCALE}")
        set_tests_properties (${tests} PROPERTIES TIMEOUT ${timeout})
    endif()
endfunction()
