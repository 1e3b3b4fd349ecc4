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

# A program that loads the built VST3 and LV2 bundles through JUCE's hosting classes, as a host
# does: it shares nothing with the plug-in but the bundles on disk, which must be complete (LV2's
# description files included) before it runs.
function (liftora_add_bundle_host target)
    juce_add_console_app (${target} PRODUCT_NAME "${target}")
    liftora_add_sources (${target} ${ARGN})
    target_compile_definitions (${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        LIFTORA_VST3_BUNDLE="$<TARGET_FILE_DIR:Liftora>/VST3/Liftora.vst3"
        LIFTORA_LV2_BUNDLE="$<TARGET_FILE_DIR:Liftora>/LV2/Liftora.lv2"
        LIFTORA_LV2_URI="${LIFTORA_LV2_URI}"
        LIFTORA_VERSION="${PROJECT_VERSION}")
    target_link_libraries (${target} PRIVATE juce::juce_audio_processors juce::juce_recommended_config_flags)
    add_dependencies (${target} Liftora_VST3 Liftora_LV2)
endfunction()
