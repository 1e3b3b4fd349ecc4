# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers every target of ours uses.

# Adds our own sources to a target, with our warnings as errors on exactly those files: JUCE's
# module sources, compiled into the same targets, keep JUCE's own settings. The options are set
# where the target was made, so that they hold whichever directory adds the files.
function (liftora_add_sources target)
    set (files)
    foreach (file IN LISTS ARGN)
        cmake_path (ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
        list (APPEND files "${file}")
    endforeach()
    target_sources (${target} PRIVATE ${files})
    if (MSVC)
        set (warnings /W4 /WX)
    else()
        set (warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor -Woverloaded-virtual -Werror)
    endif()
    set_source_files_properties (${files} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${warnings}")
endfunction()

# Tests, benchmarks and tools link the plug-in's shared code instead of compiling JUCE again.
# JUCE keeps its module settings private to the plug-in target, so they are copied here so that
# every consumer sees JUCE configured exactly as the plug-in does.
function (liftora_use_shared_code target)
    target_link_libraries (${target} PRIVATE Liftora)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:Liftora,COMPILE_DEFINITIONS>)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:Liftora,INCLUDE_DIRECTORIES>)
endfunction()
