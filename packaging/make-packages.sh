#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs a Release build into the files of a release:
#   packaging/make-packages.sh BUILD_DIR OUT_DIR
# writes, for the build's architecture (x86-64 or 64-bit ARM), OUT_DIR/liftora_VERSION_ARCH.deb
# (Debian 12; ARCH amd64 or arm64), OUT_DIR/liftora-VERSION-linux-MACHINE.tar.gz (MACHINE x86_64 or
# aarch64), an LV2 zip for each LV2 bundle, OUT_DIR/liftora-VERSION-linux-MACHINE-lv2.zip (Liftora)
# and OUT_DIR/liftora-sync-VERSION-linux-MACHINE-lv2.zip (Liftora Sync): the bundle alone, as LV2
# players that take a plug-in upload want it, one bundle per upload; and their checksums in
# OUT_DIR/SHA256SUMS (amd64) or OUT_DIR/SHA256SUMS-arm64. Each holds what the build's install rules stage (packaging/stage.sh).
# The version is the project's (CMakeLists.txt), and the newest entry of packaging/changelog must be
# for it. Every file gets the time SOURCE_DATE_EPOCH (the checkout's last commit when unset), so
# packing the same build twice gives the same bytes.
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

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct)}
export TZ=UTC LC_ALL=C.UTF-8
umask 022

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Debian package's tree, staged where debhelper would stage it, which is where dpkg-shlibdeps
# expects the binaries.
root=$work/deb/debian/liftora
"$here/stage.sh" deb "$build" "$root" ||
    die "cmake --install $build failed: build its target LiftoraRelease first"

