# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the Ardour runs: a home of Ardour's own in a fresh folder ($work, removed on exit),
# with the one bundle under test as its only user plug-in, so nothing installed on the machine
# takes part and nothing of the user's is touched.
#   ardour_home LV2|VST3 BUNDLE [VST3_PRESETS_DIR PRESET_FOLDER]
# PRESET_FOLDER is the folder under ~/.vst3/presets where Ardour looks for the bundle's presets.
ardour_home() {
    local format=$1 bundle=$2 vst3_presets=${3:-} preset_folder=${4:-}
    work=$(mktemp -d "${TMPDIR:-/tmp}/liftora-ardour.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    export HOME="$work/home"
    unset LV2_PATH VST3_PATH

    case "$format" in
        LV2) mkdir -p "$HOME/.lv2" && cp -r "$bundle" "$HOME/.lv2/" ;;
        VST3)
            mkdir -p "$HOME/.vst3" && cp -r "$bundle" "$HOME/.vst3/"
            if [ -n "$vst3_presets" ]; then
                mkdir -p "$HOME/.vst3/presets/$preset_folder"
                cp "$vst3_presets"/*.vstpreset "$HOME/.vst3/presets/$preset_folder/"
            fi
            # The Lua tool reads Ardour's plug-in cache but cannot scan. A first run with an
            # engine makes Ardour note the bundle; Ardour's own scanner then writes its cache entry.
            printf 'create_session ("%s", "prime", 48000)\nclose_session ()\n' "$work/prime" > "$work/prime.lua"
            ardour7-lua "$work/prime.lua" > "$work/prime.log" 2>&1 || { cat "$work/prime.log"; exit 1; }
            LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/$(basename "$bundle")" \
                > "$work/scan.log" 2>&1 || { cat "$work/scan.log"; exit 1; }
            ;;
        *) echo "$(basename "$0"): unknown format '$format'" >&2; exit 2 ;;
    esac
}
