# SPDX-License-Identifier: GPL-3.0-or-later
# JUCE: a source tree when one is given (e.g. JUCE 8 on macOS), otherwise the installed package
# (Debian's JUCE 7). Either way JUCE_VERSION names the JUCE in use, for settings that only one
# version reads.
if (LIFTORA_JUCE_DIR)
    # JUCE 8 builds its juceaide helper while configuring, through a nested "cmake --build" that
    # takes no -j: Ninja's default would run more jobs than the machine has cores. That nested
    # build honours CMAKE_BUILD_PARALLEL_LEVEL, so one given by the caller wins.
    if (NOT DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
        cmake_host_system_information (RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
        set (ENV{CMAKE_BUILD_PARALLEL_LEVEL} ${cores})
    endif()
    add_subdirectory ("${LIFTORA_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    # JUCE's project() sets JUCE_VERSION in the tree's own scope only.
    get_directory_property (JUCE_VERSION DIRECTORY "${LIFTORA_JUCE_DIR}" DEFINITION JUCE_VERSION)
else()
    find_package (JUCE CONFIG REQUIRED) # sets JUCE_VERSION from the package's version file
endif()

if (NOT JUCE_VERSION)
    message (FATAL_ERROR "The version of the JUCE in use is unknown")
endif()
message (STATUS "JUCE ${JUCE_VERSION}")
