#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the Windows build into dist/: liftora-VERSION-windows-x64.zip (what the install rules
# stage: the VST3 bundle, the factory presets, the Standalone program, liftora-render.exe, the
# licences and a short readme), the installer liftora-VERSION-windows-x64-setup.exe, which
# installs the same files where Windows looks for them (windows/installer.nsi), and
# SHA256SUMS-windows. Refuses a build whose programs need a DLL that Windows does not bring.
#   windows/package.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=liftora-$version-windows-x64
stage=$build/package/$name

# Windows' own DLLs: everything else is linked in.
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|shlwapi|version|winmm|wininet|ws2_32|wsock32|rpcrt4|msvcrt|setupapi|dwmapi|uxtheme|crypt32|dxgi|d2d1|dwrite|opengl32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'

# Both plug-ins' factory presets as VST3 preset files, written by a Linux build of the same commit.
for variable in LIFTORA_VST3_PRESETS_DIR:vst3 LIFTORA_SYNC_VST3_PRESETS_DIR:vst3-sync; do
    presets=$(sed -n "s/^${variable%%:*}:[A-Z]*=//p" "$build/CMakeCache.txt")
    [ -n "$presets" ] && compgen -G "$presets/*.vstpreset" > /dev/null || {
        echo "$0: no .vstpreset files: configure with -D${variable%%:*}=<a Linux build>/presets/${variable#*:}" >&2
        exit 1
    }
done
# The files the install rules place (cmake/LiftoraInstall.cmake), with their readme, licence and
# copyright list in Windows' line ends.
rm -rf "$build/package"
"$root/packaging/stage.sh" archive "$build" "$stage"

# The same build gives the same zip and installer: file times, and the time stamp strip writes
# into each Windows binary's header, are the last commit's.
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$stamp

# No symbols: a third of the size.
find "$stage" -type f \( -name "*.exe" -o -path "*/x86_64-win/*.vst3" \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

status=0
while IFS= read -r -d '' binary; do
    while read -r dll; do
        if ! [[ "${dll,,}" =~ $system_dlls ]]; then
            echo "$0: ${binary#"$stage"/} needs $dll, which Windows does not bring" >&2
            status=1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$stage" -type f \( -name "*.exe" -o -path "*/x86_64-win/*.vst3" \) -print0)
((status == 0)) || exit 1

mkdir -p "$root/dist"
rm -f "$root/dist/$name.zip"
(cd "$build/package" && TZ=UTC find "$name" -exec touch -d "@$stamp" {} + &&
    find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$root/dist/$name.zip")
echo "== $root/dist/$name.zip ($(du -h "$root/dist/$name.zip" | cut -f1))"

rm -f "$root/dist/$name-setup.exe"
"$root/windows/make-installer.sh" "$stage" "$build/installer-defines.nsh" "$root/dist/$name-setup.exe"
echo "== $root/dist/$name-setup.exe ($(du -h "$root/dist/$name-setup.exe" | cut -f1))"

(cd "$root/dist" && sha256sum "$name.zip" "$name-setup.exe" > SHA256SUMS-windows)
echo "== $root/dist/SHA256SUMS-windows"
