# SPDX-License-Identifier: GPL-3.0-or-later
# How every object is compiled, JUCE's included: these are directory-wide options, so they are set
# before the first target exists.

find_program (CCACHE_PROGRAM ccache)
if (CCACHE_PROGRAM)
    set (CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set (CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Builds of the same commit give the same bytes wherever the checkout lies: file names the compiler
# keeps (assertions, debug information) are relative to the checkout, and a build tree inside it
# reads as "build" whatever its name. (GCC checks the last of these first.)
if (NOT MSVC)
    add_compile_options ("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
    if (LIFTORA_JUCE_DIR)
        add_compile_options ("-ffile-prefix-map=${LIFTORA_JUCE_DIR}=JUCE")
    endif()
endif()

# The hardening Debian gives its own packages (dpkg-buildflags): checked buffer functions, a
# guarded stack, and relocations resolved and made read-only at load. Sanitized builds go without.
if (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT LIFTORA_SANITIZER AND NOT LIFTORA_FUZZ)
    add_compile_options (-fstack-protector-strong "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
    add_link_options (-Wl,-z,relro -Wl,-z,now)
endif()

# The engine's stereo lanes compute the very samples of its scalar code, and both those of the plain
# rendering the tests hold it to: no multiply and add may be fused into one rounding, which GCC does
# by default wherever the target has the instruction (ARM64, or x86-64 built for FMA). JUCE's filter
# designs are compiled both in its module and in our files, so the rule holds for every object.
if (NOT MSVC)
    add_compile_options (-ffp-contract=off)
endif()
