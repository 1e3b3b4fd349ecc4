#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# liftora-render for 64-bit ARM, under the emulator, against the x86-64 program: seeded renders of
# the same command lines must be the same files, byte for byte. Neither build fuses a multiply and
# an add (-ffp-contract=off), the engine's lanes compute what its scalar code does, and both C
# libraries are glibc's, whose sine, cosine, powers, exponentials and logarithms give the same bits
# on both machines here. Its tanf does not (see matches): the renders it moves are held within a few steps at 24 bits, and
# must be the x86-64 bytes once the ARM program is given x86-64's tanf results (tanf-results.c).
#   tests/arm64/render-matches-x86-64.sh WORK_DIR X86_64_LIFTORA_RENDER ARM_COMMAND...
# ARM_COMMAND is the emulator (qemu-aarch64, which takes QEMU_SET_ENV) with its arguments, then the
# ARM program. ARM_CC is the ARM C compiler (by default Debian's cross compiler).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 x86_64=$2
shift 2
arm=("$@")
rm -rf "$work"
mkdir -p "$work/x86-64" "$work/arm64" "$work/arm64-x86-64-tanf"

failures=0 files=0 bytes=0 traded=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Every x86-64 render logs the C library's tanf; ARM renders can be given those results instead of
# their own.
cc -O2 -fPIC -shared -o "$work/x86-64/tanf-results.so" "$here/tanf-results.c" -ldl || exit 1
"${ARM_CC:-aarch64-linux-gnu-gcc}" -O2 -fPIC -shared -o "$work/arm64-x86-64-tanf/tanf-results.so" "$here/tanf-results.c" -ldl || exit 1

on_x86_64() { (cd "$work/x86-64" && LD_PRELOAD="$work/x86-64/tanf-results.so" LIFTORA_TANF_LOG="$work/x86-64/tanf.txt" "$x86_64" "$@"); }
on_arm64() { (cd "$work/arm64" && "${arm[@]}" "$@"); }
on_arm64_with_x86_64_tanf() {
    (cd "$work/arm64-x86-64-tanf" &&
        QEMU_SET_ENV="LD_PRELOAD=$work/arm64-x86-64-tanf/tanf-results.so,LIFTORA_TANF_RESULTS=$work/x86-64/tanf.txt" "${arm[@]}" "$@")
}

# both NAME ARGUMENTS...: renders with the same arguments on each machine; both must succeed.
last=()
both() {
    local name=$1
    shift
    last=("$@")
    on_x86_64 "$@" >"$work/x86-64/$name.out" 2>&1 || fail "$name: the x86-64 render failed: $(cat "$work/x86-64/$name.out")"
    on_arm64 "$@" >"$work/arm64/$name.out" 2>&1 || fail "$name: the ARM render failed: $(cat "$work/arm64/$name.out")"
}

# Finds where two WAV files part (a report for the log, should they differ).
cc -O2 -o "$work/compare-audio" "$here/../windows/compare-audio.c" -lm || exit 1

# same FILE...: each file exists on both sides and is the same, byte for byte.
same() {
    local file
    for file in "$@"; do
        if [ ! -s "$work/x86-64/$file" ] || [ ! -s "$work/arm64/$file" ]; then
            fail "$file is missing"
        elif cmp -s "$work/x86-64/$file" "$work/arm64/$file"; then
            files=$((files + 1)) bytes=$((bytes + $(stat -c %s "$work/x86-64/$file")))
            echo "same: $file ($(stat -c %s "$work/x86-64/$file") bytes)"
        else
            fail "$file differs: $(cmp "$work/x86-64/$file" "$work/arm64/$file" | head -n 1)"
            [[ "$file" != *.wav ]] || echo "      $("$work/compare-audio" "$work/x86-64/$file" "$work/arm64/$file" -400)"
        fi
    done
}

