# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for 64-bit ARM Linux (Debian 12 arm64: Raspberry Pi OS, Pi-based music boxes) on
# an x86-64 Debian 12 with Debian's cross compiler (g++-aarch64-linux-gnu) and Debian's arm64
# libraries installed beside the machine's own (dpkg --add-architecture arm64).
set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)

set (triple aarch64-linux-gnu)
set (CMAKE_C_COMPILER ${triple}-gcc)
set (CMAKE_CXX_COMPILER ${triple}-g++)
set (CMAKE_LIBRARY_ARCHITECTURE ${triple})

# ARM programs the build runs (JUCE's LV2 description writer, the preset writer) and the tests run
# under Debian's user-mode emulator, called by name: no binfmt handler is registered. It takes the
# cross toolchain's C library, which the arm64 packages' libraries sit beside (aarch64-run.sh).
find_program (LIFTORA_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set (CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/aarch64-run.sh")

# Headers and libraries come from the arm64 packages (multiarch folders and the cross toolchain's
# own), programs from the build machine.
set (CMAKE_FIND_ROOT_PATH /usr/${triple})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config looks at the arm64 libraries only (and at the architecture-free ones).
set (ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig")
set (ENV{PKG_CONFIG_SYSROOT_DIR} "")

include ("${CMAKE_CURRENT_LIST_DIR}/DebianJuce.cmake")
