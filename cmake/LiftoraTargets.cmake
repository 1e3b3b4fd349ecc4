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

# A static library of JUCE modules: compiled once in a tree for every target that links it, and
# seen by each of them configured as it was compiled. A JUCE module target gives its settings
# (module definitions, include paths) only to the target that compiles its sources, so the library
# passes them on itself; the plug-in's own identity (JucePlugin_*, which JUCE gives each format
# wrapper for its format alone) stays inside.
function (liftora_add_juce_library target)
    add_library (${target} STATIC)
    target_link_libraries (${target} PRIVATE ${ARGN} PUBLIC juce::juce_recommended_config_flags)
    # The image libraries Debian's JUCE reads PNG and JPEG files with instead of its own copies,
    # which JUCE links to its own kinds of target only.
    if (TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries (${target} PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
    target_compile_definitions (${target} INTERFACE
        "$<FILTER:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,EXCLUDE,^(JucePlugin_|JUCE_SHARED_CODE|JUCE_STANDALONE_APPLICATION)>")
    target_include_directories (${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
endfunction()

# JUCE for the plug-in is compiled as JUCE compiles it inside a plug-in's shared code: with the
# plug-in's identity and formats (the JACK client's name, the standalone window, ...) and its
# symbols hidden, so that the bundles' contents do not depend on which target compiles JUCE.
function (liftora_compile_juce_as_plugin juce_library plugin)
    get_target_property (definitions ${plugin} COMPILE_DEFINITIONS)
    target_compile_definitions (${juce_library} PRIVATE ${definitions})
    set_target_properties (${juce_library} PROPERTIES
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

# A plug-in's formats (juce_add_plugin) with what every plug-in of ours shares: the maker, an
# effect that filters without MIDI, the LV2 URI, its shared code made of ENTRY (the file with
# createPluginFilter) over the PROCESSOR library. The remaining arguments are juce_add_plugin's,
# the plug-in's own identity among them.
function (liftora_add_plugin target)
    cmake_parse_arguments (PARSE_ARGV 1 arg "" "LV2URI;ENTRY;PROCESSOR" "")
    juce_add_plugin (${target}
        COMPANY_NAME "Liftora Audio"
        COMPANY_WEBSITE "https://liftora.audio"
        COMPANY_EMAIL "hello@liftora.audio"
        PLUGIN_MANUFACTURER_CODE Lfta
        LV2URI "${arg_LV2URI}"
        # Filed as an effect that filters, as the LV2 descriptions' class says (a generator would
        # be filed with the instruments).
        VST3_CATEGORIES Fx Filter
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE
        ${arg_UNPARSED_ARGUMENTS})

    # The shared code of the formats makes the processor with its editor; the wrappers see its headers.
    liftora_add_sources (${target} ${arg_ENTRY})
    target_link_libraries (${target} PUBLIC ${arg_PROCESSOR})
    # JUCE 8 links the shared code to its plug-in client module, and through it to the modules
    # LiftoraJuce has compiled already: the shared code takes them from there.
    foreach (property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property (links ${target} ${property})
        list (REMOVE_ITEM links juce::juce_audio_plugin_client "$<LINK_ONLY:juce::juce_audio_plugin_client>")
        set_target_properties (${target} PROPERTIES ${property} "${links}")
    endforeach()
    # Debian's JUCE names a relative LV2 URI unless it is defined before its settings header.
    target_compile_definitions (${target} PUBLIC JucePlugin_LV2URI="${arg_LV2URI}")
endfunction()

# A program that loads the built VST3 and LV2 bundles through JUCE's hosting classes, as a host
# does: it shares nothing with the plug-in but the bundles on disk, which must be complete (LV2's
# description files included) before it runs. Every such program of the tree links one build of
# JUCE's hosting modules, LiftoraHostJuce.
function (liftora_add_bundle_host target)
    if (NOT TARGET LiftoraHostJuce)
        liftora_add_juce_library (LiftoraHostJuce juce::juce_audio_processors)
        target_compile_definitions (LiftoraHostJuce PUBLIC
            JUCE_PLUGINHOST_VST3=1
            JUCE_PLUGINHOST_LV2=1
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0)
        target_compile_definitions (LiftoraHostJuce PRIVATE JUCE_STANDALONE_APPLICATION=1)
    endif()
    juce_add_console_app (${target} PRODUCT_NAME "${target}")
    liftora_add_sources (${target} ${ARGN})
    target_compile_definitions (${target} PRIVATE
        LIFTORA_VST3_BUNDLE="$<TARGET_FILE_DIR:Liftora>/VST3/Liftora.vst3"
        LIFTORA_LV2_BUNDLE="$<TARGET_FILE_DIR:Liftora>/LV2/Liftora.lv2"
        LIFTORA_LV2_URI="${LIFTORA_LV2_URI}"
        LIFTORA_VERSION="${PROJECT_VERSION}")
    target_link_libraries (${target} PRIVATE LiftoraHostJuce)
    # The plug-in's tables (the factory bank's presets), read as constants: none of its code.
    target_include_directories (${target} PRIVATE "${PROJECT_SOURCE_DIR}/source/plugin")
    add_dependencies (${target} Liftora_VST3 Liftora_LV2)
endfunction()

# Liftora Sync's host tests (tests/sync/SyncHostTest.cpp) on the tree's built Sync bundles and its
# factory presets' files, as the Linux and ARM trees build them (the Windows tree's program holds
# them beside Liftora's: tests/windows).
function (liftora_add_sync_bundle_host target)
    liftora_add_bundle_host (${target} "${PROJECT_SOURCE_DIR}/tests/support/main.cpp" "${PROJECT_SOURCE_DIR}/tests/sync/SyncHostTest.cpp")
    target_link_libraries (${target} PRIVATE GTest::gtest)
    target_compile_definitions (${target} PRIVATE
        LIFTORA_SYNC_VST3_BUNDLE="$<TARGET_FILE_DIR:LiftoraSyncFormats>/VST3/LiftoraSync.vst3"
        LIFTORA_SYNC_LV2_BUNDLE="$<TARGET_FILE_DIR:LiftoraSyncFormats>/LV2/LiftoraSync.lv2"
        LIFTORA_SYNC_LV2_URI="${LIFTORA_SYNC_LV2_URI}"
        LIFTORA_SYNC_VST3_PRESETS="${LIFTORA_SYNC_VST3_PRESETS_DIR}")
    # The factory bank's table, read as constants.
    target_include_directories (${target} PRIVATE "${PROJECT_SOURCE_DIR}/source/sync")
    add_dependencies (${target} LiftoraSyncFormats_VST3 LiftoraSyncFormats_LV2 LiftoraSyncVst3Presets)
endfunction()
