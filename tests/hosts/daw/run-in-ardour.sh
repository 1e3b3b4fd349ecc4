#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs liftora-in-ardour.lua in a headless Ardour against one built bundle.
#   run-in-ardour.sh LV2|VST3 PATH/TO/Liftora.lv2|Liftora.vst3 [VST3_PRESETS_DIR]
# VST3_PRESETS_DIR holds the factory presets' .vstpreset files, installed where Ardour looks.
# Ardour gets a home of its own, with the bundle as its only user plug-in, so nothing installed
# on the machine takes part and nothing of the user's is touched.
set -euo pipefail

format=$1
bundle=$2
vst3_presets=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/liftora-ardour.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
unset LV2_PATH VST3_PATH

case "$format" in
    LV2) mkdir -p "$HOME/.lv2" && cp -r "$bundle" "$HOME/.lv2/" ;;
    VST3)
        mkdir -p "$HOME/.vst3" && cp -r "$bundle" "$HOME/.vst3/"
        if [ -n "$vst3_presets" ]; then
            mkdir -p "$HOME/.vst3/presets/Liftora Audio/Liftora"
            cp "$vst3_presets"/*.vstpreset "$HOME/.vst3/presets/Liftora Audio/Liftora/"
        fi
        ;;
    *) echo "run-in-ardour.sh: unknown format '$format'" >&2; exit 2 ;;
esac

if [ "$format" = VST3 ]; then
    # The Lua tool reads Ardour's plug-in cache but cannot scan. A first run with an engine makes
    # Ardour note the bundle; Ardour's own scanner then writes its cache entry.
    printf 'create_session ("%s", "prime", 48000)\nclose_session ()\n' "$work/prime" > "$work/prime.lua"
    ardour7-lua "$work/prime.lua" > "$work/prime.log" 2>&1 || { cat "$work/prime.log"; exit 1; }
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/$(basename "$bundle")" \
        > "$work/scan.log" 2>&1 || { cat "$work/scan.log"; exit 1; }
fi

# A run per session: Ardour 7.3's Lua tool does not exit after a session was reopened within the
# same run. The saved session of an earlier LV2 build is copied, as Ardour writes to it.
phases=(create reopen)
if [ "$format" = LV2 ]; then
    phases+=(legacy)
    cp -r "$here/legacy-lv2-session" "$work/legacy"
fi

for phase in "${phases[@]}"; do
    status=0
    LIFTORA_FORMAT=$format LIFTORA_PHASE=$phase LIFTORA_SESSION_DIR="$work/session" LIFTORA_LEGACY_DIR="$work/legacy" \
        timeout 300 ardour7-lua "$here/liftora-in-ardour.lua" > "$work/$phase.log" 2>&1 || status=$?

    grep -E '^(FAIL|RESULT):' "$work/$phase.log" | sed "s/^/$phase: /" || true

    if [ "$status" -ne 0 ] || ! grep -qx 'RESULT: PASS' "$work/$phase.log"; then
        echo "== Ardour exited with $status in the $phase run; its whole output:"
        cat "$work/$phase.log"
        exit 1
    fi
done
