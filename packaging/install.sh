#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs Liftora from this folder, or removes it again.
#
#   ./install.sh                         for you alone: ~/.lv2, ~/.vst3 (presets in ~/.vst3/presets),
#                                        ~/.local/bin, ~/.local/share
#   sudo ./install.sh --system           for everyone: /usr/local/lib/lv2, /usr/local/lib/vst3,
#                                        /usr/local/bin, /usr/local/share (presets in
#                                        /usr/local/share/vst3/presets)
#   ./install.sh --uninstall [--system]  removes what the same install put there
set -eu

here=$(cd "$(dirname "$0")" && pwd)

usage() {
    sed -n 's/^#   //p' "$here/install.sh"
}

scope=user
action=install
for argument in "$@"; do
    case $argument in
        --system) scope=system ;;
        --uninstall) action=uninstall ;;
        -h | --help) usage; exit 0 ;;
        *) echo "install.sh: unknown option '$argument'" >&2; usage >&2; exit 2 ;;
    esac
done

if [ "$scope" = system ]; then
    lv2=/usr/local/lib/lv2
    vst3=/usr/local/lib/vst3
    bin=/usr/local/bin
    share=/usr/local/share
    presets=/usr/local/share/vst3/presets
    if [ "$(id -u)" -ne 0 ]; then
        echo "install.sh: --system writes to /usr/local: run it as root (sudo $0 $*)" >&2
        exit 1
    fi
else
    lv2=$HOME/.lv2
    vst3=$HOME/.vst3
    bin=$HOME/.local/bin
    share=${XDG_DATA_HOME:-$HOME/.local/share}
    presets=$HOME/.vst3/presets
fi
tab=$(printf '\t')
# VST3 hosts look for a vendor's presets in a folder of the vendor's and the plug-in's names.
preset_folder="$presets/Liftora Audio/Liftora"

# What goes where: a path in this folder, then its place, a tab between them (names hold spaces).
item() {
    printf '%s\t%s\n' "$1" "$2"
}
items() {
    item Liftora.lv2 "$lv2/Liftora.lv2"
    item Liftora.vst3 "$vst3/Liftora.vst3"
    item bin/liftora "$bin/liftora"
    item bin/liftora-render "$bin/liftora-render"
    item man/man1/liftora.1 "$share/man/man1/liftora.1"
    item man/man1/liftora-render.1 "$share/man/man1/liftora-render.1"
    item share/applications/audio.liftora.liftora.desktop "$share/applications/audio.liftora.liftora.desktop"
    item share/icons/hicolor/scalable/apps/audio.liftora.liftora.svg "$share/icons/hicolor/scalable/apps/audio.liftora.liftora.svg"
    item share/doc/liftora/riser-pack.json "$share/doc/liftora/riser-pack.json"
    # Each factory preset on its own: the folder also holds the presets you save in your host.
    for preset in "$here"/vst3-presets/*.vstpreset; do
        name=$(basename "$preset")
        item "vst3-presets/$name" "$preset_folder/$name"
    done
}

if [ "$action" = uninstall ]; then
    items | while IFS="$tab" read -r source target; do
        if [ -e "$target" ]; then
            rm -rf "$target"
            echo "removed   $target"
        fi
    done
    # The presets' folders only when nothing of yours is left in them.
    rmdir "$preset_folder" "$presets/Liftora Audio" 2>/dev/null || true
    rmdir "$share/doc/liftora" 2>/dev/null || true
    echo "Liftora is uninstalled ($scope)."
    exit 0
fi

# Each item is copied beside its place first and then moved there, replacing an earlier copy.
items | while IFS="$tab" read -r source target; do
    mkdir -p "$(dirname "$target")"
    rm -rf "$target.new"
    cp -R "$here/$source" "$target.new"
    if [ "$source" = share/applications/audio.liftora.liftora.desktop ]; then
        # The menu starts the program where it was installed, whatever the PATH.
        sed "s|^Exec=liftora\$|Exec=$bin/liftora|" "$here/$source" > "$target.new"
    fi
    rm -rf "$target"
    mv "$target.new" "$target"
    echo "installed $target"
done

echo "Liftora is installed ($scope). LV2 hosts find it in $lv2, VST3 hosts in $vst3 and its"
echo "presets in $preset_folder; rescan the plug-ins in your host if it is running."
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "Note: $bin is not on your PATH; run $bin/liftora-render, or add $bin to PATH." ;;
esac
