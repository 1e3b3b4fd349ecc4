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

# shellcheck source=ardour-home.sh
. "$here/ardour-home.sh"
ardour_home "$format" "$bundle" "$vst3_presets" "Liftora Audio/Liftora"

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
