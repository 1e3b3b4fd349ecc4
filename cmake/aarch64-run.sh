#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a 64-bit ARM program under Debian's user-mode emulator, for CMake's
# CMAKE_CROSSCOMPILING_EMULATOR:
#   cmake/aarch64-run.sh PROGRAM [ARGUMENTS...]
# The program's libraries are Debian's arm64 packages (multiarch), and so must be the C library's
# loader (/lib/ld-linux-aarch64.so.1 of libc6:arm64): given the cross toolchain's loader instead
# (-L /usr/aarch64-linux-gnu), two builds of glibc meet in one process and the first thread a
# program starts sends pthread_create round the loader's list of thread stacks for ever.
# The program runs in a process group of its own, and what is left of that group once it has
# ended (JUCE starts gsettings to read the desktop's settings) is ended too, so that no stray
# child keeps the build's or the test's output open.
set -u
if [ ! -e /lib/ld-linux-aarch64.so.1 ]; then
    echo "$0: no /lib/ld-linux-aarch64.so.1: install libc6:arm64 (./liftora.sh arm64 does)" >&2
    exit 127
fi
setsid qemu-aarch64-static -L / "$@" <&0 &
pid=$!
trap 'kill -9 -- -$pid 2>/dev/null' EXIT
trap 'exit 143' TERM INT
wait "$pid"