# matches FILE: the WAV file of the last render (see both) is the same bytes on both sides, or, where
# glibc's tanf has rounded one of the filter designs' arguments a step apart on the two machines,
# within tanfLimit and the same bytes once the ARM program is given x86-64's tanf results. tanf is
# the only C library function whose results differ in these renders (about one argument in a
# hundred; sincosf, powf, pow, expf and logf agree on every argument), and only sweeps in small
# blocks evaluate enough arguments to meet such an argument.
# Measured: 1 to 4 steps at 24 bits in a few hundred samples of seven files, at most -126.4 dBFS.
tanfLimit=-126
matches() {
    local report
    if [ ! -s "$work/x86-64/$1" ] || [ ! -s "$work/arm64/$1" ]; then
        fail "$1 is missing"
        return
    elif cmp -s "$work/x86-64/$1" "$work/arm64/$1"; then
        same "$1"
        return
    elif ! report=$("$work/compare-audio" "$work/x86-64/$1" "$work/arm64/$1" "$tanfLimit"); then
        fail "$1: $report (more than $tanfLimit dBFS)"
        return
    fi
    on_arm64_with_x86_64_tanf "${last[@]}" >"$work/arm64-x86-64-tanf/$1.out" 2>&1 ||
        fail "$1: the ARM render with x86-64's tanf failed: $(cat "$work/arm64-x86-64-tanf/$1.out")"
    if cmp -s "$work/x86-64/$1" "$work/arm64-x86-64-tanf/$1"; then
        traded=$((traded + 1))
        echo "close: $1: $report; with x86-64's tanf the same bytes"
    else
        fail "$1: $report, and differs with x86-64's tanf too: $("$work/compare-audio" "$work/x86-64/$1" "$work/arm64-x86-64-tanf/$1" -400)"
    fi
}

# The README's demo: an exponential sweep (the filters' coefficients from exp, tan, sin and cos at
# every block's frequency), with its saved state.
both demo --bars 8 --bpm 128 --sample-rate 48000 --channels 2 --set tone=P --set mix=100 --set peak=9 \
    --sweep freq=200:3000:exp --seed 1 -o riser.wav --save-state riser.state
same riser.wav riser.state

# The factory presets, each at a rate and block size of its own: every noise colour, the filters
# across their range, every rate the plug-in is used at, blocks from one sample to more than the
# stereo lanes hold, mono and stereo.
rates=(22050 44100 48000 88200 96000 192000)
blocks=(1 64 480 512 4096 8192)
index=0
while IFS= read -r preset; do
    rate=${rates[index % ${#rates[@]}]} block=${blocks[(index + index / ${#rates[@]}) % ${#blocks[@]}]} channels=$((1 + index % 2))
    name=preset-$index-$rate-$block
    both "$name" --preset "$preset" --bars 1 --bpm 120 --sample-rate "$rate" --block "$block" --channels "$channels" \
        --sweep freq=150:6000:exp --seed $((100 + index)) -o "$name.wav"
    matches "$name.wav"
    index=$((index + 1))
done < <(on_x86_64 --list-presets | sed -n 's/^\([^ ]\+\( [^ ]\+\)*\)  .*/\1/p')
((index >= 12)) || fail "only $index factory presets listed"

# Level targets: loudness (libebur128) with curves, 32-bit float, and a true peak, 16-bit FLAC.
both loudness --bars 2 --bpm 140 --sample-rate 44100 --channels 1 --curve noise=0b:-36,1b:-6 \
    --curve freq=0:300,1:8000:exp --set tone=B --set width=3 --loudness -14 --bits 32 --block 64 --seed 7 -o loudness.wav
matches loudness.wav
both true-peak --bars 1 --bpm 120 --set mix=100 --set tone=W --bits 16 --seed 3 --true-peak -1 -o riser.flac
same riser.flac

# An input file through the plug-in (the demo as x86-64 wrote it), and AIFF.
for side in x86-64 arm64 arm64-x86-64-tanf; do
    cp "$work/x86-64/riser.wav" "$work/$side/input.wav"
done
both input --input input.wav --set mix=30 --sweep freq=2000:400 --seed 5 --block 333 -o processed.wav
matches processed.wav
both aiff --bars 1 --bpm 120 --set mix=80 --bits 24 --seed 4 -o riser.aiff
same riser.aiff

if ((failures)); then
    echo "$failures failed"
    exit 1
fi
echo "the ARM liftora-render wrote the x86-64 program's files: $files files the same bytes ($bytes bytes), $traded within $tanfLimit dBFS and the same bytes with x86-64's tanf"
