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
target_link_libraries (LiftoraJuce PUBLIC LiftoraWindowsLibraries) # the JUCE build reads and writes the images and FLAC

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
    include (cmake/LiftoraTests.cmake) # time limits
    add_subdirectory (tests/windows)
endif()

# Version information in every Windows binary (Explorer's Properties), from the project's one
# version, the vendor given to JUCE and the copyright line of packaging/copyright.
get_target_property (LIFTORA_RC_COMPANY Liftora JUCE_COMPANY_NAME)
file (STRINGS "${PROJECT_SOURCE_DIR}/packaging/copyright" copyright_line REGEX "^Copyright: [0-9]+ ${LIFTORA_RC_COMPANY} " LIMIT_COUNT 1)
string (REGEX REPLACE "^Copyright: ([0-9]+) .*" "Copyright (C) \\1 ${LIFTORA_RC_COMPANY}" LIFTORA_RC_COPYRIGHT "${copyright_line}")
if (NOT LIFTORA_RC_COPYRIGHT MATCHES "^Copyright \\(C\\) [0-9]+ ")
    message (FATAL_ERROR "No line 'Copyright: YEAR ${LIFTORA_RC_COMPANY} ...' in packaging/copyright")
endif()
string (REPLACE "." "," LIFTORA_RC_VERSION_COMMAS "${PROJECT_VERSION},0")

# The programs' icon (the Standalone's, the installer's, the one "Apps & features" shows), drawn by
# JUCE's build tool from the menu entry's SVG. Not given to JUCE as the plug-in's icon: JUCE would
# then mark the VST3 bundle with Windows' own attrib command, which a cross-build does not have.
set (LIFTORA_ICON "${CMAKE_BINARY_DIR}/Liftora.ico")
get_target_property (juceaide juce::juceaide LOCATION)
execute_process (COMMAND "${juceaide}" winicon "${LIFTORA_ICON}" "${PROJECT_SOURCE_DIR}/packaging/audio.liftora.liftora.svg"
    RESULT_VARIABLE icon_result)
if (NOT icon_result EQUAL 0)
    message (FATAL_ERROR "juceaide could not draw ${LIFTORA_ICON} from packaging/audio.liftora.liftora.svg")
endif()

function (liftora_add_version_info target file_name file_type description)
    set (LIFTORA_RC_FILE_NAME "${file_name}")
    set (LIFTORA_RC_FILE_TYPE "${file_type}")
    set (LIFTORA_RC_DESCRIPTION "${description}")
    get_target_property (juce_kind ${target} JUCE_TARGET_KIND_STRING)
    set (LIFTORA_RC_ICON "")
    if (juce_kind STREQUAL "App")
        set (LIFTORA_RC_ICON "IDI_ICON1 ICON \"${LIFTORA_ICON}\"")
    endif()
    set (rc_file "${CMAKE_BINARY_DIR}/version-info/${target}.rc")
    configure_file ("${PROJECT_SOURCE_DIR}/windows/version.rc.in" "${rc_file}" @ONLY)
    if (juce_kind STREQUAL "App")
        # JUCE writes the program's resource script itself, and takes ours instead when told
        # where. windres hands its definitions to the preprocessor through a shell, which would
        # take the quotes off: they go escaped.
        target_compile_definitions (${target} PRIVATE "$<$<COMPILE_LANGUAGE:RC>:JUCE_USER_DEFINED_RC_FILE=\\\"${rc_file}\\\">")
    else()
        target_sources (${target} PRIVATE "${rc_file}")
    endif()
endfunction()

liftora_add_version_info (Liftora_VST3 Liftora.vst3 VFT_DLL "Liftora VST3 plug-in")
liftora_add_version_info (LiftoraSyncFormats_VST3 LiftoraSync.vst3 VFT_DLL "Liftora Sync VST3 plug-in")
liftora_add_version_info (Liftora_Standalone Liftora.exe VFT_APP "Liftora")
liftora_add_version_info (liftora-render liftora-render.exe VFT_APP "Liftora offline riser renderer")

# The installer's names, version and icon, for windows/package.sh.
get_target_property (liftora_url Liftora JUCE_COMPANY_WEBSITE)
file (WRITE "${CMAKE_BINARY_DIR}/installer-defines.nsh"
    "!define PRODUCT \"${PROJECT_NAME}\"\n"
    "!define VERSION \"${PROJECT_VERSION}\"\n"
    "!define COMPANY \"${LIFTORA_RC_COMPANY}\"\n"
    "!define URL \"${liftora_url}\"\n"
    "!define COPYRIGHT \"${LIFTORA_RC_COPYRIGHT}\"\n"
    "!define ICON \"${LIFTORA_ICON}\"\n")
