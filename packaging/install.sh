#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs Liftora and Liftora Sync from this folder, or removes them again.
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
# What an install put where, and the folders it made: what --uninstall removes.
record=$share/liftora/installed

if [ "$action" = uninstall ]; then
    if [ ! -f "$record" ]; then
        echo "Liftora is not installed ($scope): there is no $record."
        exit 0
    fi
    sed -n 's/^file //p' "$record" | while IFS= read -r target; do
        if [ -e "$target" ]; then
            rm -rf "$target"
            echo "removed   $target"
        fi
    done
    # The folders the install made, deepest first, each once nothing is left in it: a folder that
    # holds anything else (your own presets, say) stays.
    folders=$(sed -n 's/^folder //p' "$record" | LC_ALL=C sort -r)
    rm -f "$record"
    printf '%s\n' "$folders" | while IFS= read -r folder; do
        if [ -n "$folder" ] && rmdir "$folder" 2> /dev/null; then
            echo "removed   $folder/"
        fi
    done
    echo "Liftora is uninstalled ($scope)."
    exit 0
fi

# Where a file of this folder goes: the folders under lib, bin and share mapped to their places.
place() {
    case $1 in
        lib/lv2/*) echo "$lv2/${1#lib/lv2/}" ;;
        lib/vst3/*) echo "$vst3/${1#lib/vst3/}" ;;
        share/vst3/presets/*) echo "$presets/${1#share/vst3/presets/}" ;;
        bin/*) echo "$bin/${1#bin/}" ;;
        share/*) echo "$share/${1#share/}" ;;
        *) echo "install.sh: no place for $1" >&2; exit 1 ;;
    esac
}

# What is installed, each in one piece: a plug-in's bundle, or a file. Each factory preset goes
# on its own: its folder also holds the presets you save in your host.
items() {
    (cd "$here" && {
        find lib/lv2 lib/vst3 -mindepth 1 -maxdepth 1
        find bin share -type f
    } | LC_ALL=C sort)
}

# The folders made for Liftora by this install or an earlier one, and what this one installs.
made=$(mktemp)
installed=$(mktemp)
trap 'rm -f "$made" "$installed"' EXIT
if [ -f "$record" ]; then
    sed -n 's/^folder //p' "$record" > "$made"
fi
make_folder() {
    if [ ! -d "$1" ]; then
        make_folder "$(dirname "$1")"
        mkdir "$1"
        echo "$1" >> "$made"
    fi
}

# Each item is copied beside its place first and then moved there, replacing an earlier copy.
items | while IFS= read -r source; do
    target=$(place "$source")
    make_folder "$(dirname "$target")"
    rm -rf "$target.new"
    case $source in
        share/applications/*.desktop)
            # The menu starts the program where it was installed, whatever the PATH.
            sed "s|^Exec=liftora\$|Exec=$bin/liftora|" "$here/$source" > "$target.new" ;;
        *) cp -R "$here/$source" "$target.new" ;;
    esac
    rm -rf "$target"
    mv "$target.new" "$target"
    echo "$target" >> "$installed"
    find "$target" -type f | LC_ALL=C sort | sed 's/^/installed /'
done

# What an earlier install put there and this one does not have goes.
if [ -f "$record" ]; then
    sed -n 's/^file //p' "$record" | while IFS= read -r target; do
        if ! grep -qxF "$target" "$installed" && [ -e "$target" ]; then
            rm -rf "$target"
            echo "removed   $target"
        fi
    done
fi
make_folder "$(dirname "$record")"
{
    LC_ALL=C sort -u "$made" | sed 's/^/folder /'
    sed 's/^/file /' "$installed"
} > "$record.new"
mv "$record.new" "$record"

echo "Liftora is installed ($scope). LV2 hosts find it and Liftora Sync in $lv2, VST3 hosts in"
echo "$vst3 and Liftora's presets in $presets/Liftora Audio/Liftora; rescan the plug-ins in your"
echo "host if it is running."
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "Note: $bin is not on your PATH; run $bin/liftora-render, or add $bin to PATH." ;;
esac
