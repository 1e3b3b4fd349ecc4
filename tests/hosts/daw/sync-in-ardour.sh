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

# shellcheck source=ardour-home.sh
. "$here/ardour-home.sh"
ardour_home "$format" "$bundle" "$vst3_presets" "Liftora Audio/Liftora Sync"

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
