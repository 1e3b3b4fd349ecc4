#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs sync-in-ardour.lua in a headless Ardour against one built Liftora Sync bundle.
#   sync-in-ardour.sh LV2|VST3 PATH/TO/LiftoraSync.lv2|LiftoraSync.vst3 [VST3_PRESETS_DIR]
# Ardour gets a home of its own, with the bundle as its only user plug-in (as run-in-ardour.sh).
# VST3_PRESETS_DIR holds the factory presets' .vstpreset files, installed where Ardour looks.
set -euo pipefail

format=$1
bundle=$2
vst3_presets=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/liftora-sync-ardour.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
unset LV2_PATH VST3_PATH

case "$format" in
    LV2) mkdir -p "$HOME/.lv2" && cp -r "$bundle" "$HOME/.lv2/" ;;
    VST3)
        mkdir -p "$HOME/.vst3" && cp -r "$bundle" "$HOME/.vst3/"
        if [ -n "$vst3_presets" ]; then
            mkdir -p "$HOME/.vst3/presets/Liftora Audio/Liftora Sync"
            cp "$vst3_presets"/*.vstpreset "$HOME/.vst3/presets/Liftora Audio/Liftora Sync/"
        fi
        ;;
    *) echo "sync-in-ardour.sh: unknown format '$format'" >&2; exit 2 ;;
esac

if [ "$format" = VST3 ]; then
    # The Lua tool reads Ardour's plug-in cache but cannot scan. A first run with an engine makes
    # Ardour note the bundle; Ardour's own scanner then writes its cache entry.
    printf 'create_session ("%s", "prime", 48000)\nclose_session ()\n' "$work/prime" > "$work/prime.lua"
    ardour7-lua "$work/prime.lua" > "$work/prime.log" 2>&1 || { cat "$work/prime.log"; exit 1; }
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/$(basename "$bundle")" \
        > "$work/scan.log" 2>&1 || { cat "$work/scan.log"; exit 1; }
fi

status=0
LIFTORA_FORMAT=$format LIFTORA_SESSION_DIR="$work/session" \
    timeout 300 ardour7-lua "$here/sync-in-ardour.lua" > "$work/run.log" 2>&1 || status=$?

# The table of centres per beat, and the verdict.
grep -E '^(beat |[0-9]+ |FAIL:|RESULT:)' "$work/run.log" || true

if [ "$status" -ne 0 ] || ! grep -qx 'RESULT: PASS' "$work/run.log"; then
    echo "== Ardour exited with $status; its whole output:"
    cat "$work/run.log"
    exit 1
fi
