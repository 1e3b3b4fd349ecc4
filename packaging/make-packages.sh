#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs a Release build into the files of a release:
#   packaging/make-packages.sh BUILD_DIR OUT_DIR
# writes, for the build's architecture (x86-64 or 64-bit ARM), OUT_DIR/liftora_VERSION_ARCH.deb
# (Debian 12; ARCH amd64 or arm64), OUT_DIR/liftora-VERSION-linux-MACHINE.tar.gz (MACHINE x86_64 or
# aarch64), OUT_DIR/liftora-VERSION-linux-MACHINE-lv2.zip (the LV2 bundle alone, as LV2 players that
# take a plug-in upload want it) and their checksums in OUT_DIR/SHA256SUMS (amd64) or
# OUT_DIR/SHA256SUMS-arm64. The version is the project's (CMakeLists.txt), and the newest entry of
# packaging/changelog must be for it. Every file gets the time SOURCE_DATE_EPOCH (the checkout's
# last commit when unset), so packing the same build twice gives the same bytes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

die() {
    echo "make-packages.sh: $*" >&2
    exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $build/CMakeCache.txt"
[ "$(dpkg-parsechangelog -l "$here/changelog" -S Version)" = "$version" ] ||
    die "packaging/changelog has no entry for $version at its top"
release_date=$(date -u -d "@$(dpkg-parsechangelog -l "$here/changelog" -S Timestamp)" +%F)

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct)}
export TZ=UTC LC_ALL=C.UTF-8
umask 022

