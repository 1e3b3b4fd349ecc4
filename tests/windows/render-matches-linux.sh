#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# liftora-render.exe under Wine against the Linux build's liftora-render: the same command lines
# must write the same files, byte for byte (audio, tags, state), and a state saved by either must
# restore in the other to the same state. Each case renders in a folder per system.
#   tests/windows/render-matches-linux.sh WINE_PREFIX liftora-render.exe LINUX_LIFTORA_RENDER WORK_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1 exe=$2 linux=$3 work=$4
rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

on_windows() { (cd "$work/windows" && bash "$here/wine.sh" "$prefix" "$exe" "$@"); }
on_linux() { (cd "$work/linux" && "$linux" "$@"); }

# both NAME ARGUMENTS...: renders with the same arguments on each system; both must succeed.
both() {
    local name=$1
    shift
    on_linux "$@" >"$work/linux/$name.out" 2>&1 || fail "$name: the Linux render failed: $(cat "$work/linux/$name.out")"
    on_windows "$@" >"$work/windows/$name.out" 2>&1 || fail "$name: the Windows render failed: $(cat "$work/windows/$name.out")"
}

# A comparer of samples, for renders that sweep the filters: their coefficients come from the C
# library's exp, pow, tan, sin and cos at many frequencies, and MinGW's and glibc's results differ
# in their last bit now and then, which moves a sample by a step or three at 24 bits. Everything
# else (noise, fixed settings, files, tags, states) must be the same bytes.
cc -O2 -o "$work/compare-audio" "$here/compare-audio.c" -lm || exit 1

# same FILE...: each file exists on both sides and is the same, byte for byte.
same() {
    local file
    for file in "$@"; do
        if [ ! -s "$work/linux/$file" ] || [ ! -s "$work/windows/$file" ]; then
            fail "$file is missing"
        elif cmp -s "$work/linux/$file" "$work/windows/$file"; then
            echo "same: $file ($(stat -c %s "$work/linux/$file") bytes)"
        else
            fail "$file differs: $(cmp "$work/linux/$file" "$work/windows/$file" | head -n 1)"
        fi
    done
}

# close FILE LIMIT_DBFS: the same format and length, and no sample further apart than the limit.
close() {
    local report
    if report=$("$work/compare-audio" "$work/linux/$1" "$work/windows/$1" "$2"); then
        echo "close: $1: $report"
    else
        fail "$1: $report (more than $2 dBFS)"
    fi
}

# pictures FILE...: PNG files of the same size (their text is drawn by each system's fonts).
pictures() {
    local file
    for file in "$@"; do
        if cmp -s <(head -c 24 "$work/linux/$file") <(head -c 24 "$work/windows/$file"); then
            echo "same size: $file"
        else
            fail "$file: a picture of another size, or none"
        fi
    done
}

# The demo of the README, with its spectrogram and a saved state.
demo=(--bars 8 --bpm 128 --sample-rate 48000 --channels 2 --set tone=P --set mix=100 --set peak=9
    --sweep freq=200:3000:exp --seed 1 -o riser.wav --spectrogram riser.png --save-state riser.state)
both demo "${demo[@]}"
same riser.state
close riser.wav -120
pictures riser.png

# The same again over the files just written: replacing existing files.
echo "not a riser" >"$work/windows/riser.wav"
on_windows "${demo[@]}" >/dev/null 2>&1 || fail "rendering over existing files failed on Windows"
same riser.state
close riser.wav -120

# A linear sweep through the peak filter still computes its coefficients with tan, sin and cos
# at every block's frequency.
both linear --bars 4 --bpm 128 --set tone=P --set mix=100 --set peak=9 --sweep freq=200:3000:lin --seed 1 -o linear.wav
close linear.wav -120

# Curves, a loudness target (libebur128), 32-bit float, mono at 44.1 kHz, a small block.
both curves --bars 2 --bpm 140 --sample-rate 44100 --channels 1 --curve noise=0b:-36,1b:-6 \
    --curve freq=0:300,1:8000:exp --set tone=B --set width=3 --loudness -14 --bits 32 --block 64 --seed 7 -o curves.wav
