#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a 64-bit ARM program under Debian's user-mode emulator (qemu-aarch64-static, the cross
# toolchain's C library), for CMake's CMAKE_CROSSCOMPILING_EMULATOR:
#   cmake/aarch64-run.sh PROGRAM [ARGUMENTS...]
# Debian 12's emulator can spin for ever inside a threaded program's final exit_group call, after
# the program has done everything (JUCE's LV2 helper does, now and then). The program's system
# calls are logged, and once it has asked to exit, an emulator still running two seconds later
# is ended, with the exit status the program asked for.
set -u
log=$(mktemp)
qemu-aarch64-static -L /usr/aarch64-linux-gnu -d strace -D "$log" "$@" <&0 &
pid=$!
trap 'kill -9 $pid 2>/dev/null; rm -f "$log"' EXIT
trap 'exit 143' TERM INT
while kill -0 "$pid" 2>/dev/null; do
    status=$(tail -c 200 "$log" | grep -ao 'exit_group([0-9]*)' | tail -n 1)
    if [ -n "$status" ]; then
        sleep 2
        if kill -0 "$pid" 2>/dev/null; then
            kill -9 "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
            status=${status#exit_group(}
            exit "${status%)}"
        fi
    fi
    sleep 0.2
done
wait "$pid"
