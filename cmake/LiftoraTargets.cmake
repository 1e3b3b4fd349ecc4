# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings are errors in our own sources only; JUCE's module sources keep their own settings.
function (liftora_strict_warnings)
    if (MSVC)
        set_source_files_properties (${ARGN} PROPERTIES COMPILE_OPTIONS "/W4;/WX")
    else()
        set_source_files_properties (${ARGN} PROPERTIES COMPILE_OPTIONS
            "-Wall;-Wextra;-Wpedantic;-Wshadow;-Wconversion;-Wnon-virtual-dtor;-Woverloaded-virtual;-Werror")
    endif()
endfunction()

# Tests, benchmarks and tools link the plug-in's shared code instead of compiling JUCE again.
# JUCE keeps its module settings private to the plug-in target, so they are copied here so that
# every consumer sees JUCE configured exactly as the plug-in does.
function (liftora_use_shared_code target)
    target_link_libraries (${target} PRIVATE Liftora)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:Liftora,COMPILE_DEFINITIONS>)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:Liftora,INCLUDE_DIRECTORIES>)
endfunction()
