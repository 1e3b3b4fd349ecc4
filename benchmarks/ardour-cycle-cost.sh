#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the LV2 and VST3 builds cost Ardour per cycle, side by side in headless sessions (48 kHz,
# 1024-sample cycles, the dummy backend).
#   ardour-cycle-cost.sh [BUILD_DIR] [RUNS] [SECONDS]
# defaults: build 3 10.
# Where a track stands matters more than the format: Ardour's first tracks in a cycle cost far more
# than the later ones, whatever plug-in they hold, so with one LV2 track before one VST3 track the
# LV2 looks 30-45 % dearer, and the other way round the VST3 does. So a run is two
# sessions of four tracks, LV2 VST3 VST3 LV2 and VST3 LV2 LV2 VST3, in which each format stands once
# at each place; its figure for a format is the mean over the format's four inserts (min and max
# over them); the median is that of the half-second windows' means, which a preempted cycle moves
# less than the mean. LIFTORA_BENCH_LAYOUTS names other sessions for a run: semicolon-separated, each a
# comma-separated list of FORMAT:NAME as Ardour lists them, one track each ("LV2:Liftora,VST3:Liftora"
# is one LV2 track before one VST3 track); a plug-in installed on the machine may stand beside ours.
# LIFTORA_BENCH_CALLGRIND=FILE counts instructions under callgrind instead (see below); there, our
# control-port layer's run is "(anonymous namespace)::descriptor::{lambda(void*, unsigned int)#4}".
# Ardour gets a home of its own with the built bundles as its only user plug-ins, as in the tests.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-3}
seconds=${3:-10}
artefacts="$build/Liftora_artefacts/Release"
[ -d "$artefacts" ] || artefacts="$build/Liftora_artefacts"

for bundle in "$artefacts/LV2/Liftora.lv2" "$artefacts/VST3/Liftora.vst3"; do
    [ -e "$bundle" ] || { echo "ardour-cycle-cost.sh: no $bundle: build Liftora_LV2 and Liftora_VST3 first" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/liftora-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
unset LV2_PATH VST3_PATH
mkdir -p "$HOME/.lv2" "$HOME/.vst3"
cp -r "$artefacts/LV2/Liftora.lv2" "$HOME/.lv2/"
cp -r "$artefacts/VST3/Liftora.vst3" "$HOME/.vst3/"

# The Lua tool reads Ardour's plug-in cache but cannot scan: a first run with an engine makes
# Ardour note the VST3 bundle, then Ardour's own scanner writes its cache entry.
printf 'create_session ("%s", "prime", 48000)\nclose_session ()\n' "$work/prime" > "$work/prime.lua"
ardour7-lua "$work/prime.lua" > "$work/prime.log" 2>&1 || { cat "$work/prime.log"; exit 1; }
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Liftora.vst3" \
    > "$work/scan.log" 2>&1 || { cat "$work/scan.log"; exit 1; }

if [ -n "${LIFTORA_BENCH_CALLGRIND:-}" ]; then
    # Instructions instead of time: one session, one LV2 and one VST3 track, under callgrind with
    # only the inserts' runs counted; then each layer's instructions per cycle, from Ardour's run
    # of the insert down to the processor's. Counts do not depend on the machine's load.
    status=0
    LIFTORA_BENCH_SESSION_DIR="$work/callgrind-session" LIFTORA_BENCH_SECONDS=3 LIFTORA_BENCH_PLUGINS=LV2:Liftora,VST3:Liftora \
        LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 \
        ARDOUR_DLL_PATH=/usr/lib/ardour7 VAMP_PATH=/usr/lib/ardour7/vamp \
        timeout 1800 valgrind --tool=callgrind --toggle-collect='ARDOUR::PluginInsert::connect_and_run*' \
        --callgrind-out-file="$LIFTORA_BENCH_CALLGRIND" /usr/lib/ardour7/luasession "$here/ardour-cycle-cost.lua" \
        > "$work/callgrind.log" 2>&1 || status=$?

    if [ "$status" -ne 0 ] || ! grep -qx 'RESULT: PASS' "$work/callgrind.log"; then
        echo "== Ardour exited with $status under callgrind; its whole output:"
        cat "$work/callgrind.log"
        exit 1
    fi

    echo "== instructions per cycle, each layer's own, from Ardour's run of the insert down to the processor"
    callgrind_annotate --tree=caller --inclusive=yes "$LIFTORA_BENCH_CALLGRIND" | awk -f "$here/callgrind-per-call.awk" \
        -v chains='ARDOUR::LV2Plugin::connect_and_run(|ARDOUR::LV2Plugin::run(|(anonymous namespace)::descriptor::{lambda(void*, unsigned int)#4}|juce::lv2_client::LV2PluginInstance::run(|LiftoraAudioProcessor::processBlock(<juce::lv2_client::LV2PluginInstance::run(;ARDOUR::VST3Plugin::connect_and_run(|Steinberg::VST3PI::process(|juce::JuceVST3Component::process(|LiftoraAudioProcessor::processBlock(<juce::JuceVST3Component::processAudio'
    exit 0
fi

layouts=${LIFTORA_BENCH_LAYOUTS:-LV2:Liftora,VST3:Liftora,VST3:Liftora,LV2:Liftora;VST3:Liftora,LV2:Liftora,LV2:Liftora,VST3:Liftora}
IFS=';' read -r -a sessions <<< "$layouts"

echo "== $(uptime)"
for ((run = 1; run <= runs; run++)); do
    : > "$work/costs$run"
    for ((s = 0; s < ${#sessions[@]}; s++)); do
        log="$work/run$run-$s.log"
        status=0
        LIFTORA_BENCH_SESSION_DIR="$work/session$run-$s" LIFTORA_BENCH_SECONDS=$seconds LIFTORA_BENCH_PLUGINS=${sessions[$s]} \
            timeout 300 ardour7-lua "$here/ardour-cycle-cost.lua" > "$log" 2>&1 || status=$?

        if [ "$status" -ne 0 ] || ! grep -qx 'RESULT: PASS' "$log"; then
            echo "== Ardour exited with $status in run $run, session $((s + 1)); its whole output:"
            cat "$log"
            exit 1
        fi

        echo "== run $run, session $((s + 1))"
        grep -E '^(CYCLE|COST):' "$log"
        grep '^COST:' "$log" >> "$work/costs$run"
    done

    # COST: FORMAT:NAME#TRACK mean M median D min N max X us per cycle
    echo "== run $run, per plug-in over its inserts (us per cycle)"
    awk '{ split ($2, a, "#"); k = a[1]; sum[k] += $4; med[k] += $6; n[k]++
           if (! (k in lo) || $8 < lo[k]) lo[k] = $8
           if ($10 > hi[k]) hi[k] = $10 }
         END { for (k in n) printf "SUMMARY: %-16s mean %7.1f  median %7.1f  min %5d  max %6d  (%d inserts)\n", k, sum[k] / n[k], med[k] / n[k], lo[k], hi[k], n[k] }' \
        "$work/costs$run" | sort
done
echo "== $(uptime)"