close curves.wav -110

# FLAC and AIFF, and a true-peak target.
both flac --bars 1 --bpm 120 --set mix=100 --set tone=W --bits 16 --seed 3 --true-peak -1 -o riser.flac
both aiff --bars 1 --bpm 120 --set mix=80 --bits 24 --seed 4 -o riser.aiff
same riser.flac riser.aiff

# An input file through the plug-in, and FLAC read back.
cp "$work/linux/riser.wav" "$work/windows/input.wav"
cp "$work/linux/riser.wav" "$work/linux/input.wav"
both input --input input.wav --set mix=30 --set freq=2000 --seed 5 -o processed.wav
both flac-input --input riser.flac --set mix=40 --seed 6 --bits 24 -o from-flac.wav
same processed.wav from-flac.wav

# Saved states cross over: each system restores the other's and saves it again unchanged.
cp "$work/windows/riser.state" "$work/linux/from-windows.state"
cp "$work/linux/riser.state" "$work/windows/from-linux.state"
on_linux --state from-windows.state --bars 1 --bpm 120 --seed 2 -o restored.wav --save-state restored.state >/dev/null 2>&1 ||
    fail "Linux cannot restore the state Windows saved"
on_windows --state from-linux.state --bars 1 --bpm 120 --seed 2 -o restored.wav --save-state restored.state >/dev/null 2>&1 ||
    fail "Windows cannot restore the state Linux saved"
same restored.wav restored.state
cmp -s "$work/linux/restored.state" "$work/linux/riser.state" || fail "a restored state saves differently from the state restored"

# A pack whose names are not ASCII: file names through Windows' wide-character calls.
cat >"$work/recipe.json" <<'JSON'
{
  "sampleRate": 48000,
  "risers": [
    { "name": "été", "bars": 1, "tempos": [120, 128], "seed": 9, "settings": { "mix": 100, "tone": "P" }, "loudness": -16 },
    { "name": "Δ-lift", "bars": 2, "tempos": [90], "seed": 10, "curves": { "freq": "0:200,1:4000" }, "format": "flac" }
  ]
}
JSON
cp "$work/recipe.json" "$work/linux/recipe.json"
cp "$work/recipe.json" "$work/windows/recipe.json"
both pack --pack recipe.json -o pack
same pack/été-120bpm.wav pack/été-128bpm.wav pack/Δ-lift-90bpm.flac
pictures pack/contact-sheet.png

# Mistakes: the same message and exit status on both, the folder's path aside.
mistake() {
    local linux_status=0 windows_status=0 linux_message windows_message
    linux_message=$(on_linux "$@" 2>&1 >/dev/null) || linux_status=$?
    on_windows "$@" 2>"$work/windows/mistake.err" >/dev/null || windows_status=$?
    windows_message=$(tr -d '\r' <"$work/windows/mistake.err" | sed 's|Z:[^ ]*\\windows\\|<folder>/|; s|\\|/|g')
    linux_message=${linux_message//$work\/linux\//<folder>\/}
    if [ "$linux_status" -ne "$windows_status" ] || [ "$linux_message" != "$windows_message" ]; then
        fail "$*: Linux exits $linux_status with '$linux_message', Windows exits $windows_status with '$windows_message'"
    else
        echo "same mistake: exit $linux_status, $linux_message" | head -n 1
    fi
}
mistake --bars 1 --bpm 120 --set mix=150 -o x.wav
mistake --bars 8 --bpm 1000 -o x.wav
mistake --bars 1 --bpm 120 --sweep freq=200:3000:cubic -o x.wav
mistake --bars 1 --bpm 120 -o missing-folder/x.wav
mistake --input no-such-file.wav -o x.wav

if ((failures)); then
    echo "$failures failed"
    exit 1
fi
echo "liftora-render.exe matches the Linux build"
