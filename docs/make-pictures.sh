#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws every picture of the README and the manual again, with the project's own programs from a
# Release build (default: build; it needs the targets liftora-render and liftora-panel):
#   docs/make-pictures.sh [BUILD_DIR]
# the editor at 100, 150 and 200 % and Liftora Sync's at 100 and 200 % (liftora-panel, with
# Debian's JUCE 7.0.5), the demo riser's spectrogram, and the contact sheet of each recipe:
# docs/presets-pack.json, docs/riser-pack.json and docs/pictures/*.json (each picture beside its
# recipe, the two packs' as *-contact-sheet.png).
# The renders have fixed seeds, so the same build draws the same pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
render=$build/tools/liftora-render/liftora-render
panel=$build/tools/panel/liftora-panel
for program in "$render" "$panel"; do
    [ -x "$program" ] || { echo "$0: no $program: cmake --build $build --target liftora-render liftora-panel" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$panel" screenshot docs/editor.png
"$panel" --scale 1.5 screenshot docs/editor-150.png
"$panel" --scale 2 screenshot docs/editor-200.png
"$panel" screenshot-sync docs/sync-editor.png
"$panel" --scale 2 screenshot-sync docs/sync-editor-200.png

# The demo that ./liftora.sh run renders.
"$render" --quiet --bars 8 --bpm 128 --sample-rate 48000 --channels 2 \
    --set tone=P --set mix=100 --set peak=9 --sweep freq=200:3000:exp --seed 1 \
    -o "$work/demo.wav" --spectrogram docs/riser-sonogram.png > /dev/null

contact_sheet() {
    local recipe=$1 picture=$2 pack
    pack="$work/$(basename "$recipe" .json)"
    "$render" --quiet --pack "$recipe" -o "$pack" > /dev/null
    cp "$pack/contact-sheet.png" "$picture"
    echo "$picture"
}
contact_sheet docs/presets-pack.json docs/presets-contact-sheet.png
contact_sheet docs/riser-pack.json docs/riser-pack-contact-sheet.png
for recipe in docs/pictures/*.json; do
    contact_sheet "$recipe" "${recipe%.json}.png"
done
