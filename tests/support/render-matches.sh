#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# liftora-render built for another system, run under its emulator, against this machine's program:
# the same command lines must write the same files (audio, tags, states) within what RULE allows,
# a state saved by either must restore in the other, and mistakes must meet the same message and
# exit status. Each side renders in a folder of its own.
#   tests/support/render-matches.sh RULE WORK_DIR NATIVE_LIFTORA_RENDER EMULATED_COMMAND...
# EMULATED_COMMAND is the emulator with its arguments, then the program: for Windows,
# tests/windows/wine.sh PREFIX liftora-render.exe; for 64-bit ARM, qemu-aarch64 (which takes
# QEMU_SET_ENV) with its arguments and the ARM liftora-render. RULE is what may differ:
#   windows  MinGW's and glibc's exp, pow, tan, sin and cos differ in their last bit now and then,
#            which moves a sample by a step or three at 24 bits in renders that sweep the filters:
#            those are held within a limit per case; everything else is the same bytes
#   arm64    both C libraries are glibc's, and neither build fuses a multiply and an add
#            (-ffp-contract=off): every file is the same bytes, except where glibc's tanf has
#            rounded one of the filter designs' arguments a step apart on the two machines (about
#            one argument in a hundred, met only by sweeps); such a render must be within -126 dBFS
#            (measured: 1 to 4 steps at 24 bits, at most -126.4 dBFS) and the same bytes once the
#            ARM program is given x86-64's tanf results (tests/arm64/tanf-results.c, built by
#            ARM_CC, by default Debian's cross compiler)
set -uo pipefail
tests=$(cd "$(dirname "$0")/.." && pwd)
rule=$1 work=$2 native=$3
shift 3
emulated=("$@")
case "$rule" in
    windows | arm64) ;;
    *) echo "usage: $0 windows|arm64 WORK_DIR NATIVE_LIFTORA_RENDER EMULATED_COMMAND..." >&2; exit 2 ;;
esac
rm -rf "$work"
mkdir -p "$work/native" "$work/emulated" "$work/emulated-native-tanf"

failures=0 files=0 bytes=0 traded=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A comparer of samples: the largest difference, and where two files part.
cc -O2 -o "$work/compare-audio" "$tests/windows/compare-audio.c" -lm || exit 1

native_env=()
if [ "$rule" = arm64 ]; then
    # Every native render logs the C library's tanf; ARM renders can be given those results
    # instead of their own.
    cc -O2 -fPIC -shared -o "$work/native/tanf-results.so" "$tests/arm64/tanf-results.c" -ldl || exit 1
    "${ARM_CC:-aarch64-linux-gnu-gcc}" -O2 -fPIC -shared -o "$work/emulated-native-tanf/tanf-results.so" \
        "$tests/arm64/tanf-results.c" -ldl || exit 1
    native_env=(LD_PRELOAD="$work/native/tanf-results.so" LIFTORA_TANF_LOG="$work/native/tanf.txt")
fi
on_native() { (cd "$work/native" && env "${native_env[@]}" "$native" "$@"); }
on_emulated() { (cd "$work/emulated" && "${emulated[@]}" "$@"); }
on_emulated_with_native_tanf() {
    (cd "$work/emulated-native-tanf" &&
        QEMU_SET_ENV="LD_PRELOAD=$work/emulated-native-tanf/tanf-results.so,LIFTORA_TANF_RESULTS=$work/native/tanf.txt" \
            "${emulated[@]}" "$@")
}

# both NAME ARGUMENTS...: renders with the same arguments on each side; both must succeed.
last=()
both() {
    local name=$1
    shift
    last=("$@")
    on_native "$@" >"$work/native/$name.out" 2>&1 || fail "$name: the native render failed: $(cat "$work/native/$name.out")"
    on_emulated "$@" >"$work/emulated/$name.out" 2>&1 || fail "$name: the emulated render failed: $(cat "$work/emulated/$name.out")"
}

# same FILE...: each file exists on both sides and is the same, byte for byte.
same() {
    local file
    for file in "$@"; do
        if [ ! -s "$work/native/$file" ] || [ ! -s "$work/emulated/$file" ]; then
            fail "$file is missing"
        elif cmp -s "$work/native/$file" "$work/emulated/$file"; then
            files=$((files + 1)) bytes=$((bytes + $(stat -c %s "$work/native/$file")))
            echo "same: $file ($(stat -c %s "$work/native/$file") bytes)"
        else
            fail "$file differs: $(cmp "$work/native/$file" "$work/emulated/$file" | head -n 1)"
            [[ "$file" != *.wav ]] || echo "      $("$work/compare-audio" "$work/native/$file" "$work/emulated/$file" -400)"
        fi
    done
}

