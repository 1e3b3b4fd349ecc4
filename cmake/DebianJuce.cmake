# SPDX-License-Identifier: GPL-3.0-or-later
# For toolchain files of cross-builds with Debian's JUCE package: it lives in the build machine's
# multiarch folder, which a target of another system or architecture does not search. Its modules
# are the same sources for every target, and its juceaide runs on the build machine.
if (NOT JUCE_DIR AND NOT LIFTORA_JUCE_DIR)
    file (GLOB juce_configs /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-7*/JUCEConfig.cmake)
    if (juce_configs)
        list (GET juce_configs 0 juce_config)
        get_filename_component (JUCE_DIR "${juce_config}" DIRECTORY)
        set (JUCE_DIR "${JUCE_DIR}" CACHE PATH "Debian's JUCE package")
    endif()
endif()
