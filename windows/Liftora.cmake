# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build: 64-bit, cross-compiled on Debian with MinGW-w64 (windows/mingw-w64-x86_64.cmake),
# VST3 and Standalone, with Debian's JUCE 7.0.5. JUCE 8 does not build with MinGW.
if (LIFTORA_JUCE_DIR OR JUCE_VERSION VERSION_GREATER_EQUAL 8)
    message (FATAL_ERROR "The Windows build uses Debian's JUCE 7 package: JUCE 8 does not build with MinGW")
endif()
if (TARGET Liftora_LV2)
    message (FATAL_ERROR "The Windows build makes VST3 and Standalone only (LIFTORA_FORMATS=VST3;Standalone)")
endif()

# Debian's JUCE leaves out its bundled copies of zlib, libpng, libjpeg, FLAC and Ogg Vorbis and
# includes the system's headers instead: windows/build-deps.sh builds them for Windows from
# Debian's sources (zlib is Debian's MinGW package). Nothing here reads or writes Ogg Vorbis.
find_library (LIFTORA_PNG_LIBRARY NAMES png16 png REQUIRED)
find_library (LIFTORA_JPEG_LIBRARY NAMES jpeg REQUIRED)
find_library (LIFTORA_FLAC_LIBRARY NAMES FLAC REQUIRED)
find_library (LIFTORA_ZLIB_LIBRARY NAMES libz.a z REQUIRED)
find_path (LIFTORA_WINDOWS_INCLUDE_DIR NAMES png.h jpeglib.h FLAC/all.h REQUIRED)

add_library (LiftoraWindowsLibraries INTERFACE)
target_include_directories (LiftoraWindowsLibraries INTERFACE "${LIFTORA_WINDOWS_INCLUDE_DIR}")
target_compile_definitions (LiftoraWindowsLibraries
    INTERFACE
        JUCE_USE_OGGVORBIS=0
        FLAC__NO_DLL
        XML_STATIC
        # libpng's zlib calls need zlib's const-correct declarations
        ZLIB_CONST)
# libFLAC is built with GCC's stack protector, whose checks live in libssp (linked in).
target_link_libraries (LiftoraWindowsLibraries INTERFACE
    ${LIFTORA_PNG_LIBRARY} ${LIFTORA_JPEG_LIBRARY} ${LIFTORA_FLAC_LIBRARY} ${LIFTORA_ZLIB_LIBRARY} ssp)
# JUCE's larger translation units hold more sections than the default COFF object allows.
target_compile_options (LiftoraWindowsLibraries INTERFACE -Wa,-mbig-obj)
target_link_libraries (Liftora PUBLIC LiftoraWindowsLibraries)

option (LIFTORA_WINDOWS_TESTS "Build the Windows tests (run under Wine by tests/windows/)" ON)
if (LIFTORA_WINDOWS_TESTS)
    enable_testing()
    add_subdirectory (tests/windows)
endif()