# swept FILE LIMIT_DBFS: a file of the last render (see both), which sweeps the filters, as RULE
# allows: on Windows no sample further apart than the limit; on ARM the same bytes, or within the
# tanf limit and the same bytes with the native tanf. Samples are compared in WAV files: other
# files must be the same bytes (on ARM, with the native tanf where they differ).
tanf_limit=-126
swept() {
    local file=$1 limit=$2 report="not a WAV file"
    if [ ! -s "$work/native/$file" ] || [ ! -s "$work/emulated/$file" ]; then
        fail "$file is missing"
    elif [ "$rule" = windows ] && [[ "$file" != *.wav ]]; then
        same "$file"
    elif [ "$rule" = windows ]; then
        if report=$("$work/compare-audio" "$work/native/$file" "$work/emulated/$file" "$limit"); then
            echo "close: $file: $report"
        else
            fail "$file: $report (more than $limit dBFS)"
        fi
    elif cmp -s "$work/native/$file" "$work/emulated/$file"; then
        same "$file"
    elif [[ "$file" == *.wav ]] && ! report=$("$work/compare-audio" "$work/native/$file" "$work/emulated/$file" "$tanf_limit"); then
        fail "$file: $report (more than $tanf_limit dBFS)"
    else
        local log=$work/emulated-native-tanf/${file//\//-}.out
        on_emulated_with_native_tanf "${last[@]}" >"$log" 2>&1 || fail "$file: the ARM render with the native tanf failed: $(cat "$log")"
        if cmp -s "$work/native/$file" "$work/emulated-native-tanf/$file"; then
            traded=$((traded + 1))
            echo "close: $file: $report; with the native tanf the same bytes"
        else
            fail "$file: $report, and differs with the native tanf too: $(cmp "$work/native/$file" "$work/emulated-native-tanf/$file" | head -n 1)"
        fi
    fi
}

# pictures FILE...: PNG files of the same size (their text is drawn by each system's fonts).
pictures() {
    local file
    for file in "$@"; do
        if cmp -s <(head -c 24 "$work/native/$file") <(head -c 24 "$work/emulated/$file"); then
            echo "same size: $file"
        else
            fail "$file: a picture of another size, or none"
        fi
    done
}

# copy FILE NAME: FILE into each side's folder as NAME.
copy() {
    local side
    for side in native emulated emulated-native-tanf; do
        cp "$1" "$work/$side/$2"
    done
}

# The README's demo, with its spectrogram and a saved state; then the same again over the files
# just written, which it replaces.
demo=(--bars 8 --bpm 128 --sample-rate 48000 --channels 2 --set tone=P --set mix=100 --set peak=9
    --sweep freq=200:3000:exp --seed 1 -o riser.wav --spectrogram riser.png --save-state riser.state)
both demo "${demo[@]}"
same riser.state
swept riser.wav -120
pictures riser.png
echo "not a riser" >"$work/emulated/riser.wav"
on_emulated "${demo[@]}" >/dev/null 2>&1 || fail "rendering over existing files failed"
same riser.state
swept riser.wav -120

# A linear sweep through the peak filter still computes its coefficients at every block's frequency.
both linear --bars 4 --bpm 128 --set tone=P --set mix=100 --set peak=9 --sweep freq=200:3000:lin --seed 1 -o linear.wav
swept linear.wav -120

# The factory presets, each at a rate and block size of its own: every noise colour, the filters
# across their range, every rate the plug-in is used at, blocks from one sample to more than the
# stereo lanes hold, mono and stereo. On Windows the resonant ones lift the C libraries' last-bit
# differences higher (measured: at most -117.6 dBFS, at 192 kHz in one-sample blocks).
rates=(22050 44100 48000 88200 96000 192000)
blocks=(1 64 480 512 4096 8192)
index=0
while IFS= read -r preset; do
    rate=${rates[index % ${#rates[@]}]} block=${blocks[(index + index / ${#rates[@]}) % ${#blocks[@]}]} channels=$((1 + index % 2))
    name=preset-$index-$rate-$block
    both "$name" --preset "$preset" --bars 1 --bpm 120 --sample-rate "$rate" --block "$block" --channels "$channels" \
        --sweep freq=150:6000:exp --seed $((100 + index)) -o "$name.wav"
    swept "$name.wav" -110
    index=$((index + 1))
done < <(on_native --list-presets | sed -n 's/^\([^ ]\+\( [^ ]\+\)*\)  .*/\1/p')
((index >= 12)) || fail "only $index factory presets listed"

# Level targets: loudness (libebur128) with curves, 32-bit float, mono at 44.1 kHz, a small block;
# a true peak, 16-bit FLAC; and AIFF.
both curves --bars 2 --bpm 140 --sample-rate 44100 --channels 1 --curve noise=0b:-36,1b:-6 \
    --curve freq=0:300,1:8000:exp --set tone=B --set width=3 --loudness -14 --bits 32 --block 64 --seed 7 -o curves.wav
swept curves.wav -110
both flac --bars 1 --bpm 120 --set mix=100 --set tone=W --bits 16 --seed 3 --true-peak -1 -o riser.flac
both aiff --bars 1 --bpm 120 --set mix=80 --bits 24 --seed 4 -o riser.aiff
same riser.flac riser.aiff

# Liftora Sync through a song that changes tempo and meter between samples (its blocks cut at each
# change), from a preset of its own, with its state.
both sync --plugin sync --song 1:123,3:150:7/8,4:97:3/4 --bars 5 --preset "Four-Bar Build" --block 441 --seed 8 \
    -o sync.wav --save-state sync.state
same sync.state
swept sync.wav -110

# An input file through the plug-in (the demo as the native program wrote it), at a fixed
# frequency and swept, and FLAC read back.
copy "$work/native/riser.wav" input.wav
both input --input input.wav --set mix=30 --set freq=2000 --seed 5 -o processed.wav
both flac-input --input riser.flac --set mix=40 --seed 6 --bits 24 -o from-flac.wav
same processed.wav from-flac.wav
both input-swept --input input.wav --set mix=30 --sweep freq=2000:400 --seed 5 --block 333 -o processed-swept.wav
swept processed-swept.wav -120

# Saved states cross over: each side restores the other's and saves it again unchanged.
cp "$work/emulated/riser.state" "$work/native/from-emulated.state"
cp "$work/native/riser.state" "$work/emulated/from-native.state"
on_native --state from-emulated.state --bars 1 --bpm 120 --seed 2 -o restored.wav --save-state restored.state >/dev/null 2>&1 ||
    fail "the native program cannot restore the state the emulated one saved"
on_emulated --state from-native.state --bars 1 --bpm 120 --seed 2 -o restored.wav --save-state restored.state >/dev/null 2>&1 ||
    fail "the emulated program cannot restore the state the native one saved"
same restored.wav restored.state
cmp -s "$work/native/restored.state" "$work/native/riser.state" || fail "a restored state saves differently from the state restored"

# A pack whose names are not ASCII (on Windows, file names through the wide-character calls).
cat >"$work/recipe.json" <<'JSON'
{
  "sampleRate": 48000,
  "risers": [
    { "name": "été", "bars": 1, "tempos": [120, 128], "seed": 9, "settings": { "mix": 100, "tone": "P" }, "loudness": -16 },
    { "name": "Δ-lift", "bars": 2, "tempos": [90], "seed": 10, "curves": { "freq": "0:200,1:4000" }, "format": "flac" }
  ]
}
JSON
copy "$work/recipe.json" recipe.json
both pack --pack recipe.json -o pack
same pack/été-120bpm.wav pack/été-128bpm.wav
swept pack/Δ-lift-90bpm.flac -120
pictures pack/contact-sheet.png

# Mistakes: the same message and exit status on both, the folder's path aside (Windows' shown as
# Unix's).
mistake() {
    local native_status=0 emulated_status=0 native_message emulated_message
    native_message=$(on_native "$@" 2>&1 >/dev/null) || native_status=$?
    emulated_message=$(on_emulated "$@" 2>&1 >/dev/null | tr -d '\r' | sed 's|\\|/|g') || emulated_status=$?
    native_message=${native_message//$work\/native\//<folder>\/}
    emulated_message=${emulated_message//Z:$work\/emulated\//<folder>\/}
    emulated_message=${emulated_message//$work\/emulated\//<folder>\/}
    if [ "$native_status" -ne "$emulated_status" ] || [ "$native_message" != "$emulated_message" ]; then
        fail "$*: natively exits $native_status with '$native_message', emulated $emulated_status with '$emulated_message'"
    else
        echo "same mistake: exit $native_status, $native_message" | head -n 1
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
echo "the emulated liftora-render wrote the native program's files ($rule): $files files the same bytes ($bytes bytes)$(
    [ "$rule" = arm64 ] && echo ", $traded within $tanf_limit dBFS and the same bytes with the native tanf")"