artefacts=$build/Liftora_artefacts/Release
# The architecture is the one the VST3 bundle was built for, in JUCE's folder name for it.
vst3_machines=("$artefacts"/VST3/Liftora.vst3/Contents/*-linux)
[ "${#vst3_machines[@]}" -eq 1 ] && [ -d "${vst3_machines[0]}" ] || die "not one architecture in $artefacts/VST3/Liftora.vst3/Contents"
machine=$(basename "${vst3_machines[0]}")
machine=${machine%-linux}
case "$machine" in
    x86_64) arch=amd64 tools='' sums=SHA256SUMS machine_name=x86-64 ;;
    aarch64) arch=arm64 tools=aarch64-linux-gnu- sums=SHA256SUMS-arm64 machine_name="64-bit ARM (aarch64)" ;;
    *) die "no Debian architecture for $machine" ;;
esac
lv2_bundle=$artefacts/LV2/Liftora.lv2
vst3_bundle=$artefacts/VST3/Liftora.vst3
standalone=$artefacts/Standalone/Liftora
render=$build/tools/liftora-render/liftora-render
vst3_presets=$build/presets/vst3
for built in "$lv2_bundle/manifest.ttl" "$vst3_bundle" "$standalone" "$render" "$vst3_presets"; do
    [ -e "$built" ] || die "$built is missing: build Liftora_LV2, Liftora_VST3, Liftora_Standalone, liftora-render and LiftoraVst3Presets first"
done

# The example recipe the manual of liftora-render refers to.
example_recipe=$here/../docs/riser-pack.json

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

substitute() { # FILE.in > FILE
    sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$release_date/g" -e "s/@ARCH@/$arch/g" -e "s/@MACHINE@/$machine_name/g" "$1"
}

# ---------------------------------------------------------------------------------------------
# What both packages hold, stripped of symbols as Debian strips binaries.
files=$work/files
mkdir -p "$files/bin" "$files/man"
cp -r "$lv2_bundle" "$vst3_bundle" "$files/"
cp -r "$vst3_presets" "$files/vst3-presets"
cp "$standalone" "$files/bin/liftora"
cp "$render" "$files/bin/liftora-render"
# (Each architecture's own binutils.)
"${tools}strip" --remove-section=.comment --remove-section=.note --strip-unneeded \
    "$files/Liftora.lv2/libLiftora.so" "$files"/Liftora.vst3/Contents/"$machine"-linux/*.so
"${tools}strip" --remove-section=.comment --remove-section=.note "$files/bin/liftora" "$files/bin/liftora-render"
chmod 0644 "$files/Liftora.lv2/libLiftora.so" "$files"/Liftora.vst3/Contents/"$machine"-linux/*.so

for page in liftora liftora-render; do
    substitute "$here/$page.1" > "$files/man/$page.1"
done

substitute "$here/audio.liftora.liftora.metainfo.xml.in" > "$files/audio.liftora.liftora.metainfo.xml"

# Each file with the release's time and plain permissions, whoever built it.
normalise() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f ! -perm /0100 -exec chmod 0644 {} +
    find "$1" -type f -perm /0100 -exec chmod 0755 {} +
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# ---------------------------------------------------------------------------------------------
# The Debian package: a staged tree, packed by dpkg-deb. It is staged where debhelper would stage it,
# which is where dpkg-shlibdeps expects the binaries.
root=$work/deb/debian/liftora
share=$root/usr/share
install -d "$root/usr/lib/lv2" "$root/usr/lib/vst3" "$root/usr/bin" "$share/man/man1" "$share/applications" \
    "$share/icons/hicolor/scalable/apps" "$share/metainfo" "$share/doc/liftora" "$root/DEBIAN"
cp -r "$files/Liftora.lv2" "$root/usr/lib/lv2/"
cp -r "$files/Liftora.vst3" "$root/usr/lib/vst3/"
# The factory presets where VST3 hosts look for a vendor's presets on Linux.
install -d "$share/vst3/presets/Liftora Audio/Liftora"
cp "$files"/vst3-presets/*.vstpreset "$share/vst3/presets/Liftora Audio/Liftora/"
cp "$files/bin/liftora" "$files/bin/liftora-render" "$root/usr/bin/"
for page in liftora liftora-render; do
    gzip -9n < "$files/man/$page.1" > "$share/man/man1/$page.1.gz"
done
cp "$here/audio.liftora.liftora.desktop" "$share/applications/"
cp "$here/audio.liftora.liftora.svg" "$share/icons/hicolor/scalable/apps/"
cp "$files/audio.liftora.liftora.metainfo.xml" "$share/metainfo/"
cp "$here/copyright" "$share/doc/liftora/copyright"
cp "$example_recipe" "$share/doc/liftora/"
gzip -9n < "$here/changelog" > "$share/doc/liftora/changelog.gz"
if [ -f "$here/lintian-overrides" ]; then
    install -D -m 0644 "$here/lintian-overrides" "$share/lintian/overrides/liftora"
fi

# The dependencies: the packages that provide the libraries the binaries load, at the versions
# whose symbols they use, worked out by dpkg-shlibdeps as debhelper would.
printf 'Source: liftora\n\nPackage: liftora\nArchitecture: %s\n' "$arch" > "$work/deb/debian/control"
deb_binaries=("$root/usr/lib/lv2/Liftora.lv2/libLiftora.so" "$root"/usr/lib/vst3/Liftora.vst3/Contents/"$machine"-linux/*.so
    "$root/usr/bin/liftora" "$root/usr/bin/liftora-render")
# For another architecture, dpkg-architecture points it at that architecture's libraries and
# binutils (Debian's packages for it installed through multiarch).
depends=$(cd "$work/deb" && dpkg-architecture -a"$arch" -c dpkg-shlibdeps -O "${deb_binaries[@]}" 2> "$work/shlibdeps.log") ||
    { cat "$work/shlibdeps.log" >&2; die "dpkg-shlibdeps failed"; }
depends=${depends#shlibs:Depends=}
[ -n "$depends" ] || die "dpkg-shlibdeps found no dependencies"

# The libraries the binaries open themselves when they run, which dpkg-shlibdeps cannot see: JUCE
# opens the X libraries for a window and libjack for JACK in the standalone program. They are the
# library names written in the binaries that they do not link, each with the dependency its
# package declares for it (its shlibs file), as for a linked library.
runtime_sonames() {
    comm -23 <(grep -aohE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+' "$@" | sort -u) \
        <("${tools}readelf" -d "$@" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
}
runtime_depends=()
while read -r soname; do
    library=${soname%%.so.*} soversion=${soname##*.so.}
    dependency=$(sed -n "s/^$library $soversion //p" /var/lib/dpkg/info/*:"$arch".shlibs | head -n 1)
    [ -n "$dependency" ] || die "the binaries open $soname when they run: install its Debian package for $arch to pack them"
    runtime_depends+=("$dependency")
done < <(runtime_sonames "${deb_binaries[@]}")
((${#runtime_depends[@]})) || die "found no library the binaries open at run time (the X libraries at least)"
depends="$depends, $(IFS=,; sed 's/,/, /g' <<< "${runtime_depends[*]}")"

normalise "$root"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
installed_size=$(du -s -k --apparent-size "$root/usr" | cut -f1)
substitute "$here/control.in" | sed -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" > "$root/DEBIAN/control"
normalise "$root/DEBIAN"
deb=liftora_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$out/$deb" > /dev/null

# ---------------------------------------------------------------------------------------------
# The tarball, for any Linux on the same architecture with the same libraries: bundles, programs, manuals, licences
# and install.sh.
name=liftora-$version-linux-$machine
tree=$work/$name
mkdir -p "$tree/bin" "$tree/man/man1" "$tree/share/applications" "$tree/share/icons/hicolor/scalable/apps" "$tree/share/doc/liftora"
cp -r "$files/Liftora.lv2" "$files/Liftora.vst3" "$files/vst3-presets" "$tree/"
cp "$files/bin/liftora" "$files/bin/liftora-render" "$tree/bin/"
cp "$files/man/liftora.1" "$files/man/liftora-render.1" "$tree/man/man1/"
cp "$here/audio.liftora.liftora.desktop" "$tree/share/applications/"
cp "$here/audio.liftora.liftora.svg" "$tree/share/icons/hicolor/scalable/apps/"
cp "$example_recipe" "$tree/share/doc/liftora/"
cp "$here/install.sh" "$tree/install.sh"
cp "$here/../LICENSE" "$tree/LICENSE"
cp "$here/copyright" "$tree/COPYRIGHT"

# What the binaries need from the system, read from the binaries themselves.
needs() {
    local list
    list=$("${tools}readelf" -d "$@" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u | tr '\n' ' ')
    fold -s -w 80 <<< "$list" | sed 's/^/    /; s/ *$//'
}
glibc=$(sed -n 's/.*libc6 (>= \([^)]*\)).*/\1/p' <<< "$depends")
libstdcxx=$(sed -n 's/.*libstdc++6 (>= \([^)]*\)).*/\1/p' <<< "$depends")
{
    substitute "$here/README.tarball"
    echo "They need glibc $glibc or newer and the C++ library of GCC $libstdcxx or newer, and load"
    echo "these libraries from the system:"
    echo
    echo "  Liftora.lv2 and Liftora.vst3:"
    needs "$files/Liftora.lv2/libLiftora.so" "$files"/Liftora.vst3/Contents/"$machine"-linux/*.so
    echo "  bin/liftora:"
    needs "$files/bin/liftora"
    echo "  bin/liftora-render:"
    needs "$files/bin/liftora-render"
    echo
    echo "and open these when they run: the X libraries when a window opens (libX11 is required,"
    echo "the others are used when present), and libjack when the standalone program lists JACK"
    echo "among its audio devices (without it, it plays through ALSA):"
    echo
    runtime_sonames "$files/Liftora.lv2/libLiftora.so" "$files"/Liftora.vst3/Contents/"$machine"-linux/*.so \
        "$files/bin/liftora" "$files/bin/liftora-render" | tr '\n' ' ' | fold -s -w 80 | sed 's/^/    /; s/ *$//'
    echo
    echo
    echo "On Debian 12 they are in these packages, which the .deb depends on:"
    echo
    echo "  sudo apt install $(sed 's/ ([^)]*)//g; s/ | [^,]*//g; s/,//g' <<< "$depends")" | fold -s -w 88 | sed '2,$s/^/      /; s/ *$//'
} > "$tree/README"

normalise "$tree"
tarball=$name.tar.gz
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$work" -cf - "$name" | gzip -9n > "$out/$tarball"

# ---------------------------------------------------------------------------------------------
# The LV2 bundle alone, zipped with its folder, as LV2 players on small boards take an uploaded
# plug-in: entries in name order, times in UTC and no owners, so the same build zips to the same bytes.
zip_file=liftora-$version-linux-$machine-lv2.zip
rm -f "$out/$zip_file"
(cd "$files" && normalise Liftora.lv2 && find Liftora.lv2 -print | LC_ALL=C sort | zip -X -q -9 -@ "$out/$zip_file")

(cd "$out" && sha256sum "$deb" "$tarball" "$zip_file" > "$sums")
echo "== $out: $deb, $tarball, $zip_file, $sums"
