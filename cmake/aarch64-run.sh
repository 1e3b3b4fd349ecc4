#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a 64-bit ARM program under Debian's user-mode emulator (qemu-aarch64-static, the cross
# toolchain's C library), for CMake's CMAKE_CROSSCOMPILING_EMULATOR:
#   cmake/aarch64-run.sh PROGRAM [ARGUMENTS...]
# JUCE asks /usr/bin/gsettings for the desktop's settings from a threaded program, and under the
# emulator the forked child can spin for ever before it starts gsettings: JUCE gives up waiting and
# goes on, but the stray child would keep the build's or the test's output open. The program runs
# in a process group of its own, and what is left of that group once it has ended is ended too.
set -u
setsid qemu-aarch64-static -L /usr/aarch64-linux-gnu "$@" <&0 &
pid=$!
trap 'kill -9 -- -$pid 2>/dev/null' EXIT
trap 'exit 143' TERM INT
wait "$pid"