# The architecture is the one the VST3 bundle was built for, in JUCE's folder name for it.
vst3_machines=("$root"/usr/lib/vst3/Liftora.vst3/Contents/*-linux)
[ "${#vst3_machines[@]}" -eq 1 ] && [ -d "${vst3_machines[0]}" ] || die "not one architecture in the VST3 bundle"
machine=$(basename "${vst3_machines[0]}")
machine=${machine%-linux}
case "$machine" in
    x86_64) arch=amd64 tools='' sums=SHA256SUMS machine_name=x86-64 ;;
    aarch64) arch=arm64 tools=aarch64-linux-gnu- sums=SHA256SUMS-arm64 machine_name="64-bit ARM (aarch64)" ;;
    *) die "no Debian architecture for $machine" ;;
esac

substitute() { # FILE.in > FILE
    sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -e "s/@MACHINE@/$machine_name/g" "$1"
}

# elf_files TREE: its binaries, in name order.
elf_files() {
    find "$1" -type f -print0 | LC_ALL=C sort -z | while IFS= read -r -d '' file; do
        [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" != '177ELF' ] || printf '%s\n' "$file"
    done
}

# strip_tree TREE: no symbols, as Debian strips binaries (each architecture's own binutils); the
# plug-ins' libraries lose the symbols no other object needs.
strip_tree() {
    local binary
    while IFS= read -r binary; do
        if [[ "$binary" == *.so ]]; then
            "${tools}strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$binary"
            chmod 0644 "$binary"
        else
            "${tools}strip" --remove-section=.comment --remove-section=.note "$binary"
        fi
    done < <(elf_files "$1")
}

# Each file with the release's time and plain permissions, whoever built it.
normalise() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f ! -perm /0100 -exec chmod 0644 {} +
    find "$1" -type f -perm /0100 -exec chmod 0755 {} +
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# ---------------------------------------------------------------------------------------------
# The Debian package.
strip_tree "$root"
mapfile -t deb_binaries < <(elf_files "$root")

# The dependencies: the packages that provide the libraries the binaries load, at the versions
# whose symbols they use, worked out by dpkg-shlibdeps as debhelper would.
printf 'Source: liftora\n\nPackage: liftora\nArchitecture: %s\n' "$arch" > "$work/deb/debian/control"
# For another architecture, dpkg-architecture points it at that architecture's libraries and
# binutils (Debian's packages for it installed through multiarch).
depends=$(cd "$work/deb" && dpkg-architecture -a"$arch" -c dpkg-shlibdeps -O "${deb_binaries[@]}" 2> "$work/shlibdeps.log") ||
    { cat "$work/shlibdeps.log" >&2; die "dpkg-shlibdeps failed"; }
depends=${depends#shlibs:Depends=}
[ -n "$depends" ] || die "dpkg-shlibdeps found no dependencies"

# What the binaries open or read themselves when they run, which dpkg-shlibdeps cannot see
# (packaging/runtime-packages). The libraries they open are the library names written in them
# that they do not link, each with the dependency its package declares for it (its shlibs file),
# as for a linked library; the list's other packages are named as they are.
runtime_sonames() {
    comm -23 <(grep -aohE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+' "$@" | sort -u) \
        <("${tools}readelf" -d "$@" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
}
mapfile -t runtime_packages < <(sed 's/#.*//' "$here/runtime-packages" | tr -s ' ' '\n' | sed '/^$/d')
while read -r soname; do
    library=${soname%%.so.*} soversion=${soname##*.so.}
    dependency=$(sed -n "s/^$library $soversion //p" /var/lib/dpkg/info/*:"$arch".shlibs | head -n 1)
    [ -n "$dependency" ] || die "the binaries open $soname when they run: install its Debian package for $arch to pack them"
    [[ " ${runtime_packages[*]} " == *" ${dependency%% *} "* ]] ||
        die "the binaries open $soname, of ${dependency%% *}, which packaging/runtime-packages does not list"
    depends="$depends, $dependency"
done < <(runtime_sonames "${deb_binaries[@]}")
for package in "${runtime_packages[@]}"; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || depends="$depends, $package"
done

normalise "$root"
mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
installed_size=$(du -s -k --apparent-size "$root/usr" | cut -f1)
substitute "$here/control.in" | sed -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" > "$root/DEBIAN/control"
normalise "$root/DEBIAN"
deb=liftora_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$out/$deb" > /dev/null

# ---------------------------------------------------------------------------------------------
# The tarball, for any Linux on the same architecture with the same libraries: the same files
# under lib, bin and share, install.sh, which puts them in place, the licences and a README.
name=liftora-$version-linux-$machine
tree=$work/$name
"$here/stage.sh" archive "$build" "$tree"
strip_tree "$tree"

# What the binaries need from the system, read from the binaries themselves.
needs() {
    local list
    list=$("${tools}readelf" -d "$@" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u | tr '\n' ' ')
    fold -s -w 80 <<< "$list" | sed 's/^/    /; s/ *$//'
}
mapfile -t binaries < <(elf_files "$tree")
plugins=() programs=()
for binary in "${binaries[@]}"; do
    case "$binary" in
        "$tree"/lib/*) plugins+=("$binary") ;;
        *) programs+=("$binary") ;;
    esac
done
glibc=$(sed -n 's/.*libc6 (>= \([^)]*\)).*/\1/p' <<< "$depends")
libstdcxx=$(sed -n 's/.*libstdc++6 (>= \([^)]*\)).*/\1/p' <<< "$depends")
{
    substitute "$here/README.tarball"
    echo "They need glibc $glibc or newer and the C++ library of GCC $libstdcxx or newer, and load"
    echo "these libraries from the system:"
    echo
    echo "  the LV2 and VST3 plug-ins:"
    needs "${plugins[@]}"
    for binary in "${programs[@]}"; do
        echo "  ${binary#"$tree"/}:"
        needs "$binary"
    done
    echo
    echo "and open these when they run: the X libraries when a window opens (libX11 is required,"
    echo "the others are used when present), and libjack when the standalone program lists JACK"
    echo "among its audio devices (without it, it plays through ALSA):"
    echo
    runtime_sonames "${binaries[@]}" | tr '\n' ' ' | fold -s -w 80 | sed 's/^/    /; s/ *$//'
    echo
    echo
    echo "liftora-render's spectrograms need fontconfig's configuration and the DejaVu fonts for their"
    echo "labels. On Debian 12 all of it is in these packages, which the .deb depends on:"
    echo
    echo "  sudo apt install $(sed 's/ ([^)]*)//g; s/ | [^,]*//g; s/,//g' <<< "$depends")" | fold -s -w 88 | sed '2,$s/^/      /; s/ *$//'
} > "$tree/README"

normalise "$tree"
tarball=$name.tar.gz
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$work" -cf - "$name" | gzip -9n > "$out/$tarball"

# ---------------------------------------------------------------------------------------------
# Each LV2 bundle alone, zipped with its folder, as LV2 players on small boards take an uploaded
# plug-in (one bundle per upload): entries in name order, times in UTC and no owners, so the same
# build zips to the same bytes. Its name is the bundle's in lower case, a hyphen before each word
# (packaging/lv2-zip-name.sh).
zip_files=()
for bundle in "$tree"/lib/lv2/*.lv2; do
    zip_file=$("$here/lv2-zip-name.sh" "$(basename "$bundle")" "$version" "$machine")
    rm -f "$out/$zip_file"
    (cd "$tree/lib/lv2" && find "$(basename "$bundle")" -print | LC_ALL=C sort | zip -X -q -9 -@ "$out/$zip_file")
    zip_files+=("$zip_file")
done

(cd "$out" && sha256sum "$deb" "$tarball" "${zip_files[@]}" > "$sums")
echo "== $out: $deb, $tarball, $(printf '%s, ' "${zip_files[@]}")$sums"
