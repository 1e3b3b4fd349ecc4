#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the LV2 and VST3 builds cost Ardour per cycle, side by side in headless sessions (48 kHz,
# 1024-sample cycles, the dummy backend).
#   ardour-cycle-cost.sh [BUILD_DIR] [RUNS] [SECONDS]
# defaults: build 3 10.
# Where a track stands matters more than the format: Ardour's first tracks in a cycle cost far more
# than the later ones (caches cold after the wait for the next cycle), so with one LV2 track before
# one VST3 track the LV2 looks 30 % dearer, and the other way round the VST3 does. So a run is two
# sessions of four tracks, LV2 VST3 VST3 LV2 and VST3 LV2 LV2 VST3, in which each format stands once
# at each place; its figure for a format is the mean over the format's four inserts (min and max
# over them); the median is that of the half-second windows' means, which a preempted cycle moves
# less than the mean. LIFTORA_BENCH_LAYOUTS names other sessions for a run: semicolon-separated, each a
# comma-separated list of FORMAT:NAME as Ardour lists them, one track each ("LV2:Liftora,VST3:Liftora"
# is one LV2 track before one VST3 track); a plug-in installed on the machine may stand beside ours.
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
