#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer under Wine, in the test prefix, run silently as an admin tool runs it.
#   tests/windows/installer.sh install PREFIX SETUP.exe STAGE DEFINES WORK
#       notes what the prefix holds (in WORK); installs an older version made from the same
#       script with a file this one no longer has, then SETUP.exe /S over it, which must upgrade
#       in place; then checks every file of STAGE (the folder the zip and the installer are made
#       from) where it belongs, byte for byte, the Start menu entry and the registry entries
#   tests/windows/installer.sh uninstall PREFIX WORK
#       the uninstaller /S: nothing of Liftora's may be left, and nothing else may have gone
# Before anything is installed, the shared folders get what others keep there (another vendor's
# plug-in and presets, a preset the user saved beside the factory ones): each must be there, as
# it was, after the upgrade and after the uninstallation.
# Between the two, the host tests load the plug-in from the common VST3 folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1 prefix=$2
drive=$prefix/drive_c
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Liftora'
program_folder="$drive/Program Files/Liftora"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
wine_run() { bash "$here/wine.sh" "$prefix" "$@"; }
# The prefix's folders and files, but Wine's own and the temporary folders, which Wine and
# the uninstaller's copy of itself use.
inventory() {
    (cd "$drive" && find . \( -path ./windows -o -path './users/*/Temp' -o -path './users/*/AppData/Local/Temp' \) -prune -o -print |
        LC_ALL=C sort)
}
registry_value() {
    wine_run reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p" || true
}
# Other people's files in the folders the installer shares with them (relative to drive C).
planted=(
    "Program Files/Common Files/VST3/Other Vendor Reverb.vst3/Contents/x86_64-win/Other Vendor Reverb.vst3"
    "ProgramData/VST3 Presets/Other Vendor/Other Vendor Reverb/Large Hall.vstpreset"
    "ProgramData/VST3 Presets/Liftora Audio/Liftora/My Own Riser.vstpreset"
)
check_planted() {
    local file
    for file in "${planted[@]}"; do
        [ "$(cat "$drive/$file" 2>/dev/null)" = "not Liftora's: $file" ] || fail "$1 removed or changed $file"
    done
}
# Where the installer puts each file of the staged folder.
installed_path() {
    case "$1" in
        *.vst3/*) echo "$drive/Program Files/Common Files/VST3/$1" ;; # Liftora.vst3, LiftoraSync.vst3
        "VST3 Presets/"*) echo "$drive/ProgramData/$1" ;;
        *) echo "$program_folder/$1" ;;
    esac
}

case "$mode" in
    install)
        setup=$3 stage=$4 defines=$5 work=$6
        version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$defines")
        rm -rf "$work" && mkdir -p "$work"
        # Wine makes the prefix on first use: what was there is noted after that.
        wine_run cmd /c exit 0
        for file in "${planted[@]}"; do
            mkdir -p "$(dirname "$drive/$file")"
            echo "not Liftora's: $file" > "$drive/$file"
        done
        inventory > "$work/before.txt"

        # The older version: the same files and one more, version 1.0.0, quickly compressed.
        mkdir -p "$work/old"
        cp -r "$stage/." "$work/old/"
        echo "only in the older version" > "$work/old/OLD-NOTES.txt"
        sed 's/^!define VERSION .*/!define VERSION "1.0.0"/' "$defines" > "$work/old-defines.nsh"
        "$here/../../windows/make-installer.sh" "$work/old" "$work/old-defines.nsh" "$work/old-setup.exe" \
            -X"SetCompressor /FINAL zlib" > /dev/null
        wine_run "$work/old-setup.exe" /S || fail "the older version's installer exited with status $?"
        [ "$(registry_value DisplayVersion)" = 1.0.0 ] || fail "the older version is not registered"
        [ -f "$program_folder/OLD-NOTES.txt" ] || fail "the older version's own file is not installed"

        wine_run "$setup" /S || fail "the installer exited with status $?"
        [ ! -e "$program_folder/OLD-NOTES.txt" ] || fail "the upgrade left the older version's file behind"
        check_planted "the upgrade"

        installed=0
        while IFS= read -r -d '' file; do
            relative=${file#"$stage"/}
            target=$(installed_path "$relative")
            if cmp -s "$file" "$target"; then
                installed=$((installed + 1))
            else
                fail "not installed as made: $relative (looked for ${target#"$drive"/})"
            fi
        done < <(find "$stage" -type f -print0)
        echo "installed $installed files as made"
        [ -f "$program_folder/uninstall.exe" ] || fail "no uninstaller"
        [ -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Liftora.lnk" ] || fail "no Start menu entry"

        while IFS='=' read -r name expected; do
            actual=$(registry_value "$name")
            [ "$actual" = "$expected" ] || fail "registry $name is '$actual', not '$expected'"
        done <<EOF
DisplayName=Liftora
DisplayVersion=$version
Publisher=Liftora Audio
InstallLocation=C:\\Program Files\\Liftora
DisplayIcon=C:\\Program Files\\Liftora\\Liftora.exe,0
UninstallString="C:\\Program Files\\Liftora\\uninstall.exe"
QuietUninstallString="C:\\Program Files\\Liftora\\uninstall.exe" /S
EOF
        size=$(registry_value EstimatedSize)
        stage_kb=$(du -sk "$stage" | cut -f1)
        ((size > stage_kb / 2 && size < stage_kb * 2)) 2>/dev/null || fail "registry EstimatedSize is '$size' for $stage_kb KB of files"
        ;;
    uninstall)
        work=$3
        wine_run "C:\\Program Files\\Liftora\\uninstall.exe" /S || fail "the uninstaller exited with status $?"
        ! wine_run reg query "$key" > /dev/null 2>&1 || fail "the registry entries are still there"
        inventory > "$work/after.txt"
        diff "$work/before.txt" "$work/after.txt" >&2 || fail "the prefix is not as it was before the installation (< gone, > left)"
        check_planted "the uninstaller"
        if grep -il liftora "$prefix"/system.reg > /dev/null; then
            fail "the registry still names Liftora: $(grep -i liftora "$prefix"/system.reg | head -3)"
        fi
        ;;
    *)
        echo "usage: $0 install PREFIX SETUP.exe STAGE DEFINES WORK | uninstall PREFIX WORK" >&2
        exit 2
        ;;
esac

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "ok"
