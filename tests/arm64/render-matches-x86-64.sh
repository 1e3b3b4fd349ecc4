#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# liftora-render for 64-bit ARM, under the emulator, against the x86-64 program: seeded renders of
# the same command lines must be the same files, byte for byte. Neither build fuses a multiply and
# an add (-ffp-contract=off), the engine's lanes compute what its scalar code does, and both C
# libraries are glibc's: noise, states, tags and renders with blocks of 512 samples or more come
# out the same bytes; sweeps in small blocks within a few steps at 24 bits (see close).
#   tests/arm64/render-matches-x86-64.sh WORK_DIR X86_64_LIFTORA_RENDER ARM_COMMAND...
# ARM_COMMAND is the emulator with its arguments, then the ARM program.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 x86_64=$2
shift 2
arm=("$@")
rm -rf "$work"
mkdir -p "$work/x86-64" "$work/arm64"

failures=0 files=0 bytes=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

on_x86_64() { (cd "$work/x86-64" && "$x86_64" "$@"); }
on_arm64() { (cd "$work/arm64" && "${arm[@]}" "$@"); }

# both NAME ARGUMENTS...: renders with the same arguments on each machine; both must succeed.
both() {
    local name=$1
    shift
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

# close FILE LIMIT_DBFS: the same format and length, and no sample further apart than the limit.
# For renders that update the filters every few samples along a sweep: measured, such files
# differ between the two machines in a few hundred samples of each, by 1 to 4 steps at 24 bits
# (at most -126.4 dBFS), where the filters' coefficients are computed at many frequencies (exp,
# tan, sin, cos of the C library, which glibc computes with other instructions on each machine).
close() {
    local report
    if report=$("$work/compare-audio" "$work/x86-64/$1" "$work/arm64/$1" "$2"); then
        files=$((files + 1))
        echo "close: $1: $report"
    else
        fail "$1: $report (more than $2 dBFS)"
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
    # Blocks of 512 samples and more: the same bytes; smaller ones within a few steps.
    if ((block >= 512)); then same "$name.wav"; else close "$name.wav" -124; fi
    index=$((index + 1))
done < <(on_x86_64 --list-presets | sed -n 's/^\([^ ]\+\( [^ ]\+\)*\)  .*/\1/p')
((index >= 12)) || fail "only $index factory presets listed"

# Level targets: loudness (libebur128) with curves, 32-bit float, and a true peak, 16-bit FLAC.
both loudness --bars 2 --bpm 140 --sample-rate 44100 --channels 1 --curve noise=0b:-36,1b:-6 \
    --curve freq=0:300,1:8000:exp --set tone=B --set width=3 --loudness -14 --bits 32 --block 64 --seed 7 -o loudness.wav
both true-peak --bars 1 --bpm 120 --set mix=100 --set tone=W --bits 16 --seed 3 --true-peak -1 -o riser.flac
close loudness.wav -124
same riser.flac

# An input file through the plug-in (the demo as x86-64 wrote it), and AIFF.
cp "$work/x86-64/riser.wav" "$work/arm64/input.wav"
cp "$work/x86-64/riser.wav" "$work/x86-64/input.wav"
both input --input input.wav --set mix=30 --sweep freq=2000:400 --seed 5 --block 333 -o processed.wav
close processed.wav -124
both aiff --bars 1 --bpm 120 --set mix=80 --bits 24 --seed 4 -o riser.aiff
same riser.aiff

if ((failures)); then
    echo "$failures failed"
    exit 1
fi
echo "the ARM liftora-render wrote the x86-64 program's files: $files files, $bytes bytes of them the same bytes"
