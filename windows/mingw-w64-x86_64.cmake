# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (GCC, POSIX threads).
# LIFTORA_WINDOWS_PREFIX names the folder where windows/build-deps.sh installed the libraries
# built for Windows from Debian's sources (libpng, libjpeg, FLAC, expat, libebur128, Ogg, Vorbis,
# Opus, libsndfile).
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (triple x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${triple}-gcc-posix)
set (CMAKE_CXX_COMPILER ${triple}-g++-posix)
set (CMAKE_RC_COMPILER ${triple}-windres)

list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LIFTORA_WINDOWS_PREFIX)
set (CMAKE_FIND_ROOT_PATH /usr/${triple} ${LIFTORA_WINDOWS_PREFIX})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debian's JUCE package (with its native juceaide) lives outside the Windows folders.
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Only Windows' own DLLs at run time: the C and C++ runtimes and winpthreads are linked in.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# pkg-config (libebur128) looks at the Windows libraries only.
if (LIFTORA_WINDOWS_PREFIX)
    set (ENV{PKG_CONFIG_LIBDIR} "${LIFTORA_WINDOWS_PREFIX}/lib/pkgconfig")
    set (ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

include ("${CMAKE_CURRENT_LIST_DIR}/../cmake/DebianJuce.cmake")
