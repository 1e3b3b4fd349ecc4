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
# Debian's sources (zlib is Debian's MinGW package). JUCE reads and writes no Ogg Vorbis here.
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

# liftora-render reads its input files through libsndfile, static, with the codecs
# windows/build-deps.sh built it with; each archive before the ones it calls into.
find_library (LIFTORA_SNDFILE_LIBRARY NAMES sndfile REQUIRED)
find_library (LIFTORA_VORBISENC_LIBRARY NAMES vorbisenc REQUIRED)
find_library (LIFTORA_VORBIS_LIBRARY NAMES vorbis REQUIRED)
find_library (LIFTORA_OGG_LIBRARY NAMES ogg REQUIRED)
find_library (LIFTORA_OPUS_LIBRARY NAMES opus REQUIRED)
find_path (LIFTORA_SNDFILE_INCLUDE_DIR NAMES sndfile.h REQUIRED)
add_library (LiftoraSndfile INTERFACE)
target_include_directories (LiftoraSndfile INTERFACE "${LIFTORA_SNDFILE_INCLUDE_DIR}")
target_compile_definitions (LiftoraSndfile INTERFACE FLAC__NO_DLL)
# Opus, like libFLAC, is built with GCC's stack protector (libssp).
target_link_libraries (LiftoraSndfile INTERFACE
    ${LIFTORA_SNDFILE_LIBRARY} ${LIFTORA_FLAC_LIBRARY} ${LIFTORA_VORBISENC_LIBRARY}
    ${LIFTORA_VORBIS_LIBRARY} ${LIFTORA_OGG_LIBRARY} ${LIFTORA_OPUS_LIBRARY} ssp)

option (LIFTORA_WINDOWS_TESTS "Build the Windows tests (run under Wine by tests/windows/)" ON)
if (LIFTORA_WINDOWS_TESTS)
    enable_testing()
    add_subdirectory (tests/windows)
endif()
