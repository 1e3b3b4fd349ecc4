#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Windows installer (windows/installer.nsi) from a staged folder: the one the zip is made
# from, which holds Liftora.vst3, LiftoraSync.vst3, "VST3 Presets" and the files of the program's
# folder.
#   windows/make-installer.sh STAGE DEFINES OUTFILE [MAKENSIS OPTIONS...]
# DEFINES is the build's installer-defines.nsh: the names, the version and the programs' icon.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stage=$(cd "$1" && pwd) defines=$(realpath "$2") outfile=$(realpath -m "$3")
shift 3

# Where each staged file goes: the plug-ins (every bundle at the top) into the common VST3 folder,
# the presets into the common VST3 preset folder, the rest into the program's folder.
target_of() {
    case "$1" in
        "") echo "\$INSTDIR" ;;
        *.vst3 | *.vst3/*) echo "\$COMMONFILES64\\VST3\\${1//\//\\}" ;;
        "VST3 Presets"*) echo "\$APPDATA\\${1//\//\\}" ;;
        *) echo "\$INSTDIR\\${1//\//\\}" ;;
    esac
}

# The file list: each file installed and removed by name, so that uninstalling removes what was
# installed and nothing else. Of the folders, only those made for Liftora's own files are
# removed, and only when left empty (RMDir without /r).
files=$(mktemp --suffix=.nsh)
trap 'rm -f "$files"' EXIT
size_kb=0
{
    echo '!macro InstallFiles'
    while IFS= read -r -d '' file; do
        folder=$(dirname "${file#"$stage"/}")
        [ "$folder" = . ] && folder=""
        echo "    SetOutPath \"$(target_of "$folder")\""
        echo "    File \"$file\""
        size_kb=$((size_kb + ($(stat -c %s "$file") + 1023) / 1024))
    done < <(find "$stage" -type f -print0 | LC_ALL=C sort -z)
    echo '!macroend'
    echo '!macro UninstallFiles'
    while IFS= read -r -d '' file; do
        echo "    Delete \"$(target_of "${file#"$stage"/}")\""
    done < <(find "$stage" -type f -print0 | LC_ALL=C sort -z)
    # Deepest first, so that a folder is empty when its turn comes.
    while IFS= read -r -d '' folder; do
        relative=${folder#"$stage"/}
        [ "$relative" = "VST3 Presets" ] || echo "    RMDir \"$(target_of "$relative")\""
    done < <(find "$stage" -mindepth 1 -type d -print0 | LC_ALL=C sort -rz)
    echo '!macroend'
    echo "!define SIZE_KB $size_kb"
} > "$files"

makensis -V2 -INPUTCHARSET UTF8 -DSTAGE="$stage" -DFILES="$files" -DDEFINES="$defines" -DOUTFILE="$outfile" "$@" "$here/installer.nsi"
